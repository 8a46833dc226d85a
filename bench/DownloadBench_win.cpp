// A download through the whole path a page takes, run by
// tools/bench-download.sh against a local web server:
//   bench_DownloadBench.exe <url> <target> [md5]
// loads KVNative.dll with the test host, calls the web method Download with
// page callbacks, and runs the host's message loop until the done record
// has reached the page. Prints one line: the seconds from the call to the
// done record, the number of progress records, and the microseconds the
// main thread spent on each (the handling of the worker's progress
// messages, the page callback included).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "public/win/WinText.h"
#include "tests/host/TestHost.h"

namespace {

// The worker framework's progress message (WM_USER + 3).
constexpr UINT kProgressMessage = WM_USER + 3;

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

bool DoneCalled(const TTestHost& host) {
  const std::vector<TFunctionCall> calls = host.FunctionCalls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->name == u"onDone") return true;
  }
  return false;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) {
    fprintf(stderr, "usage: bench_DownloadBench <url> <target> [md5]\n");
    return 2;
  }
  const std::u16string target(as_u16cstr(argv[2]));
  for (const char16_t* suffix : {u"", u".tmp", u".sdc"}) DeleteFileW(as_wcstr((target + suffix).c_str()));
  TTestHost host;
  if (!host.Loaded()) return 1;
  host.Call(u"HttpConfig", {{u"config", u"{\"accessType\":\"noProxy\"}"}});

  const LONGLONG start = Now();
  const TCallOutcome started = host.Call(u"Download", {{u"url", as_u16cstr(argv[1])},
                                                       {u"filename", target},
                                                       {u"md5", argc > 3 ? as_u16cstr(argv[3]) : u""},
                                                       {u"onProgress", u"onProgress"},
                                                       {u"onDone", u"onDone"}});
  if (!started.response.boolean) return 1;
  LONGLONG inProgress = 0;
  long long records = 0;
  LONGLONG lastLook = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const bool progress = msg.message == kProgressMessage;
      const LONGLONG before = progress ? Now() : 0;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (progress) {
        inProgress += Now() - before;
        ++records;
      }
    }
    // The page's record is looked at a few times a second, not at every
    // message: copying it grows with the records.
    if (Seconds(Now() - lastLook) > 0.05) {
      lastLook = Now();
      if (DoneCalled(host)) break;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  const double seconds = Seconds(Now() - start);
  const std::vector<TFunctionCall> calls = host.FunctionCalls();
  if (calls.empty() || calls.back().args.empty() || calls.back().args[0].text.find(u"\"success\":true") ==
                                                         std::u16string::npos) {
    fprintf(stderr, "the download failed: %s\n", calls.empty() ? "no record" : ToUtf8(calls.back().args[0].text).c_str());
    return 1;
  }
  printf("%.3f %lld %.1f\n", seconds, records, records ? Seconds(inProgress) * 1e6 / static_cast<double>(records) : 0.0);
  return 0;
}
