// The device library ("RDKAppAPI.dll" installed, "RDKAppGuard.dll" on the
// device): its functions, resolved by name after loading, and the loading
// itself as the launcher and the bridge library do it.
#pragma once

#include <windows.h>

#include <string>

#include "public/device/DeviceDiscovery_win.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/WinHandle.h"

// The progress callback device operations call with a record text ("Msg",
// "Pos", "Tag").
using TDeviceProgressProc = void(WINAPI*)(const char* record);

// The functions of the device library with their arguments, all stdcall
// with an integer result. "char**" is the address of the variable that holds
// the work buffer, "char*" the buffer itself.
#define KV_DEVICE_LIBRARY_FUNCTIONS(X)                                    \
  X(RDKIsInsert, ())                                                      \
  X(RDKStartup, ())                                                       \
  X(RDKAppInitToLocal, (int, TDeviceProgressProc, char**))                \
  X(RDKAppRuning, (int, TDeviceProgressProc, char**))                     \
  X(RDKPullOut, (int, char**))                                            \
  X(GetRDKVersion, (char**))                                              \
  X(GetRDKUserDataPath, (const char*, char**))                            \
  X(GetRDKLocalAppPath, (const char*, char**))                            \
  X(GetRDKLocalMirrorPath, (char**))                                      \
  X(GetRDKSerialNumber, (char**))                                         \
  X(RDKRemovableDisk, (char*))                                            \
  X(RDKExistApp, (const char*, const char*, char*))                       \
  X(RDKAddApp, (int, bool, char*, TDeviceProgressProc))                   \
  X(RDKInstallApp, (int, const char*, bool, TDeviceProgressProc, char*))  \
  X(RDKAppMirrorPath, (char*))                                            \
  X(RDKAddTaxpayer, (char*))                                              \
  X(RDKDelTaxpayer, (char*))                                              \
  X(RDKGetTaxpayer, (char*))                                              \
  X(RDKModifyTaxpayer, (char*))                                           \
  X(RDKControlShowNew, (char*))
// Functions that are resolved but never called; their arguments are not known.
#define KV_DEVICE_LIBRARY_UNCALLED(X) \
  X(RDKAppDataBack)                   \
  X(RDKAppDataRecover)                \
  X(RDKRunBsSoft)                     \
  X(GetRDK5Sign)                      \
  X(GetRDKCBSDevice)

// The entry points of a loaded device library; null where not exported.
struct TDeviceLibraryEntries {
#define KV_DEVICE_ENTRY(name, params) int(WINAPI* name) params = nullptr;
  KV_DEVICE_LIBRARY_FUNCTIONS(KV_DEVICE_ENTRY)
#undef KV_DEVICE_ENTRY
#define KV_DEVICE_UNCALLED_ENTRY(name) FARPROC name = nullptr;
  KV_DEVICE_LIBRARY_UNCALLED(KV_DEVICE_UNCALLED_ENTRY)
#undef KV_DEVICE_UNCALLED_ENTRY
};

class TDeviceLibrary {
 public:
  TDeviceLibrary() = default;
  ~TDeviceLibrary() { Unload(); }
  TDeviceLibrary(const TDeviceLibrary&) = delete;
  TDeviceLibrary& operator=(const TDeviceLibrary&) = delete;

  bool Loaded() const { return static_cast<bool>(module_); }
  const TDeviceLibraryEntries& Entries() const { return entries_; }
  // The path it was loaded from (empty when not loaded).
  const std::u16string& Path() const { return path_; }

  // Searches for the library with `discovery` and loads what it finds,
  // resolving every function. A load that crashes, or gives a handle below 32,
  // leaves it unloaded.
  bool Load(TDeviceDiscovery& discovery);
  // Loaded, or loaded now: while the library cannot be found every call
  // searches again.
  bool EnsureLoaded(TDeviceDiscovery& discovery) { return Loaded() || Load(discovery); }
  // Clears every entry point and unloads the library (failures ignored).
  void Unload();

 private:
  unique_hmodule module_;
  std::u16string path_;
  TDeviceLibraryEntries entries_;
};

// Calls the device function `fn` under the guard: `missing` when it is not
// exported, `fault` when the call raised a structured exception.
template <typename Fn, typename... Args>
int CallDeviceFunction(Fn fn, int missing, int fault, Args... args) {
  if (!fn) return missing;
  return CallForeignOr(fault, [&] { return fn(args...); });
}
