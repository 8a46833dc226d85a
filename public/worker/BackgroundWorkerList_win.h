// Lists of workers: they keep workers and purge finished ones by themselves.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "public/win/WinHandle.h"
#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/WorkerTimer_win.h"

class TBackgroundWorkerList;

// {CF8F3BF8-1EC0-4B54-B632-50DA54AF6E60}
inline constexpr IID IID_IBackgroundWorkerList = {0xCF8F3BF8, 0x1EC0, 0x4B54, {0xB6, 0x32, 0x50, 0xDA, 0x54, 0xAF, 0x6E, 0x60}};

// An ordered list of workers (entries may be empty). Every operation holds
// the list's lock; Lock/Unlock make several steps atomic.
struct IBackgroundWorkerList : public IUnknown {
  virtual int Count() = 0;
  virtual com_ptr<IBackgroundWorker> GetItem(int index) = 0;
  // The first worker whose name equals `name` ignoring case.
  virtual com_ptr<IBackgroundWorker> FindByName(std::u16string_view name) = 0;
  virtual void SetItem(int index, IBackgroundWorker* worker) = 0;
  virtual void SetItemByName(std::u16string_view name, IBackgroundWorker* worker) = 0;
  virtual TBackgroundWorkerList* GetListObject() = 0;
  // Deletes empty entries and finished workers.
  virtual void RemoveFinished() = 0;
  virtual int AddWorker(IBackgroundWorker* worker) = 0;
  // A new worker named `name` (which must not be empty) in `category`,
  // appended.
  virtual com_ptr<IBackgroundWorker> Add(std::u16string_view name, std::u16string_view category) = 0;
  // Empty category: every entry; else workers of the category (ignoring
  // case) and empty entries.
  virtual void RemoveCategory(std::u16string_view category) = 0;
  // Cancels busy, unfinished workers of the category (all for an empty one),
  // from the last to the first; with `wait` waits for each.
  virtual void CancelCategory(std::u16string_view category, bool wait) = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, IBackgroundWorker* worker) = 0;
  virtual int IndexOf(IBackgroundWorker* worker) = 0;
  // Name ignoring case, category exactly; -1 when none.
  virtual int IndexOfName(std::u16string_view name, std::u16string_view category) = 0;
  virtual int Remove(IBackgroundWorker* worker) = 0;
  virtual com_ptr<IBackgroundWorker> First() = 0;
  virtual com_ptr<IBackgroundWorker> Last() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The purge interval of the lists the framework creates.
inline constexpr UINT kWorkerListPurgeInterval = 10000;

class TBackgroundWorkerList : public IBackgroundWorkerList {
 public:
  explicit TBackgroundWorkerList(UINT purgeInterval = kWorkerListPurgeInterval);
  TBackgroundWorkerList(const TBackgroundWorkerList&) = delete;
  TBackgroundWorkerList& operator=(const TBackgroundWorkerList&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  int Count() override;
  com_ptr<IBackgroundWorker> GetItem(int index) override;
  com_ptr<IBackgroundWorker> FindByName(std::u16string_view name) override;
  void SetItem(int index, IBackgroundWorker* worker) override;
  void SetItemByName(std::u16string_view name, IBackgroundWorker* worker) override;
  TBackgroundWorkerList* GetListObject() override { return this; }
  void RemoveFinished() override;
  int AddWorker(IBackgroundWorker* worker) override;
  com_ptr<IBackgroundWorker> Add(std::u16string_view name, std::u16string_view category) override;
  void RemoveCategory(std::u16string_view category) override;
  void CancelCategory(std::u16string_view category, bool wait) override;
  void Delete(int index) override;
  void Insert(int index, IBackgroundWorker* worker) override;
  int IndexOf(IBackgroundWorker* worker) override;
  int IndexOfName(std::u16string_view name, std::u16string_view category) override;
  int Remove(IBackgroundWorker* worker) override;
  com_ptr<IBackgroundWorker> First() override;
  com_ptr<IBackgroundWorker> Last() override;
  void Lock() override { EnterCriticalSection(&lock_); }
  void Unlock() override { LeaveCriticalSection(&lock_); }

  // Whether the purge timer runs (for tests and diagnostics).
  bool PurgeTimerEnabled() const { return timer_->Enabled(); }

 private:
  class TLocked;
  virtual ~TBackgroundWorkerList();
  // Enables the purge timer exactly when the list is not empty (lock held).
  void UpdateTimer();
  void CheckIndex(int index, size_t limit) const;

  std::atomic<ULONG> refs_{1};
  CRITICAL_SECTION lock_;
  std::vector<com_ptr<IBackgroundWorker>> items_;
  bool sweeping_ = false;
  bool destroying_ = false;
  std::unique_ptr<TTimer> timer_;
};
