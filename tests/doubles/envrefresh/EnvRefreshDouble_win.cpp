// The environment-update SDK double: logs its start-up record and every
// event. Beside the kit's keys, "replace=1" in TrackCustomData's section
// points the caller's buffer variable at a buffer of the double's own after
// the call.
#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

namespace {

constexpr size_t kBufferSize = 10240;

// A caller's buffer read no further than its size.
std::string BufferText(const char* buffer) {
  if (!buffer) return "(null)";
  size_t n = 0;
  while (n < kBufferSize && buffer[n]) ++n;
  return FromAnsi(std::string(buffer, n).c_str());
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("load", {{"pid", Number(GetCurrentProcessId())}});
  if (reason == DLL_PROCESS_DETACH) Log("unload", {{"pid", Number(GetCurrentProcessId())}});
  return TRUE;
}

extern "C" int WINAPI InitializeEnvRefresh(char* startup) {
  const int result = Call("InitializeEnvRefresh", {{"startup", BufferText(startup)}}, 0);
  // The SDK may answer into the buffer; the caller does not use it.
  if (startup) lstrcpyA(startup, "Result=ok;");
  return result;
}

extern "C" int WINAPI TrackCustomData(const char* uid, const char* pid, const char* theme, char** data) {
  const int result = Call("TrackCustomData",
                          {{"uid", FromAnsi(uid)},
                           {"pid", FromAnsi(pid)},
                           {"theme", FromAnsi(theme)},
                           {"data", data ? BufferText(*data) : "(null)"}},
                          0);
  static char decoy[kBufferSize] = "decoy";
  if (data && Control("TrackCustomData", "replace") == "1") *data = decoy;
  return result;
}
