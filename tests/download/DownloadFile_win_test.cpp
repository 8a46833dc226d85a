// The synchronous download through the real library (INativeMethods slot
// 11): its result, its trace line, and a download killed midway that a new
// process resumes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"
#include "public/crypto/Hash_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"

namespace {

// The folder of the running test executable, where kv_downloader.exe is started from: the module
// path cut at its last backslash.
std::u16string ExeDir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::u16string text(as_u16cstr(path), n);
  return text.substr(0, text.rfind(u'\\'));
}

// -1 when the file cannot be queried; otherwise high and low halves make one size, e.g. high 1 and
// low 0 give 4294967296.
int64_t SizeOf(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data)) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// _wtoi64 of an empty text is 0, so a missing state file or key reads as 0 bytes.
int64_t Recorded(const std::u16string& stateFile) {
  wchar_t value[64] = {};
  GetPrivateProfileStringW(L"download", L"downloadedSize", L"", value, 64, as_wcstr(stateFile.c_str()));
  return _wtoi64(value);
}

// The trace file's name comes from the executable's path and the current local time through
// TraceFileName; a missing file gives an empty text.
std::string TraceText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const TTraceTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  wchar_t exe[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::u16string file = TraceFileName(std::u16string(as_u16cstr(exe), n), time);
  // FILE_SHARE_WRITE lets the file be read while the library still holds it open for writing.
  const unique_hfile handle(CreateFileW(as_wcstr(file.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
  // The buffer is sized once from GetFileSize, so only what was written before this call is read.
  std::string bytes(handle ? GetFileSize(handle.get(), nullptr) : 0, '\0');
  DWORD read = 0;
  if (handle) ReadFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  return bytes;
}

class DownloadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.StartError(), "");
    server_.Reset();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A per-process folder keeps concurrent runs apart; the file sits under a non-ASCII folder,
    // which the trace check passes through Utf16ToAnsi.
    dir_ = std::u16string(as_u16cstr(temp)) + u"kvdownloadfile_" + IntToStr(GetCurrentProcessId());
    file_ = dir_ + u"\\目录\\setup.exe";
  }
  void TearDown() override {
    // Besides the file, removes the .tmp data and .sdc state a stopped download leaves;
    // RemoveDirectoryW only removes empty folders, so the files go first.
    for (const char16_t* suffix : {u"", u".tmp", u".sdc"}) DeleteFileW(as_wcstr((file_ + suffix).c_str()));
    RemoveDirectoryW(as_wcstr((dir_ + u"\\目录").c_str()));
    RemoveDirectoryW(as_wcstr(dir_.c_str()));
  }

  INT32 DownloadFile(TTestHost& host, const std::u16string& url, bool useHead) {
    // 99 lets a call that never writes the result be told from 0 (success) and -1 (failure).
    INT32 result = 99;
    EXPECT_EQ(host.Native()->DownloadFile(as_wcstr(url.c_str()), as_wcstr(file_.c_str()), useHead, &result), S_OK);
    return result;
  }

  TFaultServer& server_ = TFaultServer::Get();
  std::u16string dir_, file_;
};

TEST_F(DownloadFileTest, DownloadsAndTracesWhyItFailed) {
  TTestHost host;
  ASSERT_TRUE(host.Loaded());
  host.Call(u"HttpConfig", {{u"config", u"{\"accessType\":\"noProxy\"}"}});
  // With useHead the server sees a HEAD and then a GET for /file.
  ASSERT_EQ(DownloadFile(host, server_.Url(u"/file?size=300000"), true), 0);
  EXPECT_EQ(ToUtf8(HashText(THashAlgorithm::Md5, HashFile(THashAlgorithm::Md5, file_))), ToUtf8(server_.Md5(300000)));
  EXPECT_EQ(server_.Count("/file"), 2);  // HEAD, then GET

  const struct {
    std::u16string path;
    bool useHead;
    std::u16string reason;
  } failures[] = {
      {u"/status/404", false, u"[404]Not Found"},
      {u"/status/404", true, u"获取下载包信息失败!"},
  };
  // Without HEAD the reason is the server's status line; with HEAD the failure is reported at the
  // step that fetches the package information; each is one trace line ending in CRLF.
  for (const auto& f : failures) {
    SCOPED_TRACE(ToUtf8(f.reason));
    const std::u16string url = server_.Url(f.path);
    EXPECT_EQ(DownloadFile(host, url, f.useHead), -1);
    const std::string line = Utf16ToAnsi(u"下载[" + url + u"][" + file_ + u"]" + f.reason);
    EXPECT_NE(TraceText().find(line + "\r\n"), std::string::npos) << ToUtf8(f.reason);
  }
}

TEST_F(DownloadFileTest, AKilledDownloadResumesInTheNextProcess) {
  const int64_t size = 2000000;
  const std::u16string url = server_.Url(u"/slow?size=2000000&chunk=16384&delay=40");
  // Starts the downloader with the url and file; the thread handle is closed at once and the
  // process handle is owned by the returned unique_handle.
  const auto start = [&] {
    std::u16string command = u"\"" + ExeDir() + u"\\kv_downloader.exe\" \"" + url + u"\" \"" + file_ + u"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, as_wcstr(command), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    return unique_handle(pi.hProcess);
  };

  // Killed once the state file shows progress.
  {
    const unique_handle first = start();
    // Each 50 ms WaitForSingleObject also paces the loop, which ends on progress in the state
    // file, after 30 s, or when the process exits on its own.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (Recorded(file_ + u".sdc") <= 0 && GetTickCount64() < deadline &&
           WaitForSingleObject(first.get(), 50) == WAIT_TIMEOUT) {
    }
    ASSERT_GT(Recorded(file_ + u".sdc"), 0);
    // Killed from outside, so the .tmp and .sdc files stay as they were at that moment.
    TerminateProcess(first.get(), 1);
    ASSERT_EQ(WaitForSingleObject(first.get(), 10000), WAIT_OBJECT_0);
  }
  const int64_t data = SizeOf(file_ + u".tmp");
  const int64_t recorded = Recorded(file_ + u".sdc");
  ASSERT_GT(data, 0);
  EXPECT_LE(recorded, data);  // the record never runs ahead of the data
  EXPECT_LT(recorded, size);

  server_.Reset();
  const unique_handle second = start();
  // The second run must finish within 60 s and exit with 10.
  ASSERT_EQ(WaitForSingleObject(second.get(), 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(second.get(), &code);
  EXPECT_EQ(code, 10u);
  // Request 1 after Reset must ask for a range starting at the smaller of the data size and the
  // recorded size, which is the recorded count since it never exceeds the data.
  EXPECT_EQ(ToUtf8(server_.RequestHeader("/slow", 1, u"range")), "bytes=" + std::to_string(std::min(data, recorded)) + "-");
  EXPECT_EQ(SizeOf(file_), size);
  EXPECT_EQ(ToUtf8(HashText(THashAlgorithm::Md5, HashFile(THashAlgorithm::Md5, file_))), ToUtf8(server_.Md5(size)));
}

}  // namespace
