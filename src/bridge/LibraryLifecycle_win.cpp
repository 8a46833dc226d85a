#include "src/bridge/LibraryLifecycle_win.h"

#include <windows.h>

#include <atomic>

#include "public/crypto/CryptoProvider_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/account/SiblingLibrary_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/WebCall_win.h"
#include "src/bridge/WebNativeMeths_win.h"
#include "src/hotgather/EnvRefresh_win.h"

namespace {

struct TComponent {
  const char* name;
  void (*startup)();
  void (*unload)();
};

// The library's components, started in this order and unloaded in reverse.
// Start-up runs inside DllMain, where COM must not be initialised (and the
// loading thread's apartment is the host's to choose): code that needs COM
// initialises it around its own work instead.
const TComponent kComponents[] = {
    // Acquired on first use, released last; at process exit the system
    // frees it (the provider's library may be gone by then).
    {"crypto provider", nullptr, [] {
       if (!ProcessExiting()) ReleaseCryptoProvider();
     }},
    {"module registry", WebCall::Initialize, WebCall::Finalize},
    {"worker framework", InitializeWorkerFramework, FinalizeWorkerFramework},
    // Attached on first use (never under the loader lock); detached once the
    // service object, whose account and web form objects take back their
    // handlers, is gone.
    {"sibling libraries", nullptr, SiblingLibrariesFinalize},
    // The SDK is loaded on first use and unloaded after the service object.
    {"environment update", nullptr, TEnvRefresh::Finalize},
    {"native services", NativeServicesInitialize, NativeServicesFinalize},
    {"web methods", WebMethodsInitialize, WebMethodsFinalize},
};

std::atomic<bool> g_serving{false};
std::atomic<bool> g_processExit{false};

}  // namespace

void LibraryStartup() {
  for (const TComponent& c : kComponents) {
    if (c.startup) c.startup();
  }
  g_serving = true;
}

void LibraryShutdown(bool processExit) {
  g_serving = false;
  g_processExit = processExit;
  for (auto it = std::rbegin(kComponents); it != std::rend(kComponents); ++it) {
    try {
      if (it->unload) it->unload();
    } catch (...) {
      // Unload continues with the next component whatever one of them raised.
    }
  }
}

bool LibraryServing() { return g_serving; }
bool ProcessExiting() { return g_processExit; }
