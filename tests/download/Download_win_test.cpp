// Background downloads as pages see them, through the real DLL and against
// the fault server: the records, the MD5 check, stopping, callbacks moved
// to a later page, one transfer shared by several host processes
// (kv_download_peer.exe, tests/fixtures/download_peer), an owner that dies,
// and an unload in the middle.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/crypto/Hash_win.h"
#include "public/json/JsonValue.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "src/download/DownloadRecord.h"
#include "tests/download/DownloadTestSupport.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"

namespace {

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Any existing path counts, a folder as well as a file.
bool Exists(const std::u16string& path) { return GetFileAttributesW(as_wcstr(path.c_str())) != INVALID_FILE_ATTRIBUTES; }

// The file's MD5 as text, compared with the server's through U8.
std::u16string FileMd5(const std::u16string& path) {
  return HashText(THashAlgorithm::Md5, HashFile(THashAlgorithm::Md5, path));
}

// The arguments of every call of page function `name`, in order.
std::vector<std::u16string> Calls(const TTestHost& host, std::u16string_view name) {
  // Calls without arguments still count, as "<no argument>", so WaitForCall can wait for them.
  std::vector<std::u16string> texts;
  for (const TFunctionCall& call : host.FunctionCalls()) {
    if (call.name == name) texts.push_back(call.args.empty() ? u"<no argument>" : call.args[0].text);
  }
  return texts;
}

// Pumps the host until `name` has been called `count` times; false once timeoutMs runs out.
bool WaitForCall(TTestHost& host, std::u16string_view name, size_t count = 1, DWORD timeoutMs = 30000) {
  return host.PumpUntil([&] { return Calls(host, name).size() >= count; }, timeoutMs);
}

bool StartDownload(TTestHost& host, const std::u16string& url, const std::u16string& file, const std::u16string& md5,
                   std::u16string_view onProgress, std::u16string_view onDone) {
  // The call must finish; its boolean is false when no new transfer started, as for a url still
  // listed.
  const TCallOutcome outcome =
      host.Call(u"Download", {{u"url", url}, {u"filename", file}, {u"md5", md5}, {u"onProgress", std::u16string(onProgress)},
                              {u"onDone", std::u16string(onDone)}});
  EXPECT_TRUE(outcome.response.Finished()) << U8(outcome.response.message);
  return outcome.response.boolean;
}

bool BooleanCall(TTestHost& host, std::u16string_view method, const TParams& params) {
  const TCallOutcome outcome = host.Call(method, params);
  EXPECT_TRUE(outcome.response.Finished()) << U8(outcome.response.message);
  return outcome.response.boolean;
}

// The page's JSON array of listed urls; "[]" when none are left.
std::u16string Urls(TTestHost& host) { return host.Call(u"GetAllDownloadUrls").response.text; }

// Whether the page's list of running downloads is empty: the last
// download's completion follows its done record.
bool WaitForNoDownloads(TTestHost& host) {
  // Polls for up to 10 s; false if the list never empties.
  return host.PumpUntil([&] { return Urls(host) == u"[]"; }, 10000);
}

// Built with the library's own JSON writer, so it compares as text with Urls, which escapes "/"
// the same way.
std::u16string UrlList(std::initializer_list<std::u16string> urls) {
  IJsonArrayPtr list = NewJsonArray();
  for (const std::u16string& url : urls) list->AddString(url);
  return list->ToJson();
}

std::u16string Fixture(std::u16string_view name) { return HostExecutableDir() + u"\\" + std::u16string(name); }

// A download peer process and the page calls it has written so far.
class TPeer {
 public:
  // The peer is given its output file, the url, the file, the MD5 and 60000; it writes each page
  // call it gets as one "name argument" line.
  TPeer(const std::u16string& out, const std::u16string& url, const std::u16string& file, const std::u16string& md5)
      : out_(out) {
    std::u16string command = u"\"" + Fixture(u"kv_download_peer.exe") + u"\" \"" + out + u"\" \"" + url + u"\" \"" +
                             file + u"\" \"" + md5 + u"\" 60000";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, as_wcstr(command), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // After a failed CreateProcessW the handles are null, so process_ stays empty.
    if (pi.hThread) CloseHandle(pi.hThread);
    process_.reset(pi.hProcess);
  }
  ~TPeer() {
    // A peer still running at the end of a test is killed with exit code 9 before its output file
    // is removed.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 9);
    DeleteFileW(as_wcstr(out_.c_str()));
  }
  HANDLE Process() const { return process_.get(); }
  // The arguments of the peer's calls of `name`.
  std::vector<std::u16string> Calls(const std::string& name) const {
    // Reads the whole file again on each call, since the peer may still be appending.
    std::ifstream in(ToUtf8(out_), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> found;
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // a line still being written
      const std::string line = text.substr(at, end - at);
      // The line must begin with the name and a space; the rest of the line is the argument.
      if (line.rfind(name + " ", 0) == 0) found.push_back(Utf8ToUtf16(line.substr(name.size() + 1)));
      at = end + 1;
    }
    return found;
  }
  bool WaitFor(const std::string& name, DWORD timeoutMs = 30000) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (Calls(name).empty()) {
      // Gives up at the deadline or when the peer has exited, then reads once more for lines
      // written just before that.
      if (GetTickCount64() > deadline || WaitForSingleObject(process_.get(), 20) != WAIT_TIMEOUT) {
        return !Calls(name).empty();
      }
    }
    return true;
  }
  DWORD Wait(DWORD timeoutMs) const {
    // 0xFFFF stands for "still running", apart from the exit codes tests expect.
    if (WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return 0xFFFF;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  std::u16string out_;
  unique_handle process_;
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.StartError(), "");
    server_.Reset();
    // Shared by every test in the process, so each test gets a folder of its own.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::u16string(as_u16cstr(temp)) + u"kvdownload_" + IntToStr(GetCurrentProcessId()) + u"_" +
           IntToStr(++counter);
    ASSERT_TRUE(ForceDirectories(dir_));
  }
  void TearDown() override {
    RemoveTree(dir_);
  }

  // Every host is set to no proxy before a test uses it.
  std::unique_ptr<TTestHost> NewHost() {
    auto host = std::make_unique<TTestHost>();
    EXPECT_TRUE(host->Loaded());
    host->Call(u"HttpConfig", {{u"config", u"{\"accessType\":\"noProxy\"}"}});
    return host;
  }
  // The non-ASCII subfolder is not created by SetUp, so the download must create it.
  std::u16string File(std::u16string_view name) const { return dir_ + u"\\文件\\" + std::u16string(name); }
  // Lets a held body go on.
  void Release(TTestHost& host, std::u16string_view key) {
    const std::u16string url = server_.Url(u"/release?key=" + std::u16string(key));
    const std::u16string answer = dir_ + u"\\released.txt";
    INT32 result = -1;
    EXPECT_EQ(host.Native()->DownloadFile(as_wcstr(url.c_str()), as_wcstr(answer.c_str()), FALSE, &result), S_OK);
    EXPECT_EQ(result, 0);
  }

  TFaultServer& server_ = TFaultServer::Get();
  std::u16string dir_;
};

TEST_F(DownloadTest, FetchesInTheBackgroundAndReportsToThePage) {
  const auto host = NewHost();
  const int64_t size = 400000;
  const std::u16string url = server_.Url(u"/slow?size=400000&chunk=16384&delay=40");
  const std::u16string file = File(u"setup.exe");
  // The page's MD5 in upper case matches.
  ASSERT_TRUE(StartDownload(*host, url, file, UpperCaseAscii(server_.Md5(size)), u"p", u"d"));
  EXPECT_EQ(Urls(*host), UrlList({url}));
  // The url is upper-cased here and still matches the running download.
  EXPECT_TRUE(BooleanCall(*host, u"IsDownloading", {{u"url", UpperCaseAscii(url)}, {u"onProgress", u"p"},
                                                     {u"onDone", u"d"}}));
  ASSERT_TRUE(WaitForCall(*host, u"d"));

  const std::vector<std::u16string> progress = Calls(*host, u"p");
  // At least two records, so the first and the last can be checked apart.
  ASSERT_GE(progress.size(), 2u);
  const IJsonObjectPtr first = ParseJsonObject(progress.front());
  std::vector<std::string> keys;
  for (int32_t i = 0; i < first->GetCount(); ++i) keys.push_back(U8(first->GetKey(i)));
  EXPECT_EQ(keys, (std::vector<std::string>{"step", "processId", "canAbort", "url", "filename", "totalSize",
                                            "downloadedSize", "progress", "progressMax", "speed", "leftTime",
                                            "timestamp"}));
  EXPECT_EQ(U8(first->GetString(u"step")), "downloading");
  EXPECT_EQ(first->GetInteger(u"processId"), 4294967295);
  EXPECT_TRUE(first->GetBoolean(u"canAbort"));
  EXPECT_EQ(first->GetString(u"url"), url);
  EXPECT_EQ(first->GetString(u"filename"), file);
  EXPECT_EQ(first->GetInteger(u"totalSize"), size);
  // The first record comes before any data: 0 of 400000 gives "0.00".
  EXPECT_EQ(U8(first->GetString(u"progress")), "0.00");
  EXPECT_GT(first->GetInteger(u"timestamp"), 1600000000000);
  const IJsonObjectPtr last = ParseJsonObject(progress.back());
  EXPECT_EQ(last->GetInteger(u"downloadedSize"), size);
  EXPECT_EQ(U8(last->GetString(u"progress")), "100.00");

  // Exactly one done record, equal to the one DownloadDoneRecord builds for success with the full
  // size.
  EXPECT_EQ(Calls(*host, u"d"), std::vector<std::u16string>{DownloadDoneRecord(url, file, true, false, u"", size, false)});
  EXPECT_EQ(U8(FileMd5(file)), U8(server_.Md5(size)));
  // After success neither the .tmp data nor the .sdc state is left.
  EXPECT_FALSE(Exists(file + u".tmp"));
  EXPECT_FALSE(Exists(file + u".sdc"));
  EXPECT_TRUE(WaitForNoDownloads(*host));
  // Once unlisted, the url no longer counts as downloading.
  EXPECT_FALSE(BooleanCall(*host, u"IsDownloading", {{u"url", url}, {u"onProgress", u""}, {u"onDone", u""}}));
}

TEST_F(DownloadTest, AWrongMd5OrARecordTooLongFailsWithOneDoneRecordAndNoFile) {
  const auto host = NewHost();
  const std::u16string wrong = u"00000000000000000000000000000000";
  const struct {
    const char* name;
    std::u16string url;
    std::u16string md5;
    const char16_t* onDone;
    std::u16string message;
  } cases[] = {
      {"wrong MD5", server_.Url(u"/file?size=70000&n=1"), wrong, u"d1", kMd5Message},
      // Checked also when the page does not listen.
      {"wrong MD5 without callbacks", server_.Url(u"/file?size=70000&n=2"), wrong, u"", kMd5Message},
      {"a url too long for the shared record", server_.Url(u"/file?size=70000&pad=" + std::u16string(6000, u'a')),
       u"", u"d3", kRecordTooLongMessage},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::u16string file = File(u"f" + IntToStr(static_cast<int64_t>(i)) + u".zip");
    // A progress callback is given only in the cases that listen for done.
    ASSERT_TRUE(StartDownload(*host, c.url, file, c.md5, c.onDone[0] ? u"p" : u"", c.onDone));
    // The done record is read after the list empties, so any second one would already have
    // arrived.
    ASSERT_TRUE(WaitForNoDownloads(*host));
    if (c.onDone[0]) {
      const std::vector<std::u16string> done = Calls(*host, c.onDone);
      ASSERT_EQ(done.size(), 1u);
      const IJsonObjectPtr record = ParseJsonObject(done[0]);
      EXPECT_FALSE(record->GetBoolean(u"success"));
      EXPECT_FALSE(record->GetBoolean(u"isCancel"));
      EXPECT_EQ(U8(record->GetString(u"message")), U8(c.message));
    }
    // A failed download leaves no file, .tmp or .sdc.
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + u".tmp"));
    EXPECT_FALSE(Exists(file + u".sdc"));
  }
}

TEST_F(DownloadTest, StopEndsTheTransferAndKeepsItsFilesOnlyWhenAsked) {
  const auto host = NewHost();
  const struct {
    bool abort;
    bool onProgress;
  } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
  std::vector<std::u16string> urls, files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::u16string n = IntToStr(static_cast<int64_t>(i));
    // 3000000 bytes in slow chunks keep each transfer going until it is stopped; n makes each url
    // distinct.
    urls.push_back(server_.Url(u"/slow?size=3000000&chunk=16384&delay=30&n=" + n));
    files.push_back(File(u"stop" + n + u".bin"));
    ASSERT_TRUE(StartDownload(*host, urls[i], files[i], u"", cases[i].onProgress ? u"p" + n : u"", u"d" + n));
  }
  // Stopped while their data flows.
  ASSERT_TRUE(host->PumpUntil(
      [&] {
        // Stopped only once every transfer has written data, so each stops midway.
        for (const std::u16string& file : files) {
          if (SizeOf(file + u".tmp") <= 0) return false;
        }
        return true;
      },
      20000));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(BooleanCall(*host, u"StopDownload",
                            {{u"url", urls[i]}, {u"abort", cases[i].abort ? u"true" : u"false"}}));
  }
  // Listed until they have ended, and not started again meanwhile.
  EXPECT_EQ(Urls(*host), UrlList({urls[0], urls[1], urls[2], urls[3]}));
  // Starting a url that is still listed returns false, and its callbacks never fire (checked at
  // the end).
  EXPECT_FALSE(StartDownload(*host, urls[0], files[0], u"", u"p9", u"d9"));
  // A url that was never started cannot be stopped.
  EXPECT_FALSE(BooleanCall(*host, u"StopDownload", {{u"url", server_.Url(u"/elsewhere")}, {u"abort", u"true"}}));

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("abort " + std::to_string(cases[i].abort) + ", onProgress " + std::to_string(cases[i].onProgress));
    const std::u16string n = IntToStr(static_cast<int64_t>(i));
    ASSERT_TRUE(WaitForCall(*host, u"d" + n, 1, 20000));
    const IJsonObjectPtr done = ParseJsonObject(Calls(*host, u"d" + n).front());
    EXPECT_FALSE(done->GetBoolean(u"success"));
    EXPECT_TRUE(done->GetBoolean(u"isCancel"));
    EXPECT_EQ(U8(done->GetString(u"message")), "用户取消下载。");
    EXPECT_FALSE(Exists(files[i]));
    if (cases[i].abort) {
      const int64_t data = SizeOf(files[i] + u".tmp");
      EXPECT_GT(data, 0);
      EXPECT_LT(data, 3000000);
      // With abort, the state file records exactly the bytes in the .tmp file.
      EXPECT_EQ(Recorded(files[i] + u".sdc"), data);
    } else {
      EXPECT_FALSE(Exists(files[i] + u".tmp"));
      EXPECT_FALSE(Exists(files[i] + u".sdc"));
    }
  }
  EXPECT_TRUE(Calls(*host, u"p9").empty() && Calls(*host, u"d9").empty());
  EXPECT_TRUE(WaitForNoDownloads(*host));
}

TEST_F(DownloadTest, ALaterDownloadOfTheSameFileTakesTheCallbacks) {
  const auto host = NewHost();
  // A /held body waits until Release is called with the same key.
  const std::u16string url = server_.Url(u"/held?size=300000&key=moved");
  const std::u16string file = File(u"moved.zip");
  ASSERT_TRUE(StartDownload(*host, url, file, u"", u"p1", u"d1"));
  ASSERT_TRUE(WaitForCall(*host, u"p1"));
  // Another file for the url changes nothing; the same file (in any letter
  // case) moves both callbacks.
  EXPECT_FALSE(StartDownload(*host, url, File(u"other.zip"), u"", u"p3", u"d3"));
  EXPECT_FALSE(StartDownload(*host, url, UpperCaseAscii(file), u"", u"p2", u"d2"));
  // p1's count before Release; after it p1 must get no further calls.
  const size_t before = Calls(*host, u"p1").size();
  Release(*host, u"moved");
  ASSERT_TRUE(WaitForCall(*host, u"d2"));
  EXPECT_EQ(Calls(*host, u"p1").size(), before);
  EXPECT_FALSE(Calls(*host, u"p2").empty());
  EXPECT_TRUE(Calls(*host, u"d1").empty());
  EXPECT_TRUE(Calls(*host, u"p3").empty() && Calls(*host, u"d3").empty());
  EXPECT_TRUE(ParseJsonObject(Calls(*host, u"d2").front())->GetBoolean(u"success"));
  // The request for other.zip started nothing.
  EXPECT_FALSE(Exists(File(u"other.zip")));
}

TEST_F(DownloadTest, HostProcessesDownloadingOneFileShareOneTransfer) {
  const auto host = NewHost();
  const int64_t size = 300000;
  const std::u16string url = server_.Url(u"/held?size=300000&key=shared");
  const std::u16string file = File(u"shared.exe");
  ASSERT_TRUE(StartDownload(*host, url, file, u"", u"p", u"d"));
  ASSERT_TRUE(WaitForCall(*host, u"p"));
  // One follower without an MD5 and one with a wrong MD5 of its own.
  const TPeer follower(dir_ + u"\\follower.txt", url, file, u"");
  const TPeer doubter(dir_ + u"\\doubter.txt", url, file, u"00000000000000000000000000000000");
  // Both peers have reported progress before the body is released, so they join the running
  // transfer instead of starting one.
  ASSERT_TRUE(follower.WaitFor("onProgress"));
  ASSERT_TRUE(doubter.WaitFor("onProgress"));
  Release(*host, u"shared");
  ASSERT_TRUE(WaitForCall(*host, u"d"));
  // Both peers must exit with 0 within 30 s.
  ASSERT_EQ(follower.Wait(30000), 0u);
  ASSERT_EQ(doubter.Wait(30000), 0u);

  // One transfer: a HEAD and a GET.
  EXPECT_EQ(server_.Count("/held"), 2);
  // The owner's done record, which the follower must get unchanged.
  const std::u16string done = Calls(*host, u"d").front();
  EXPECT_TRUE(ParseJsonObject(done)->GetBoolean(u"success"));
  EXPECT_EQ(U8(FileMd5(file)), U8(server_.Md5(size)));
  // Every record a follower gets says canAbort false.
  for (const std::u16string& record : follower.Calls("onProgress")) {
    const IJsonObjectPtr progress = ParseJsonObject(record);
    EXPECT_EQ(U8(progress->GetString(u"step")), "downloading");
    EXPECT_FALSE(progress->GetBoolean(u"canAbort"));
  }
  EXPECT_EQ(follower.Calls("onDone"), std::vector<std::u16string>{done});
  // The doubter's own check fails; the owner's good file stays.
  EXPECT_EQ(doubter.Calls("onDone"), std::vector<std::u16string>{WithMd5Failure(done)});
  // The doubter's failed check leaves the owner's finished file in place.
  EXPECT_TRUE(Exists(file));
}

TEST_F(DownloadTest, AFollowerTellsWhenTheOwnerProcessIsGone) {
  const std::u16string url = server_.Url(u"/held?size=300000&key=gone");
  const std::u16string file = File(u"gone.exe");
  // The peer starts first, so it owns the transfer and the host becomes a follower.
  TPeer owner(dir_ + u"\\owner.txt", url, file, u"");
  ASSERT_TRUE(owner.WaitFor("onProgress"));
  const auto host = NewHost();
  ASSERT_TRUE(StartDownload(*host, url, file, u"", u"p", u"d"));
  ASSERT_TRUE(WaitForCall(*host, u"p"));
  // The host, being a follower, cannot abort.
  EXPECT_FALSE(ParseJsonObject(Calls(*host, u"p").front())->GetBoolean(u"canAbort"));

  TerminateProcess(owner.Process(), 1);
  const ULONGLONG killed = GetTickCount64();
  ASSERT_TRUE(WaitForCall(*host, u"d", 1, 10000));
  // The follower must notice the owner's end within 5 s.
  EXPECT_LT(GetTickCount64() - killed, 5000u);
  // One failure record naming gone.exe, with isCancel false.
  EXPECT_EQ(Calls(*host, u"d"), std::vector<std::u16string>{DownloadWatchFailureRecord(
                                    url, file, u"[gone.exe]尚未下载完成，但下载进程已结束。", false)});
  // Lets the held /held request end.
  Release(*host, u"gone");
}

TEST_F(DownloadTest, UnloadingDuringDownloadsLeavesThemToResume) {
  const int64_t size = 2000000;
  const std::u16string url = server_.Url(u"/slow?size=2000000&chunk=16384&delay=20");
  const std::u16string file = File(u"unload.bin");
  {
    const auto host = NewHost();
    ASSERT_TRUE(StartDownload(*host, url, file, u"", u"", u""));
    // Another url for the same file follows the first.
    ASSERT_TRUE(StartDownload(*host, url + u"&again=1", file, u"", u"p", u""));
    // Waits until the state file shows progress and the second start, a follower, has reported.
    ASSERT_TRUE(host->PumpUntil([&] { return Recorded(file + u".sdc") > 0 && !Calls(*host, u"p").empty(); }, 20000));
    const ULONGLONG start = GetTickCount64();
    // Unload must return within 15 s while the transfer is still running.
    host->Unload();
    EXPECT_LT(GetTickCount64() - start, 15000u);
  }
  const int64_t data = SizeOf(file + u".tmp");
  EXPECT_GT(data, 0);
  EXPECT_LT(data, size);
  // After unload the state file records exactly the bytes in the .tmp file, and no finished file
  // exists.
  EXPECT_EQ(Recorded(file + u".sdc"), data);
  EXPECT_FALSE(Exists(file));

  // The files were let go: the same process goes on from there.
  server_.Reset();
  const auto host = NewHost();
  // A new host in the same process picks the transfer up from the files left behind.
  ASSERT_TRUE(StartDownload(*host, url, file, u"", u"", u"d"));
  ASSERT_TRUE(WaitForCall(*host, u"d", 1, 30000));
  EXPECT_TRUE(ParseJsonObject(Calls(*host, u"d").front())->GetBoolean(u"success"));
  // Request 1 after Reset asks for the rest, starting at the byte count left in the .tmp file.
  EXPECT_EQ(U8(server_.RequestHeader("/slow", 1, u"range")), "bytes=" + std::to_string(data) + "-");
  EXPECT_EQ(U8(FileMd5(file)), U8(server_.Md5(size)));
}

}  // namespace
