// The worker framework on its own: events and their threads, reports and
// their errors, cancellation, restarts, lists and their purge timer, the
// factory, and a stress run of many workers.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "public/worker/WorkerWindow_win.h"
#include "public/win/NativePublic_win.h"
#include "public/base/NativeTrace.h"
#include "tests/host/TestHost.h"
#include "public/base/TextConv.h"

namespace {

// A fixed trace clock value, so the trace file's name is known in advance: TraceLog derives the
// same file name from it through TraceFileName.
constexpr TTraceTime kTraceTime{2001, 2, 3, 4, 5, 6};

// Runs once around the whole test program. SetUp records the current thread as the main thread,
// fixes the trace clock and only then initialises the framework; TearDown finalises it after the
// last test. Every "main" thread id expected below is this thread's id.
class TWorkerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetMainThreadId(GetCurrentThreadId());
    SetTraceClockForTesting([] { return kTraceTime; });
    InitializeWorkerFramework();
  }
  void TearDown() override { FinalizeWorkerFramework(); }
};

// gtest owns the registered environment. The pointer is kept only so that the registration runs
// during static initialisation.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TWorkerEnvironment);

// Pumps the main thread's messages until `done` or the timeout.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
  // The 64-bit tick count does not wrap within a test. For example, a call with a done() that is
  // always false and 200 ms returns false after about 200 ms, which serves below as a plain delay
  // during which messages are still dispatched.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // done() is checked after the queue has been drained, so a condition set by a handler that
    // just ran is seen in the same pass.
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    // With no handles, this only waits for new input on the queue or for 5 ms. done() is therefore
    // polled even when no message arrives, as when a worker thread changes state without posting
    // anything.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// Reads the whole trace file as bytes and converts it from the ANSI code page to UTF-16. If the
// file is missing, the stream fails, the range is empty and the result is an empty text.
std::u16string TraceLog() {
  std::ifstream in(ToUtf8(TraceFileName(HostExecutablePath(), kTraceTime)), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return AnsiToUtf16(bytes);
}

// Matches anywhere in the log. The tests that read it delete the file first, so they see only
// their own entries.
bool TraceHas(std::u16string_view text) { return TraceLog().find(text) != std::u16string::npos; }

// One call of the event handler. a, b, c and d mirror the handler's parameters, and thread is the
// id of the calling thread. The defaulted == compares every field, so an expected list also fixes
// the thread each event ran on.
struct TEventRecord {
  TWorkerEvent event;
  intptr_t a, b;
  int32_t c, d;
  DWORD thread;
  bool operator==(const TEventRecord&) const = default;
};

// Used by gtest to print mismatched records, and by WaitCompleted to dump the event history.
std::ostream& operator<<(std::ostream& out, const TEventRecord& r) {
  return out << "{event " << static_cast<int>(r.event) << ", " << r.a << ", " << r.b << ", " << r.c << ", " << r.d
             << ", thread " << r.thread << "}";
}

// A worker driven by a work function, recording every event it sees.
class TScriptedWorker {
 public:
  // The factory's worker gets OnEvent bound to this object. Every event, from any thread, goes
  // through that method.
  explicit TScriptedWorker(std::u16string_view name = u"scripted", std::u16string_view category = u"")
      : worker_(WorkerFactory()->NewWorker(name, category, TWorkerMethod::Of<&TScriptedWorker::OnEvent>(this))) {}

  IBackgroundWorker* operator->() const { return worker_.get(); }
  IBackgroundWorker* get() const { return worker_.get(); }
  const com_ptr<IBackgroundWorker>& ref() const { return worker_; }

  // Runs on the worker thread for the Work event only. onMainEvent receives every other event.
  // Both are read without the lock, so they are set before Execute.
  std::function<void(IBackgroundWorker*)> work;
  std::function<void(TWorkerEvent, intptr_t, intptr_t, int32_t, int32_t)> onMainEvent;

  // Returns a copy taken under the lock, because the Work event is recorded from the worker thread
  // while the other events are recorded from the main thread.
  std::vector<TEventRecord> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int Completions() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [](const TEventRecord& r) {
      return r.event == TWorkerEvent::WorkComplete;
    }));
  }
  // Requires both at least `runs` completions and an idle worker. Events accumulate over runs, so
  // a second run waits with runs = 2. On timeout, every recorded event is printed.
  bool WaitCompleted(int runs = 1) {
    const bool ok = PumpUntil([&] { return Completions() >= runs && !worker_->IsBusy(); });
    if (!ok) {
      for (const auto& e : Events()) std::cerr << e << "\n";
    }
    return ok;
  }

 private:
  // The event is recorded before the handler is dispatched, so it is in the history even when the
  // handler throws; the failing-handler cases below read the last record's d.
  void OnEvent(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, a, b, c, d, GetCurrentThreadId()});
    }
    if (event == TWorkerEvent::Work) {
      if (work) work(sender);
    } else if (onMainEvent) {
      onMainEvent(event, a, b, c, d);
    }
  }

  // mutable so that the const readers Events and Completions can lock it.
  mutable std::mutex mutex_;
  std::vector<TEventRecord> events_;
  // Declared last, so it is constructed after the mutex and the history that OnEvent uses, and
  // destroyed before them.
  com_ptr<IBackgroundWorker> worker_;
};

// Until cancelled.
void WorkUntilCancelled(IBackgroundWorker* sender) {
  while (!sender->GetCancellationPending()) Sleep(2);
  // After this, the run's WorkComplete carries d = 1, as the cancellation test below expects.
  sender->AcceptCancellation();
}

// Start runs on the calling main thread and Work on its own thread. Progress reports carry the
// user data in a, the user value in b and the progress in c; feedback reports carry their two
// values in a and b. Waited and unwaited reports arrive in the order they were posted.
TEST(BackgroundWorker, EventsRunOnTheirThreadsInPostingOrder) {
  TScriptedWorker w(u"order");
  w->SetUserData(0x1234);
  w->SetUserValue(-7);
  std::vector<int> synchronized;
  DWORD workThread = 0, threadIdInWork = 0;
  w.work = [&](IBackgroundWorker* sender) {
    workThread = GetCurrentThreadId();
    threadIdInWork = sender->GetThreadId();
    sender->ReportProgress(1);
    sender->ReportFeedback(10, 20);
    sender->ReportProgressWait(2);
    sender->ReportFeedbackWait(30, 40);
    SynchronizeCall(sender, [&] { synchronized.push_back(static_cast<int>(GetCurrentThreadId())); });
    sender->ReportProgress(3);
  };
  w->Execute();
  // The worker is busy as soon as Execute returns, before any message has been pumped.
  EXPECT_TRUE(w->IsBusy());
  ASSERT_TRUE(w.WaitCompleted());

  const DWORD main = GetCurrentThreadId();
  ASSERT_NE(workThread, 0u);
  EXPECT_NE(workThread, main);
  EXPECT_EQ(threadIdInWork, workThread);
  // The synchronized call ran exactly once, and on the main thread.
  EXPECT_EQ(synchronized, std::vector<int>{static_cast<int>(main)});
  const std::vector<TEventRecord> expected = {
      {TWorkerEvent::Start, 0x1234, -7, 0, 0, main},       {TWorkerEvent::Work, 0, 0, 0, 0, workThread},
      {TWorkerEvent::WorkProgress, 0x1234, -7, 1, 0, main}, {TWorkerEvent::WorkFeedback, 10, 20, 0, 0, main},
      {TWorkerEvent::WorkProgress, 0x1234, -7, 2, 0, main}, {TWorkerEvent::WorkFeedback, 30, 40, 0, 0, main},
      {TWorkerEvent::WorkProgress, 0x1234, -7, 3, 0, main}, {TWorkerEvent::WorkComplete, 0x1234, -7, 0, 0, main},
  };
  // GetThreadId was the work thread's id inside Work and is 0 once the run is over.
  EXPECT_EQ(w.Events(), expected);
  EXPECT_TRUE(w->GetFinished());
  EXPECT_FALSE(w->GetCancelled());
  EXPECT_EQ(w->GetThreadId(), 0u);
}

// Start is raised on the thread that calls Execute, while reports and the completion are delivered
// to the main thread.
TEST(BackgroundWorker, ExecuteFromAnotherThreadStartsThereAndReportsToTheMainThread) {
  TScriptedWorker w(u"elsewhere");
  w.work = [](IBackgroundWorker* sender) { sender->ReportProgressWait(5); };
  DWORD caller = 0;
  bool started = false;
  std::thread other([&] {
    caller = GetCurrentThreadId();
    w->Execute();  // its window comes from the main thread's allocator
    started = true;
  });
  // The main thread keeps pumping until Execute has returned on the other thread, and only then
  // joins that thread.
  ASSERT_TRUE(PumpUntil([&] { return started; }));
  other.join();
  ASSERT_TRUE(w.WaitCompleted());
  const auto events = w.Events();
  // The four events are Start, Work, the single waited progress, and WorkComplete.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, TWorkerEvent::Start);
  EXPECT_EQ(events[0].thread, caller);
  EXPECT_EQ(events[2], (TEventRecord{TWorkerEvent::WorkProgress, 0, 0, 5, 0, GetCurrentThreadId()}));
  EXPECT_EQ(events[3].thread, GetCurrentThreadId());
}

TEST(BackgroundWorker, CancellationIsReportedWithTheCompletion) {
  TScriptedWorker w(u"cancel");
  // Cancel reports false when no run is in progress.
  EXPECT_FALSE(w->Cancel());  // idle
  w.work = WorkUntilCancelled;
  w->Execute();
  EXPECT_TRUE(w->Cancel());
  EXPECT_TRUE(w->GetCancellationPending());
  ASSERT_TRUE(w.WaitCompleted());
  // The cancellation shows as d = 1 on the completion, and after completion the pending flag is
  // cleared.
  EXPECT_EQ(w.Events().back(), (TEventRecord{TWorkerEvent::WorkComplete, 0, 0, 0, 1, GetCurrentThreadId()}));
  EXPECT_TRUE(w->GetCancelled());
  EXPECT_FALSE(w->GetCancellationPending());

  // The next run starts uncancelled and unfinished.
  EXPECT_TRUE(w->GetFinished());
  // A null work function makes Work do nothing, so this run completes at once with d = 0.
  w.work = nullptr;
  w->Execute();
  EXPECT_FALSE(w->GetFinished());
  ASSERT_TRUE(w.WaitCompleted(2));
  EXPECT_EQ(w.Events().back().d, 0);
  EXPECT_FALSE(w->GetCancelled());
}

// The completion handler starts the next run. IsBusy is false inside WorkComplete both times, and
// the second run blocks on `release` so that a purge can be tried while it is under way.
TEST(BackgroundWorker, WorkCompleteMayStartTheNextRun) {
  TScriptedWorker w(u"again");
  auto list = WorkerFactory()->CreateWorkerList();
  list->AddWorker(w.get());
  std::vector<bool> busyInComplete;
  // A manual-reset event that starts unsignalled; SetEvent later frees the blocked second run.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int runs = 0;
  w.work = [&](IBackgroundWorker*) {
    if (++runs == 2) WaitForSingleObject(release, 10000);
  };
  w.onMainEvent = [&](TWorkerEvent event, intptr_t, intptr_t, int32_t, int32_t) {
    if (event != TWorkerEvent::WorkComplete) return;
    busyInComplete.push_back(w->IsBusy());
    if (busyInComplete.size() == 1) w->Execute();
  };
  w->Execute();
  ASSERT_TRUE(PumpUntil([&] { return busyInComplete.size() == 1; }));
  // The second run is under way: not finished, so a purge keeps it.
  EXPECT_TRUE(w->IsBusy());
  EXPECT_FALSE(w->GetFinished());
  // RemoveFinished removes only finished workers; the running worker stays in the list.
  list->RemoveFinished();
  EXPECT_EQ(list->Count(), 1);
  SetEvent(release);
  ASSERT_TRUE(w.WaitCompleted(2));
  EXPECT_EQ(busyInComplete, (std::vector<bool>{false, false}));
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(w->GetFinished());
  CloseHandle(release);
}

// A second Execute while busy raises EBackgroundWorker naming the worker. Each report operation
// called from the main thread raises with the worker and operation names, both while the worker's
// thread exists and when the worker is idle.
TEST(BackgroundWorker, BusyAndOffThreadCallsRaise) {
  TScriptedWorker w(u"Busy One");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w.work = [&](IBackgroundWorker*) { WaitForSingleObject(release, 10000); };
  w->Execute();
  try {
    w->Execute();
    ADD_FAILURE() << "Execute on a busy worker";
  } catch (const EBackgroundWorker& e) {
    EXPECT_EQ(e.Message(), u"【Busy One】已经在执行了");
  }
  // The work step's operations, called on the main thread while a thread
  // exists, and once more when idle.
  const std::vector<std::pair<const char16_t*, std::function<void()>>> calls = {
      {u"ReportProgress", [&] { w->ReportProgress(1); }},
      {u"ReportProgressWait", [&] { w->ReportProgressWait(1); }},
      {u"ReportFeedback", [&] { w->ReportFeedback(1, 2); }},
      {u"ReportFeedbackWait", [&] { w->ReportFeedbackWait(1, 2); }},
      {u"Synchronize", [&] { SynchronizeCall(w.get(), [] {}); }},
      {u"AcceptCancellation", [&] { w->AcceptCancellation(); }},
  };
  // Pass 0 runs with the work blocked; between the passes the work is released and its completion
  // awaited, so pass 1 runs idle.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [operation, call] : calls) {
      SCOPED_TRACE(ToUtf8(operation) + (pass ? " idle" : " busy"));
      try {
        call();
        ADD_FAILURE() << "no error";
      } catch (const EBackgroundWorker& e) {
        EXPECT_EQ(e.Message(), std::u16string(u"您必须在OnWork或OnWorkProc事件函数中调用【Busy One.") + operation + u"】");
      }
    }
    if (pass == 0) {
      SetEvent(release);
      ASSERT_TRUE(w.WaitCompleted());
    }
  }
  EXPECT_FALSE(w->GetCancelled());
  CloseHandle(release);
}

// Each failure is written to the trace log under the method where it was caught, and the run still
// completes. Only the non-library exception thrown in Work ends the run with d = 1; the other
// cases end with d = 0.
TEST(BackgroundWorker, FailingHandlersAreLoggedAndTheRunCompletes) {
  // The trace file is deleted so that only this test's entries are searched. The cast works
  // because wchar_t and char16_t are both 16 bits wide on Windows.
  DeleteFileW(reinterpret_cast<const wchar_t*>(TraceFileName(HostExecutablePath(), kTraceTime).c_str()));
  struct Case {
    const char* label;
    std::function<void(IBackgroundWorker*)> work;
    std::function<void(TWorkerEvent)> onMain;
    const char16_t* logged;
    int cancelled;
  };
  const std::vector<Case> cases = {
      {"library error in Work", [](IBackgroundWorker*) { throw ENativeError(u"工作失败"); }, nullptr,
       u"【异常】[TBackgroundWorker.DoWork]工作失败", 0},
      {"foreign error in Work", [](IBackgroundWorker*) { throw std::runtime_error("foreign"); }, nullptr,
       u"【异常】[TBackgroundWorkerThread.Execute]foreign", 1},
      {"library error in a waited progress",
       [](IBackgroundWorker* s) { s->ReportProgressWait(1); },
       [](TWorkerEvent e) {
         if (e == TWorkerEvent::WorkProgress) throw ENativeError(u"progress failed");
       },
       u"【异常】[TBackgroundWorker.DoWorkProgress]progress failed", 0},
      {"library error in a waited feedback",
       [](IBackgroundWorker* s) { s->ReportFeedbackWait(1, 2); },
       [](TWorkerEvent e) {
         if (e == TWorkerEvent::WorkFeedback) throw ENativeError(u"feedback failed");
       },
       u"【异常】[TBackgroundWorker.DoWorkFeedback]feedback failed", 0},
      {"library error in WorkComplete", nullptr,
       [](TWorkerEvent e) {
         if (e == TWorkerEvent::WorkComplete) throw ENativeError(u"complete failed");
       },
       u"【异常】[TBackgroundWorker.DoWorkComplete]complete failed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TScriptedWorker w(u"failing");
    w.work = c.work;
    // Wraps the case's optional handler, because onMainEvent has a fixed five-parameter signature.
    w.onMainEvent = [&](TWorkerEvent e, intptr_t, intptr_t, int32_t, int32_t) {
      if (c.onMain) c.onMain(e);
    };
    w->Execute();
    ASSERT_TRUE(w.WaitCompleted());
    EXPECT_EQ(w.Events().back().d, c.cancelled);
    EXPECT_TRUE(w->GetFinished());
    EXPECT_TRUE(TraceHas(c.logged)) << ToUtf8(TraceLog());
  }

  // A failure of the synchronized method reaches the work step.
  TScriptedWorker w(u"sync");
  // SynchronizeCall runs the lambda on the main thread and raises its ENativeError again on the
  // work thread, with the same message.
  std::u16string seen;
  w.work = [&](IBackgroundWorker* sender) {
    try {
      SynchronizeCall(sender, [] { throw ENativeError(u"main failed"); });
    } catch (const ENativeError& e) {
      seen = e.Message();
    }
  };
  w->Execute();
  ASSERT_TRUE(w.WaitCompleted());
  EXPECT_EQ(seen, u"main failed");
}

// Dropping the last reference while the work never returns terminates the thread and writes a
// Destroy entry naming the worker.
TEST(BackgroundWorker, ReleasedWhileBusyIsTerminatedAndLogged) {
  DeleteFileW(reinterpret_cast<const wchar_t*>(TraceFileName(HostExecutablePath(), kTraceTime).c_str()));
  auto worker = WorkerFactory()->NewWorkerProc(u"stubborn", u"", [](IBackgroundWorker*, TWorkerEvent event, intptr_t,
                                                                        intptr_t, int32_t, int32_t) {
    if (event == TWorkerEvent::Work) Sleep(INFINITE);
  });
  worker->Execute();
  const DWORD thread = worker->GetThreadId();
  // The thread is opened before the reset, while its id still names a live thread. The handle then
  // stays waitable after the thread ends.
  HANDLE handle = OpenThread(SYNCHRONIZE, FALSE, thread);
  ASSERT_NE(handle, nullptr);
  worker.reset();
  // A zero timeout requires the thread to have ended before reset returned.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  CloseHandle(handle);
  EXPECT_TRUE(TraceHas(u"【异常】[TBackgroundWorker.Destroy]在关闭应用程序之前, 必须先关闭【stubborn】"));
}

// The work step drops the last reference and reports on: the worker lives
// through the reports the main thread handles meanwhile, completes, and only
// then goes.
TEST(BackgroundWorker, LastReferenceDroppedByTheWorkStepLivesUntilCompletion) {
  DeleteFileW(reinterpret_cast<const wchar_t*>(TraceFileName(HostExecutablePath(), kTraceTime).c_str()));
  // The handler lambda captures nothing, so its counters are statics. They are reset here because
  // statics keep their values over repeated runs of the test.
  static std::atomic<int> progress, completions;
  progress = 0;
  completions = 0;
  auto worker = WorkerFactory()->NewWorkerProc(u"orphan", u"", [](IBackgroundWorker* sender, TWorkerEvent event,
                                                                      intptr_t, intptr_t, int32_t, int32_t) {
    if (event == TWorkerEvent::Work) {
      // Drops the reference handed over by detach below. The report after it still reaches the
      // main thread.
      sender->Release();
      sender->ReportProgress(1);
      Sleep(300);
    } else if (event == TWorkerEvent::WorkProgress) {
      ++progress;
    } else if (event == TWorkerEvent::WorkComplete) {
      ++completions;
    }
  });
  worker->Execute();
  worker.detach();  // the work step owns the last reference now
  EXPECT_TRUE(PumpUntil([] { return completions == 1; }));
  EXPECT_EQ(progress, 1);
  // No Destroy entry means that the worker was not terminated while releasing.
  EXPECT_FALSE(TraceHas(u"[TBackgroundWorker.Destroy]"));
}

// The work step drops the last reference while the main thread is inside
// the handler of one of its reports: the window procedure's release is then
// the last one, and the run, still working normally, must go on to its
// completion rather than be terminated.
TEST(BackgroundWorker, LastReferenceGoingInsideAReportLivesUntilCompletion) {
  // The handshake runs as follows. Work reports progress, waits until the main thread is inside
  // the progress handler, drops its reference, signals `released` and keeps working for 200 ms.
  // The handler returns only after `released`, while the work is still running.
  DeleteFileW(reinterpret_cast<const wchar_t*>(TraceFileName(HostExecutablePath(), kTraceTime).c_str()));
  static std::atomic<int> completions;
  static std::atomic<bool> workEnded;
  static HANDLE inHandler, released;
  completions = 0;
  workEnded = false;
  inHandler = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto worker = WorkerFactory()->NewWorkerProc(u"handed over", u"", [](IBackgroundWorker* sender, TWorkerEvent event,
                                                                          intptr_t, intptr_t, int32_t, int32_t) {
    if (event == TWorkerEvent::Work) {
      sender->ReportProgress(1);
      WaitForSingleObject(inHandler, 5000);
      sender->Release();  // the last reference but the one of the window procedure
      SetEvent(released);
      Sleep(200);  // still at work when the handler returns
      workEnded = true;
    } else if (event == TWorkerEvent::WorkProgress) {
      SetEvent(inHandler);
      WaitForSingleObject(released, 5000);
    } else if (event == TWorkerEvent::WorkComplete) {
      ++completions;
    }
  });
  worker->Execute();
  worker.detach();  // the work step owns the last reference now
  EXPECT_TRUE(PumpUntil([] { return completions == 1; }));
  // The work step ran to its end, so it was not terminated when the handler's release happened.
  EXPECT_TRUE(workEnded);
  EXPECT_FALSE(TraceHas(u"[TBackgroundWorker.Destroy]"));
  CloseHandle(inHandler);
  CloseHandle(released);
}

// The 50 passed here is the purge interval these timings rely on: 200 ms of pumping spans several
// ticks, and removal must follow completion within a second.
TEST(BackgroundWorkerList, FinishedWorkersLeaveWithinOnePurgeTick) {
  auto list = com_ptr<IBackgroundWorkerList>::attach(new TBackgroundWorkerList(50));
  TBackgroundWorkerList* object = list->GetListObject();
  // The purge timer is off while the list is empty and is switched on by the first AddWorker.
  EXPECT_FALSE(object->PurgeTimerEnabled());
  TScriptedWorker w(u"purged");
  list->AddWorker(w.get());
  EXPECT_TRUE(object->PurgeTimerEnabled());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w.work = [&](IBackgroundWorker*) { WaitForSingleObject(release, 10000); };
  w->Execute();
  // Busy workers stay through several ticks.
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(list->Count(), 1);
  SetEvent(release);
  ASSERT_TRUE(w.WaitCompleted());
  const ULONGLONG completed = GetTickCount64();
  ASSERT_TRUE(PumpUntil([&] { return list->Count() == 0; }, 5000));
  EXPECT_LT(GetTickCount64() - completed, 1000u);
  // Once the list is empty again, the timer is switched off.
  EXPECT_FALSE(object->PurgeTimerEnabled());
  CloseHandle(release);
}

TEST(BackgroundWorkerList, ChangesFromAWorkerThreadKeepThePurgeTimer) {
  auto list = com_ptr<IBackgroundWorkerList>::attach(new TBackgroundWorkerList(50));
  // The entry is added and marked finished on another thread. Its purge, and the timer's stop,
  // still happen through the main thread's pumping.
  std::thread other([&] { list->Add(u"from a thread", u"")->SetFinished(true); });
  other.join();
  // The timer runs on the main thread's window; the change reached it.
  ASSERT_TRUE(PumpUntil([&] { return list->Count() == 0; }, 5000));
  EXPECT_FALSE(list->GetListObject()->PurgeTimerEnabled());
}

// Names match regardless of case, so "JOB" finds "Job". IndexOfName compares the category exactly.
// An empty name raises an ENativeError with the message shown. The indices are Job 0, job 1, other
// 2.
TEST(BackgroundWorkerList, NamesCategoriesAndIdentity) {
  auto list = WorkerFactory()->CreateWorkerList();
  try {
    list->Add(u"", u"x");
    ADD_FAILURE() << "empty name";
  } catch (const ENativeError& e) {
    EXPECT_EQ(e.Message(), u"[TBackgroundWorkerList.Add] AName Parameter cannot empty!");
  }
  auto first = list->Add(u"Job", u"Cat");
  auto second = list->Add(u"job", u"cat");
  auto other = list->Add(u"other", u"");
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->GetName(), u"Job");
  EXPECT_EQ(first->GetCategory(), u"Cat");
  EXPECT_EQ(list->FindByName(u"JOB").get(), first.get());
  EXPECT_EQ(list->IndexOfName(u"JOB", u"cat"), 1);  // category exactly
  EXPECT_EQ(list->IndexOfName(u"job", u"CAT"), -1);
  EXPECT_FALSE(list->FindByName(u"none"));

  // The list becomes first, null, second, other. Remove returns the index it removed from, and -1
  // when there is no match.
  list->Insert(1, nullptr);
  EXPECT_EQ(list->Remove(nullptr), 1);  // an empty worker matches an empty entry
  EXPECT_EQ(list->Remove(second.get()), 1);
  EXPECT_EQ(list->Remove(second.get()), -1);
  EXPECT_EQ(list->IndexOf(other.get()), 1);
  // other is at index 2 here, and its slot now holds second, so Last is second.
  list->SetItemByName(u"OTHER", second.get());
  EXPECT_EQ(list->Last().get(), second.get());
  EXPECT_EQ(list->First().get(), first.get());

  // The list becomes first, second, second, null, other. "CAT" removes both "Cat" and "cat"
  // entries and the null, so category matching ignores case here, unlike IndexOfName.
  list->AddWorker(nullptr);
  list->AddWorker(other.get());
  list->RemoveCategory(u"CAT");  // that category and empty entries
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetItem(0).get(), other.get());
  // Removes other, whose category is empty. On the empty list, First and Delete(0) raise.
  list->RemoveCategory(u"");
  EXPECT_EQ(list->Count(), 0);
  EXPECT_THROW(list->First(), ENativeError);
  EXPECT_THROW(list->Delete(0), ENativeError);
}

// The categories are dl, DL, install and dl. Worker 3 is marked finished although it is still
// running.
TEST(BackgroundWorkerList, CancelCategoryByCategoryAndForAll) {
  auto list = WorkerFactory()->CreateWorkerList();
  std::vector<std::unique_ptr<TScriptedWorker>> workers;
  for (const char16_t* category : {u"dl", u"DL", u"install", u"dl"}) {
    workers.push_back(std::make_unique<TScriptedWorker>(u"w", category));
    workers.back()->work = WorkUntilCancelled;
    list->AddWorker(workers.back()->get());
  }
  for (auto& w : workers) (*w)->Execute();
  (*workers[3])->SetFinished(true);  // finished workers are left alone
  // Cancels workers 0 and 1, ignoring case, and skips finished worker 3. The workers are idle when
  // this call returns, so the true argument waits for them.
  list->CancelCategory(u"Dl", true);
  EXPECT_FALSE((*workers[0])->IsBusy());
  EXPECT_FALSE((*workers[1])->IsBusy());
  EXPECT_TRUE((*workers[2])->IsBusy());
  EXPECT_TRUE((*workers[3])->IsBusy());
  EXPECT_EQ(workers[0]->Events().back().d, 1);
  // An empty category reaches every unfinished worker, so install is cancelled. Worker 3 still
  // runs until it is cancelled directly.
  list->CancelCategory(u"", true);
  EXPECT_FALSE((*workers[2])->IsBusy());
  EXPECT_TRUE((*workers[3])->IsBusy());
  (*workers[3])->Cancel();
  ASSERT_TRUE(workers[3]->WaitCompleted());
}

// GetWorkerList returns the same list as WorkerList().
TEST(WorkerFactory, RunAndFreeWorkers) {
  IWorkerFactory* factory = WorkerFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->GetWorkerList(), WorkerList());

  TScriptedWorker w(u"run");
  // A handler whose code address is not code: nothing runs.
  factory->RunWorkerMethod(w.get(), TWorkerMethod{nullptr, &w});
  // A null code, the address 65535 and a null proc all leave the worker idle without recording a
  // single event.
  factory->RunWorkerMethod(w.get(), TWorkerMethod{reinterpret_cast<TWorkerMethod::Code>(uintptr_t{65535}), &w});
  factory->RunWorkerProc(w.get(), nullptr);
  EXPECT_FALSE(w->IsBusy());
  EXPECT_TRUE(w.Events().empty());

  // RunWorker on a busy worker cancels it, waits, and runs it again.
  w.work = WorkUntilCancelled;
  factory->RunWorker(w.get());
  // The second call cancels the busy run, waits for it and starts again. Events()[2] is the first
  // run's completion (after Start and Work), with d = 1.
  factory->RunWorker(w.get());
  EXPECT_EQ(w.Completions(), 1);
  EXPECT_EQ(w.Events()[2], (TEventRecord{TWorkerEvent::WorkComplete, 0, 0, 0, 1, GetCurrentThreadId()}));
  EXPECT_TRUE(w->IsBusy());
  com_ptr<IBackgroundWorker> ref = w.ref();
  // FreeWorker cancels and waits, adding the second completion, and clears ref. w still holds its
  // own reference.
  factory->FreeWorker(ref);  // cancels and waits
  EXPECT_FALSE(ref);
  EXPECT_FALSE(w->IsBusy());
  EXPECT_EQ(w.Completions(), 2);
}

// Hooks are called from the most recently added to the first, and the default OnMessage handler is
// called last. Setting handled stops the chain, and the message's Result becomes the return value.
TEST(WorkerFactory, MessageHooksFromTheLastAddedToTheFirst) {
  IWorkerFactory* factory = WorkerFactory();
  static std::vector<std::string> calls;
  calls.clear();
  // Captureless lambdas, so the call log is a static shared with them.
  const TMessageHook passing = [](void* data, TWorkerMessage&, bool&) {
    calls.push_back(static_cast<const char*>(data));
  };
  const TMessageHook handling = [](void* data, TWorkerMessage& m, bool& handled) {
    calls.push_back(static_cast<const char*>(data));
    if (m.Msg == WM_APP + 7) {
      m.Result = 42;
      handled = true;
    }
  };
  static char passingName[] = "passing", handlingName[] = "handling", defaultName[] = "default";
  EXPECT_EQ(factory->AddMessageHook(passing, passingName), 0);
  EXPECT_EQ(factory->AddMessageHook(handling, handlingName), 1);
  // Adding a function that is already present returns its existing index and keeps its first data;
  // "passing" is still logged after handling is removed.
  EXPECT_EQ(factory->AddMessageHook(passing, handlingName), 0);  // once per function
  factory->SetOnMessage({[](void* self, TWorkerMessage& m, bool& handled) {
                           calls.push_back(static_cast<const char*>(self));
                           m.Result = 7;
                           handled = true;
                         },
                         defaultName});
  // handling, being added last, sees the message first and handles it, so nothing else runs.
  EXPECT_EQ(factory->SendMessage(WM_APP + 7, 0, 0), 42);
  EXPECT_EQ(calls, (std::vector<std::string>{"handling"}));
  calls.clear();
  // No hook handles WM_APP + 8, so the default handler's 7 is returned after both hooks.
  EXPECT_EQ(factory->SendMessage(WM_APP + 8, 0, 0), 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"handling", "passing", "default"}));
  calls.clear();
  factory->RemoveMessageHook(handling);
  factory->SetOnMessage({});
  // A posted message goes through the queue and is handled only when the pump dispatches it.
  ASSERT_TRUE(factory->PostMessage(WM_APP + 7, 0, 0));
  PumpUntil([] { return !calls.empty(); }, 2000);
  EXPECT_EQ(calls, (std::vector<std::string>{"passing"}));
  factory->ClearMessageHooks();
}

// Live threads of this process.
std::set<DWORD> ProcessThreads() {
  // The snapshot lists the threads of every process, so it is filtered by this process's id.
  std::set<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

// The framework's windows in this process (the class name is seen by every
// process on the desktop).
int FrameworkWindows() {
  int n = 0;
  // Each call continues the search after w among message-only windows of the framework's class.
  // Windows of other processes are skipped in the count.
  for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, WorkerWindowClassName(), nullptr)) != nullptr;) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    n += process == GetCurrentProcessId();
  }
  return n;
}

// 200 workers each send 100 waited progress reports and then one unwaited feedback. Each worker's
// events must arrive exactly once and in order. After the list goes out of scope, no worker thread
// may remain and the window count must be back to its earlier value.
TEST(BackgroundWorkerStress, ManyWorkersDeliverEveryEventOnceAndInOrder) {
  constexpr int kWorkers = 200, kProgress = 100;
  const int windowsBefore = FrameworkWindows();
  // At least one framework window exists after initialisation, so the count before is positive.
  ASSERT_GT(windowsBefore, 0);

  struct TTally {
    std::vector<int32_t> progress;
    int feedback = 0, completions = 0;
    bool ordered = true;
    DWORD thread = 0;
  };
  static std::vector<TTally> tallies;
  tallies.assign(kWorkers, {});
  static std::atomic<int> done{0};
  done = 0;
  const TWorkerProc proc = [](IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c,
                              int32_t) {
    // The user value, set before the run starts, indexes this worker's tally.
    TTally& t = tallies[sender->GetUserValue()];
    switch (event) {
      case TWorkerEvent::Work:
        t.thread = GetCurrentThreadId();
        for (int i = 0; i < kProgress; ++i) sender->ReportProgressWait(i);
        sender->ReportFeedback(sender->GetUserValue(), -1);
        break;
      case TWorkerEvent::WorkProgress:
        // The nth report must carry n: when the third report arrives, progress already holds 2
        // values and c must be 2. No feedback may have come first.
        t.ordered = t.ordered && t.feedback == 0 && c == static_cast<int32_t>(t.progress.size());
        t.progress.push_back(c);
        break;
      case TWorkerEvent::WorkFeedback:
        // Feedback must follow all 100 progress reports and carry the worker's own index and -1.
        t.ordered = t.ordered && t.progress.size() == static_cast<size_t>(kProgress) && a == sender->GetUserValue() && b == -1;
        ++t.feedback;
        break;
      case TWorkerEvent::WorkComplete:
        // The completion must follow exactly one feedback.
        t.ordered = t.ordered && t.feedback == 1;
        ++t.completions;
        ++done;
        break;
      default:
        break;
    }
  };
  {
    auto list = WorkerFactory()->CreateWorkerList();
    for (int i = 0; i < kWorkers; ++i) {
      auto worker = list->Add(u"stress", u"stress");
      worker->SetUserValue(i);
      worker->ExecuteOnWorkProc(proc);
    }
    // A generous limit of 120 s for all 200 runs.
    ASSERT_TRUE(PumpUntil([] { return done == kWorkers; }, 120000)) << done << " of " << kWorkers;
    // A further 100 ms of pumping lets any late or duplicate events arrive before the counts are
    // checked.
    PumpUntil([] { return false; }, 100);
    for (int i = 0; i < kWorkers; ++i) {
      SCOPED_TRACE(i);
      const TTally& t = tallies[i];
      EXPECT_TRUE(t.ordered);
      EXPECT_EQ(t.progress.size(), static_cast<size_t>(kProgress));
      EXPECT_EQ(t.feedback, 1);
      EXPECT_EQ(t.completions, 1);
      EXPECT_FALSE(list->GetItem(i)->IsBusy());
    }
  }
  // The list has been destroyed by this point, so no thread recorded in the tallies may still be
  // live.
  const std::set<DWORD> live = ProcessThreads();
  for (const TTally& t : tallies) EXPECT_EQ(live.count(t.thread), 0u) << "worker thread " << t.thread << " lives on";
  EXPECT_EQ(FrameworkWindows(), windowsBefore);
}

}  // namespace
