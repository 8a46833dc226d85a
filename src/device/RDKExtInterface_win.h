// The bridge library's link to the portable device: one process-wide object
// that finds and loads the device library with the discovery procedures,
// calls its functions under the guard for foreign code, reads the device's
// identifier from its protected storage, and follows device changes.
//
// Threads: the wrappers are called from page calls and from the device
// methods' workers at once. Loading is serialised; a loaded library's entry
// table is published only once complete, and a library stays loaded until
// the object goes (a device change makes the next call search again without
// unloading what callers may still be inside). Device changes arrive at a
// hidden top-level window of the main thread: the broadcast WM_DEVICECHANGE
// never reaches a message-only window.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "public/device/DeviceDiscovery_win.h"
#include "public/device/DeviceLibrary_win.h"

// The work buffer of one device call: 1 MiB, zero-filled, holding the
// request record when there is one. An inaccessible page follows it, so that
// a library writing past its end faults inside the guarded call instead of
// overwriting our memory.
class TDeviceBuffer {
 public:
  static constexpr size_t kSize = 1048576;

  // Raises ENativeError when the memory cannot be had. A request that does
  // not fit (with its terminator, in the ANSI code page) is not copied, and
  // the wrappers then refuse the call.
  explicit TDeviceBuffer(std::u16string_view request = {});
  ~TDeviceBuffer();
  TDeviceBuffer(const TDeviceBuffer&) = delete;
  TDeviceBuffer& operator=(const TDeviceBuffer&) = delete;

  bool Fits() const { return fits_; }
  // The buffer, for functions that take it.
  char* Data() { return data_; }
  // The variable holding the buffer's address, for functions that take its
  // address. What a library leaves in the variable is never used: the answer
  // is read from, and the memory freed at, the buffer's own address.
  char** Variable() {
    variable_ = data_;
    return &variable_;
  }
  // The answer record, read within the buffer.
  std::u16string Answer() const;
  // An item of it ("" when missing).
  std::u16string Item(std::u16string_view name) const;

 private:
  char* data_ = nullptr;
  char* variable_ = nullptr;
  bool fits_ = true;
};

class TRDKExtInterface {
 public:
  // `libraryFile` is the bridge library's own file: the device library is
  // looked for around it.
  explicit TRDKExtInterface(std::u16string libraryFile);
  // Stops listening and unloads every device library it loaded.
  ~TRDKExtInterface();
  TRDKExtInterface(const TRDKExtInterface&) = delete;
  TRDKExtInterface& operator=(const TRDKExtInterface&) = delete;

  // The device functions. Each makes sure the library is loaded; when it or
  // the function is missing the result is -1 (RDKIsInsert and RDKExistApp:
  // 0). A crash inside the device library gives -1 (RDKIsInsert: 0, with an
  // exception line in the trace), except for RDKRemovableDisk, RDKInstallApp,
  // RDKAppInitToLocal and RDKAppRuning, which raise ENativeError with a
  // message naming the function and the exception, for the operations that
  // report it. A buffer whose request did not fit is refused with -1 and no
  // call.
  int RDKAppInitToLocal(TDeviceProgressProc progress, TDeviceBuffer& buffer);
  int RDKAppRuning(TDeviceProgressProc progress, TDeviceBuffer& buffer);
  int RDKPullOut(TDeviceBuffer& buffer);
  int GetRDKVersion(TDeviceBuffer& buffer);
  int GetRDKUserDataPath(std::u16string_view productCode, TDeviceBuffer& buffer);
  int GetRDKLocalAppPath(std::u16string_view productCode, TDeviceBuffer& buffer);
  int GetRDKLocalMirrorPath(TDeviceBuffer& buffer);
  int GetRDKSerialNumber(TDeviceBuffer& buffer);
  int RDKRemovableDisk(TDeviceBuffer& buffer);
  // 1 when the device is inserted.
  int RDKIsInsert();
  // 1 when the application exists (the answer filled), 0 when not, negative
  // on failure.
  int RDKExistApp(std::u16string_view appId, std::u16string_view rdkSoftId, TDeviceBuffer& buffer);
  int RDKAddApp(TDeviceBuffer& buffer, TDeviceProgressProc progress);
  int RDKInstallApp(std::u16string_view appId, TDeviceProgressProc progress, TDeviceBuffer& buffer);
  int RDKAppMirrorPath(TDeviceBuffer& buffer);
  int RDKAddTaxpayer(TDeviceBuffer& buffer);
  int RDKDelTaxpayer(TDeviceBuffer& buffer);
  int RDKGetTaxpayer(TDeviceBuffer& buffer);
  int RDKModifyTaxpayer(TDeviceBuffer& buffer);
  int RDKControlShowNew(TDeviceBuffer& buffer);

  // The identifier in the device's protected storage ("RDKID.DAT", section
  // "RDK", key "GUID"); empty when there is none.
  std::u16string DeviceId();

  // A device was inserted or removed: the next call searches and loads
  // again. Any thread.
  void DeviceChanged();
  // Makes the hidden window that hears device changes, on the calling
  // thread, which must run a message loop (the main thread). Once.
  void StartListening();

 private:
  // How a crash inside a function is reported.
  enum class TFault { Result, Raise };

  // The entry table of the loaded library, loading it first when needed;
  // nullptr when there is none.
  const TDeviceLibraryEntries* Ensure();
  template <auto Entry, typename... Args>
  int Invoke(const char16_t* name, int missing, TFault fault, Args... args);
  static LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::mutex loadLock_;
  TDeviceDiscovery discovery_;                             // under loadLock_
  std::vector<std::unique_ptr<TDeviceLibrary>> loaded_;  // under loadLock_; every library loaded
  std::atomic<const TDeviceLibraryEntries*> entries_{nullptr};
  // Counts device changes; a load that a change overtook is not kept as
  // current.
  std::atomic<uint64_t> changes_{0};
  uint64_t changesSeen_ = 0;  // under loadLock_
  HWND listener_ = nullptr;
  ATOM listenerClass_ = 0;
};

// The process's device interface, created on first use (its listener on the
// first use from the main thread) and kept until the library unloads.
TRDKExtInterface& RDKExtInterface();
// Ends it now (its window, the device libraries it loaded); the next use
// makes a new one. For code that links the library's objects and must let
// go of the device library before the library would unload.
void ReleaseRDKExtInterface();
