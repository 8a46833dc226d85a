/*
 * Implements the process-wide device interface. Each wrapper hands a TDeviceBuffer to Invoke,
 * which gets the entry table from Ensure and calls the entry under CallForeign. Ensure publishes
 * the table through an atomic pointer checked before and after taking loadLock_, keeps every
 * library it loaded in loaded_, and compares changes_ with changesSeen_ to make discovery forget a
 * replaced device. The listener window's procedure calls DeviceChanged on WM_DEVICECHANGE, which
 * raises changes_ and clears entries_. RDKExtInterface creates the singleton under g_instanceLock
 * and starts listening only from the main thread.
 */
#include "src/device/RDKExtInterface_win.h"

#include <cstring>
#include <exception>
#include <utility>

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/base/ParamText.h"
#include "public/base/TextConv.h"
#include "public/device/UdiskStorage_win.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "src/bridge/LibraryLifecycle_win.h"

namespace {

// One class name per module, registered by StartListening and unregistered by the destructor.
constexpr wchar_t kListenerClass[] = L"TRDKDeviceListener";
// The identifier's file in the protected storage.
constexpr char kDeviceIdFile[] = "RDKID.DAT";

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The module is found from an address inside this code, so it is the bridge library itself. No
  // reference is added, so nothing needs freeing; on failure `module` stays nullptr.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

TDeviceBuffer::TDeviceBuffer(std::u16string_view request) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  // Reserved with one page more than is committed: that page stays
  // inaccessible.
  void* base = VirtualAlloc(nullptr, kSize + info.dwPageSize, MEM_RESERVE, PAGE_NOACCESS);
  // Either failure releases the reservation before raising with the system error, so nothing leaks
  // from a constructor that throws.
  if (!base || !VirtualAlloc(base, kSize, MEM_COMMIT, PAGE_READWRITE)) {
    const DWORD error = GetLastError();
    if (base) VirtualFree(base, 0, MEM_RELEASE);
    throw ENativeError(SystemErrorMessage(error));
  }
  data_ = static_cast<char*>(base);
  // Committed pages come zero-filled, so an empty request leaves a zero buffer with fits_ still
  // true.
  if (request.empty()) return;
  const std::string ansi = Utf16ToAnsi(request);
  // The size must be strictly below kSize so that at least one zero byte follows as terminator; a
  // request of exactly 1048576 ANSI bytes does not fit and is not copied.
  fits_ = ansi.size() < kSize;
  if (fits_) memcpy(data_, ansi.data(), ansi.size());
}

// Releasing the base frees the whole reservation, guard page included.
TDeviceBuffer::~TDeviceBuffer() { VirtualFree(data_, 0, MEM_RELEASE); }

// The answer is read from data_, bounded by kSize, never from variable_.
std::u16string TDeviceBuffer::Answer() const { return AnsiToUtf16(ForeignText(data_, kSize)); }

std::u16string TDeviceBuffer::Item(std::u16string_view name) const { return ParamTextGet(Answer(), name, u""); }

TRDKExtInterface::TRDKExtInterface(std::u16string libraryFile)
    : discovery_(TDeviceProbeKind::Library, std::move(libraryFile)) {}

TRDKExtInterface::~TRDKExtInterface() {
  if (listener_) {
    if (GetWindowThreadProcessId(listener_, nullptr) == GetCurrentThreadId()) {
      // Wrapping the handle in unique_hwnd ends the window at the close of this block, on its own
      // thread.
      unique_hwnd window(listener_);
    } else {
      // Another thread's window cannot be destroyed from here: it keeps no
      // way back to this object or this library's code.
      SetWindowLongPtrW(listener_, GWLP_USERDATA, 0);
      SetWindowLongPtrW(listener_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    }
    listener_ = nullptr;
  }
  // The class is unregistered only if this object registered it.
  if (listenerClass_) UnregisterClassW(kListenerClass, ThisModule());
  entries_ = nullptr;
  // entries_ is cleared before the libraries unload, so no pointer into their tables stays
  // published.
  for (auto& library : loaded_) library->Unload();
}

const TDeviceLibraryEntries* TRDKExtInterface::Ensure() {
  // This fast path takes no lock; the acquire load pairs with the release store made after a load,
  // so the table's contents are visible.
  if (const TDeviceLibraryEntries* entries = entries_.load(std::memory_order_acquire)) return entries;
  std::lock_guard lock(loadLock_);
  // Rechecked under the lock, since another thread may have finished a load while this one waited.
  if (const TDeviceLibraryEntries* entries = entries_.load(std::memory_order_acquire)) return entries;
  try {
    const uint64_t changes = changes_.load();
    if (changes != changesSeen_) {
      // Another device: its root is looked for afresh and its program may
      // be started.
      discovery_.ForgetDevice();
      changesSeen_ = changes;
    }
    auto library = std::make_unique<TDeviceLibrary>();
    // A failed load returns nullptr without storing anything, so the next call tries again.
    if (!library->Load(discovery_)) return nullptr;
    const TDeviceLibrary* current = nullptr;
    for (const auto& loaded : loaded_) {
      // The same file found again, compared as a path, is reused rather than held twice.
      if (SamePathText(loaded->Path(), library->Path())) current = loaded.get();
    }
    if (current) {
      // Loaded before: the new reference goes, the old one serves.
      library.reset();
    } else {
      loaded_.push_back(std::move(library));
      current = loaded_.back().get();
    }
    const TDeviceLibraryEntries* entries = &current->Entries();
    entries_.store(entries, std::memory_order_release);
    // A device change during the search: this call uses what was found,
    // the next one looks again.
    if (changes_.load() != changes) {
      const TDeviceLibraryEntries* expected = entries;
      // The compare-exchange clears entries_ only if it still holds this table; if DeviceChanged
      // already cleared it, nothing changes.
      entries_.compare_exchange_strong(expected, nullptr);
    }
    return entries;
  } catch (const std::exception&) {
    return nullptr;
  }
}

template <auto Entry, typename... Args>
int TRDKExtInterface::Invoke(const char16_t* name, int missing, TFault fault, Args... args) {
  const TDeviceLibraryEntries* entries = Ensure();
  if (!entries) return missing;
  const auto function = entries->*Entry;
  if (!function) return missing;
  int result = -1;
  DWORD code = 0;
  if (CallForeign([&] { result = function(args...); }, &code)) return result;
  const std::u16string message = StrFormat(u"设备库函数%s异常(0x%08X)", {name, code});
  if (fault == TFault::Raise) throw ENativeError(message);
  return -1;
}

namespace {

// The text arguments, in the ANSI code page.
struct TAnsiArg {
  // The converted string lives as long as the object, so get() stays valid through the library
  // call.
  explicit TAnsiArg(std::u16string_view text) : ansi(Utf16ToAnsi(text)) {}
  const char* get() const { return ansi.c_str(); }
  std::string ansi;
};

}  // namespace

// The entry member and the name in messages come from the same token. The trailing arguments are
// forwarded by value.
#define KV_DEVICE_CALL(name, missing, fault, ...) \
  Invoke<&TDeviceLibraryEntries::name>(u"" #name, missing, TFault::fault, __VA_ARGS__)

int TRDKExtInterface::RDKAppInitToLocal(TDeviceProgressProc progress, TDeviceBuffer& buffer) {
  // A request that did not fit is refused before the library is even loaded.
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKAppInitToLocal, -1, Raise, 0, progress, buffer.Variable());
}

int TRDKExtInterface::RDKAppRuning(TDeviceProgressProc progress, TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKAppRuning, -1, Raise, 0, progress, buffer.Variable());
}

int TRDKExtInterface::RDKPullOut(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(RDKPullOut, -1, Result, 0, buffer.Variable());
}

int TRDKExtInterface::GetRDKVersion(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(GetRDKVersion, -1, Result, buffer.Variable());
}

int TRDKExtInterface::GetRDKUserDataPath(std::u16string_view productCode, TDeviceBuffer& buffer) {
  const TAnsiArg product(productCode);
  return KV_DEVICE_CALL(GetRDKUserDataPath, -1, Result, product.get(), buffer.Variable());
}

int TRDKExtInterface::GetRDKLocalAppPath(std::u16string_view productCode, TDeviceBuffer& buffer) {
  const TAnsiArg product(productCode);
  return KV_DEVICE_CALL(GetRDKLocalAppPath, -1, Result, product.get(), buffer.Variable());
}

int TRDKExtInterface::GetRDKLocalMirrorPath(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(GetRDKLocalMirrorPath, -1, Result, buffer.Variable());
}

int TRDKExtInterface::GetRDKSerialNumber(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(GetRDKSerialNumber, -1, Result, buffer.Variable());
}

int TRDKExtInterface::RDKRemovableDisk(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(RDKRemovableDisk, -1, Raise, buffer.Data());
}

int TRDKExtInterface::RDKIsInsert() {
  try {
    // Called directly because with no arguments the macro would leave a trailing comma. A raised
    // fault is traced and reported as 0, the same as not inserted.
    return Invoke<&TDeviceLibraryEntries::RDKIsInsert>(u"RDKIsInsert", 0, TFault::Raise);
  } catch (const ENativeError& e) {
    _NativeTraceError(u"[TRDKExtInterface.RDKIsInsert]" + e.Message());
    return 0;
  }
}

int TRDKExtInterface::RDKExistApp(std::u16string_view appId, std::u16string_view rdkSoftId, TDeviceBuffer& buffer) {
  const TAnsiArg app(appId), soft(rdkSoftId);
  // A missing library or function answers 0, not present, rather than -1.
  return KV_DEVICE_CALL(RDKExistApp, 0, Result, app.get(), soft.get(), buffer.Data());
}

int TRDKExtInterface::RDKAddApp(TDeviceBuffer& buffer, TDeviceProgressProc progress) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKAddApp, -1, Result, 0, false, buffer.Data(), progress);
}

int TRDKExtInterface::RDKInstallApp(std::u16string_view appId, TDeviceProgressProc progress, TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  const TAnsiArg app(appId);
  return KV_DEVICE_CALL(RDKInstallApp, -1, Raise, 0, app.get(), false, progress, buffer.Data());
}

int TRDKExtInterface::RDKAppMirrorPath(TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKAppMirrorPath, -1, Result, buffer.Data());
}

int TRDKExtInterface::RDKAddTaxpayer(TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKAddTaxpayer, -1, Result, buffer.Data());
}

int TRDKExtInterface::RDKDelTaxpayer(TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKDelTaxpayer, -1, Result, buffer.Data());
}

int TRDKExtInterface::RDKGetTaxpayer(TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKGetTaxpayer, -1, Result, buffer.Data());
}

int TRDKExtInterface::RDKModifyTaxpayer(TDeviceBuffer& buffer) {
  if (!buffer.Fits()) return -1;
  return KV_DEVICE_CALL(RDKModifyTaxpayer, -1, Result, buffer.Data());
}

int TRDKExtInterface::RDKControlShowNew(TDeviceBuffer& buffer) {
  return KV_DEVICE_CALL(RDKControlShowNew, -1, Result, buffer.Data());
}

#undef KV_DEVICE_CALL

std::u16string TRDKExtInterface::DeviceId() {
  try {
    // No storage library means no identifier; this and any std::exception below give empty text.
    const std::u16string library = discovery_.UdiskLibrary();
    if (library.empty()) return {};
    TUdiskStorage storage(library);
    // Its answer is not looked at: a storage that says it is not ready may
    // still hand out the file.
    storage.Init();
    // The first device, index 0, is selected.
    storage.SelectDevice(0);
    if (!storage.FileExists(kDeviceIdFile)) return {};
    // One key is asked for, so its value is the first element.
    return ReadStorageIni(storage, kDeviceIdFile, u"RDK", {u"GUID"})[0];
  } catch (const std::exception&) {
    return {};
  }
}

void TRDKExtInterface::DeviceChanged() {
  // The counter is raised before entries_ is cleared, so a load finishing in between sees a
  // changed count and withdraws its table.
  ++changes_;
  entries_.store(nullptr, std::memory_order_release);
}

void TRDKExtInterface::StartListening() {
  // A class registered while window creation failed also stops later calls; only a failed
  // registration allows a retry.
  if (listener_ || listenerClass_) return;
  const HMODULE module = ThisModule();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &TRDKExtInterface::ListenerProc;
  wc.hInstance = module;
  wc.lpszClassName = kListenerClass;
  listenerClass_ = RegisterClassW(&wc);
  // A class left behind by an earlier load of the library at this address.
  if (!listenerClass_ && GetLastError() == ERROR_CLASS_ALREADY_EXISTS && UnregisterClassW(kListenerClass, module)) {
    listenerClass_ = RegisterClassW(&wc);
  }
  if (!listenerClass_) return;
  // With a null parent the window is top-level. `this` goes as the creation parameter, which
  // ListenerProc stores at WM_NCCREATE.
  listener_ = CreateWindowExW(WS_EX_TOOLWINDOW, kListenerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module,
                              this);
}

LRESULT CALLBACK TRDKExtInterface::ListenerProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == WM_DEVICECHANGE) {
    // USERDATA is 0 before WM_NCCREATE or after the destructor detached the window, and then the
    // change is ignored.
    if (auto* self = reinterpret_cast<TRDKExtInterface*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      self->DeviceChanged();
    }
    // TRUE answers every device-change message, query messages included, as granted.
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

namespace {

std::mutex g_instanceLock;
TRDKExtInterface* g_instance = nullptr;

// Ends the interface when the library unloads. At process exit its window
// and libraries are left to the system, which may have taken them already.
struct TInstanceHolder {
  ~TInstanceHolder() {
    // The pointer is cleared first, so a later RDKExtInterface call would build a new instance.
    TRDKExtInterface* instance = std::exchange(g_instance, nullptr);
    if (instance && !ProcessExiting()) delete instance;
  }
} g_holder;

}  // namespace

void ReleaseRDKExtInterface() {
  std::lock_guard lock(g_instanceLock);
  // Deleting under the lock; when there is no instance this deletes nullptr and does nothing.
  delete std::exchange(g_instance, nullptr);
}

TRDKExtInterface& RDKExtInterface() {
  TRDKExtInterface* instance = nullptr;
  {
    std::lock_guard lock(g_instanceLock);
    // Creating under the lock makes concurrent first calls build only one instance. The bridge
    // library's own file seeds discovery.
    if (!g_instance) g_instance = new TRDKExtInterface(ModuleFileName(ThisModule()));
    instance = g_instance;
  }
  // Listening starts outside the lock and only from the main thread; after its first run
  // StartListening returns at once.
  if (IsMainThread()) instance->StartListening();
  return *instance;
}
