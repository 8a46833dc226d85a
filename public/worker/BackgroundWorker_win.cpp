#include "public/worker/BackgroundWorker_win.h"

#include <process.h>

#include "public/win/NativePublic_win.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/worker/WorkerWindow_win.h"

namespace {

// Messages of a worker's window.
constexpr UINT kFeedbackMessage = WM_USER + 1;      // A, B
constexpr UINT kFeedbackWaitMessage = WM_USER + 2;  // A, B; signals FeedbackEvent
constexpr UINT kProgressMessage = WM_USER + 3;      // value
constexpr UINT kProgressWaitMessage = WM_USER + 4;  // value; signals ProgressEvent
constexpr UINT kSynchronizeMessage = WM_USER + 5;   // TSyncRecord*; signals MainCallEvent
constexpr UINT kFinishedMessage = WM_USER + 6;      // cancelled

// Waits for a thread to end; on the main thread, messages sent from other
// threads (window requests to the allocator) are handled meanwhile.
void WaitForThreadEnd(HANDLE thread) {
  if (IsMainThread()) {
    WaitHandlingSentMessages(thread);
  } else {
    WaitForSingleObject(thread, INFINITE);
  }
}

// Signals a manual-reset event when the scope ends, also by an exception.
class TSignalOnExit {
 public:
  explicit TSignalOnExit(const unique_handle& event) : event_(event.get()) {}
  ~TSignalOnExit() {
    if (event_) SetEvent(event_);
  }

 private:
  HANDLE event_;
};

// Synchronize's record, in the waiting worker thread's frame.
struct TSyncRecord {
  TSyncMethod method;
  void* param;
  std::u16string error;
  bool failed = false;
};

}  // namespace

TBackgroundWorker::TBackgroundWorker() = default;

TBackgroundWorker::~TBackgroundWorker() = default;

HRESULT TBackgroundWorker::QueryInterface(REFIID iid, void** object) {
  return QueryOne<TBackgroundWorker, IBackgroundWorker>(this, iid, IID_IBackgroundWorker, object);
}

ULONG TBackgroundWorker::AddRef() { return ++refs_; }

ULONG TBackgroundWorker::Release() {
  const ULONG n = --refs_;
  if (n == 0) {
    // The work step dropped the last reference: it cannot be terminated or
    // waited for from its own thread, so the object lives until the run's
    // completion message, whose handling releases it again. Reports handled
    // before that take and drop a reference too, and must not end it.
    if (IsBusy() && (orphaned_ || GetCurrentThreadId() == threadId_)) {
      orphaned_ = true;
      return 0;
    }
    Destroy();
    delete this;
  }
  return n;
}

void TBackgroundWorker::TerminateRun() {
  if (!thread_ || GetCurrentThreadId() == threadId_) return;
  HANDLE thread = thread_.get();
  // A thread in the loader's or the runtime's start-up or exit may hold
  // their locks: it is given time to reach or leave the work step. Under the
  // loader lock (the library's unload) it cannot, and is terminated after
  // the grace time like one inside the work step.
  constexpr DWORD kGraceMs = 2000;
  const ULONGLONG deadline = GetTickCount64() + kGraceMs;
  while (phase_ == kStarting && GetTickCount64() < deadline) {
    if (WaitForSingleObject(thread, 5) == WAIT_OBJECT_0) return;
  }
  if (phase_ == kEnding) {
    const ULONGLONG now = GetTickCount64();
    if (WaitForSingleObject(thread, now < deadline ? static_cast<DWORD>(deadline - now) : 0) == WAIT_OBJECT_0) return;
  }
  TerminateThread(thread, 1);
}

void TBackgroundWorker::Destroy() {
  if (!IsBusy()) return;
  TerminateRun();
  Cleanup(true);
  const std::u16string message = StrFormat(u"在关闭应用程序之前, 必须先关闭【%s】", {GetName()});
  _NativeTraceError(u"[TBackgroundWorker.Destroy]" + message);
}

std::u16string TBackgroundWorker::GetName() {
  std::lock_guard lock(fieldsLock_);
  return name_;
}

std::u16string TBackgroundWorker::GetCategory() {
  std::lock_guard lock(fieldsLock_);
  return category_;
}

com_ptr<IUnknown> TBackgroundWorker::GetAttachment() {
  std::lock_guard lock(fieldsLock_);
  return attachment_;
}

TWorkerMethod TBackgroundWorker::GetOnWork() {
  std::lock_guard lock(fieldsLock_);
  return onWork_;
}

TWorkerProc TBackgroundWorker::GetOnWorkProc() {
  std::lock_guard lock(fieldsLock_);
  return onWorkProc_;
}

void TBackgroundWorker::SetName(std::u16string_view name) {
  std::lock_guard lock(fieldsLock_);
  name_ = name;
}

void TBackgroundWorker::SetCategory(std::u16string_view category) {
  std::lock_guard lock(fieldsLock_);
  category_ = category;
}

void TBackgroundWorker::SetAttachment(IUnknown* attachment) {
  com_ptr<IUnknown> old(attachment);
  {
    std::lock_guard lock(fieldsLock_);
    attachment_.swap(old);
  }
}

void TBackgroundWorker::SetOnWork(TWorkerMethod handler) {
  std::lock_guard lock(fieldsLock_);
  onWork_ = handler;
}

void TBackgroundWorker::SetOnWorkProc(TWorkerProc handler) {
  std::lock_guard lock(fieldsLock_);
  onWorkProc_ = handler;
}

void TBackgroundWorker::Execute() {
  if (IsBusy()) throw EBackgroundWorker(StrFormat(u"【%s】已经在执行了", {GetName()}));
  DoStart();
  cancelled_ = false;
  cancellationPending_ = false;
  // A new run is not finished: the list must neither purge nor skip it.
  finished_ = false;
  phase_ = kStarting;
  try {
    const HWND window = AllocateWorkerWindow(&TBackgroundWorker::WindowThunk, this);
    if (!window) throw EBackgroundWorker(SystemErrorMessage(GetLastError()));
    window_ = window;
    unsigned id = 0;
    const auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadProc, this, CREATE_SUSPENDED, &id));
    if (!thread) throw EBackgroundWorker(SystemErrorMessage(GetLastError()));
    thread_.reset(thread);
    threadId_ = id;
    ResumeThread(thread);
  } catch (...) {
    Cleanup(true);
    throw;
  }
}

void TBackgroundWorker::ExecuteOnWork(TWorkerMethod handler) {
  {
    std::lock_guard lock(fieldsLock_);
    onWork_ = handler;
    onWorkProc_ = nullptr;
  }
  Execute();
}

void TBackgroundWorker::ExecuteOnWorkProc(TWorkerProc handler) {
  {
    std::lock_guard lock(fieldsLock_);
    onWork_ = {};
    onWorkProc_ = handler;
  }
  Execute();
}

unsigned __stdcall TBackgroundWorker::ThreadProc(void* self) {
  auto* worker = static_cast<TBackgroundWorker*>(self);
  worker->phase_ = kWorking;
  try {
    worker->DoWork();
  } catch (const std::exception& e) {
    // Not the library's own error: the run counts as cancelled.
    worker->cancelled_ = true;
    worker->cancellationPending_ = false;
    TraceForeignFailure(u"[TBackgroundWorkerThread.Execute]", &e);
  } catch (...) {
    worker->cancelled_ = true;
    worker->cancellationPending_ = false;
    TraceForeignFailure(u"[TBackgroundWorkerThread.Execute]", nullptr);
  }
  worker->phase_ = kEnding;
  worker->Post(kFinishedMessage, worker->cancelled_ ? 1 : 0, 0);
  return 0;
}

bool TBackgroundWorker::Cancel() {
  const bool busy = IsBusy();
  if (busy) cancellationPending_ = true;
  return busy;
}

void TBackgroundWorker::WaitFor() {
  // The work step cannot wait for its own run.
  if (GetCurrentThreadId() == threadId_) return;
  while (IsBusy()) {
    MSG msg;
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return;
    const HWND window = window_;
    if (window && PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      continue;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE | QS_SENDMESSAGE);
  }
}

void TBackgroundWorker::RequireWorkerThread(const char16_t* operation, bool needThread) {
  if (GetCurrentThreadId() != threadId_ || (needThread && !thread_)) {
    throw EBackgroundWorker(StrFormat(u"您必须在OnWork或OnWorkProc事件函数中调用【%s.%s】", {GetName(), operation}));
  }
}

bool TBackgroundWorker::Post(UINT message, WPARAM wparam, LPARAM lparam) {
  for (;;) {
    const HWND window = window_;
    if (!window) return false;
    if (PostMessageW(window, message, wparam, lparam)) return true;
    // A full message queue drains as the main thread works on: the work step
    // waits rather than losing a report or its completion.
    if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) return false;
    Sleep(1);
  }
}

void TBackgroundWorker::PostAndWait(unique_handle& event, UINT message, WPARAM wparam, LPARAM lparam) {
  if (event) {
    ResetEvent(event.get());
  } else {
    event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) throw EBackgroundWorker(SystemErrorMessage(GetLastError()));
  }
  if (Post(message, wparam, lparam)) WaitForSingleObject(event.get(), INFINITE);
}

void TBackgroundWorker::ReportProgress(int32_t value) {
  RequireWorkerThread(u"ReportProgress", false);
  Post(kProgressMessage, static_cast<WPARAM>(value), 0);
}

void TBackgroundWorker::ReportProgressWait(int32_t value) {
  RequireWorkerThread(u"ReportProgressWait", false);
  PostAndWait(progressEvent_, kProgressWaitMessage, static_cast<WPARAM>(value), 0);
}

void TBackgroundWorker::ReportFeedback(intptr_t a, intptr_t b) {
  RequireWorkerThread(u"ReportFeedback", true);
  Post(kFeedbackMessage, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
}

void TBackgroundWorker::ReportFeedbackWait(intptr_t a, intptr_t b) {
  RequireWorkerThread(u"ReportFeedbackWait", true);
  PostAndWait(feedbackEvent_, kFeedbackWaitMessage, static_cast<WPARAM>(a), static_cast<LPARAM>(b));
}

void TBackgroundWorker::Synchronize(void* param, TSyncMethod method) {
  RequireWorkerThread(u"Synchronize", true);
  TSyncRecord record{method, param, {}, false};
  PostAndWait(mainCallEvent_, kSynchronizeMessage, reinterpret_cast<WPARAM>(&record), 0);
  if (record.failed) throw ENativeError(record.error);
}

void TBackgroundWorker::AcceptCancellation() {
  RequireWorkerThread(u"AcceptCancellation", false);
  cancelled_ = true;
  cancellationPending_ = false;
}

LRESULT TBackgroundWorker::WindowThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* worker = static_cast<TBackgroundWorker*>(self);
  if (message < kFeedbackMessage || message > kFinishedMessage) return worker->WndProc(window, message, wparam, lparam);
  // A handler may drop the last reference; the worker lives until its
  // message is handled.
  worker->AddRef();
  LRESULT result = 0;
  try {
    result = worker->WndProc(window, message, wparam, lparam);
  } catch (const std::exception& e) {
    TraceForeignFailure(u"[TBackgroundWorker.WndProc]", &e);
  } catch (...) {
    TraceForeignFailure(u"[TBackgroundWorker.WndProc]", nullptr);
  }
  worker->ReleaseFromWindow();
  return result;
}

void TBackgroundWorker::ReleaseFromWindow() {
  if (--refs_ != 0) return;
  // The work step dropped its reference while this message was handled: the
  // run goes on, and its completion ends the object, as when the work step
  // drops the last reference itself. Terminating a thread that is working
  // normally would lose its completion and may leave a lock it holds taken.
  if (IsBusy()) {
    orphaned_ = true;
    return;
  }
  Destroy();
  delete this;
}

LRESULT TBackgroundWorker::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kFeedbackMessage:
      DoWorkFeedback(static_cast<intptr_t>(wparam), static_cast<intptr_t>(lparam));
      return 0;
    case kFeedbackWaitMessage: {
      TSignalOnExit signal(feedbackEvent_);
      DoWorkFeedback(static_cast<intptr_t>(wparam), static_cast<intptr_t>(lparam));
      return 0;
    }
    case kProgressMessage:
      DoWorkProgress(static_cast<int32_t>(wparam));
      return 0;
    case kProgressWaitMessage: {
      TSignalOnExit signal(progressEvent_);
      DoWorkProgress(static_cast<int32_t>(wparam));
      return 0;
    }
    case kSynchronizeMessage: {
      TSignalOnExit signal(mainCallEvent_);
      auto* record = reinterpret_cast<TSyncRecord*>(wparam);
      try {
        if (record->method.code) record->method.code(record->method.self, record->param);
      } catch (const ENativeError& e) {
        record->failed = true;
        record->error = e.Message();
      } catch (const std::exception& e) {
        record->failed = true;
        record->error = ForeignMessage(&e);
      }
      return 0;
    }
    case kFinishedMessage:
      Cleanup(false);
      DoWorkComplete(wparam != 0);
      return 0;
    case WM_NCDESTROY: {
      HWND expected = window;
      window_.compare_exchange_strong(expected, nullptr);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void TBackgroundWorker::Cleanup(bool clearHandle) {
  if (thread_) {
    if (GetCurrentThreadId() != threadId_) WaitForThreadEnd(thread_.get());
    thread_.reset();
    threadId_ = 0;
  }
  mainCallEvent_.reset();
  feedbackEvent_.reset();
  progressEvent_.reset();
  const HWND window = window_;
  if (window) DeallocateWorkerWindow(window);
  if (clearHandle) window_ = nullptr;
}

void TBackgroundWorker::Dispatch(const char16_t* prefix, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c,
                                 int32_t d) {
  const TWorkerMethod method = GetOnWork();
  const TWorkerProc proc = GetOnWorkProc();
  try {
    if (method) method(this, event, a, b, c, d);
    if (proc) proc(this, event, a, b, c, d);
  } catch (const ENativeError& e) {
    _NativeTraceError(prefix + e.Message());
  }
}

void TBackgroundWorker::DoStart() {
  Dispatch(u"[TBackgroundWorker.DoStart]", TWorkerEvent::Start, userData_, userValue_, 0, 0);
}

void TBackgroundWorker::DoWork() { Dispatch(u"[TBackgroundWorker.DoWork]", TWorkerEvent::Work, 0, 0, 0, 0); }

void TBackgroundWorker::DoWorkComplete(bool cancelled) {
  // Finished also when a handler failed; not when a handler started the
  // next run.
  struct TSetFinished {
    TBackgroundWorker* self;
    ~TSetFinished() { self->finished_ = !self->IsBusy(); }
  } setFinished{this};
  Dispatch(u"[TBackgroundWorker.DoWorkComplete]", TWorkerEvent::WorkComplete, userData_, userValue_, 0,
           cancelled ? 1 : 0);
}

void TBackgroundWorker::DoWorkProgress(int32_t value) {
  Dispatch(u"[TBackgroundWorker.DoWorkProgress]", TWorkerEvent::WorkProgress, userData_, userValue_, value, 0);
}

void TBackgroundWorker::DoWorkFeedback(intptr_t a, intptr_t b) {
  Dispatch(u"[TBackgroundWorker.DoWorkFeedback]", TWorkerEvent::WorkFeedback, a, b, 0, 0);
}
