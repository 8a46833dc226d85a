// The taxpayer registry double: GetNsrRegList logs the path it got, answers
// the control's "answer" (or "overrun") in the result buffer and its "error"
// in the error buffer, and returns "result" (default 1, a one-byte
// Boolean). "replace=1" points both of the caller's buffer variables at
// buffers of the double's own after answering.
#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

namespace {

constexpr size_t kErrorSize = 1024;

unsigned char List(const char* function, const char* epPath, char** result, char** error) {
  const int listed = Call(function, {{"eppath", FromAnsi(epPath)}}, 1);
  if (result) Answer(function, *result);
  const std::string message = Control(function, "error");
  if (error && *error && !message.empty()) {
    const std::wstring wide = ToWide(message);
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, *error, static_cast<int>(kErrorSize), nullptr, nullptr);
    if (n == 0) (*error)[0] = '\0';
  }
  if (Control(function, "replace") == "1") {
    static char decoyResult[64] = "[\"decoy\"]";
    static char decoyError[64] = "decoy";
    if (result) *result = decoyResult;
    if (error) *error = decoyError;
  }
  return static_cast<unsigned char>(listed);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("load", {{"pid", Number(GetCurrentProcessId())}});
  if (reason == DLL_PROCESS_DETACH) Log("unload", {{"pid", Number(GetCurrentProcessId())}});
  return TRUE;
}

// Both variants are built from this file; each exports one of these.
extern "C" unsigned char WINAPI GetNsrRegList(const char* epPath, char** result, char** error) {
  return List("GetNsrRegList", epPath, result, error);
}

extern "C" unsigned char WINAPI GetNsrRegInfo(const char* epPath, char** result, char** error) {
  return List("GetNsrRegInfo", epPath, result, error);
}
