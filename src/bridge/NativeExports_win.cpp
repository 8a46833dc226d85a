// The library's exports and its entry point.
#include <windows.h>

#include "KVNativeMethods.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "public/win/NativePublic_win.h"
#include "src/bridge/WebCall_win.h"

extern "C" {

BOOL STDMETHODCALLTYPE NativeResourceRequire(IWebContext* context, IWebRequest* request,
                                                                    IWebResponse* response) {
  return NativeResourceRequireImpl(context, request, response);
}

BOOL STDMETHODCALLTYPE NativeLoadResource(IWebContext* context, IWebRequest* request,
                                                                 IWebResponse* response, BOOL* flag) {
  return NativeLoadResourceImpl(context, request, response, flag);
}

// Gives hosts the service object's interface only while LibraryServing() holds, so a call during
// start-up or unload gets null.
INativeMethods** STDMETHODCALLTYPE NativeMethod() {
  if (!LibraryServing()) return nullptr;
  try {
    return NativeMethodReference();
  } catch (...) {
    // The service object could not be made (out of memory): none.
    return nullptr;
  }
}

// Returning FALSE at process attach, when start-up throws, makes the system fail the library's
// load.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      SetLibraryModule(instance);
      SetMainThreadId(GetCurrentThreadId());
      try {
        LibraryStartup();
      } catch (...) {
        return FALSE;
      }
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved at detach means the process is ending rather than the library being
      // freed, which lets components skip releases that are no longer safe.
      LibraryShutdown(reserved != nullptr);
      SetLibraryModule(nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}

}  // extern "C"
