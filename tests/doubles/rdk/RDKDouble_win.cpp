// The device library double: each function logs its call and answers as the
// control file says (default results: not inserted, start refused).
#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("load", {{"pid", Number(GetCurrentProcessId())}});
  if (reason == DLL_PROCESS_DETACH) Log("unload", {{"pid", Number(GetCurrentProcessId())}});
  return TRUE;
}

extern "C" int WINAPI RDKIsInsert() { return Call("RDKIsInsert", {}, 0); }

extern "C" int WINAPI RDKStartup() { return Call("RDKStartup", {}, 0); }

// Answer: "Version"; through the address of the caller's buffer variable.
extern "C" int WINAPI GetRDKVersion(char** buffer) {
  const int result = Call("GetRDKVersion", {}, 0);
  if (buffer) Answer("GetRDKVersion", *buffer);
  return result;
}
