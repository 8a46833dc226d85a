// The download manager behind TNativeMethod's download operations. Each
// download runs on a background worker of the shared list named
// "download:" + url. Downloads of one file share a named block: the process
// that creates it fetches the file and writes its records there, holding a
// mutex named after the block for as long as it does; any other download of
// the file, in this or another host process, follows those records instead
// of fetching again, and tells that the owner has gone from the mutex.
//
// Threads: the operations run on any thread (pages call them on the main
// thread); Progress, Feedback and Complete run on the main thread, Work and
// the transfer's reports on the worker's. The list lock guards DownloadUrls
// and the callables of its jobs and is never held while a callable runs or a
// worker starts. A work step waits for the main thread at each record it
// hands a page, and stops waiting when the manager ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "public/http/HttpClientImpl_win.h"
#include "public/sharemem/ShareMemFile_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinVariant.h"
#include "public/worker/BackgroundWorker_win.h"

class TNativeMethod;

// One Download, owned by its DownloadUrls entry until its Complete event.
struct TDownloadParams {
  std::u16string Url;
  std::u16string FileName;
  // FileName with "/" as "\": the file actually written.
  std::u16string LocalFileName;
  // Expected MD5 in hexadecimal, any case; empty for none.
  std::u16string Md5;
  // The last record, handed to the callables.
  std::u16string StateText;
  // The message of the transfer's last error report.
  std::u16string LastError;
  TVariant OnProgress, OnDone;
  // A clone of the shared client, made when the download started.
  com_ptr<THttpClient> Client;
  // The block while the work step holds it.
  com_ptr<IShareMemoryFile> SharedBlock;
  // This process fetches the file (the block was new).
  bool IsOwner = true;
  // The done record is made: the transfer reported its end.
  bool DoneMade = false;
  // When the last progress record was made (tick count), 0 before the first.
  uint64_t LastRecordAt = 0;
  std::atomic<bool> StopRequested{false};
  // With StopRequested: the data and state files stay for a later resume.
  std::atomic<bool> KeepFiles{false};
  // Set on the main thread once a record has reached the page.
  unique_handle Delivered;
  // Set by StopDownload, so that a waiting work step looks at once.
  unique_handle Wake;
  // Set when the work step is done with the files and the block.
  unique_handle Ended;
};

class TDownloadManager {
 public:
  TDownloadManager(TNativeMethod& owner, CRITICAL_SECTION& listLock);
  // Asks every running download to stop and keep its files, waits a
  // bounded time for the transfers to close them, then ends the workers
  // (threads still busy are terminated) and frees the jobs.
  ~TDownloadManager();
  TDownloadManager(const TDownloadManager&) = delete;
  TDownloadManager& operator=(const TDownloadManager&) = delete;

  // Starts a download; false when one of the url runs (it then reports to
  // the new callables if it is of the same file and not stopping).
  bool Download(const std::u16string& url, const std::u16string& fileName, const std::u16string& md5,
                const TVariant& onProgress, const TVariant& onDone);
  bool IsDownloading(const std::u16string& url, const TVariant& onProgress, const TVariant& onDone);
  // The download ends at its next read, or within one pause when it
  // watches another's; the url stays listed until it has ended.
  bool StopDownload(const std::u16string& url, bool abort);
  // JSON array of DownloadUrls, in start order.
  std::u16string GetAllDownloadUrls();

 private:
  // An entry of DownloadUrls: a download from its start until its Complete
  // event.
  struct TEntry {
    std::unique_ptr<TDownloadParams> job;
    com_ptr<IBackgroundWorker> worker;
  };
  enum class TRecordKind : intptr_t { Progress, Done };

  // The running download of `url` (ignoring case); the list lock is held.
  TEntry* FindRunning(std::u16string_view url);
  // Removes the entry of `job` from DownloadUrls and hands the job over.
  std::unique_ptr<TDownloadParams> TakeJob(intptr_t job);

  void OnDownload(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t c, int32_t d);
  void RunJob(IBackgroundWorker* worker, TDownloadParams& job);
  void RunOwner(IBackgroundWorker* worker, TDownloadParams& job);
  void RunWatcher(IBackgroundWorker* worker, TDownloadParams& job);
  void OnTransferReport(IBackgroundWorker* worker, TDownloadParams& job, const THttpDownloadInfo& info,
                        bool& cancel);
  // Whether the work step is to end: a stop, a pending cancellation
  // (accepted here) or the manager's end.
  bool StopNow(IBackgroundWorker* worker, const TDownloadParams& job);
  // Hands job.StateText to the page's callable of `kind` on the main thread
  // and waits until it is there, or the manager ends.
  void Deliver(IBackgroundWorker* worker, TDownloadParams& job, TRecordKind kind);
  // The job's last record: written into its block when this process owns
  // it, then delivered as the done record.
  void Finish(IBackgroundWorker* worker, TDownloadParams& job, std::u16string record);
  // The page callable of `kind` with the job's record (main thread).
  void CallPage(intptr_t job, TRecordKind kind);

  TNativeMethod& owner_;
  CRITICAL_SECTION& listLock_;
  std::vector<TEntry> entries_;  // DownloadUrls, in start order
  // Set when the manager ends: work steps no longer wait for the main
  // thread and stop their transfers.
  std::atomic<bool> ending_{false};
  unique_handle endingEvent_;
};
