// The hidden message windows of the worker framework, and the helpers its
// files share.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <exception>
#include <string>

// A hidden message window whose messages go to proc(object, ...), created on
// the main thread (through the factory's allocator window from other
// threads); nullptr on failure.
using TWindowProc = LRESULT (*)(void* object, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HWND AllocateWorkerWindow(TWindowProc proc, void* object);
// Destroys such a window on its own thread.
void DeallocateWorkerWindow(HWND window);
// The class name of those windows, for diagnostics.
const wchar_t* WorkerWindowClassName();

// The rest serves the framework's own files.

// Messages of the allocator window.
inline constexpr UINT kAllocateMessage = WM_USER + 1;    // TWindowProc, object -> HWND
inline constexpr UINT kDeallocateMessage = WM_USER + 2;  // HWND

// The factory's allocator window, where the other threads' requests go;
// nullptr while there is none.
extern std::atomic<HWND> g_allocator;

// The class of the framework's windows, registered on first use and
// unregistered at finalization.
void RegisterWindowClass();
void UnregisterWindowClass();
// A window of that class on the calling thread.
HWND CreateUtilWindow(TWindowProc proc, void* object);
bool OnWindowThread(HWND window);
// A caught exception's text for the trace; nullptr for one that is not a
// std::exception.
std::u16string ForeignMessage(const std::exception* e);
// Traces prefix + ForeignMessage(e) as an error without raising: out of
// memory, the prefix and "Out of memory". For catch blocks at the edges
// (thread entry, window procedures).
void TraceForeignFailure(const char16_t* prefix, const std::exception* e) noexcept;

// QueryInterface of an object that implements one interface.
template <typename Derived, typename Interface>
HRESULT QueryOne(Derived* self, REFIID iid, const IID& own, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == own) {
    *object = static_cast<Interface*>(self);
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
