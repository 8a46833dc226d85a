// The application repository through the real library: the repository
// library double installed in the environment-update folder of the system
// drive (a scratch folder here), and the keeper file there.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/doubles/SystemDriveFolder.h"

namespace {

using TKind = TResponseRecord::ResultKind;

class AppRepo : public ::testing::Test {
 protected:
  // Installs the double with `control`; the host is made afterwards, as the
  // library is loaded once, with the repository object.
  void Install(std::u16string_view control = {}) { PlaceDouble(u"KVAppRepo.dll", library_, control); }
  void Control(std::u16string_view control) { WriteControl(library_, control); }

  // The host is made lazily on first use, so a test can Install the double before the host loads
  // the library.
  TTestHost& Host() {
    if (!host_) host_ = std::make_unique<TTestHost>();
    return *host_;
  }
  bool Flag(std::u16string_view method, const TParams& params = {}) { return PageFlag(Host(), method, params); }
  std::u16string Text(std::u16string_view method, const TParams& params = {}) {
    return PageText(Host(), method, params);
  }
  // Also checks that the answer is typed as an integer, not only its value.
  int32_t Integer(std::u16string_view method, const TParams& params = {}) {
    const TResponseRecord r = Page(Host(), method, params);
    EXPECT_EQ(r.resultKind, TKind::Integer);
    return r.integer;
  }
  std::vector<TDoubleCall> Calls(std::string_view function) const { return DoubleCalls(library_, function); }

  // root_ and library_ are initialised from drive_, which works only because drive_ is declared
  // before them.
  TSystemDriveFolder drive_;
  std::u16string root_ = drive_.Path() + u"\\Kelvor\\EnvRefresh\\";
  std::u16string library_ = root_ + u"KVAppRepo.dll";
  std::unique_ptr<TTestHost> host_;  // last: the library goes before its folder
};

TEST_F(AppRepo, WithoutTheLibraryEverythingIsEmpty) {
  // Without the library, the page still gets the folder and library paths. Every other call gives
  // its empty answer: false, "[]", "null", 0 or "". AppRepoAdd refuses even an option that is no
  // object, rather than failing.
  EXPECT_FALSE(Flag(u"AppRepoEnable"));
  EXPECT_EQ(Text(u"AppRepoRootPath"), root_);
  EXPECT_EQ(Text(u"AppRepoLibFile"), library_);
  EXPECT_EQ(Text(u"AppRepoPIDList"), u"[]");
  EXPECT_FALSE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a.exe"}, {u"option", u"[1]"}}));
  EXPECT_FALSE(Flag(u"AppRepoUpdate", {{u"pid", u"P1"}}));
  EXPECT_FALSE(Flag(u"AppRepoDelete", {{u"pid", u"P1"}}));
  EXPECT_EQ(Text(u"AppRepoQuery", {{u"pid", u"P1"}}), u"null");
  EXPECT_EQ(Integer(u"AppRepoExtCount", {{u"pid", u"P1"}}), 0);
  EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k"}}), u"");
  EXPECT_FALSE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k"}, {u"value", u"v"}}));
  EXPECT_FALSE(Flag(u"AppRepoExtDelete", {{u"pid", u"P1"}, {u"key", u"k"}}));
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"0"}}), u"null");
}

TEST_F(AppRepo, ProductsRoundTrip) {
  Install();
  EXPECT_TRUE(Flag(u"AppRepoEnable"));
  // No "serverid": no "SvcID" item. A character outside the ANSI code page
  // and the record's separators survive the round trip.
  const std::u16string name = u"办税😀 a=b;c";
  const std::u16string option = u"{\"name\":\"" + name +
                                u"\",\"mainfile\":\"a.exe\",\"cmdline\":\"-x\",\"serverfile\":\"s.exe\","
                                u"\"eventplan\":\"daily\"}";
  EXPECT_TRUE(Flag(u"AppRepoAdd",
                   {{u"pid", u"P1"}, {u"version", u"1.0"}, {u"path", u"C:\\程序\\a.exe"}, {u"option", option}}));
  const std::vector<TDoubleCall> adds = Calls("InstallAppToRepo");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].Arg("path"), u"C:\\程序\\a.exe");
  // The launch settings reach the library escaped and in fixed order, without a SvcID item since
  // the option has no "serverid".
  EXPECT_EQ(adds[0].Arg("settings"),
            u"Name=办税😀 a&eq%b&lim%c;Main=a.exe;Exccmd=-x;SvcBin=s.exe;EventPlan=daily;");
  EXPECT_EQ(Text(u"AppRepoQuery", {{u"pid", u"P1"}}),
            u"{\"pid\":\"P1\",\"version\":\"1.0\",\"path\":\"C:\\\\程序\\\\a.exe\",\"name\":\"" + name +
                u"\",\"mainfile\":\"a.exe\",\"cmdline\":\"-x\",\"serverid\":\"\",\"serverflie\":\"s.exe\","
                u"\"eventplan\":\"daily\"}");

  EXPECT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P2"}, {u"version", u"2"}, {u"path", u"b.exe"}, {u"option", u"{}"}}));
  // An empty option object sends empty settings.
  EXPECT_EQ(Calls("InstallAppToRepo").back().Arg("settings"), u"");
  EXPECT_EQ(Text(u"AppRepoPIDList"), u"[\"P1\",\"P2\"]");
  EXPECT_TRUE(Flag(u"AppRepoUpdate", {{u"pid", u"P1"}, {u"version", u"1.1"}, {u"path", u"c.exe"}}));
  EXPECT_EQ(ParseJsonObject(Text(u"AppRepoQuery", {{u"pid", u"P1"}}))->GetString(u"version"), u"1.1");
  EXPECT_TRUE(Flag(u"AppRepoDelete", {{u"pid", u"P1"}}));
  EXPECT_EQ(Text(u"AppRepoQuery", {{u"pid", u"P1"}}), u"null");
  // Once P1 is deleted, updating or deleting it again answers false.
  EXPECT_FALSE(Flag(u"AppRepoUpdate", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"c.exe"}}));
  EXPECT_FALSE(Flag(u"AppRepoDelete", {{u"pid", u"P1"}}));
  EXPECT_EQ(Text(u"AppRepoPIDList"), u"[\"P2\"]");

  // The list as the library may write it.
  Control(u"[GetAppRepoPIDList]\r\nanswer=a;;b;\r\n");
  EXPECT_EQ(Text(u"AppRepoPIDList"), u"[\"a\",\"b\"]");
}

TEST_F(AppRepo, Extensions) {
  Install();
  ASSERT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a.exe"}, {u"option", u"{}"}}));
  EXPECT_TRUE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k1"}, {u"value", u"值 1"}}));
  EXPECT_TRUE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k2"}, {u"value", u"{\"a\":1}"}}));
  EXPECT_FALSE(Flag(u"AppRepoExtSet", {{u"pid", u"none"}, {u"key", u"k"}, {u"value", u"v"}}));
  EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k1"}}), u"值 1");
  EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"missing"}}), u"");
  EXPECT_EQ(Integer(u"AppRepoExtCount", {{u"pid", u"P1"}}), 2);
  // Called without a pid, the count is 0.
  EXPECT_EQ(Integer(u"AppRepoExtCount"), 0);  // as the client script calls it: no product
  // The value is kept as a string, so its quotes are escaped inside the JSON answer.
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"1"}}), u"{\"key\":\"k2\",\"value\":\"{\\\"a\\\":1}\"}");
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"2"}}), u"null");
  // A negative index (also the default) asks nothing.
  const size_t asked = Calls("GetAppRepoExtA").size();
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"-1"}}), u"null");
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}}), u"null");
  EXPECT_EQ(Calls("GetAppRepoExtA").size(), asked);
  EXPECT_TRUE(Flag(u"AppRepoExtDelete", {{u"pid", u"P1"}, {u"key", u"k1"}}));
  // Deleting a key that is gone answers false.
  EXPECT_FALSE(Flag(u"AppRepoExtDelete", {{u"pid", u"P1"}, {u"key", u"k1"}}));
  // After k1 is deleted, index 0 holds k2.
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"0"}}), u"{\"key\":\"k2\",\"value\":\"{\\\"a\\\":1}\"}");
}

TEST_F(AppRepo, AnswersThatDoNotFitTheirBufferAreRefused) {
  Install();
  ASSERT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a.exe"}, {u"option", u"{}"}}));
  ASSERT_TRUE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k"}, {u"value", u"v"}}));
  // Every out-buffer filled to its end without a terminator.
  Control(
      u"[QueryAppRepo]\r\noverrun=10240\r\n[GetAppRepoPIDList]\r\noverrun=10240\r\n"
      u"[GetAppRepoExt]\r\noverrun=10240\r\n[GetAppRepoExtA]\r\noverrun=10240\r\n");
  EXPECT_EQ(Text(u"AppRepoQuery", {{u"pid", u"P1"}}), u"null");
  EXPECT_EQ(Text(u"AppRepoPIDList"), u"[]");
  EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k"}}), u"");
  EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"0"}}), u"null");
  for (const char* function : {"QueryAppRepo", "GetAppRepoPIDList", "GetAppRepoExt", "GetAppRepoExtA"}) {
    EXPECT_EQ(Calls(function).size(), 1u) << function;
  }
  // One unit less leaves room for the terminator: the whole answer is read.
  Control({});
  // 10239 units plus the terminator fill the 10240-unit buffer exactly, so this is the longest
  // value read back whole.
  const std::u16string longest(10239, u'长');
  ASSERT_TRUE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k"}, {u"value", longest}}));
  EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k"}}), longest);
}

TEST_F(AppRepo, LaunchSettingsThatDoNotFitAreNotSent) {
  Install();
  // "Name=" + name + ";" and its terminator in 10,240 units.
  const auto option = [](size_t nameSize) { return u"{\"name\":\"" + std::u16string(nameSize, u'名') + u"\"}"; };
  // "Name=" (5) + 10234 + ";" (1) is 10240 units, and with the terminator 10241 does not fit, so
  // AppRepoAdd answers false without calling the library. With 10233 the settings are 10239 units,
  // and the terminator makes 10240, which fits.
  EXPECT_FALSE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a"}, {u"option", option(10234)}}));
  EXPECT_TRUE(Calls("InstallAppToRepo").empty());
  EXPECT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a"}, {u"option", option(10233)}}));
  ASSERT_EQ(Calls("InstallAppToRepo").size(), 1u);
  EXPECT_EQ(Calls("InstallAppToRepo")[0].Arg("settings").size(), 10239u);
}

TEST_F(AppRepo, BufferVariablesTheLibraryRepointsAreNotRead) {
  Install();
  ASSERT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a.exe"}, {u"option", u"{}"}}));
  ASSERT_TRUE(Flag(u"AppRepoExtSet", {{u"pid", u"P1"}, {u"key", u"k"}, {u"value", u"v"}}));
  // With replace=1, the double points each out-buffer variable elsewhere. The answers must still
  // match the stored product and extension.
  Control(
      u"[QueryAppRepo]\r\nreplace=1\r\n[GetAppRepoPIDList]\r\nreplace=1\r\n"
      u"[GetAppRepoExt]\r\nreplace=1\r\n[GetAppRepoExtA]\r\nreplace=1\r\n");
  // Twice: a buffer of the library's freed as ours would show by now.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ParseJsonObject(Text(u"AppRepoQuery", {{u"pid", u"P1"}}))->GetString(u"path"), u"a.exe");
    EXPECT_EQ(Text(u"AppRepoPIDList"), u"[\"P1\"]");
    EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k"}}), u"v");
    EXPECT_EQ(Text(u"AppRepoExtEnum", {{u"pid", u"P1"}, {u"index", u"0"}}), u"{\"key\":\"k\",\"value\":\"v\"}");
  }
}

TEST_F(AppRepo, CrashesInTheLibraryGiveTheEmptyResults) {
  Install();
  ASSERT_TRUE(Flag(u"AppRepoAdd", {{u"pid", u"P1"}, {u"version", u"1"}, {u"path", u"a.exe"}, {u"option", u"{}"}}));
  // Access violations and a raised exception inside the library each turn into the empty answer.
  // The second round shows the host keeps working after a crash, and clearing the control restores
  // normal answers.
  Control(
      u"[InstallAppToRepo]\r\ncrash=av\r\n[QueryAppRepo]\r\ncrash=av\r\n[GetAppRepoExtCount]\r\ncrash=raise\r\n"
      u"[GetAppRepoPIDList]\r\ncrash=av\r\n[GetAppRepoExt]\r\ncrash=av\r\n");
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(Flag(u"AppRepoAdd", {{u"pid", u"P2"}, {u"version", u"1"}, {u"path", u"b"}, {u"option", u"{}"}}));
    EXPECT_EQ(Text(u"AppRepoQuery", {{u"pid", u"P1"}}), u"null");
    EXPECT_EQ(Integer(u"AppRepoExtCount", {{u"pid", u"P1"}}), 0);
    EXPECT_EQ(Text(u"AppRepoPIDList"), u"[]");
    EXPECT_EQ(Text(u"AppRepoExtGet", {{u"pid", u"P1"}, {u"key", u"k"}}), u"");
  }
  Control({});
  EXPECT_EQ(ParseJsonObject(Text(u"AppRepoQuery", {{u"pid", u"P1"}}))->GetString(u"pid"), u"P1");
}

TEST_F(AppRepo, LoadedOnceAndUnloadedWithTheLibrary) {
  Install();
  Flag(u"AppRepoEnable");
  Text(u"AppRepoPIDList");
  // Two page calls load the library once, and destroying the host unloads it once.
  EXPECT_EQ(Calls("load").size(), 1u);
  host_.reset();
  EXPECT_EQ(Calls("unload").size(), 1u);
}

// The keeper file, with and without the repository library.
class AppRepoKeeper : public AppRepo {
 protected:
  bool Keep(std::u16string_view pid, std::u16string_view path, std::u16string_view option = u"") {
    // The option is passed as given; its default is the empty string.
    return Flag(u"AppRepoKeeper", {{u"pid", std::u16string(pid)}, {u"appPath", std::u16string(path)},
                                   {u"option", std::u16string(option)}});
  }
  // The file's array, after checking that it is UTF-16 with its mark.
  IJsonArrayPtr Products() {
    // The file must begin with the UTF-16 little-endian byte order mark, which is stripped before
    // parsing.
    const std::string bytes = ReadBytes(keeper_);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    return ParseJsonArray(Utf16LeBytesToUtf16(bytes.substr(2)));
  }

  std::u16string keeper_ = drive_ / u"KelVor\\EnvRefresh\\KVbgupKeeper.cfg";
};

TEST_F(AppRepoKeeper, NeedsTheProductsFolder) {
  // Without the products folder, keeping fails and does not create the folder.
  EXPECT_FALSE(Keep(u"P1", u"C:\\a\\a.exe"));
  EXPECT_FALSE(Exists(root_));
}

TEST_F(AppRepoKeeper, KeepsProductsAcrossCalls) {
  ForceDirectories(root_);
  // A product the environment-update product wrote, with its own members.
  WriteBytes(keeper_, "\xFF\xFE" + Utf16ToUtf16LeBytes(u"[{\"productID\":\"other\",\"exe\":\"o.exe\",\"own\":[1]}]"));
  // All four spellings count as no option. Each Keep succeeds, and P1 ends up stored once.
  for (const char16_t* option : {u"", u"null", u"undefined", u"{}"}) {
    SCOPED_TRACE(Utf16ToUtf8(option));
    EXPECT_TRUE(Keep(u"P1", u"C:\\程序\\a.exe", option));
  }
  IJsonArrayPtr products = Products();
  ASSERT_EQ(products->GetCount(), 2);
  EXPECT_EQ(products->GetItem(0)->GetAsString(), u"{\"productID\":\"other\",\"exe\":\"o.exe\",\"own\":[1]}");
  IJsonObjectPtr product = products->GetObject(1);
  EXPECT_EQ(product->GetString(u"productID"), u"P1");
  EXPECT_EQ(product->GetString(u"exe"), u"C:\\程序\\a.exe");
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The month and date prefix come from the local clock. lastUpdateTime is 19 characters,
  // "YYYY-MM-DD hh:mm:ss".
  const std::u16string month = StrFormat(u"%04d%02d", {now.wYear, now.wMonth});
  EXPECT_EQ(product->GetString(u"lastUpdateTime").substr(0, 8),
            StrFormat(u"%04d-%02d-", {now.wYear, now.wMonth}));
  EXPECT_EQ(product->GetString(u"lastUpdateTime").size(), 19u);
  EXPECT_EQ(product->GetArray(u"statInfos")->ToJson(), u"[{\"date\":\"" + month + u"\",\"times\":1}]");

  // Nothing new: the file is not written at all.
  const std::string before = ReadBytes(keeper_);
  // Waiting over a second means any rewrite would carry a new time, so unchanged bytes prove the
  // file was not written.
  Sleep(1100);
  EXPECT_TRUE(Keep(u"P1", u"C:\\程序\\a.exe"));
  EXPECT_EQ(ReadBytes(keeper_), before);
  // Members of the option are kept with the product.
  EXPECT_TRUE(Keep(u"P1", u"C:\\程序\\a.exe", u"{\"channel\":\"beta\"}"));
  product = Products()->GetObject(1);
  EXPECT_EQ(product->GetString(u"channel"), u"beta");
  EXPECT_NE(product->GetString(u"lastUpdateTime"), ParseJsonArray(Utf16LeBytesToUtf16(before.substr(2)))
                                                       ->GetObject(1)
                                                       ->GetString(u"lastUpdateTime"));
  EXPECT_EQ(product->GetArray(u"statInfos")->GetCount(), 1);
  // Only the file itself is left in the folder.
  EXPECT_EQ(FolderNames(root_), std::vector<std::u16string>{u"KVbgupKeeper.cfg"});
}

TEST_F(AppRepoKeeper, AFileThatCannotBeReplacedStaysWhole) {
  ForceDirectories(root_);
  ASSERT_TRUE(Keep(u"P1", u"a.exe"));
  const std::string before = ReadBytes(keeper_);
  {
    // A reader that does not let the file be deleted or renamed over.
    const unique_hfile reader(CreateFileW(W(keeper_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    // Host().Call is used so the failure and its message, tagged "[AppRepoKeeper]", can be
    // inspected.
    const TCallOutcome call = Host().Call(u"AppRepoKeeper", {{u"pid", u"P2"}, {u"appPath", u"b.exe"}, {u"option", u""}});
    EXPECT_TRUE(call.response.Failed());
    EXPECT_NE(call.response.message.find(u"[AppRepoKeeper]"), std::u16string::npos)
        << Utf16ToUtf8(call.response.message);
  }
  // The failed keep leaves the old contents and no stray files. Once the reader is closed, P2 is
  // added normally.
  EXPECT_EQ(ReadBytes(keeper_), before);
  EXPECT_EQ(FolderNames(root_), std::vector<std::u16string>{u"KVbgupKeeper.cfg"});
  EXPECT_TRUE(Keep(u"P2", u"b.exe"));
  EXPECT_EQ(Products()->GetCount(), 2);
}

}  // namespace
