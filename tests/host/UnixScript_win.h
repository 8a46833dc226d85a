// Running a shell script of the machine that runs Wine from a test: the X
// display's own tools (xdotool, import) act on the windows as a user would
// while the test's thread pumps its messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "public/win/WinHandle.h"
#include "tests/host/TestHost.h"

inline bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The file's name on the machine that runs Wine (empty elsewhere).
inline std::string UnixFileName(const std::wstring& path) {
  using TUnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<TUnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(path.c_str());
  std::string out = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

inline std::wstring TempFileName(const wchar_t* stem) {
  static std::atomic<int> counter{0};
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// A shell script of the machine that runs Wine, started in the background:
// the X display's own tools act as a user would while this thread pumps its
// messages (or sits in the system's move loop). Wine gives no waitable
// handle for such a process, so the script marks its success in a file.
class TUnixScript {
 public:
  ~TUnixScript() { DeleteFileW(marker_.c_str()); }

  bool Start(const std::string& script) {
    marker_ = TempFileName(L"kv-script");
    const std::string unixMarker = UnixFileName(marker_);
    if (unixMarker.empty()) return false;
    std::string command = "/bin/sh -c \"(" + script + ") && : > '" + unixMarker + "'\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    // Closed at once: the script runs on and reports through its marker.
    unique_handle process(pi.hProcess), thread(pi.hThread);
    return true;
  }
  // Pumps the host's thread until the script has succeeded.
  bool Wait(TTestHost& host, DWORD timeoutMs) {
    return host.PumpUntil([&] { return GetFileAttributesW(marker_.c_str()) != INVALID_FILE_ATTRIBUTES; }, timeoutMs);
  }

 private:
  std::wstring marker_;
};
