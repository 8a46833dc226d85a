/*
 * Loads the device library that TDeviceDiscovery finds and fills its entry table by export name;
 * Unload clears the table before freeing the module.
 */
#include "public/device/DeviceLibrary_win.h"

#include <cstdint>

bool TDeviceLibrary::Load(TDeviceDiscovery& discovery) {
  // Unloading first means a failed search or load leaves nothing loaded.
  Unload();
  const std::u16string path = discovery.FindLibrary();
  if (path.empty()) return false;
  unique_hmodule module = LoadForeignLibrary(path);
  if (reinterpret_cast<uintptr_t>(module.get()) < 32) {
    // Not a handle: nothing of it may be freed either.
    module.release();
    return false;
  }
  module_ = std::move(module);
  path_ = path;
#define KV_DEVICE_RESOLVE(name, ...) \
  entries_.name = ForeignEntry<decltype(entries_.name)>(module_.get(), #name);
  KV_DEVICE_LIBRARY_FUNCTIONS(KV_DEVICE_RESOLVE)
  KV_DEVICE_LIBRARY_UNCALLED(KV_DEVICE_RESOLVE)
#undef KV_DEVICE_RESOLVE
  return true;
}

void TDeviceLibrary::Unload() {
  entries_ = {};
  path_.clear();
  FreeForeignLibrary(module_);
}
