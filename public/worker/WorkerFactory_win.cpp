/*
 * Holds one process-wide factory that owns two hidden windows made on the main thread. The
 * allocator window creates and destroys windows on request, and the message window passes its
 * messages to registered hooks and then to an OnMessage handler. WorkerFactory makes the factory
 * lazily, only on the main thread and only while the framework is not finalized.
 * InitializeWorkerFramework records the main thread, registers the window class and builds the
 * shared list. FinalizeWorkerFramework releases the factory and then unregisters the class.
 */
#include "public/worker/WorkerFactory_win.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "public/win/NativePublic_win.h"
#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerWindow_win.h"

namespace {

std::atomic<IWorkerFactory*> g_factory{nullptr};
// Set by FinalizeWorkerFramework so that later WorkerFactory calls return null instead of building
// a new factory; InitializeWorkerFramework clears it again.
std::atomic<bool> g_finalized{false};

class TWorkerFactory final : public IWorkerFactory {
 public:
  TWorkerFactory() {
    allocator_ = CreateUtilWindow(&TWorkerFactory::AllocatorThunk, this);
    window_ = CreateUtilWindow(&TWorkerFactory::WindowThunk, this);
    if (!allocator_ || !window_) {
      // The error code is read before DestroyWindows, whose calls could overwrite the last error.
      const DWORD error = GetLastError();
      DestroyWindows();
      throw EBackgroundWorker(SystemErrorMessage(error));
    }
    // Published only after both windows exist, so the failure path never leaves g_allocator naming
    // a destroyed window.
    g_allocator = allocator_;
  }

  ~TWorkerFactory() {
    // The list is emptied while both windows still exist, since DestroyWindows runs only
    // afterwards.
    if (list_) {
      list_->CancelCategory(u"", false);
      list_->RemoveCategory(u"");
      list_.reset();
    }
    {
      std::lock_guard lock(hooksLock_);
      hooks_.clear();
    }
    DestroyWindows();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryOne<TWorkerFactory, IWorkerFactory>(this, iid, IID_IWorkerFactory, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  IBackgroundWorkerList* GetWorkerList() override {
    std::lock_guard lock(listLock_);
    // Created lazily under listLock_; the returned raw pointer stays valid while list_ holds it,
    // that is until the destructor resets it.
    if (!list_) list_ = com_ptr<IBackgroundWorkerList>::attach(new TBackgroundWorkerList());
    return list_.get();
  }
  HWND GetHandle() override { return window_; }
  TMessageMethod GetOnMessage() override {
    std::lock_guard lock(hooksLock_);
    return onMessage_;
  }
  void SetOnMessage(TMessageMethod handler) override {
    std::lock_guard lock(hooksLock_);
    onMessage_ = handler;
  }

  com_ptr<IBackgroundWorker> NewWorker(std::u16string_view name, std::u16string_view category,
                                       TWorkerMethod onWork) override {
    auto worker = NewNamedWorker(name, category);
    worker->SetOnWork(onWork);
    return worker;
  }
  com_ptr<IBackgroundWorker> NewWorkerProc(std::u16string_view name, std::u16string_view category,
                                           TWorkerProc onWorkProc) override {
    auto worker = NewNamedWorker(name, category);
    worker->SetOnWorkProc(onWorkProc);
    return worker;
  }
  com_ptr<IBackgroundWorkerList> CreateWorkerList() override {
    return com_ptr<IBackgroundWorkerList>::attach(new TBackgroundWorkerList());
  }

  void RunWorker(IBackgroundWorker* worker) override {
    if (!worker) return;
    // WaitFor may return early on a queued WM_QUIT with the worker still busy; Execute then throws
    // EBackgroundWorker.
    if (worker->IsBusy()) {
      worker->Cancel();
      worker->WaitFor();
    }
    worker->Execute();
  }
  void RunWorkerMethod(IBackgroundWorker* worker, TWorkerMethod onWork) override {
    // Code addresses up to 65535 are never valid code.
    if (!worker || reinterpret_cast<uintptr_t>(onWork.code) <= 65535) return;
    // The proc is cleared because Dispatch calls both the method and the proc whenever both are
    // set.
    worker->SetOnWork(onWork);
    worker->SetOnWorkProc(nullptr);
    RunWorker(worker);
  }
  void RunWorkerProc(IBackgroundWorker* worker, TWorkerProc onWorkProc) override {
    if (!worker || !onWorkProc) return;
    // The method is cleared for the same reason, so that only the new proc runs.
    worker->SetOnWork({});
    worker->SetOnWorkProc(onWorkProc);
    RunWorker(worker);
  }
  void CancelWorker(IBackgroundWorker* worker) override {
    try {
      if (worker && worker->IsBusy()) {
        worker->Cancel();
        worker->WaitFor();
      }
    } catch (const ENativeError& e) {
      _NativeTraceError(u"[TWorkerFactory.CancelWorker]" + e.Message());
    }
  }
  void FreeWorker(com_ptr<IBackgroundWorker>& worker) override {
    try {
      if (worker) {
        CancelWorker(worker.get());
        // If WaitFor returned early and this was the last reference, Release on the main thread
        // finds the worker busy and Destroy terminates its thread.
        worker.reset();
      }
    } catch (const ENativeError& e) {
      _NativeTraceError(u"[TWorkerFactory.FreeWorker]" + e.Message());
    }
  }

  void ClearMessageHooks() override {
    std::lock_guard lock(hooksLock_);
    hooks_.clear();
  }
  int AddMessageHook(TMessageHook hook, void* data) override {
    std::lock_guard lock(hooksLock_);
    // One entry per hook function: adding it again keeps the first.
    for (size_t i = 0; i < hooks_.size(); ++i) {
      // The existing index is returned, and the data passed with the repeated call is dropped.
      if (hooks_[i].hook == hook) return static_cast<int>(i);
    }
    hooks_.push_back({hook, data});
    return static_cast<int>(hooks_.size() - 1);
  }
  void RemoveMessageHook(TMessageHook hook) override {
    std::lock_guard lock(hooksLock_);
    for (size_t i = 0; i < hooks_.size(); ++i) {
      if (hooks_[i].hook == hook) {
        // Erasing shifts every later hook down by one, so indices returned by AddMessageHook can
        // become stale.
        hooks_.erase(hooks_.begin() + static_cast<ptrdiff_t>(i));
        return;
      }
    }
  }
  void DeleteMessageHook(int index) override {
    std::lock_guard lock(hooksLock_);
    if (index < 0 || static_cast<size_t>(index) >= hooks_.size()) {
      // For example, with two hooks, an index of -1 or of 2 throws.
      throw ENativeError(StrFormat(u"List index out of bounds (%d)", {index}));
    }
    hooks_.erase(hooks_.begin() + index);
  }
  LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    // From another thread SendMessageW blocks until the main thread has handled the message.
    return ::SendMessageW(window_, message, wparam, lparam);
  }
  bool PostMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    return ::PostMessageW(window_, message, wparam, lparam) != FALSE;
  }

 private:
  struct THookEntry {
    TMessageHook hook;
    void* data;
  };

  static com_ptr<IBackgroundWorker> NewNamedWorker(std::u16string_view name, std::u16string_view category) {
    auto worker = com_ptr<IBackgroundWorker>::attach(new TBackgroundWorker());
    worker->SetName(name);
    worker->SetCategory(category);
    return worker;
  }

  void DestroyWindows() {
    // std::exchange nulls each member before the window is destroyed, so a second call does
    // nothing.
    if (window_) DestroyWindow(std::exchange(window_, nullptr));
    if (allocator_) {
      HWND expected = allocator_;
      // g_allocator is cleared only if it still names this factory's allocator, so a window set by
      // another factory is kept.
      g_allocator.compare_exchange_strong(expected, nullptr);
      DestroyWindow(std::exchange(allocator_, nullptr));
    }
  }

  static LRESULT AllocatorThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return static_cast<TWorkerFactory*>(self)->AllocatorWndProc(window, message, wparam, lparam);
  }
  static LRESULT WindowThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return static_cast<TWorkerFactory*>(self)->WndProc(window, message, wparam, lparam);
  }

  // The allocator window creates and destroys the other threads' windows on
  // the main thread.
  LRESULT AllocatorWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case kAllocateMessage:
        // wparam carries the window procedure and lparam its context; the new HWND goes back as
        // the result of the sent message.
        return reinterpret_cast<LRESULT>(
            CreateUtilWindow(reinterpret_cast<TWindowProc>(wparam), reinterpret_cast<void*>(lparam)));
      case kDeallocateMessage:
        DestroyWindow(reinterpret_cast<HWND>(wparam));
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // The hooks from the last added to the first, then the default handler.
  LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The hooks and the handler are copied under the lock and called outside it, so a hook may add
    // or remove hooks without locking the non-recursive hooksLock_ again.
    std::vector<THookEntry> hooks;
    TMessageMethod onMessage;
    {
      std::lock_guard lock(hooksLock_);
      hooks = hooks_;
      onMessage = onMessage_;
    }
    TWorkerMessage msg{message, wparam, lparam, 0};
    bool handled = false;
    try {
      // With hooks A then B added, B runs first, and A runs only if B left handled false.
      for (auto it = hooks.rbegin(); it != hooks.rend() && !handled; ++it) it->hook(it->data, msg, handled);
      if (!handled && onMessage) onMessage.code(onMessage.self, msg, handled);
    } catch (const ENativeError& e) {
      _NativeTraceError(u"[TWorkerFactory.WndProc]" + e.Message());
      // A throwing hook counts as handled, so msg.Result is returned: 0 unless a hook had set it
      // before.
      handled = true;
    } catch (const std::exception& e) {
      TraceForeignFailure(u"[TWorkerFactory.WndProc]", &e);
      handled = true;
    }
    return handled ? msg.Result : DefWindowProcW(window, message, wparam, lparam);
  }

  std::atomic<ULONG> refs_{1};
  HWND window_ = nullptr;
  HWND allocator_ = nullptr;
  std::mutex listLock_;
  com_ptr<IBackgroundWorkerList> list_;
  std::mutex hooksLock_;
  std::vector<THookEntry> hooks_;
  TMessageMethod onMessage_;
};

}  // namespace

IWorkerFactory* WorkerFactory() {
  IWorkerFactory* factory = g_factory;
  // The factory's windows belong to the main thread: it is made there only.
  if (!factory && !g_finalized && IsMainThread()) {
    // If construction throws, g_factory stays null and the exception reaches the caller.
    factory = new TWorkerFactory();
    g_factory = factory;
  }
  return factory;
}

IBackgroundWorkerList* WorkerList() {
  IWorkerFactory* factory = WorkerFactory();
  return factory ? factory->GetWorkerList() : nullptr;
}

void InitializeWorkerFramework() {
  // Only the first recorded main thread counts; a later call from another thread keeps it.
  if (MainThreadId() == 0) SetMainThreadId(GetCurrentThreadId());
  g_finalized = false;
  // The class must be registered before WorkerList, which builds the factory and its windows.
  RegisterWindowClass();
  WorkerList();
}

void FinalizeWorkerFramework() {
  g_finalized = true;
  // exchange gives the pointer to one caller only, so the factory is released once even if
  // finalization runs twice.
  if (IWorkerFactory* factory = g_factory.exchange(nullptr)) factory->Release();
  UnregisterWindowClass();
}
