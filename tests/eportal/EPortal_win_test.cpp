// E-portal information through the real library: protected descriptions
// made with the project's own cipher functions, the taxpayer registry
// library double beside the host program (the test program), and the
// engine library among environments below a SYSTEMDRIVE of the test's own.
// CTest resource locks: beside_host
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"
#include "public/crypto/CipherText.h"
#include "public/crypto/Cipher_win.h"
#include "public/json/JsonValue.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/doubles/SystemDriveFolder.h"

namespace {

// Stores the native call's BSTR into a TBstr through put() and returns that TBstr's text.
std::u16string TakeBstr(BSTR text) {
  TBstr owner;
  *owner.put() = text;
  return owner.str();
}

// Each description is read both through the page call and through the native call, and the two
// must agree. On failure the page call gives "null", while the native call still returns S_OK with
// an empty string.
TEST(EPortalAppInfo, DescriptionsAndTheirFailures) {
  TScratchDir dir;
  TTestHost host;
  const std::string description = Utf16ToAnsi(
      u"<SUBAPP><VERSION>3.0.1</VERSION><SUBAPPNAME>电子申报</SUBAPPNAME><VIEW>index.html</VIEW>"
      u"<ENABLE>true</ENABLE><VISIBLE>no</VISIBLE></SUBAPP>");
  // Sealed with the project's protected-config key, so the library can check it and read it back
  // as the description.
  const std::string sealed = SealProtectedConfig(description, kProtectedConfigKeyText);
  std::string lowerDigest = sealed;
  // The digest sits at the front of the sealed text, so this lowers only its first
  // kProtectedDigestSize characters. A digest that differs only in letter case must still be
  // rejected.
  for (size_t i = 0; i < kProtectedDigestSize; ++i) lowerDigest[i] = static_cast<char>(tolower(lowerDigest[i]));
  std::string tampered = sealed;
  // Flipping the lowest bit of the last byte changes the payload so that it no longer matches the
  // digest.
  tampered.back() ^= 1;

  // The SUBAPP wrapper adds nothing to the record, and VISIBLE "no" becomes false.
  const std::u16string record =
      u"{\"version\":\"3.0.1\",\"appName\":\"电子申报\",\"mainView\":\"index.html\",\"enable\":true,\"visible\":false}";
  struct Case {
    const char* name;
    const std::string* bytes;  // nullptr: no file
    std::u16string json;
  };
  const Case cases[] = {
      {"description", &sealed, record},
      {"digest in lower case", &lowerDigest, u"null"},
      {"payload changed", &tampered, u"null"},
      {"missing file", nullptr, u"null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string file = dir / u"子应用.cfg";
    // The file is deleted before every case, so the missing-file case cannot see the previous
    // case's file.
    DeleteFileW(W(file));
    if (c.bytes) WriteBytes(file, *c.bytes);
    EXPECT_EQ(PageText(host, u"GetEPortalAppInfo", {{u"filename", file}}), c.json);
    BSTR text = nullptr;
    EXPECT_EQ(host.Native()->GetEPortalAppInfo(W(file), &text), S_OK);
    EXPECT_EQ(TakeBstr(text), c.json == u"null" ? u"" : c.json);
  }
}

// The registry library is looked for beside the host program only.
class EPortalNsrInfos : public ::testing::Test {
 protected:
  // Removing the library and its .ctl and .log files both before and after each test keeps one
  // test's double from being found by the next.
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }
  void Remove() {
    for (const char16_t* suffix : {u"", u".ctl", u".log"}) DeleteFileW(W(library_ + suffix));
  }

  // The lines the call wrote to the trace log, without their time stamps.
  std::vector<std::u16string> CallTraced(const std::u16string& epPath, std::u16string& result) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    // The trace file's name comes from the host path and the current local time. Deleting it
    // before the call means only this call's lines are read.
    const std::u16string trace =
        TraceFileName(HostExecutablePath(), {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond});
    DeleteFileW(W(trace));
    result = PageText(host_, u"GetEPortalNsrInfos", {{u"eppath", epPath}});
    std::vector<std::u16string> lines;
    const std::u16string text = AnsiToUtf16(ReadBytes(trace));
    // Splits the trace on CRLF and keeps the text after the first 】 of each line, which drops the
    // time stamp. A line without 】 gives npos, and npos + 1 wraps to 0, so the whole line is kept.
    // After the last line `at` moves past the end, and an empty or missing trace gives no lines.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find(u"\r\n", at);
      if (end == std::u16string::npos) end = text.size();
      const std::u16string line = text.substr(at, end - at);
      lines.push_back(line.substr(line.find(u"】") + 1));
      at = end + 2;
    }
    return lines;
  }

  TTestHost host_;
  // The library must sit beside the host executable, because that is the only place it is looked
  // for.
  std::u16string library_ = HostExecutableDir() + u"\\TaxIdRegistry.dll";
};

TEST_F(EPortalNsrInfos, AnswersAndFailures) {
  const std::u16string prefix = u"[TNativeMethod.GetEPortalNsrInfos]";
  const std::u16string list = u"[{\"nsrsbh\":\"91440300MA5XXXXX\",\"nsrmc\":\"深圳测试有限公司\"}]";
  struct Case {
    const char* name;
    const char16_t* built;  // nullptr: no library
    std::u16string control;
    std::u16string result;
    std::vector<std::u16string> lines;
  };
  // The control text is the double's GetNsrRegList section; its keys pick the answer, a refusal,
  // an overrun of 1048576 bytes, a crash or replace. The result is "[]" unless a list comes back,
  // and failures show only in the trace lines. A missing export is logged under the library's name
  // and not under the method prefix.
  const Case cases[] = {
      {"no library", nullptr, u"", u"[]", {}},
      {"a list", u"TaxIdRegistry.dll", u"[GetNsrRegList]\r\nanswer=" + list + u"\r\n", list, {}},
      {"an empty answer", u"TaxIdRegistry.dll", u"[GetNsrRegList]\r\n", u"[]",
       {prefix + u"调用GetNsrRegList接口接口返回的信息为空！"}},
      {"refused with a reason", u"TaxIdRegistry.dll", u"[GetNsrRegList]\r\nresult=0\r\nerror=未找到注册信息\r\n", u"[]",
       {prefix + u"未找到注册信息"}},
      {"without the export", u"noexport\\TaxIdRegistry.dll", u"", u"[]",
       {u"[TaxIdRegistry.dll]没有导出GetNsrRegList接口！"}},
      {"an answer filling the whole buffer", u"TaxIdRegistry.dll", u"[GetNsrRegList]\r\noverrun=1048576\r\n", u"[]",
       {prefix + u"GetNsrRegList接口返回的信息超出了缓冲区！"}},
      {"a crash", u"TaxIdRegistry.dll", u"[GetNsrRegList]\r\ncrash=av\r\n", u"[]",
       {prefix + u"调用GetNsrRegList接口时发生异常（0xC0000005）！"}},
      {"buffer variables pointed elsewhere", u"TaxIdRegistry.dll",
       u"[GetNsrRegList]\r\nreplace=1\r\nanswer=" + list + u"\r\n", list, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Remove();
    if (c.built) PlaceDouble(c.built, library_, c.control);
    std::u16string result;
    EXPECT_EQ(CallTraced(u"D:\\电子税务局", result), c.lines);
    EXPECT_EQ(result, c.result);
    // Whenever a library was placed, it is loaded once and unloaded once, even after a crash or a
    // missing export.
    if (!c.built) continue;
    // Loaded for the call and unloaded after it.
    EXPECT_EQ(DoubleCalls(library_, "load").size(), 1u);
    EXPECT_EQ(DoubleCalls(library_, "unload").size(), 1u);
    // Only the double that has the export records GetNsrRegList calls, and it must get the eppath
    // exactly as passed.
    if (std::u16string_view(c.built) == u"TaxIdRegistry.dll") {
      const std::vector<TDoubleCall> calls = DoubleCalls(library_, "GetNsrRegList");
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].Arg("eppath"), u"D:\\电子税务局");
    }
  }
}

TEST_F(EPortalNsrInfos, ALibraryThatCannotBeLoaded) {
  // The file exists but is not a library, so loading it fails. The trace line starts with the full
  // library path, and only the presence of a reason after it is checked, not its wording.
  WriteBytes(library_, "not a library");
  std::u16string result;
  const std::vector<std::u16string> lines = CallTraced(u"", result);
  EXPECT_EQ(result, u"[]");
  ASSERT_EQ(lines.size(), 1u);
  const std::u16string head = u"加载[" + library_ + u"]失败：";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  EXPECT_GT(lines[0].size(), head.size());
}

TEST_F(EPortalNsrInfos, ForTheHost) {
  PlaceDouble(u"TaxIdRegistry.dll", library_, u"[GetNsrRegList]\r\nanswer=[1]\r\n");
  BSTR text = nullptr;
  // The native form gives back the double's answer unchanged.
  EXPECT_EQ(host_.Native()->GetEPortalNsrInfos(L"x", &text), S_OK);
  EXPECT_EQ(TakeBstr(text), u"[1]");
}

class FindCefLib : public ::testing::Test {
 protected:
  std::u16string Find(const wchar_t* version) {
    BSTR path = nullptr;
    EXPECT_EQ(host_.Native()->FindCefLib(version, &path), S_OK);
    return TakeBstr(path);
  }
  // An environment's program, with the engine library beside it or not.
  std::u16string Program(std::u16string_view folder, bool withEngine) {
    // Creates the environment's folder, and optionally CefLib\libcef.dll inside it. It returns the
    // path of app.exe, which is never created.
    const std::u16string dir = drive_ / folder;
    ForceDirectories(dir);
    if (withEngine) Engine(dir + u"\\CefLib\\libcef.dll");
    return dir + u"\\app.exe";
  }
  void Engine(const std::u16string& path) {
    ForceDirectories(ExtractFileDir(path));
    WriteBytes(path, "engine");
  }

  // Each test has its own SYSTEMDRIVE folder. keeper_ and service_ are the two files below it that
  // list the environments' programs.
  TSystemDriveFolder drive_;
  std::u16string keeper_ = drive_ / u"KelVor\\EnvRefresh\\KVbgupKeeper.cfg";
  std::u16string service_ = drive_ / u"KelVor\\EnvRefresh\\EPService.cfg";
  TTestHost host_;
};

TEST_F(FindCefLib, TheSharedFolderFirst) {
  // The shared folder is looked in by version, KelVor\CommonFiles\Ceflib\<version>\libcef.dll. A
  // different version or an empty one finds nothing.
  EXPECT_EQ(Find(L"3.1650"), u"");
  const std::u16string shared = drive_ / u"KelVor\\CommonFiles\\Ceflib\\3.2454\\libcef.dll";
  Engine(shared);
  EXPECT_EQ(Find(L"3.2454"), shared);
  EXPECT_EQ(Find(L"3.1650"), u"");
  EXPECT_EQ(Find(L""), u"");
}

TEST_F(FindCefLib, EnvironmentsOfTheOldEngine) {
  // Programs of the keeper file in order: one whose folder is gone, one
  // without the engine, then two with it.
  const std::u16string gone = drive_ / u"gone\\app.exe";
  const std::u16string bare = Program(u"bare", false);
  const std::u16string first = Program(u"环境 一", true);
  const std::u16string second = Program(u"second", true);
  ForceDirectories(ExtractFileDir(keeper_));
  const auto entry = [](const std::u16string& exe) {
    IJsonObjectPtr item = NewJsonObject();
    item->AddString(u"exe", exe);
    return item->ToJson();
  };
  // The keeper file is UTF-16LE with a byte-order mark and holds a JSON array. The number 7 and
  // the entries whose folder is gone or has no engine are passed over, so the first match is the
  // folder whose name has a space and non-ASCII text.
  WriteBytes(keeper_, "\xFF\xFE" + Utf16ToUtf16LeBytes(u"[" + entry(gone) + u",7," + entry(bare) + u"," +
                                                      entry(first) + u"," + entry(second) + u"]"));
  EXPECT_EQ(Find(L"3.1650"), drive_ / u"环境 一\\CefLib\\libcef.dll");
  // Another version looks in the shared folder only.
  EXPECT_EQ(Find(L"3.2454"), u"");

  // No environment of the keeper has it: the service file's programs.
  DeleteTree(drive_ / u"环境 一");
  // With both engine folders gone, every keeper entry now fails.
  DeleteTree(drive_ / u"second");
  const std::u16string serviced = Program(u"serviced", true);
  // The service file is ANSI text whose EPUpdateInfo keys are program paths. The gone program is
  // skipped and the serviced one is found.
  WriteBytes(service_, Utf16ToAnsi(u"[EPUpdateInfo]\r\n" + gone + u"=1\r\n" + serviced + u"=2\r\n"));
  EXPECT_EQ(Find(L"3.1650"), drive_ / u"serviced\\CefLib\\libcef.dll");
  // A keeper file that does not read as a list is passed over.
  WriteBytes(keeper_, "garbage");
  EXPECT_EQ(Find(L"3.1650"), drive_ / u"serviced\\CefLib\\libcef.dll");
  DeleteFileW(W(service_));
  // When neither file leads to an environment with the engine, the result is empty.
  EXPECT_EQ(Find(L"3.1650"), u"");
}

}  // namespace
