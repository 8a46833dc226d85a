// The install manager behind TNativeMethod's install operations. Each
// install runs on a background worker of the shared list; installs of this
// process run one at a time. A silent install follows the installer's own
// percentage in the shared block named after the installer, and a second
// install of the same file (in this or another host process) finds the
// block and waits on the installer that is already running.
//
// Threads: the operations run on any thread (pages call them on the main
// thread); Progress and Complete run on the main thread, Work on the
// worker's. The list lock guards InstallList and the callables of its jobs
// and is never held while a callable runs or a worker starts. InstallLock,
// taken in start order, belongs to the work steps alone and is held for an
// installer's run, so that nothing on the main thread ever waits for an
// installer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "public/sharemem/ShareMemFile_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinVariant.h"
#include "public/worker/BackgroundWorker_win.h"
#include "src/install/InstallTurns.h"

class TNativeMethod;

// One Install, owned by its InstallList entry until its Complete event.
struct TInstallParams {
  virtual ~TInstallParams() = default;
  std::u16string InstallFile;
  std::u16string CmdLine;
  TVariant OnDone;
  bool Success = false;
  // Its place in the order installs run in.
  uint64_t Turn = 0;
};

// One SilentInstall.
struct TSilentInstallParams final : TInstallParams {
  // The last progress record, or why the install failed.
  std::u16string StateText;
  TVariant OnProgress;
  // The shared block while the work step holds it; kept here rather than on
  // the worker's stack so that a worker ended at unload cannot leave the
  // block open behind it.
  com_ptr<IShareMemoryFile> Block;
};

class TInstallManager {
 public:
  // `listLock` guards the service object's job lists and outlives nothing
  // here but the operations.
  TInstallManager(TNativeMethod& owner, CRITICAL_SECTION& listLock);
  // Ends the workers of installs still running (their threads are
  // terminated, installers are left alone) and frees their jobs.
  ~TInstallManager();
  TInstallManager(const TInstallManager&) = delete;
  TInstallManager& operator=(const TInstallManager&) = delete;

  // Starts an install, or gives the identical running one the new callable.
  bool Install(const std::u16string& installFile, const std::u16string& cmdline, const TVariant& onDone);
  bool SilentInstall(const std::u16string& installFile, const std::u16string& cmdline, const TVariant& onProgress,
                     const TVariant& onDone);
  // Whether the Install worker named "install:" + cmdline runs; it then
  // reports to `onDone`.
  bool IsInstalling(const std::u16string& cmdline, const TVariant& onDone);
  // [{"silent", "installFile", "cmdline"}] in start order.
  std::u16string GetAllInstallInfos();

 private:
  // An entry of InstallList: a running install, from its start until its
  // Complete event.
  struct TEntry {
    std::u16string workerName;
    bool silent = false;
    std::unique_ptr<TInstallParams> job;
    com_ptr<IBackgroundWorker> worker;
  };

  // The running install of that kind whose worker has `name` (ignoring
  // case); the list lock is held.
  TEntry* FindRunning(std::u16string_view name, bool silent);
  // Gives the running install named `name` the callables of `job` when its
  // file and command line are the same; else starts `job` on a new worker.
  bool StartOrAttach(const std::u16string& name, bool silent, std::unique_ptr<TInstallParams> job,
                     TWorkerMethod handler);
  // Removes the entry of `job` from InstallList and hands the job over.
  std::unique_ptr<TInstallParams> TakeJob(intptr_t job);

  void OnInstall(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void OnSilentInstall(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void RunSilentInstaller(IBackgroundWorker* worker, TSilentInstallParams& job);
  // Waits for the job's turn; false (the cancellation accepted) when the
  // worker is cancelled first.
  bool AcquireInstallLock(IBackgroundWorker* worker, const TInstallParams& job);

  TNativeMethod& owner_;
  CRITICAL_SECTION& listLock_;
  std::vector<TEntry> entries_;  // InstallList, in start order
  TInstallTurns installLock_;
};
