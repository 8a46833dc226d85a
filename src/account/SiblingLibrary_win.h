// The process-wide binding to one of the maker's sibling libraries that
// publish themselves through a global window class (the account and the web
// login library, AccountInterfaces_win.h): found or loaded and attached on
// first use, detached and unloaded when this library unloads.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "public/base/NativeError.h"
#include "public/base/NativeTrace.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "src/account/AccountInterfaces_win.h"

class TSiblingLibrary {
 public:
  // `fileName` is the library's file name, `className` its global class;
  // `loadTag` and `unloadTag` name the loader and the unloader in their
  // diagnostics ("LoadKVAccount", "UnloadKVAccount").
  TSiblingLibrary(const char16_t* fileName, const wchar_t* className, const char16_t* loadTag,
                  const char16_t* unloadTag);
  TSiblingLibrary(const TSiblingLibrary&) = delete;
  TSiblingLibrary& operator=(const TSiblingLibrary&) = delete;

  // Attached (the first call attaches) and its class still registered.
  bool Enabled();
  // The library's service interface, not AddRef'ed; nullptr unless enabled.
  IUnknown* Service();

  // At this library's unload: detaches and unloads what it loaded itself.
  // At process exit nothing of the library is called: it may be gone.
  void Detach(bool processExit);

 private:
  // Where the library is looked for: this library's directory, then the
  // host program's (never the current directory).
  std::u16string CandidatePath(bool hostDir) const;
  void AttachOnce();
  void Attach();
  // The entry record the class publishes; nullptr when it is not registered.
  TKVSiblingEntry* ClassRecord() const;
  bool CallAttach(TKVSiblingEntry* record);
  TKVSiblingEntry* Record() const { return *static_cast<TKVSiblingEntry* const volatile*>(&record_); }
  void Diagnose(const std::u16string& text) const;

  const char16_t* const fileName_;
  const wchar_t* const className_;
  const char16_t* const loadTag_;
  const char16_t* const unloadTag_;
  std::mutex lock_;
  bool tried_ = false;
  // Set only when this library loaded it.
  unique_hmodule module_;
  // The variable the library was given at attach: the record's address, 0
  // when detached. The library may clear it.
  TKVSiblingEntry* record_ = nullptr;
};

TSiblingLibrary& KVAccountLibrary();
TSiblingLibrary& KVWebLoginLibrary();

// Unload of the sibling bridges (after the service object, whose account
// and web form objects remove their handlers, is gone).
void SiblingLibrariesFinalize();

// An interface reference obtained from a sibling library: released under
// the foreign-call guard.
template <typename I>
class TForeignRef {
 public:
  TForeignRef() = default;
  ~TForeignRef() { reset(); }
  TForeignRef(const TForeignRef&) = delete;
  TForeignRef& operator=(const TForeignRef&) = delete;
  TForeignRef(TForeignRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  I** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (I* p = std::exchange(p_, nullptr)) CallForeign([&] { p->Release(); });
  }
  // Forgets what a call that crashed may have left, without releasing it.
  void abandon() { p_ = nullptr; }

 private:
  I* p_ = nullptr;
};

// Runs the interface operation `get` that writes a BSTR; its text, empty
// when it failed or crashed (what a crashed call left is not touched).
template <typename F>
std::u16string ForeignBstrText(F&& get) {
  BSTR text = nullptr;
  HRESULT result = E_FAIL;
  if (!CallForeign([&] { result = get(&text); })) return {};
  TBstr owned;
  *owned.put() = text;
  return SUCCEEDED(result) ? owned.str() : std::u16string();
}

// Runs the interface operation `get` that writes an interface reference
// into `out`; false, and `out` empty, when it failed or crashed.
template <typename I, typename F>
bool ForeignInterface(TForeignRef<I>& out, F&& get) {
  HRESULT result = E_FAIL;
  if (!CallForeign([&] { result = get(out.put()); })) {
    out.abandon();
    return false;
  }
  if (FAILED(result)) out.reset();
  return static_cast<bool>(out);
}

// Runs the body of a routine that a sibling library calls, on a thread of
// its choosing: nothing escapes into the library; a failure is traced with
// the bracketed `tag`.
template <typename F>
void RunRoutine(const char16_t* tag, F&& body) noexcept {
  try {
    body();
  } catch (const ENativeError& e) {
    ReportMessage([&] { return std::u16string(tag) + e.Message(); }, tag,
                  [](const char16_t* text) { _NativeTraceError(text); });
  } catch (...) {
    _NativeTraceError(tag);
  }
}

// Calls of our routines that a sibling library makes on its own threads:
// counted, so that the routines' object can close the gate and wait for the
// running ones to end before it goes.
class TRoutineGate {
 public:
  // Held for one routine call; false when the gate was closed.
  class TPass {
   public:
    explicit TPass(TRoutineGate& gate) : gate_(gate) {
      ++gate_.running_;
      open_ = !gate_.closed_;
    }
    ~TPass() { --gate_.running_; }
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;
    explicit operator bool() const { return open_; }

   private:
    TRoutineGate& gate_;
    bool open_;
  };

  // Turns new calls away and waits up to `timeoutMs` for the running ones.
  void CloseAndWait(DWORD timeoutMs);

 private:
  std::atomic<int> running_{0};
  std::atomic<bool> closed_{false};
};
