#include "src/download/DownloadManager_win.h"

#include <span>
#include <utility>

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/crypto/Hash_win.h"
#include "public/json/JsonValue.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/download/DownloadRecord.h"

namespace {

using TListLock = TCriticalSectionLock;

// A watcher's pause between two looks at the owner's record.
constexpr DWORD kWatchPollMs = 500;
// A block that holds no record yet gives its owner this long to write one.
constexpr ULONGLONG kFirstRecordGraceMs = 3000;
// An owner whose record has not changed for this long is given up: its
// transfer reports at least once a second while data comes, and a stalled
// server ends it within its timeout.
constexpr ULONGLONG kWatchStallMs = 10 * 60 * 1000;
// A new owner waits this long for the mutex, which a watcher's look may hold
// for a moment.
constexpr DWORD kOwnerMutexWaitMs = 10000;
// The manager's end gives the transfers this long to close their files.
constexpr DWORD kEndWaitMs = 3000;
// A transfer reports on every read in the second half of each second; its
// page and block get at most one record in this time, besides its first and
// its last.
constexpr ULONGLONG kRecordIntervalMs = 200;

std::u16string OwnerMutexName(std::u16string_view blockName) { return u"mutex_" + std::u16string(blockName); }

std::span<char16_t> BlockUnits(IShareMemoryFile* block) {
  return {static_cast<char16_t*>(block->GetMemory()), kDownloadBlockSize / sizeof(char16_t)};
}

// The block's record when two reads agree: a record caught while its owner
// rewrites it is read again at the next look.
std::optional<std::u16string> ReadStableRecord(IShareMemoryFile* block) {
  const std::optional<std::u16string> first = ReadDownloadRecord(BlockUnits(block));
  const std::optional<std::u16string> second = ReadDownloadRecord(BlockUnits(block));
  if (first != second) return std::nullopt;
  return first;
}

// The MD5 text of a file; empty input for an empty file, which cannot be
// mapped.
std::u16string FileMd5(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
      data.nFileSizeLow == 0) {
    return Md5Text({});
  }
  return HashText(THashAlgorithm::Md5, HashFile(THashAlgorithm::Md5, path));
}

// Whether `file` has the MD5 `expected` (any letter case).
bool Md5Matches(const std::u16string& file, const std::u16string& expected) {
  try {
    return SameTextAscii(FileMd5(file), expected);
  } catch (const ENativeError&) {
    return false;
  }
}

// The owner's hold of the mutex named after its block: taken before its
// first record, released after its last. A process that ends without
// releasing it leaves it abandoned.
class TOwnerHold {
 public:
  explicit TOwnerHold(const std::u16string& name) {
    TOpenSecurity security;
    mutex_.reset(CreateMutexW(security.get(), FALSE, as_wcstr(name.c_str())));
    if (!mutex_) throw ENativeError(SystemErrorMessage(GetLastError()));
    const DWORD wait = WaitForSingleObject(mutex_.get(), kOwnerMutexWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
      throw ENativeError(SystemErrorMessage(wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError()));
    }
  }
  ~TOwnerHold() { ReleaseMutex(mutex_.get()); }
  TOwnerHold(const TOwnerHold&) = delete;
  TOwnerHold& operator=(const TOwnerHold&) = delete;

 private:
  unique_handle mutex_;
};

// A watcher's look at the owner's mutex.
class TOwnerProbe {
 public:
  explicit TOwnerProbe(std::u16string name) : name_(std::move(name)) {}
  TOwnerProbe(const TOwnerProbe&) = delete;
  TOwnerProbe& operator=(const TOwnerProbe&) = delete;

  // True while a thread holds the mutex; false when it is free, abandoned
  // or gone (the look then lets go of it at once).
  bool OwnerAlive() {
    if (!mutex_) mutex_.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, as_wcstr(name_.c_str())));
    if (!mutex_) return false;
    const DWORD wait = WaitForSingleObject(mutex_.get(), 0);
    if (wait == WAIT_TIMEOUT) return true;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex_.get());
    return false;
  }

 private:
  const std::u16string name_;
  unique_handle mutex_;
};

// Sets an event when the scope ends, also by an exception.
class TSetOnExit {
 public:
  explicit TSetOnExit(HANDLE event) : event_(event) {}
  ~TSetOnExit() { SetEvent(event_); }
  TSetOnExit(const TSetOnExit&) = delete;
  TSetOnExit& operator=(const TSetOnExit&) = delete;

 private:
  HANDLE event_;
};

unique_handle NewEvent() {
  unique_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) throw ENativeError(SystemErrorMessage(GetLastError()));
  return event;
}

}  // namespace

TDownloadManager::TDownloadManager(TNativeMethod& owner, CRITICAL_SECTION& listLock)
    : owner_(owner), listLock_(listLock), endingEvent_(NewEvent()) {}

TDownloadManager::~TDownloadManager() {
  ending_ = true;
  SetEvent(endingEvent_.get());
  // The transfers see the stop at their next read and close their files,
  // keeping them for a resume. Threads cannot leave while the library
  // unloads, so the wait is for the end of their transfers, bounded: a
  // read that hangs is cut short with its thread. At process exit the
  // threads are gone already.
  if (!ProcessExiting()) {
    std::vector<HANDLE> ends;
    {
      TListLock lock(listLock_);
      for (TEntry& entry : entries_) {
        entry.job->KeepFiles = true;
        entry.job->StopRequested = true;
        ends.push_back(entry.job->Ended.get());
      }
    }
    const ULONGLONG deadline = GetTickCount64() + kEndWaitMs;
    for (HANDLE end : ends) {
      const ULONGLONG now = GetTickCount64();
      WaitForSingleObject(end, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
    }
  }
  // The last reference of a busy worker ends its thread; only then may its
  // job go.
  for (TEntry& entry : entries_) {
    if (IBackgroundWorkerList* list = WorkerList()) list->Remove(entry.worker.get());
    entry.worker.reset();
  }
  entries_.clear();
}

TDownloadManager::TEntry* TDownloadManager::FindRunning(std::u16string_view url) {
  for (TEntry& entry : entries_) {
    if (SameTextAscii(entry.job->Url, url)) return &entry;
  }
  return nullptr;
}

std::unique_ptr<TDownloadParams> TDownloadManager::TakeJob(intptr_t job) {
  TListLock lock(listLock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (reinterpret_cast<intptr_t>(it->job.get()) == job) {
      std::unique_ptr<TDownloadParams> taken = std::move(it->job);
      entries_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

bool TDownloadManager::Download(const std::u16string& url, const std::u16string& fileName,
                                const std::u16string& md5, const TVariant& onProgress, const TVariant& onDone) {
  if (url.empty()) return false;
  auto job = std::make_unique<TDownloadParams>();
  job->Url = url;
  job->FileName = fileName;
  job->LocalFileName = LocalDownloadFileName(fileName);
  job->Md5 = md5;
  job->OnProgress = onProgress;
  job->OnDone = onDone;
  job->Delivered = NewEvent();
  job->Wake = NewEvent();
  job->Ended = NewEvent();
  // Cloned here, where pages change the shared client, never on the worker
  // thread while a page may be writing it. The clone is of the client's
  // class, whose content check the job sets.
  const com_ptr<IHttpClient> clone = SharedHttpClient()->Clone();
  job->Client = com_ptr<THttpClient>(dynamic_cast<THttpClient*>(clone.get()));
  if (!job->Client) throw ENativeError(u"[TNativeMethod.Download] the shared HTTP client cannot check downloads");

  const intptr_t jobData = reinterpret_cast<intptr_t>(job.get());
  com_ptr<IBackgroundWorker> worker;
  {
    TListLock lock(listLock_);
    if (TEntry* running = FindRunning(url)) {
      // The same file joins the running download; a stopping one is let
      // end first, so that the file is never fetched twice at once.
      TDownloadParams& current = *running->job;
      if (SameTextAscii(current.FileName, fileName) && !current.StopRequested) {
        current.OnProgress = std::move(job->OnProgress);
        current.OnDone = std::move(job->OnDone);
      }
      return false;
    }
    IBackgroundWorkerList* list = WorkerList();
    if (!list) return false;
    worker = list->Add(u"download:" + url, u"");
    worker->SetUserData(jobData);
    // Listed before the run starts: its Complete event may come before
    // this thread gets the lock again.
    entries_.push_back({std::move(job), worker});
  }
  try {
    worker->ExecuteOnWork(TWorkerMethod::Of<&TDownloadManager::OnDownload>(this));
  } catch (...) {
    TakeJob(jobData);
    if (IBackgroundWorkerList* list = WorkerList()) list->Remove(worker.get());
    throw;
  }
  return true;
}

bool TDownloadManager::IsDownloading(const std::u16string& url, const TVariant& onProgress, const TVariant& onDone) {
  if (url.empty()) return false;
  TListLock lock(listLock_);
  TEntry* running = FindRunning(url);
  if (!running) return false;
  running->job->OnProgress = onProgress;
  running->job->OnDone = onDone;
  return true;
}

bool TDownloadManager::StopDownload(const std::u16string& url, bool abort) {
  TListLock lock(listLock_);
  TEntry* running = FindRunning(url);
  if (!running) return false;
  running->job->KeepFiles = abort;
  running->job->StopRequested = true;
  SetEvent(running->job->Wake.get());
  return true;
}

std::u16string TDownloadManager::GetAllDownloadUrls() {
  IJsonArrayPtr urls = NewJsonArray();
  TListLock lock(listLock_);
  for (const TEntry& entry : entries_) urls->AddString(entry.job->Url);
  return urls->ToJson();
}

bool TDownloadManager::StopNow(IBackgroundWorker* worker, const TDownloadParams& job) {
  if (worker->GetCancellationPending()) worker->AcceptCancellation();
  return job.StopRequested || ending_ || worker->GetCancelled();
}

void TDownloadManager::Deliver(IBackgroundWorker* worker, TDownloadParams& job, TRecordKind kind) {
  if (ending_) return;
  ResetEvent(job.Delivered.get());
  const intptr_t jobData = reinterpret_cast<intptr_t>(&job);
  if (kind == TRecordKind::Progress) {
    worker->ReportProgress(0);
  } else {
    worker->ReportFeedback(jobData, static_cast<intptr_t>(kind));
  }
  const HANDLE events[] = {job.Delivered.get(), endingEvent_.get()};
  WaitForMultipleObjects(2, events, FALSE, INFINITE);
}

void TDownloadManager::Finish(IBackgroundWorker* worker, TDownloadParams& job, std::u16string record) {
  job.StateText = std::move(record);
  // Watchers get the record whole where it fits, else with its message cut
  // to fit; this page gets it whole.
  if (job.IsOwner && job.SharedBlock) {
    WriteDownloadRecord(BlockUnits(job.SharedBlock.get()), FitDoneRecord(job.StateText));
  }
  Deliver(worker, job, TRecordKind::Done);
}

void TDownloadManager::CallPage(intptr_t jobData, TRecordKind kind) {
  auto* job = reinterpret_cast<TDownloadParams*>(jobData);
  if (!job) return;
  // The work step waits for this, also when the page's function fails.
  const TSetOnExit delivered(job->Delivered.get());
  if (ending_) return;
  TVariant callable;
  {
    TListLock lock(listLock_);
    callable = kind == TRecordKind::Progress ? job->OnProgress : job->OnDone;
  }
  CallCallback(callable, {TVariant(job->StateText)});
}

void TDownloadManager::OnDownload(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t,
                                  int32_t) {
  switch (event) {
    case TWorkerEvent::Work: {
      auto& job = *reinterpret_cast<TDownloadParams*>(sender->GetUserData());
      {
        const TSetOnExit ended(job.Ended.get());
        RunJob(sender, job);
      }
      // The manager is ending: the library unloads, and a thread cannot
      // leave meanwhile. Its work done, the step waits here to be ended with
      // its worker rather than keep the unload waiting at its exit.
      if (ending_) Sleep(INFINITE);
      break;
    }
    case TWorkerEvent::WorkProgress:
      CallPage(a, TRecordKind::Progress);
      break;
    case TWorkerEvent::WorkFeedback:
      CallPage(a, static_cast<TRecordKind>(b));
      break;
    case TWorkerEvent::WorkComplete: {
      const std::unique_ptr<TDownloadParams> job = TakeJob(a);
      sender->SetUserData(0);
      break;
    }
    default:
      break;
  }
}

void TDownloadManager::RunJob(IBackgroundWorker* worker, TDownloadParams& job) {
  if (worker->GetCancellationPending()) {
    worker->AcceptCancellation();
    return;
  }
  if (ending_) return;
  try {
    job.SharedBlock = NewShareMemoryFile(DownloadBlockName(job.LocalFileName), kShareMemWrite, kDownloadBlockSize);
  } catch (const ENativeError& e) {
    Finish(worker, job, DownloadDoneRecord(job.Url, job.LocalFileName, false, false, e.Message(), 0, false));
    return;
  }
  // The block goes with the step; a step cut short with its thread leaves
  // it to its job, which the manager frees.
  struct TRelease {
    TDownloadParams& job;
    ~TRelease() { job.SharedBlock.reset(); }
  } release{job};
  if (job.SharedBlock->GetAlreadyExists()) {
    RunWatcher(worker, job);
  } else {
    RunOwner(worker, job);
  }
}

void TDownloadManager::RunOwner(IBackgroundWorker* worker, TDownloadParams& job) {
  job.IsOwner = true;
  const auto fail = [&](std::u16string_view message) {
    Finish(worker, job, DownloadDoneRecord(job.Url, job.LocalFileName, false, false, message, 0, false));
  };
  std::unique_ptr<TOwnerHold> hold;
  try {
    hold = std::make_unique<TOwnerHold>(OwnerMutexName(DownloadBlockName(job.LocalFileName)));
  } catch (const ENativeError& e) {
    fail(e.Message());
    return;
  }
  if (!DownloadRecordsFit(job.Url, job.LocalFileName)) {
    fail(kRecordTooLongMessage);
    return;
  }
  job.StateText = DownloadReadyRecord(job.Url, job.LocalFileName);
  WriteDownloadRecord(BlockUnits(job.SharedBlock.get()), job.StateText);

  // The page's MD5 is checked on the data file before it takes the
  // target's name; a mismatch removes it.
  auto check = [&job](const std::u16string& file) -> std::u16string {
    return job.Md5.empty() || Md5Matches(file, job.Md5) ? std::u16string() : std::u16string(kMd5Message);
  };
  auto report = [&](const THttpDownloadInfo& info, bool& cancel) { OnTransferReport(worker, job, info, cancel); };
  job.Client->SetDownloadCheck(HttpDownloadCheck::Of(check));
  const int32_t result = job.Client->Download(job.Url, job.LocalFileName, HttpDownloadProgressHandler::Of(report),
                                              reinterpret_cast<intptr_t>(&job), nullptr);
  job.Client->SetDownloadCheck({});
  if (result != 0 && job.StopRequested && !job.KeepFiles) job.Client->DeleteDownloadFiles(job.LocalFileName);
  // Ended with the manager or the framework: the page is gone, and so is
  // the record watchers would take for the owner's last word.
  if (ending_ || worker->GetCancelled()) return;
  if (!job.DoneMade) {
    // No done report (a download that could not begin).
    fail(DownloadDoneMessage(result, job.LastError.empty() ? job.Client->GetLastError() : job.LastError, u""));
    return;
  }
  Finish(worker, job, job.StateText);
}

void TDownloadManager::OnTransferReport(IBackgroundWorker* worker, TDownloadParams& job, const THttpDownloadInfo& info,
                                        bool& cancel) {
  switch (info.Status) {
    case hdsProgress: {
      if (StopNow(worker, job)) {
        cancel = true;
        return;
      }
      const ULONGLONG now = GetTickCount64();
      const bool last = info.Size > 0 && info.Position >= info.Size;
      if (job.LastRecordAt != 0 && now - job.LastRecordAt < kRecordIntervalMs && !last) return;
      job.LastRecordAt = now;
      TDownloadFigures figures{info.Position, info.Size, info.SpeedText, info.LeftTimeText,
                               owner_.CreateTimeStampInt()};
      job.StateText = DownloadProgressRecord(job.Url, job.LocalFileName, figures);
      // Every record of this download fits: its start made sure.
      WriteDownloadRecord(BlockUnits(job.SharedBlock.get()), job.StateText);
      Deliver(worker, job, TRecordKind::Progress);
      cancel = StopNow(worker, job);
      break;
    }
    case hdsDone: {
      const bool success = info.ResultCode == 0 && IsFile(job.LocalFileName);
      job.StateText = DownloadDoneRecord(job.Url, job.LocalFileName, success, info.NoUpdate,
                                         DownloadDoneMessage(info.ResultCode, job.LastError, info.Message), info.Size,
                                         info.ResultCode == 1);
      job.DoneMade = true;
      break;
    }
    case hdsError:
      job.LastError = info.Message;
      break;
    default:
      break;
  }
}

void TDownloadManager::RunWatcher(IBackgroundWorker* worker, TDownloadParams& job) {
  job.IsOwner = false;
  const auto fail = [&](const char16_t* format, std::optional<bool> isCancel) {
    Finish(worker, job,
           DownloadWatchFailureRecord(job.Url, job.LocalFileName, DownloadMessage(format, job.LocalFileName),
                                      isCancel));
  };
  const auto complete = [&](const TOwnerRecord& record) {
    // A page with an MD5 of its own checks the file it is told is complete.
    const bool mismatch = record.Success && !job.Md5.empty() && !Md5Matches(job.LocalFileName, job.Md5);
    Finish(worker, job, mismatch ? WithMd5Failure(record.Text) : record.Text);
  };
  TOwnerProbe probe(OwnerMutexName(DownloadBlockName(job.LocalFileName)));
  const ULONGLONG start = GetTickCount64();
  ULONGLONG lastChange = start;
  std::u16string last;
  bool anyRecord = false;
  for (;;) {
    if (worker->GetCancellationPending()) {
      worker->AcceptCancellation();
      return;
    }
    if (ending_) return;
    if (job.StopRequested) {
      Finish(worker, job,
             DownloadWatchFailureRecord(job.Url, job.LocalFileName, kCancelMessage, std::optional<bool>(true)));
      return;
    }
    const std::optional<std::u16string> text = ReadStableRecord(job.SharedBlock.get());
    const ULONGLONG now = GetTickCount64();
    TOwnerRecord record;
    if (text && !text->empty()) {
      anyRecord = true;
      record = ReadOwnerRecord(*text);
      if (*text != last) {
        last = *text;
        lastChange = now;
        if (record.Step == TOwnerRecord::TStep::Downloading && record.ProcessId != 0) {
          job.StateText = record.Text;
          Deliver(worker, job, TRecordKind::Progress);
        }
      }
    }
    if (record.Step != TOwnerRecord::TStep::Unreadable && record.ProcessId == 0) {
      fail(kNoProcessMessage, std::nullopt);
      return;
    }
    if (record.Step == TOwnerRecord::TStep::Complete) {
      complete(record);
      return;
    }
    if (!probe.OwnerAlive()) {
      // The owner writes its last record before it lets go: one more look.
      const std::optional<std::u16string> final = ReadStableRecord(job.SharedBlock.get());
      const TOwnerRecord ended = final ? ReadOwnerRecord(*final) : TOwnerRecord{};
      if (ended.Step == TOwnerRecord::TStep::Complete && ended.ProcessId != 0) {
        complete(ended);
        return;
      }
      if (anyRecord) {
        fail(kOwnerEndedMessage, std::optional<bool>(false));
        return;
      }
      if (now - start >= kFirstRecordGraceMs) {
        fail(kNoRecordMessage, std::nullopt);
        return;
      }
    }
    if (now - lastChange >= kWatchStallMs) {
      fail(kNoRecordMessage, std::nullopt);
      return;
    }
    const HANDLE events[] = {job.Wake.get(), endingEvent_.get()};
    WaitForMultipleObjects(2, events, FALSE, kWatchPollMs);
  }
}
