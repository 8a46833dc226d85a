/*
 * Each double finds its own module file, reads settings for each function from the ".ctl" INI file
 * beside it, and appends tab-separated UTF-8 lines to the ".log" file beside it. Call is the
 * common path: it logs first, then applies delay, then crash, then result. Answer writes the
 * control's answer into a caller's char buffer in the ANSI code page. All text goes through
 * UTF-16: UTF-8 control values and ANSI arguments are widened, then narrowed for the log or the
 * buffer. The files are opened again on every call, so a test can change the control file between
 * calls.
 */
#include "tests/doubles/kit/DoubleKit_win.h"

#include <cstring>
#include <vector>

namespace doubles {

namespace {

std::string Convert(UINT codePage, const wchar_t* text, int length) {
  // A size query comes first, then the conversion. Because the length is passed, the output
  // carries no terminator. Failure or empty input gives "".
  const int n = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Widen(UINT codePage, const std::string& text) {
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::wstring OwnPath() {
  HMODULE self = nullptr;
  // The address of OwnPath names the module this code is linked into, whether a double's library
  // or a program. The handle is taken without raising its reference count.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnPath), &self);
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string Control(const char* function, const char* key) {
  const std::wstring file = OwnPath() + L".ctl";
  std::wstring value(4096, L'\0');
  // A missing key returns "", so an absent key and an empty one read the same. Values are cut at
  // 4095 units.
  const DWORD n = GetPrivateProfileStringW(Widen(CP_UTF8, function).c_str(), Widen(CP_UTF8, key).c_str(), L"",
                                           value.data(), static_cast<DWORD>(value.size()), file.c_str());
  value.resize(n);
  return FromWide(value);
}

int ControlInt(const char* function, const char* key, int def) {
  const std::string text = Control(function, key);
  // Through the unsigned reading: exception codes above 0x7FFFFFFF, and
  // negative numbers, keep their 32-bit pattern.
  return text.empty() ? def : static_cast<int>(strtoul(text.c_str(), nullptr, 0));
}

void Log(const char* function, TArgs args) {
  std::string line = function;
  for (const auto& [name, value] : args) {
    line += std::string("\t") + name + "=";
    // Tabs and line breaks inside values would split the record.
    for (const char c : value) {
      // Each character is escaped once: "a\tb" in a value is logged as "a\\tb", and a backslash
      // doubles.
      if (c == '\\') line += "\\\\";
      else if (c == '\t') line += "\\t";
      else if (c == '\n') line += "\\n";
      else if (c == '\r') line += "\\r";
      else line += c;
    }
  }
  line += "\n";
  const std::wstring file = OwnPath() + L".log";
  // Appends are whole lines even when several processes log at once.
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // If the log cannot be opened, the line is dropped and the call goes on.
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

int Call(const char* function, TArgs args, int def) {
  // The call is logged before the delay and before any crash, so the log shows the call even when
  // it then crashes.
  Log(function, args);
  const int delay = ControlInt(function, "delay", 0);
  if (delay > 0) Sleep(delay);
  const std::string crash = Control(function, "crash");
  if (crash == "av") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (crash == "raise") {
    // The code comes from the control's "code" key, through ControlInt; without one it is
    // 0xE0000001.
    RaiseException(static_cast<DWORD>(ControlInt(function, "code", static_cast<int>(0xE0000001))), 0, 0, nullptr);
  }
  return ControlInt(function, "result", def);
}

void Answer(const char* function, char* buffer) {
  if (!buffer) return;
  // An overrun writes exactly N 'x' bytes and no terminator.
  const int overrun = ControlInt(function, "overrun", 0);
  if (overrun > 0) {
    memset(buffer, 'x', overrun);
    return;
  }
  // With no answer in the control, only a terminator is written, so the buffer is always
  // overwritten.
  const std::string answer = Control(function, "answer");
  const std::wstring wide = Widen(CP_UTF8, answer);
  const std::string ansi = Convert(CP_ACP, wide.c_str(), static_cast<int>(wide.size()));
  memcpy(buffer, ansi.c_str(), ansi.size() + 1);
}

std::string FromAnsi(const char* text) {
  // A null pointer is logged as "(null)".
  if (!text) return "(null)";
  return FromWide(Widen(CP_ACP, text));
}

std::string FromWide(const std::wstring& text) {
  return Convert(CP_UTF8, text.c_str(), static_cast<int>(text.size()));
}

std::wstring ToWide(const std::string& utf8) { return Widen(CP_UTF8, utf8); }

std::string Number(long long value) { return std::to_string(value); }

}  // namespace doubles
