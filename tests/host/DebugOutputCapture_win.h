// Capturing what the code under test writes to the debugger output.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "public/win/WinText.h"

// What OutputDebugString sent while a capture was active, as UTF-16.
class TDebugOutputCapture {
 public:
  // Records the text of OutputDebugString while an instance lives, using a vectored exception
  // handler installed first in the chain. Narrow and wide debug-print exceptions carry the text
  // pointer as their second parameter. The handler converts that text to UTF-16 and appends it,
  // under a mutex, to one static store shared by all instances. Texts stay there after a capture
  // ends, until Clear. The handler returns EXCEPTION_CONTINUE_SEARCH, so normal handling still
  // runs, and two live instances would record each text twice.
  TDebugOutputCapture() : handler_(AddVectoredExceptionHandler(1, &TDebugOutputCapture::Handler)) {}
  ~TDebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }

  static std::vector<std::u16string> Texts() {
    std::lock_guard<std::mutex> hold(Lock());
    return Store();
  }
  static void Clear() {
    std::lock_guard<std::mutex> hold(Lock());
    Store().clear();
  }

 private:
  static constexpr DWORD kPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::u16string>& Store() {
    static std::vector<std::u16string> s;
    return s;
  }
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if ((r->ExceptionCode == DBG_PRINTEXCEPTION_C || r->ExceptionCode == kPrintWide) && r->NumberParameters >= 2) {
      std::u16string text;
      if (r->ExceptionCode == kPrintWide) {
        text = as_u16cstr(reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]));
      } else {
        text = AnsiToUtf16(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
      }
      std::lock_guard<std::mutex> hold(Lock());
      Store().push_back(text);
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  void* handler_;
};
