/*
 * Keeps one lazily created TRDKExtInterface per process. The constructor loads the device library
 * once. Each question checks the load again before calling through CallDeviceFunction, with a
 * fallback value. ReleaseRDKExtInterface destroys the instance, and with it unloads the library.
 */
#include "launcher/RDKExtInterface_win.h"

#include <memory>

#include "public/win/NativePublic_win.h"

namespace {
std::unique_ptr<TRDKExtInterface> g_instance;
}

TRDKExtInterface::TRDKExtInterface() : discovery_(TDeviceProbeKind::Launcher, ModuleFileName(nullptr)) {
  library_.Load(discovery_);
  discovery_.ForgetDeviceRoot();
}

TRDKExtInterface::~TRDKExtInterface() { library_.Unload(); }

int TRDKExtInterface::GetRDKIsInsert() {
  if (!library_.EnsureLoaded(discovery_)) return 0;
  return CallDeviceFunction(library_.Entries().RDKIsInsert, 0, 0);
}

int TRDKExtInterface::GetRDKStartup() {
  if (!library_.EnsureLoaded(discovery_)) return -1;
  return CallDeviceFunction(library_.Entries().RDKStartup, -1, -1);
}

TRDKExtInterface& RDKExtInterface() {
  // Created on the first call with no lock, so the first use must happen before any other thread
  // asks.
  if (!g_instance) g_instance = std::make_unique<TRDKExtInterface>();
  return *g_instance;
}

void ReleaseRDKExtInterface() { g_instance.reset(); }
