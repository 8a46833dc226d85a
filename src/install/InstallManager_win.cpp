#include "src/install/InstallManager_win.h"

#include <chrono>
#include <string>
#include <utility>

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/json/JsonValue.h"
#include "public/win/NativePublic_win.h"
#include "public/win/ShellProcess_win.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/install/InstallRecord.h"

namespace {

// How often a running installer and its record are looked at, and how often
// a worker waiting for its turn checks for cancellation.
constexpr DWORD kPollMs = 500;

using TListLock = TCriticalSectionLock;

// Ends the job's turn when the work step ends, also by an exception.
class TInstallLockHold {
 public:
  TInstallLockHold(TInstallTurns& turns, uint64_t turn) : turns_(turns), turn_(turn) {}
  ~TInstallLockHold() { turns_.Release(turn_); }
  TInstallLockHold(const TInstallLockHold&) = delete;
  TInstallLockHold& operator=(const TInstallLockHold&) = delete;

 private:
  TInstallTurns& turns_;
  uint64_t turn_;
};

// An installer a watcher may not open (another user's, or an elevated one)
// has not ended for that: only "no such process" says so. Such an installer
// is followed by its record alone.
unique_handle OpenInstaller(DWORD processId, bool& recordOnly) {
  unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  recordOnly = !process && GetLastError() == ERROR_ACCESS_DENIED;
  return process;
}

// Waits up to one poll for the installer; true once it has ended. Without a
// handle there is nothing to wait on: it has ended, unless it is followed by
// its record alone.
bool InstallerEnded(HANDLE process, bool recordOnly) {
  if (process) return WaitForSingleObject(process, kPollMs) != WAIT_TIMEOUT;
  if (recordOnly) Sleep(kPollMs);
  return !recordOnly;
}

// Ends the work step on a pending cancellation.
bool CancelledNow(IBackgroundWorker* worker) {
  if (!worker->GetCancellationPending()) return false;
  worker->AcceptCancellation();
  return true;
}

std::span<char> BlockBytes(IShareMemoryFile* block) {
  return {static_cast<char*>(block->GetMemory()), kInstallBlockSize};
}

}  // namespace

TInstallManager::TInstallManager(TNativeMethod& owner, CRITICAL_SECTION& listLock)
    : owner_(owner), listLock_(listLock) {}

TInstallManager::~TInstallManager() {
  // The last reference of a busy worker ends its thread at once, whatever
  // it waits for (an installer, InstallLock, the main thread); only then may
  // its job go.
  for (TEntry& entry : entries_) {
    if (IBackgroundWorkerList* list = WorkerList()) list->Remove(entry.worker.get());
    entry.worker.reset();
  }
  entries_.clear();
}

TInstallManager::TEntry* TInstallManager::FindRunning(std::u16string_view name, bool silent) {
  for (TEntry& entry : entries_) {
    if (entry.silent == silent && SameTextAscii(entry.workerName, name)) return &entry;
  }
  return nullptr;
}

bool TInstallManager::StartOrAttach(const std::u16string& name, bool silent, std::unique_ptr<TInstallParams> job,
                                    TWorkerMethod handler) {
  com_ptr<IBackgroundWorker> worker;
  const intptr_t jobData = reinterpret_cast<intptr_t>(job.get());
  uint64_t turn = 0;
  {
    TListLock lock(listLock_);
    if (TEntry* running = FindRunning(name, silent)) {
      TInstallParams& current = *running->job;
      if (current.InstallFile != job->InstallFile || current.CmdLine != job->CmdLine) return false;
      current.OnDone = std::move(job->OnDone);
      if (silent) {
        static_cast<TSilentInstallParams&>(current).OnProgress =
            std::move(static_cast<TSilentInstallParams&>(*job).OnProgress);
      }
      return true;
    }
    IBackgroundWorkerList* list = WorkerList();
    if (!list) return false;
    worker = list->Add(name, u"");
    worker->SetUserData(jobData);
    // Listed before the run starts: its Complete event may come before
    // this thread gets the lock again.
    entries_.push_back({name, silent, std::move(job), worker});
    turn = entries_.back().job->Turn = installLock_.Take();
  }
  try {
    worker->ExecuteOnWork(handler);
  } catch (...) {
    installLock_.Release(turn);
    TakeJob(jobData);
    if (IBackgroundWorkerList* list = WorkerList()) list->Remove(worker.get());
    throw;
  }
  return true;
}

std::unique_ptr<TInstallParams> TInstallManager::TakeJob(intptr_t job) {
  TListLock lock(listLock_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (reinterpret_cast<intptr_t>(it->job.get()) == job) {
      std::unique_ptr<TInstallParams> taken = std::move(it->job);
      entries_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

bool TInstallManager::Install(const std::u16string& installFile, const std::u16string& cmdline,
                              const TVariant& onDone) {
  auto job = std::make_unique<TInstallParams>();
  job->InstallFile = installFile;
  job->CmdLine = cmdline;
  job->OnDone = onDone;
  return StartOrAttach(u"install:" + installFile + u"_" + cmdline, false, std::move(job),
                       TWorkerMethod::Of<&TInstallManager::OnInstall>(this));
}

bool TInstallManager::SilentInstall(const std::u16string& installFile, const std::u16string& cmdline,
                                    const TVariant& onProgress, const TVariant& onDone) {
  auto job = std::make_unique<TSilentInstallParams>();
  job->InstallFile = installFile;
  job->CmdLine = cmdline;
  job->OnProgress = onProgress;
  job->OnDone = onDone;
  return StartOrAttach(u"silentinstall:" + installFile + u"_" + cmdline, true, std::move(job),
                       TWorkerMethod::Of<&TInstallManager::OnSilentInstall>(this));
}

bool TInstallManager::IsInstalling(const std::u16string& cmdline, const TVariant& onDone) {
  TListLock lock(listLock_);
  TEntry* running = FindRunning(u"install:" + cmdline, false);
  if (!running) return false;
  running->job->OnDone = onDone;
  return true;
}

std::u16string TInstallManager::GetAllInstallInfos() {
  IJsonArrayPtr infos = NewJsonArray();
  TListLock lock(listLock_);
  for (const TEntry& entry : entries_) {
    IJsonObjectPtr info = NewJsonObject();
    info->AddBoolean(u"silent", entry.silent);
    info->AddString(u"installFile", entry.job->InstallFile);
    info->AddString(u"cmdline", entry.job->CmdLine);
    infos->AddObject(info.get());
  }
  return infos->ToJson();
}

bool TInstallManager::AcquireInstallLock(IBackgroundWorker* worker, const TInstallParams& job) {
  return installLock_.Acquire(job.Turn, [worker] { return CancelledNow(worker); },
                              std::chrono::milliseconds(kPollMs));
}

void TInstallManager::OnInstall(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t, int32_t,
                                int32_t) {
  if (event == TWorkerEvent::Work) {
    auto& job = *reinterpret_cast<TInstallParams*>(sender->GetUserData());
    if (!AcquireInstallLock(sender, job)) return;
    const TInstallLockHold hold(installLock_, job.Turn);
    const unique_handle process =
        RunShellProcess(job.InstallFile, job.CmdLine, SW_SHOWNORMAL, owner_.NeedAdminPrivileges(job.InstallFile));
    if (!process) return;
    // The installer's exit code is not looked at: one that ran counts as
    // installed.
    while (!InstallerEnded(process.get(), false)) {
      if (CancelledNow(sender)) return;
    }
    job.Success = true;
  } else if (event == TWorkerEvent::WorkComplete) {
    const std::unique_ptr<TInstallParams> job = TakeJob(a);
    sender->SetUserData(0);
    if (!job) return;
    CallCallback(job->OnDone, {TVariant(InstallResultJson(job->Success, job->InstallFile, job->CmdLine))});
  }
}

void TInstallManager::OnSilentInstall(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t,
                                      int32_t, int32_t) {
  if (event == TWorkerEvent::Work) {
    auto& job = *reinterpret_cast<TSilentInstallParams*>(sender->GetUserData());
    if (!AcquireInstallLock(sender, job)) return;
    const TInstallLockHold hold(installLock_, job.Turn);
    try {
      RunSilentInstaller(sender, job);
    } catch (const ENativeError& e) {
      job.Success = false;
      job.StateText = e.Message();
      _NativeTraceError(u"[TNativeMethod.SilentInstall]" + e.Message());
    }
    job.Block.reset();
  } else if (event == TWorkerEvent::WorkProgress) {
    TVariant onProgress;
    std::u16string state;
    {
      TListLock lock(listLock_);
      auto* job = reinterpret_cast<TSilentInstallParams*>(a);
      if (!job) return;
      onProgress = job->OnProgress;
      state = job->StateText;
    }
    CallCallback(onProgress, {TVariant(state)});
  } else if (event == TWorkerEvent::WorkComplete) {
    const std::unique_ptr<TInstallParams> taken = TakeJob(a);
    sender->SetUserData(0);
    if (!taken) return;
    const auto& job = static_cast<const TSilentInstallParams&>(*taken);
    CallCallback(job.OnDone, {TVariant(SilentResultJson(job.Success, job.StateText, job.InstallFile, job.CmdLine))});
  }
}

void TInstallManager::RunSilentInstaller(IBackgroundWorker* worker, TSilentInstallParams& job) {
  job.Block = NewShareMemoryFile(InstallBlockName(job.InstallFile), kShareMemWrite, kInstallBlockSize);
  const std::span<char> block = BlockBytes(job.Block.get());
  // The block exists already while another install of this file runs, in
  // this process or another: this one then waits on that installer.
  const bool watching = job.Block->GetAlreadyExists() != FALSE;
  unique_handle process;
  bool recordOnly = false;
  if (watching) {
    const int32_t processId = StrToIntDef(RecordItem(ReadInstallRecord(block), u"ProcessId", u"0"), 0);
    if (processId <= 0) {
      job.StateText = u"安装包已经再安装，但无法获取到安装进程的句柄。";
      return;
    }
    process = OpenInstaller(static_cast<DWORD>(processId), recordOnly);
  } else {
    const bool elevate = owner_.NeedAdminPrivileges(job.InstallFile);
    SetLastError(ERROR_SUCCESS);
    process = RunShellProcess(job.InstallFile, job.CmdLine + u" /VERYSILENT", SW_SHOWNORMAL, elevate);
    if (!process) {
      // A start refused before the shell was asked (an empty name) leaves
      // no error of its own.
      const DWORD error = GetLastError();
      job.StateText = SystemErrorMessage(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
      return;
    }
    // The installer may have written into the block first.
    std::string record = ReadInstallRecord(block);
    MarkInstallerStarted(record, GetProcessId(process.get()));
    WriteInstallRecord(block, record);
  }
  while (!InstallerEnded(process.get(), recordOnly)) {
    if (CancelledNow(worker)) return;
    const std::string record = ReadInstallRecord(block);
    const int32_t per = StrToIntDef(RecordItem(record, u"Per", u"-1"), -1);
    if (per >= 0) {
      job.StateText = SilentProgressJson(job.InstallFile, job.CmdLine, per);
      worker->ReportProgressWait(per);
    }
    if (watching && RecordItem(record, u"step", u"") == u"complete") break;
  }
  if (!watching) {
    std::string record = ReadInstallRecord(block);
    MarkInstallerEnded(record);
    WriteInstallRecord(block, record);
  }
  job.Success = true;
}
