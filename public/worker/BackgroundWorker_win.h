// Background workers: a long work step runs on a thread of its own and
// reports progress, feedback and its completion to the main thread through a
// hidden message window, so that every event but the work step itself runs
// where page callbacks may be called.
//
// Threads: Start runs on the thread that called Execute, Work on the worker's
// thread, WorkProgress, WorkFeedback, Synchronize targets and WorkComplete on
// the main thread (MainThreadId), in the order their messages were posted.
// The main thread must not block on a worker except through WaitFor.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "public/base/NativeError.h"
#include "public/win/WinHandle.h"

class TBackgroundWorker;
struct IBackgroundWorker;

// The framework's error class.
class EBackgroundWorker : public ENativeError {
 public:
  using ENativeError::ENativeError;
};

// The platform timer could not be started.
class EOutOfResources : public ENativeError {
 public:
  using ENativeError::ENativeError;
};

enum class TWorkerEvent : uint8_t { Start = 0, Work = 1, WorkProgress = 2, WorkComplete = 3, WorkFeedback = 4 };

// Event arguments:
//   Start         UserData, UserValue, 0, 0          (the thread that called Execute)
//   Work          0, 0, 0, 0                         (the worker thread)
//   WorkProgress  UserData, UserValue, value, 0      (main thread)
//   WorkComplete  UserData, UserValue, 0, cancelled  (main thread; cancelled is 0 or 1)
//   WorkFeedback  first value, second value, 0, 0    (main thread)
// A and B are pointer-sized so that UserData fits.
using TWorkerProc = void (*)(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c,
                             int32_t d);

// A handler bound to its object: `code` is called with `self` first.
struct TWorkerMethod {
  using Code = void (*)(void* self, IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c,
                        int32_t d);
  Code code = nullptr;
  void* self = nullptr;

  explicit operator bool() const { return code != nullptr; }
  bool operator==(const TWorkerMethod&) const = default;
  void operator()(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d) const {
    code(self, sender, event, a, b, c, d);
  }
  // TWorkerMethod::Of<&TJob::OnWork>(job) calls job->OnWork(sender, event, a, b, c, d).
  template <auto Member, typename T>
  static TWorkerMethod Of(T* object) {
    return {[](void* self, IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c,
               int32_t d) { (static_cast<T*>(self)->*Member)(sender, event, a, b, c, d); },
            object};
  }
};

// The method Synchronize runs on the main thread: code(self, param).
struct TSyncMethod {
  void (*code)(void* self, void* param) = nullptr;
  void* self = nullptr;
};

// {170D13CC-CECE-4EBD-B2F4-77B106651E08}
inline constexpr IID IID_IBackgroundWorker = {0x170D13CC, 0xCECE, 0x4EBD, {0xB2, 0xF4, 0x77, 0xB1, 0x06, 0x65, 0x1E, 0x08}};

struct IBackgroundWorker : public IUnknown {
  virtual std::u16string GetName() = 0;
  virtual std::u16string GetCategory() = 0;
  virtual bool GetFinished() = 0;
  virtual bool GetCancellationPending() = 0;
  virtual bool GetCancelled() = 0;
  // Busy from Execute until the run's completion message was handled.
  virtual bool IsBusy() = 0;
  // The thread of the current run; 0 when there is none.
  virtual DWORD GetThreadId() = 0;
  virtual intptr_t GetUserData() = 0;
  virtual int32_t GetUserValue() = 0;
  virtual com_ptr<IUnknown> GetAttachment() = 0;
  virtual TWorkerMethod GetOnWork() = 0;
  virtual TWorkerProc GetOnWorkProc() = 0;
  virtual void SetName(std::u16string_view name) = 0;
  virtual void SetCategory(std::u16string_view category) = 0;
  virtual void SetFinished(bool finished) = 0;
  virtual void SetUserData(intptr_t data) = 0;
  virtual void SetUserValue(int32_t value) = 0;
  virtual void SetAttachment(IUnknown* attachment) = 0;
  virtual void SetOnWork(TWorkerMethod handler) = 0;
  virtual void SetOnWorkProc(TWorkerProc handler) = 0;
  // The implementing object, for identity.
  virtual TBackgroundWorker* GetWorkerObject() = 0;
  // Starts a run; EBackgroundWorker "【name】已经在执行了" while busy.
  virtual void Execute() = 0;
  virtual void ExecuteOnWork(TWorkerMethod handler) = 0;
  virtual void ExecuteOnWorkProc(TWorkerProc handler) = 0;
  // Asks a busy worker to stop; returns whether it was busy. The work step
  // polls GetCancellationPending and ends with AcceptCancellation.
  virtual bool Cancel() = 0;
  // While busy, handles this worker's messages only (main thread); returns
  // early on a quit message, which stays queued.
  virtual void WaitFor() = 0;
  // The operations below belong to the work step: called from another
  // thread they raise EBackgroundWorker. The waiting forms and Synchronize
  // return after the main thread has handled the message.
  virtual void ReportProgress(int32_t value) = 0;
  virtual void ReportProgressWait(int32_t value) = 0;
  virtual void ReportFeedback(intptr_t a, intptr_t b) = 0;
  virtual void ReportFeedbackWait(intptr_t a, intptr_t b) = 0;
  virtual void Synchronize(void* param, TSyncMethod method) = 0;
  virtual void AcceptCancellation() = 0;
};

// Runs `f()` on the main thread from the work step of `worker`; an
// ENativeError raised by `f` is raised again here.
template <typename F>
void SynchronizeCall(IBackgroundWorker* worker, F&& f) {
  using Fn = std::remove_reference_t<F>;
  worker->Synchronize(nullptr, TSyncMethod{[](void* self, void*) { (*static_cast<Fn*>(self))(); }, &f});
}

class TBackgroundWorker : public IBackgroundWorker {
 public:
  TBackgroundWorker();
  TBackgroundWorker(const TBackgroundWorker&) = delete;
  TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  std::u16string GetName() override;
  std::u16string GetCategory() override;
  bool GetFinished() override { return finished_; }
  bool GetCancellationPending() override { return cancellationPending_; }
  bool GetCancelled() override { return cancelled_; }
  bool IsBusy() override { return window_.load() != nullptr; }
  DWORD GetThreadId() override { return threadId_; }
  intptr_t GetUserData() override { return userData_; }
  int32_t GetUserValue() override { return userValue_; }
  com_ptr<IUnknown> GetAttachment() override;
  TWorkerMethod GetOnWork() override;
  TWorkerProc GetOnWorkProc() override;
  void SetName(std::u16string_view name) override;
  void SetCategory(std::u16string_view category) override;
  void SetFinished(bool finished) override { finished_ = finished; }
  void SetUserData(intptr_t data) override { userData_ = data; }
  void SetUserValue(int32_t value) override { userValue_ = value; }
  void SetAttachment(IUnknown* attachment) override;
  void SetOnWork(TWorkerMethod handler) override;
  void SetOnWorkProc(TWorkerProc handler) override;
  TBackgroundWorker* GetWorkerObject() override { return this; }
  void Execute() override;
  void ExecuteOnWork(TWorkerMethod handler) override;
  void ExecuteOnWorkProc(TWorkerProc handler) override;
  bool Cancel() override;
  void WaitFor() override;
  void ReportProgress(int32_t value) override;
  void ReportProgressWait(int32_t value) override;
  void ReportFeedback(intptr_t a, intptr_t b) override;
  void ReportFeedbackWait(intptr_t a, intptr_t b) override;
  void Synchronize(void* param, TSyncMethod method) override;
  void AcceptCancellation() override;

 protected:
  virtual ~TBackgroundWorker();

  // The procedure of the worker's message window (main thread).
  virtual LRESULT WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Ends a run: waits for the thread, closes the events and destroys the
  // window; with `clearHandle` the worker is idle at once, otherwise when the
  // window has processed its destruction.
  virtual void Cleanup(bool clearHandle);
  virtual void DoStart();
  virtual void DoWork();
  virtual void DoWorkComplete(bool cancelled);
  virtual void DoWorkProgress(int32_t value);
  virtual void DoWorkFeedback(intptr_t a, intptr_t b);

 private:
  static LRESULT WindowThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static unsigned __stdcall ThreadProc(void* self);
  // Drops the reference the window procedure holds while it handles a
  // message; a busy worker outlives it until its run completes.
  void ReleaseFromWindow();
  // Runs before the memory goes: a busy worker's thread is terminated.
  void Destroy();
  void TerminateRun();
  void Dispatch(const char16_t* prefix, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void RequireWorkerThread(const char16_t* operation, bool needThread);
  bool Post(UINT message, WPARAM wparam, LPARAM lparam);
  void PostAndWait(unique_handle& event, UINT message, WPARAM wparam, LPARAM lparam);

  std::atomic<ULONG> refs_{1};
  std::mutex fieldsLock_;  // name, category, attachment, handlers
  std::u16string name_ = u"Background Worker";
  std::u16string category_;
  com_ptr<IUnknown> attachment_;
  TWorkerMethod onWork_;
  TWorkerProc onWorkProc_ = nullptr;
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancellationPending_{false};
  std::atomic<bool> cancelled_{false};
  // The last reference went while the run goes on (dropped by the work
  // step, or while the main thread handled one of its messages): the run's
  // completion, not an earlier report, ends the object.
  std::atomic<bool> orphaned_{false};
  std::atomic<intptr_t> userData_{0};
  std::atomic<int32_t> userValue_{0};
  std::atomic<HWND> window_{nullptr};
  unique_handle thread_;
  std::atomic<DWORD> threadId_{0};
  // Where the run's thread is: starting, in the work step, or past it.
  enum TRunPhase : int { kStarting, kWorking, kEnding };
  std::atomic<int> phase_{kStarting};
  // Created on first use by the work step, closed by Cleanup after the
  // thread has ended.
  unique_handle mainCallEvent_, feedbackEvent_, progressEvent_;
};
