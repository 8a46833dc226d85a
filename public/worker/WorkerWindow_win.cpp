/*
 * Creates and destroys the framework's hidden message-only windows. They all share one class,
 * whose two extra window slots hold a procedure and its object. CreateUtilWindow passes both
 * values in the creation parameters. UtilWindowProc stores them on WM_NCCREATE and then forwards
 * each message to proc(object, ...). AllocateWorkerWindow creates the window directly on the main
 * thread; on other threads it sends kAllocateMessage to the allocator window and returns the
 * handle that comes back. DeallocateWorkerWindow destroys on the owning thread or goes through the
 * allocator in the same way.
 */
#include "public/worker/WorkerWindow_win.h"

#include "public/win/NativePublic_win.h"
#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TWorkerUtilWindow";
// Window extra bytes: the procedure and its object.
constexpr int kProcIndex = 0;
// The object slot follows the procedure slot, and cbWndExtra of 2 * sizeof(LONG_PTR) holds both
// (offsets 0 and 8 on a 64-bit build).
constexpr int kObjectIndex = sizeof(LONG_PTR);

std::atomic<ATOM> g_windowClass{0};

HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

LRESULT CALLBACK UtilWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // target points to the array on CreateUtilWindow's stack, which lives only during
    // CreateWindowExW. The two values are therefore copied into the slots rather than the pointer
    // being kept.
    const auto* target = static_cast<const LONG_PTR*>(create->lpCreateParams);
    SetWindowLongPtrW(window, kProcIndex, target[0]);
    SetWindowLongPtrW(window, kObjectIndex, target[1]);
  }
  const auto proc = reinterpret_cast<TWindowProc>(GetWindowLongPtrW(window, kProcIndex));
  void* const object = reinterpret_cast<void*>(GetWindowLongPtrW(window, kObjectIndex));
  // Messages that arrive before the slots are filled, or after DeallocateWorkerWindow cleared the
  // object, get default handling.
  if (!proc || !object) return DefWindowProcW(window, message, wparam, lparam);
  try {
    return proc(object, window, message, wparam, lparam);
  } catch (...) {
    // The procedures catch their own failures; nothing reaches the system.
    return 0;
  }
}

}  // namespace

std::atomic<HWND> g_allocator{nullptr};

// Classes of a library are not unregistered when it unloads: the framework
// does it at finalization, and replaces a class left behind by an earlier
// load at the same address.
void RegisterWindowClass() {
  if (g_windowClass) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = UtilWindowProc;
  wc.cbWndExtra = 2 * sizeof(LONG_PTR);
  wc.hInstance = ThisModule();
  wc.lpszClassName = kWindowClass;
  ATOM atom = RegisterClassW(&wc);
  // If the old class cannot be unregistered, atom stays 0, so the check at the top lets the next
  // call try again.
  if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS && UnregisterClassW(kWindowClass, wc.hInstance)) {
    atom = RegisterClassW(&wc);
  }
  g_windowClass = atom;
}

void UnregisterWindowClass() {
  // exchange clears the atom before unregistering, so only one caller unregisters, and a later
  // RegisterWindowClass registers the class again.
  if (g_windowClass.exchange(0)) UnregisterClassW(kWindowClass, ThisModule());
}

HWND CreateUtilWindow(TWindowProc proc, void* object) {
  RegisterWindowClass();
  LONG_PTR target[2] = {reinterpret_cast<LONG_PTR>(proc), reinterpret_cast<LONG_PTR>(object)};
  // HWND_MESSAGE makes a message-only window that is never shown, so zero size and no style are
  // enough.
  return CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), target);
}

bool OnWindowThread(HWND window) { return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId(); }

std::u16string ForeignMessage(const std::exception* e) {
  return e ? Utf8ToUtf16(e->what()) : std::u16string(u"Unknown error");
}

void TraceForeignFailure(const char16_t* prefix, const std::exception* e) noexcept {
  try {
    _NativeTraceError(prefix + ForeignMessage(e));
  } catch (...) {
    try {
      _NativeTraceError(std::u16string(prefix) + u"Out of memory");
    } catch (...) {
      _NativeTraceError(prefix);
    }
  }
}

HWND AllocateWorkerWindow(TWindowProc proc, void* object) {
  if (IsMainThread()) return CreateUtilWindow(proc, object);
  // The handle is read once, so the check and the send use the same value.
  const HWND allocator = g_allocator;
  if (!allocator) {
    // The caller gets nullptr, and GetLastError reports an invalid window handle; TTimer's
    // constructor turns this into its error.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // SendMessageW returns only after the allocator's thread has handled the request, so the handle
  // (or 0) is ready here.
  return reinterpret_cast<HWND>(SendMessageW(allocator, kAllocateMessage, reinterpret_cast<WPARAM>(proc),
                                             reinterpret_cast<LPARAM>(object)));
}

void DeallocateWorkerWindow(HWND window) {
  if (!window) return;
  if (OnWindowThread(window)) {
    DestroyWindow(window);
  } else if (const HWND allocator = g_allocator) {
    // With no allocator, a window of another thread is not destroyed here; the IsWindow check
    // below still detaches its object.
    SendMessageW(allocator, kDeallocateMessage, reinterpret_cast<WPARAM>(window), 0);
  }
  // A window that could not be destroyed must not reach its object again.
  if (IsWindow(window)) SetWindowLongPtrW(window, kObjectIndex, 0);
}

const wchar_t* WorkerWindowClassName() { return kWindowClass; }
