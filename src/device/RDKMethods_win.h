// TRDKMethods: the device methods behind the page's "rdk" group. Queries ask
// the device library at once; the four long operations (add an application,
// install one, initialise the portable tax software to the local disk, run
// it) run on workers of the shared list and report progress and completion
// to page callbacks; a watcher tells pages when the device is plugged in or
// pulled out.
//
// Threads: operations are page calls on the main thread. A long operation's
// work step runs on its worker and holds the lock of its kind for the device
// call, so that one call per kind reaches the device at a time; the device
// library reports progress on that thread, and the reports reach the page
// from the main thread. Operation records are found by their tag in a
// registry under one lock, which also guards what the main thread and the
// workers both touch (callbacks, messages, results); no foreign call and no
// page callback runs under it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "public/win/WinHandle.h"
#include "public/win/WinVariant.h"
#include "public/worker/BackgroundWorker_win.h"
#include "src/device/DeviceRecords.h"

class TRDKMethods {
 public:
  TRDKMethods();
  // Cancels the long operations and the watcher and waits a bounded time for
  // their work steps to leave the device library; workers still inside it
  // are then ended with their threads. Only then does what they use go.
  ~TRDKMethods();
  TRDKMethods(const TRDKMethods&) = delete;
  TRDKMethods& operator=(const TRDKMethods&) = delete;

  // Queries: the device's answer, or the empty result (false, "").
  bool GetInserted();
  std::u16string GetID();
  std::u16string GetVersion();
  std::u16string GetLocalMirrorPath();
  std::u16string GetSN();
  std::u16string GetDriver();
  std::u16string UserDataPath(const std::u16string& productCode);
  std::u16string LocalAppPath(const std::u16string& productCode);
  std::u16string AppInstallPath(const std::u16string& appId);
  // JSON object of the application, or empty (null for the page) when the
  // device does not have it or the question fails.
  std::u16string ExistApp(const std::u16string& appId, const std::u16string& rdkSoftId);

  // Taxpayers: `data` is the page's JSON object.
  bool AddTaxpayer(const std::u16string& data);
  bool DelTaxpayer(const std::u16string& nsrsbh);
  bool ModifyTaxpayer(const std::u16string& sh, const std::u16string& data);
  // JSON array of the device's taxpayers ("" = all); "[]" on any failure.
  std::u16string GetTaxpayers(const std::u16string& nsrsbh);

  bool ShowPanel();
  bool PullOut();

  // JSON arrays of the application ids being added and installed.
  std::u16string GetAllAddApps();
  std::u16string GetAllInstallApps();

  // Long operations: true when started, or when the same operation runs
  // already (it then reports to these callbacks); false for another one of
  // the same name, or when it cannot start.
  bool AddApp(const std::u16string& app, const TVariant& onProgress, const TVariant& onDone);
  bool InstallApp(const std::u16string& appId, const TVariant& onProgress, const TVariant& onDone);
  bool AppInitToLocal(const std::u16string& rdkSoftId, const std::u16string& options, const TVariant& onProgress,
                      const TVariant& onDone);
  bool RunBsSoft(const std::u16string& rdkSoftId, const std::u16string& options, const TVariant& onProgress,
                 const TVariant& onDone);

  // Registers the page's plug-in or pull-out callback (an empty value
  // removes it) and starts the watcher. Always true.
  bool OnPullIn(const TVariant& callback);
  bool OnPullOut(const TVariant& callback);

 private:
  // One long operation, from its start to its completion.
  struct TOperation {
    TDeviceOpSubject subject;
    int32_t tag = 0;
    std::u16string workerName;
    com_ptr<IBackgroundWorker> worker;
    // Set when the work step has left, whichever way.
    std::atomic<bool> workEnded{false};
    // Under lock_.
    std::u16string options;
    TVariant onProgress, onDone;
    // The progress JSON of each report posted to the main thread and not
    // handled yet, oldest first.
    std::deque<std::u16string> progress;
    std::u16string error;  // the device's message of a failure
    bool success = false;
  };

  // What belongs to one kind of operation: its device lock and what its
  // progress reports are measured against. Touched only by the work step
  // holding the lock, and the device library's reports on its thread.
  struct TKindState {
    std::timed_mutex device;
    uint64_t lastReport = 0;  // tick of the last report passed on (add, install)
    int32_t lastPos = -1;     // position of the last report passed on (initialise, run)
    int32_t underway = 0;     // tag of the operation in the device (initialise, run)
  };

  bool Start(TDeviceOpSubject subject, const std::u16string& options, const TVariant& onProgress,
             const TVariant& onDone);
  std::shared_ptr<TOperation> Find(int32_t tag);
  void OnOperation(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void RunOperation(IBackgroundWorker* sender, TOperation& op);
  void ReportProgress(int32_t tag);
  void Complete(IBackgroundWorker* sender, int32_t tag);

  template <TDeviceOpKind Kind>
  static void WINAPI ProgressProc(const char* record);
  void OnDeviceProgress(TDeviceOpKind kind, std::u16string_view record);

  bool SetPullCallback(TVariant TRDKMethods::*slot, const TVariant& callback);
  void StartWatcher();
  void OnWatcher(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void WatchDrives(IBackgroundWorker* sender);
  void ReportPull(bool pluggedIn, char16_t drive);

  std::mutex lock_;
  bool destroying_ = false;                                // under lock_
  std::map<int32_t, std::shared_ptr<TOperation>> operations_;  // under lock_, by tag
  int32_t lastTag_ = 0;                                    // under lock_
  std::vector<std::u16string> adding_, installing_;        // under lock_
  TVariant pullIn_, pullOut_;                              // under lock_
  TKindState kinds_[kDeviceOpKinds];

  com_ptr<IBackgroundWorker> watcher_;  // main thread
  std::atomic<bool> watcherEnded_{true};
  unique_handle wake_;  // wakes the watcher early: cancellation
};
