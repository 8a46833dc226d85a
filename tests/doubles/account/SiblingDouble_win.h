// What the account and web login library doubles share: publishing through
// the global class, the entry record with its attach bookkeeping, COM
// objects, and the trap of every slot the bridge never calls.
//
// Calls logged besides the interface operations (kit/DoubleKit_win.h):
//   load / unload (attached=<consumers still attached at unload>)
//   attach (caller=<consumer's module>) / detach
//   unexpected slot (iface, slot)
// Control: [load] register=0 leaves the class unregistered; the sections of
// "attach", "detach" and of each operation take the kit's keys.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/account/AccountInterfaces_win.h"
#include "tests/doubles/kit/DoubleKit_win.h"

namespace doubles {

// A slot the bridge never calls.
#define KV_DOUBLE_TRAP(iface, slot)                                               \
  HRESULT STDMETHODCALLTYPE slot() override {                                     \
    ::doubles::Log("unexpected slot", {{"iface", #iface}, {"slot", #slot}});     \
    return E_NOTIMPL;                                                             \
  }

// IUnknown for a double's object: IUnknown and `I` itself (plus `more` where
// a derived interface is asked for), a counted lifetime.
template <typename I>
class TDoubleObject : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && !Answers(iid)) return E_NOINTERFACE;
    *object = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  virtual ~TDoubleObject() = default;
  virtual bool Answers(REFIID) { return false; }

 private:
  std::atomic<ULONG> refs_{1};
};

inline std::string Text(LPCWSTR text) { return text ? FromWide(text) : "(null)"; }
inline std::wstring WideOf(LPCWSTR text) { return text ? text : L""; }
inline BSTR Bstr(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Logs the call of `function` and answers `value`, read under `lock`.
inline HRESULT AnswerText(const char* function, std::mutex& lock, const std::wstring& value, BSTR* out) {
  const HRESULT result = Call(function, {}, S_OK);
  std::lock_guard<std::mutex> hold(lock);
  *out = Bstr(value);
  return result;
}

// Runs `f` on a thread of the double's own, as the real libraries call
// their consumers, and waits for it.
template <typename F>
void OnOwnThread(F&& f) {
  std::thread(std::forward<F>(f)).join();
}

// The library's entry record and the consumers attached to it.
class TSiblingPublisher {
 public:
  TSiblingPublisher(const wchar_t* className, IUnknown** service) : className_(className), service_(service) {
    entry_.Attach = &Attach;
    entry_.Detach = &Detach;
    entry_.Service = &Service;
  }

  static TSiblingPublisher*& Instance() {
    static TSiblingPublisher* instance = nullptr;
    return instance;
  }

  // DllMain: published at load, withdrawn at unload.
  void OnProcessAttach(HINSTANCE instance) {
    instance_ = instance;
    Instance() = this;
    Log("load", {{"pid", Number(GetCurrentProcessId())}});
    if (Control("load", "register") == "0") return;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_GLOBALCLASS;
    // Only the procedure field is read: it carries the record.
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&entry_));
    wc.hInstance = instance;
    wc.lpszClassName = className_;
    registered_ = RegisterClassExW(&wc) != 0;
  }
  void OnProcessDetach(bool processExit) {
    size_t attached = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      attached = holders_.size();
    }
    Log("unload", {{"attached", Number(static_cast<long long>(attached))}, {"exit", processExit ? "1" : "0"}});
    if (registered_) UnregisterClassW(className_, instance_);
  }

 private:
  static void STDMETHODCALLTYPE Attach(TKVSiblingEntry** holder, HMODULE caller) {
    wchar_t name[MAX_PATH] = {};
    GetModuleFileNameW(caller, name, MAX_PATH);
    Call("attach", {{"caller", FromWide(name)}}, 0);
    std::lock_guard<std::mutex> hold(Instance()->lock_);
    Instance()->holders_.push_back(holder);
  }
  static void STDMETHODCALLTYPE Detach(TKVSiblingEntry** holder, HMODULE) {
    Call("detach", {}, 0);
    std::lock_guard<std::mutex> hold(Instance()->lock_);
    auto& holders = Instance()->holders_;
    holders.erase(std::remove(holders.begin(), holders.end(), holder), holders.end());
  }
  static IUnknown** STDMETHODCALLTYPE Service(TKVSiblingEntry*) { return Instance()->service_; }

  const wchar_t* className_;
  IUnknown** service_;
  TKVSiblingEntry entry_ = {};
  HINSTANCE instance_ = nullptr;
  bool registered_ = false;
  std::mutex lock_;
  std::vector<TKVSiblingEntry**> holders_;
};

}  // namespace doubles
