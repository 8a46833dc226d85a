// Installs as pages and hosts see them, through the real DLL: kv_pkgstub.exe
// stands in for the installer (tests/fixtures/pkgstub) and logs each run;
// kv_install_peer.exe is a second host process (tests/fixtures/install_peer).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/json/JsonText.h"
#include "public/json/JsonValue.h"
#include "public/sharemem/ShareMemFile_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "src/install/InstallRecord.h"
#include "tests/host/TestHost.h"
#include "tests/host/Watchdog.h"

namespace {

// Fixture executables are looked up next to the host executable, so the build must place them in
// the same directory.
std::u16string Fixture(std::u16string_view name) { return HostExecutableDir() + u"\\" + std::u16string(name); }

const std::u16string& Stub() {
  // The path is built once, on first use, and shared by every test; function-local static
  // initialisation is thread-safe in C++11 and later.
  static const std::u16string path = Fixture(u"kv_pkgstub.exe");
  return path;
}

// A file name in the temporary directory, deleted at the end.
class TTempFile {
 public:
  // The name joins the tag, this process's id and a counter that counts up within the process. Two
  // files in one test, or two test processes running at once, therefore get different names. Any
  // file left under the same name is deleted first, so a stub log never starts with lines from an
  // earlier run. GetTempPathW returns the directory with a trailing backslash, so the name is
  // appended directly.
  explicit TTempFile(std::u16string_view tag) {
    static std::atomic<int> counter{0};
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    path_ = as_u16view(dir);
    path_ += u"kvinstall_" + std::u16string(tag) + u"_" + IntToStr(GetCurrentProcessId()) + u"_" + IntToStr(++counter);
    DeleteFileW(as_wcstr(path_));
  }
  // The result of DeleteFileW is ignored, because the stub may never have created the file.
  ~TTempFile() { DeleteFileW(as_wcstr(path_)); }
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

// When the file cannot be opened, the stream has no open buffer and the iterators meet at once, so
// a missing file reads as an empty string rather than an error.
std::string ReadFileBytes(const std::u16string& path) {
  std::ifstream in(ToUtf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The values of the lines "<key>=<value>" of a stub's log.
std::vector<std::string> LogValues(const std::u16string& log, const std::string& key) {
  // Collects every matching line in file order, so a key the stub logs once per run yields one
  // value per run. Tests count these values to prove that an installer ran exactly once.
  std::vector<std::string> values;
  const std::string text = ReadFileBytes(log);
  for (size_t at = 0; at < text.size();) {
    // find returns npos on a last line without a newline; the min clamps it to the text's end, so
    // that line is still read and the loop ends.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    // Matching key plus "=" at position 0 keeps a key from matching a longer key that starts with
    // it. For example, "start=1234" with key "start" yields "1234".
    if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    at = end + 1;
  }
  return values;
}

// Uses the first logged value and gives 0 when the key is absent, including when the log does not
// exist yet. The PumpUntil loops use that 0 as "the stub has not started". std::stoull throws if
// the value is not numeric.
uint64_t LogTick(const std::u16string& log, const std::string& key) {
  const auto values = LogValues(log, key);
  return values.empty() ? 0 : std::stoull(values.front());
}

// A stub command line that logs to `log`.
std::u16string StubArgs(const TTempFile& log, std::u16string_view more) {
  // The log path is quoted so that a temporary directory containing spaces still reaches the stub
  // as a single argument.
  return u"log=\"" + log.Path() + u"\" " + std::u16string(more);
}

// The records the page receives, written out.
std::u16string Str(std::u16string_view text) { return u"\"" + JsonEscape(text) + u"\""; }

// Tests compare callback texts character for character, so the member order and spelling here must
// match exactly what the library writes.
std::u16string DoneRecord(bool success, std::u16string_view message, std::u16string_view file,
                          std::u16string_view cmdline) {
  return u"{\"success\":" + std::u16string(success ? u"true" : u"false") + u",\"message\":" + Str(message) +
         u",\"installFile\":" + Str(file) + u",\"cmdline\":" + Str(cmdline) + u"}";
}

// progressMax is always 100 in the expected records; only progress varies.
std::u16string ProgressRecord(std::u16string_view file, std::u16string_view cmdline, int64_t progress) {
  return u"{\"installFile\":" + Str(file) + u",\"cmdline\":" + Str(cmdline) + u",\"progress\":" +
         IntToStr(progress) + u",\"progressMax\":100}";
}

std::u16string InfoRecord(bool silent, std::u16string_view file, std::u16string_view cmdline) {
  return u"{\"silent\":" + std::u16string(silent ? u"true" : u"false") + u",\"installFile\":" + Str(file) +
         u",\"cmdline\":" + Str(cmdline) + u"}";
}

// The one-argument page calls made to `name`, as their script texts.
std::vector<std::u16string> CallsTo(const TTestHost& host, std::u16string_view name) {
  std::vector<std::u16string> texts;
  for (const TFunctionCall& call : host.FunctionCalls()) {
    if (call.name == name && call.args.size() == 1) texts.push_back(call.args[0].text);
  }
  return texts;
}

// EXPECT does not stop the test, so the boolean is returned even when the call did not finish or
// gave another kind; the caller's own check then fails too.
bool Bool(TTestHost& host, std::u16string_view method, const TParams& params) {
  const TCallOutcome outcome = host.Call(method, params);
  EXPECT_TRUE(outcome.response.Finished()) << ToUtf8(method) << ": " << ToUtf8(outcome.response.message);
  EXPECT_EQ(outcome.response.resultKind, TResponseRecord::ResultKind::Boolean) << ToUtf8(method);
  return outcome.response.boolean;
}

std::u16string InstallInfos(TTestHost& host) {
  const TCallOutcome outcome = host.Call(u"GetAllInstallInfos");
  EXPECT_TRUE(outcome.response.Finished());
  EXPECT_EQ(outcome.response.resultKind, TResponseRecord::ResultKind::Json);
  return outcome.response.text;
}

// Page callbacks arrive through the host's message loop on the main thread, so waiting has to pump
// messages. Sleeping would let no callback run.
bool WaitForCalls(TTestHost& host, std::u16string_view name, size_t count, DWORD timeoutMs) {
  return host.PumpUntil([&] { return CallsTo(host, name).size() >= count; }, timeoutMs);
}

unique_handle StartProcess(const std::u16string& commandLine) {
  // CreateProcessW may write into its command-line buffer, so it gets a writable copy rather than
  // the caller's string.
  std::u16string text = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, as_wcstr(text.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return unique_handle();
  }
  // The thread handle is wrapped only so that it is closed when this function returns. The caller
  // gets just the process handle, or an empty one when the process could not be created.
  const unique_handle thread(pi.hThread);
  return unique_handle(pi.hProcess);
}

// The block of the stub's silent installs as another holder opens it.
com_ptr<IShareMemoryFile> OpenStubBlock() {
  // Opens the same named shared block the library uses for the stub's silent installs, with write
  // access and the full block size. Holding it keeps the mapping alive after the library lets go.
  return NewShareMemoryFile(InstallBlockName(Stub()), kShareMemWrite, kInstallBlockSize);
}

std::string BlockRecord(IShareMemoryFile* block) {
  // The whole fixed-size block is handed to ReadInstallRecord, which finds the record inside it.
  return ReadInstallRecord({static_cast<const char*>(block->GetMemory()), kInstallBlockSize});
}

// A deadlock between a work step and the main thread hangs the page's
// message loop itself: every test runs under a watchdog.
class Install : public testing::Test {
 private:
  // Member initialisation starts the watchdog before each test body runs. It lives as long as the
  // fixture, giving every test 60 seconds.
  TWatchdog watchdog_{"an install test", 60000};
};

TEST_F(Install, AWatchedInstallReportsToTheCallbackAttachedLast) {
  TTestHost host;
  TTempFile log(u"watched");
  // The exit code is not looked at: an installer that ran counts.
  const std::u16string cmdline = StubArgs(log, u"pause=1500 exit=3");
  const TParams params = {{u"installFile", Stub()}, {u"cmdline", cmdline}, {u"onDone", u"done1"}};
  // The first Install starts the installer. The second, with the same file and command line,
  // returns true and only replaces the callback.
  EXPECT_TRUE(Bool(host, u"Install", params));
  TParams again = params;
  again[u"onDone"] = u"done2";
  EXPECT_TRUE(Bool(host, u"Install", again));
  // The same worker name, but not the same file text.
  TParams otherCase = params;
  otherCase[u"installFile"] = UpperCaseAscii(Stub());
  // A path differing only in letter case is refused while the first install runs, even though the
  // test treats it as the same worker.
  EXPECT_FALSE(Bool(host, u"Install", otherCase));
  // IsInstalling names the worker by file and command line.
  EXPECT_FALSE(Bool(host, u"IsInstalling", {{u"cmdline", cmdline}, {u"onDone", u"done4"}}));
  EXPECT_TRUE(Bool(host, u"IsInstalling", {{u"cmdline", Stub() + u"_" + cmdline}, {u"onDone", u"done3"}}));

  ASSERT_TRUE(WaitForCalls(host, u"done3", 1, 15000));
  // An extra 300 ms of pumping gives any late done1 or done2 call time to arrive before the calls
  // are counted.
  host.PumpUntil([] { return false; }, 300);
  const auto calls = host.FunctionCalls();
  // Exactly one call proves that done1 and done2 were replaced by done3 rather than called as
  // well.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"done3");
  EXPECT_EQ(calls[0].threadId, host.MainThread());
  EXPECT_EQ(calls[0].args[0].text, DoneRecord(true, u"安装结束。", Stub(), cmdline));
  // Once the done callback has run, the worker is no longer listed.
  EXPECT_FALSE(Bool(host, u"IsInstalling", {{u"cmdline", Stub() + u"_" + cmdline}, {u"onDone", u"done3"}}));

  const auto runs = LogValues(log.Path(), "cmdline");
  ASSERT_EQ(runs.size(), 1u);
  // A watched install passes the command line through unchanged; only silent installs get the
  // extra switch.
  EXPECT_EQ(runs[0].find("VERYSILENT"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find("exit=3"), std::string::npos) << runs[0];
}

TEST_F(Install, ASilentInstallReportsTheInstallersProgressInOrderThenItsResult) {
  TTestHost host;
  TTempFile log(u"silent");
  // "early": the stub writes into its record before it waits for the
  // library's items.
  const std::u16string cmdline = StubArgs(log, u"early steps=4 pause=350 exit=2");
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", cmdline}, {u"onProgress", u"prog"}, {u"onDone", u"done"}}));
  // The install is listed as soon as SilentInstall returns, before any progress has been reported.
  EXPECT_EQ(InstallInfos(host), u"[" + InfoRecord(true, Stub(), cmdline) + u"]");
  ASSERT_TRUE(WaitForCalls(host, u"prog", 1, 10000));
  {
    // Page calls while the installer runs do not wait for it.
    TWatchdog watchdog("page calls during a silent install", 5000);
    EXPECT_EQ(InstallInfos(host), u"[" + InfoRecord(true, Stub(), cmdline) + u"]");
    // A repeat of the same silent install while it runs returns true without starting a second
    // installer; the log check at the end shows a single run.
    EXPECT_TRUE(Bool(host, u"SilentInstall", {{u"installFile", Stub()}, {u"cmdline", cmdline},
                                              {u"onProgress", u"prog"}, {u"onDone", u"done"}}));
  }
  // Held from here on, the block outlives the install for a look at its
  // last record.
  const com_ptr<IShareMemoryFile> block = OpenStubBlock();
  ASSERT_TRUE(WaitForCalls(host, u"done", 1, 15000));

  const auto calls = host.FunctionCalls();
  // At least two progress calls must precede the single done. The loop then requires every call
  // before the last to be a progress call, which also rules out a second done.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.back().name, u"done");
  EXPECT_EQ(calls.back().args[0].text, DoneRecord(true, u"安装结束", Stub(), cmdline));
  int64_t last = -1;
  for (size_t i = 0; i + 1 < calls.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(calls[i].name, u"prog");
    // The expected record is rebuilt from the received progress value, so only the value's range
    // and order are checked, not exact numbers.
    const int64_t progress = ParseJsonObject(calls[i].args[0].text)->GetInteger(u"progress");
    EXPECT_EQ(calls[i].args[0].text, ProgressRecord(Stub(), cmdline, progress));
    EXPECT_GE(progress, last);
    EXPECT_LE(progress, 100);
    last = progress;
  }
  EXPECT_GT(last, 0);

  const auto runs = LogValues(log.Path(), "cmdline");
  ASSERT_EQ(runs.size(), 1u);
  // The silent install is the stub's command line with " /VERYSILENT" appended at the end.
  EXPECT_TRUE(runs[0].ends_with(" /VERYSILENT")) << runs[0];
  // The library's items joined what the stub had written, and "step"
  // followed when the installer had ended.
  const std::string pid = LogValues(log.Path(), "pid").at(0);
  // The record the stub logged while running carries both its own early item and the ProcessId the
  // library added, which must match the stub's pid.
  const std::string seen = LogValues(log.Path(), "record").at(0);
  EXPECT_EQ(RecordItem(seen, u"Stub", u""), u"early") << seen;
  EXPECT_EQ(RecordItem(seen, u"ProcessId", u""), AsciiToUtf16(pid)) << seen;
  // Read after done, through the block held since the first progress call. It shows the final
  // progress of 100 and step set to complete.
  const std::string final = BlockRecord(block.get());
  EXPECT_EQ(RecordItem(final, u"ProcessId", u""), AsciiToUtf16(pid)) << final;
  EXPECT_EQ(RecordItem(final, u"Per", u""), u"100") << final;
  EXPECT_EQ(RecordItem(final, u"step", u""), u"complete") << final;
  // After done the list is empty again.
  EXPECT_EQ(InstallInfos(host), u"[]");
}

TEST_F(Install, ASilentInstallerThatNeverWritesPerReportsZeroEachPoll) {
  TTestHost host;
  // No log argument is given, so the stub logs nothing here; only the page calls are checked.
  const std::u16string cmdline = u"pause=1800";
  const uint64_t started = GetTickCount64();
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", cmdline}, {u"onProgress", u"prog"}, {u"onDone", u"done"}}));
  ASSERT_TRUE(WaitForCalls(host, u"done", 1, 15000));
  const uint64_t elapsed = GetTickCount64() - started;
  const auto progress = CallsTo(host, u"prog");
  // One record per 500 ms poll while the stub runs.
  EXPECT_GE(progress.size(), 2u);
  // At most one record per 500 ms poll plus one. For example, 2100 ms elapsed allows 2100 / 500 +
  // 1 = 5 records; more would mean polling faster than 500 ms.
  EXPECT_LE(progress.size(), elapsed / 500 + 1);
  for (const auto& record : progress) EXPECT_EQ(record, ProgressRecord(Stub(), cmdline, 0));
  EXPECT_EQ(CallsTo(host, u"done").at(0), DoneRecord(true, u"安装结束", Stub(), cmdline));
}

TEST_F(Install, InstallsOfOneProcessRunOneAfterTheOther) {
  TTestHost host;
  TTempFile first(u"first"), second(u"second");
  const std::u16string watched = StubArgs(first, u"pause=1200");
  const std::u16string silent = StubArgs(second, u"steps=2 pause=300");
  EXPECT_TRUE(Bool(host, u"Install", {{u"installFile", Stub()}, {u"cmdline", watched}, {u"onDone", u"done1"}}));
  // The empty onProgress is accepted and the install still starts.
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", silent}, {u"onProgress", u""}, {u"onDone", u"done2"}}));
  // Both are listed in start order, the one waiting for its turn too.
  EXPECT_EQ(InstallInfos(host),
            u"[" + InfoRecord(false, Stub(), watched) + u"," + InfoRecord(true, Stub(), silent) + u"]");

  ASSERT_TRUE(host.PumpUntil([&] { return CallsTo(host, u"done1").size() + CallsTo(host, u"done2").size() == 2; },
                             20000));
  EXPECT_EQ(CallsTo(host, u"done1").at(0), DoneRecord(true, u"安装结束。", Stub(), watched));
  EXPECT_EQ(CallsTo(host, u"done2").at(0), DoneRecord(true, u"安装结束", Stub(), silent));
  const uint64_t start1 = LogTick(first.Path(), "start"), end1 = LogTick(first.Path(), "end");
  const uint64_t start2 = LogTick(second.Path(), "start"), end2 = LogTick(second.Path(), "end");
  ASSERT_TRUE(start1 && end1 && start2 && end2);
  // In the order they were started.
  EXPECT_LE(end1, start2) << start1 << ".." << end1 << " then " << start2 << ".." << end2;
  EXPECT_EQ(InstallInfos(host), u"[]");
}

TEST_F(Install, FailuresReachThePage) {
  TTestHost host;
  // Files that cannot be started: missing, and no name at all.
  for (const std::u16string& missing : {HostExecutableDir() + u"\\kv_missing_installer.exe", std::u16string()}) {
    SCOPED_TRACE(ToUtf8(missing));
    // Calls are cleared on each pass so that at(0) refers to this pass's callbacks.
    host.ClearFunctionCalls();
    // Both calls return true even for a file that cannot start; the failure comes later through
    // onDone.
    EXPECT_TRUE(Bool(host, u"Install", {{u"installFile", missing}, {u"cmdline", u"/a"}, {u"onDone", u"done1"}}));
    EXPECT_TRUE(Bool(host, u"SilentInstall", {{u"installFile", missing}, {u"cmdline", u"/b"},
                                              {u"onProgress", u"prog"}, {u"onDone", u"done2"}}));
    ASSERT_TRUE(WaitForCalls(host, u"done2", 1, 10000));
    ASSERT_TRUE(WaitForCalls(host, u"done1", 1, 10000));
    // Watched and silent installs fail with different messages; only the silent one includes the
    // system text for ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(CallsTo(host, u"done1").at(0), DoneRecord(false, u"安装失败。", missing, u"/a"));
    EXPECT_EQ(CallsTo(host, u"done2").at(0),
              DoneRecord(false, u"安装失败:" + SystemErrorMessage(ERROR_FILE_NOT_FOUND), missing, u"/b"));
  }

  // The block of another install of the file without the installer's id.
  const com_ptr<IShareMemoryFile> block = OpenStubBlock();
  // The test holds the stub's block, which carries no installer process id. The silent install
  // therefore reports this failure at once, with no progress calls.
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", u""}, {u"onProgress", u"prog"}, {u"onDone", u"done3"}}));
  ASSERT_TRUE(WaitForCalls(host, u"done3", 1, 10000));
  EXPECT_EQ(CallsTo(host, u"done3").at(0),
            DoneRecord(false, u"安装失败:安装包已经再安装，但无法获取到安装进程的句柄。", Stub(), u""));
  EXPECT_TRUE(CallsTo(host, u"prog").empty());
}

struct TPeerOutput {
  std::vector<std::u16string> progress;
  std::u16string done;
  uint64_t doneAt = 0;
};

// Reads the peer's output file line by line. The prefixes are 11, 7 and 7 characters long, which
// is what the substr offsets skip. A later onDone line overwrites an earlier one; for example,
// "doneAt=5200" sets doneAt to 5200.
TPeerOutput ReadPeerOutput(const std::u16string& file) {
  TPeerOutput out;
  const std::string text = ReadFileBytes(file);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (line.rfind("onProgress ", 0) == 0) out.progress.push_back(Utf8ToUtf16(line.substr(11)));
    if (line.rfind("onDone ", 0) == 0) out.done = Utf8ToUtf16(line.substr(7));
    if (line.rfind("doneAt=", 0) == 0) out.doneAt = std::stoull(line.substr(7));
    at = end + 1;
  }
  return out;
}

std::u16string PeerCommand(const TTempFile& out, const std::u16string& cmdline) {
  // Each argument is quoted: the output file, the installer path and the command line, followed by
  // 20000 unquoted.
  return u"\"" + Fixture(u"kv_install_peer.exe") + u"\" \"" + out.Path() + u"\" \"" + Stub() + u"\" \"" + cmdline +
         u"\" 20000";
}

TEST_F(Install, ASecondHostProcessWaitsForTheRunningInstallerOfTheFile) {
  TTestHost host;
  TTempFile log(u"shared"), peerOut(u"peer");
  const std::u16string cmdline = StubArgs(log, u"steps=8 pause=500");
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", cmdline}, {u"onProgress", u"prog"}, {u"onDone", u"done"}}));
  ASSERT_TRUE(WaitForCalls(host, u"prog", 1, 10000));
  const uint64_t peerStart = GetTickCount64();
  // The peer starts only after the host's first progress call, so the installer is already running
  // when the peer asks for the same file.
  const unique_handle peer = StartProcess(PeerCommand(peerOut, u"peer run"));
  ASSERT_TRUE(peer);
  ASSERT_TRUE(WaitForCalls(host, u"done", 1, 20000));
  ASSERT_EQ(WaitForSingleObject(peer.get(), 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(peer.get(), &code);
  EXPECT_EQ(code, 0u);

  const TPeerOutput out = ReadPeerOutput(peerOut.Path());
  EXPECT_EQ(out.done, DoneRecord(true, u"安装结束", Stub(), u"peer run"));
  // It waited for this process's installer, pausing between its looks.
  EXPECT_EQ(LogValues(log.Path(), "cmdline").size(), 1u);
  // The peer finished no earlier than 50 ms before the installer's logged end.
  EXPECT_GE(out.doneAt + 50, LogTick(log.Path(), "end"));
  EXPECT_GE(out.progress.size(), 1u);
  // Progress is bounded by one record per 500 ms poll plus two. For example, 3200 ms between the
  // peer's start and its done allows 3200 / 500 + 2 = 8 records.
  EXPECT_LE(out.progress.size(), (out.doneAt - peerStart) / 500 + 2);
  for (const auto& record : out.progress) {
    const int64_t progress = ParseJsonObject(record)->GetInteger(u"progress");
    // The peer's records carry its own command line, not the command line of the installer that
    // actually ran.
    EXPECT_EQ(record, ProgressRecord(Stub(), u"peer run", progress));
  }
  EXPECT_EQ(CallsTo(host, u"done").at(0), DoneRecord(true, u"安装结束", Stub(), cmdline));
}

TEST_F(Install, AWatcherEndsWithTheInstallerWhenTheProcessThatStartedItIsGone) {
  TTempFile log(u"orphan"), peerOut(u"owner");
  // Here the peer process owns the installer and the host only watches it.
  const unique_handle peer = StartProcess(PeerCommand(peerOut, StubArgs(log, u"steps=8 pause=400")));
  ASSERT_TRUE(peer);
  TTestHost host;
  ASSERT_TRUE(host.PumpUntil([&] { return LogTick(log.Path(), "start") != 0; }, 20000));
  const com_ptr<IShareMemoryFile> block = OpenStubBlock();
  // The host's install is started only once the owner's record holds the installer's ProcessId, so
  // the host finds a running installer to follow.
  ASSERT_TRUE(host.PumpUntil([&] { return HasRecordItem(BlockRecord(block.get()), "ProcessId"); }, 5000));

  const uint64_t watchStart = GetTickCount64();
  EXPECT_TRUE(Bool(host, u"SilentInstall",
                   {{u"installFile", Stub()}, {u"cmdline", u"watch"}, {u"onProgress", u"prog"}, {u"onDone", u"done"}}));
  ASSERT_TRUE(WaitForCalls(host, u"prog", 1, 5000));
  // The owner goes before it can write "step": the installer's own end
  // ends the wait.
  TerminateProcess(peer.get(), 7);
  ASSERT_TRUE(WaitForCalls(host, u"done", 1, 15000));
  const uint64_t doneAt = GetTickCount64();
  EXPECT_EQ(CallsTo(host, u"done").at(0), DoneRecord(true, u"安装结束", Stub(), u"watch"));
  // With the owner killed, step was never written; done came from the installer process ending.
  EXPECT_FALSE(HasRecordItem(BlockRecord(block.get()), "step"));
  EXPECT_GE(doneAt, LogTick(log.Path(), "end"));
  // Progress is bounded by one record per 500 ms poll plus two.
  EXPECT_LE(CallsTo(host, u"prog").size(), (doneAt - watchStart) / 500 + 2);
  EXPECT_EQ(LogValues(log.Path(), "cmdline").size(), 1u);
}

TEST_F(Install, UnloadDoesNotWaitForInstallers) {
  TTempFile log(u"unload");
  DWORD pid = 0;
  {
    TTestHost host;
    // This installer pauses 30 seconds, far longer than the unload is allowed to take.
    EXPECT_TRUE(Bool(host, u"Install",
                     {{u"installFile", Stub()}, {u"cmdline", StubArgs(log, u"pause=30000")}, {u"onDone", u"done1"}}));
    // This one waits for the first to end.
    EXPECT_TRUE(Bool(host, u"SilentInstall",
                     {{u"installFile", Stub()}, {u"cmdline", u"pause=30000"}, {u"onProgress", u"prog"},
                      {u"onDone", u"done2"}}));
    ASSERT_TRUE(host.PumpUntil([&] { return LogTick(log.Path(), "start") != 0; }, 15000));
    // The pid is taken from the stub's log, so the installer can still be found after the host is
    // gone.
    pid = static_cast<DWORD>(std::stoul(LogValues(log.Path(), "pid").at(0)));
    const uint64_t before = GetTickCount64();
    {
      TWatchdog watchdog("unload with a running installer", 30000);
      host.Unload();
    }
    // Unload must return within 5 seconds while both installs are still pending, and no page
    // callbacks may follow it.
    EXPECT_LT(GetTickCount64() - before, 5000u);
    EXPECT_TRUE(host.FunctionCalls().empty());
  }
  // The installer itself is left running.
  const unique_handle installer(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  ASSERT_TRUE(installer);
  // A zero timeout returns WAIT_TIMEOUT while the process is still running. The test then ends the
  // process itself so it does not outlive the run.
  EXPECT_EQ(WaitForSingleObject(installer.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(installer.get(), 0);
}

// A host function that keeps the texts it is called with.
class THostFunction final : public TComObject<IAnonymousFunction> {
 public:
  HRESULT STDMETHODCALLTYPE Call(const VARIANT* args, UINT count, VARIANT*) override {
    // BSTR arguments are kept as text and any other type is recorded as "?". The result pointer is
    // never written.
    for (UINT i = 0; i < count; ++i) seen.emplace_back(args[i].vt == VT_BSTR ? as_u16view(args[i].bstrVal) : u"?");
    return S_OK;
  }
  std::vector<std::u16string> seen;
};

TEST_F(Install, TheServiceObjectStartsInstallsForHosts) {
  TTestHost host;
  INativeMethods* native = host.Native();
  ASSERT_NE(native, nullptr);
  // attach takes the reference that new created, so the com_ptr owns the object without an extra
  // AddRef.
  const com_ptr<THostFunction> function = com_ptr<THostFunction>::attach(new THostFunction());
  com_ptr<IDispatch> dispatch;
  ASSERT_EQ(native->FunctionToDispatch(function.get(), dispatch.put()), S_OK);
  VARIANT onDone;
  VariantInit(&onDone);
  onDone.vt = VT_DISPATCH;
  // The VARIANT borrows the pointer owned by dispatch and is never cleared, so no Release is made
  // through it.
  onDone.pdispVal = dispatch.get();

  const std::u16string missing = HostExecutableDir() + u"\\kv_missing_installer.exe";
  BOOL started = FALSE;
  // The service object reports started even for a missing file; the failure arrives through the
  // callback.
  ASSERT_EQ(native->Install(as_wcstr(missing), L"/x", &onDone, &started), S_OK);
  EXPECT_TRUE(started);
  started = FALSE;
  ASSERT_EQ(native->SilentInstall(as_wcstr(missing), L"/y", nullptr, &onDone, &started), S_OK);
  EXPECT_TRUE(started);
  BOOL installing = TRUE;
  // An unknown worker name gives FALSE, overwriting the TRUE set above.
  ASSERT_EQ(native->IsInstalling(L"nothing", nullptr, &installing), S_OK);
  EXPECT_FALSE(installing);
  ASSERT_TRUE(host.PumpUntil([&] { return function->seen.size() == 2; }, 10000));
  // The expected order is the order of the two calls above: the watched failure first, then the
  // silent one.
  EXPECT_EQ(function->seen,
            (std::vector<std::u16string>{
                DoneRecord(false, u"安装失败。", missing, u"/x"),
                DoneRecord(false, u"安装失败:" + SystemErrorMessage(ERROR_FILE_NOT_FOUND), missing, u"/y")}));

  BSTR infos = nullptr;
  ASSERT_EQ(native->GetAllInstallInfos(&infos), S_OK);
  EXPECT_EQ(as_u16view(infos), u"[]");
  // The caller owns the returned BSTR and frees it.
  SysFreeString(infos);
}

}  // namespace
