/*
 * Keeps an ordered, lockable list of counted worker references and purges finished or empty
 * entries on a timer, both on request and by itself. Every public method takes the list's critical
 * section through TLocked. Methods that drop references first move them into a local TDropped
 * declared before the lock, so the final Releases run only after the lock is left. UpdateTimer
 * runs the purge timer only while the list holds entries, and the flags sweeping_ and destroying_
 * keep it from being switched on during a sweep or the destructor.
 */
#include "public/worker/BackgroundWorkerList_win.h"

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/WorkerTimer_win.h"
#include "public/worker/WorkerWindow_win.h"

// Holds the list's lock for one operation.
class TBackgroundWorkerList::TLocked {
 public:
  explicit TLocked(TBackgroundWorkerList& list) : list_(list) { list_.Lock(); }
  ~TLocked() { list_.Unlock(); }
  TLocked(const TLocked&) = delete;
  TLocked& operator=(const TLocked&) = delete;

 private:
  TBackgroundWorkerList& list_;
};

namespace {

// References taken out of a list are released after its lock: a worker's
// destruction may wait for the main thread.
using TDropped = std::vector<com_ptr<IBackgroundWorker>>;

}  // namespace

// If the timer cannot be made, the destructor never runs for this half-built object, so the catch
// deletes the critical section itself before rethrowing.
TBackgroundWorkerList::TBackgroundWorkerList(UINT purgeInterval) {
  InitializeCriticalSection(&lock_);
  try {
    timer_ = std::make_unique<TTimer>();
    timer_->SetInterval(purgeInterval);
    timer_->SetOnTimer([this](TTimer&) { RemoveFinished(); });
  } catch (...) {
    DeleteCriticalSection(&lock_);
    throw;
  }
}

// destroying_ is set first so that no later UpdateTimer turns the timer back on. The timer, whose
// callback captures `this`, is stopped and destroyed before the entries go. The entries are then
// released outside the lock, and the critical section is deleted last.
TBackgroundWorkerList::~TBackgroundWorkerList() {
  {
    TLocked locked(*this);
    destroying_ = true;
  }
  timer_->SetEnabled(false);
  timer_.reset();
  TDropped dropped;
  {
    TLocked locked(*this);
    dropped.swap(items_);
  }
  dropped.clear();
  DeleteCriticalSection(&lock_);
}

HRESULT TBackgroundWorkerList::QueryInterface(REFIID iid, void** object) {
  return QueryOne<TBackgroundWorkerList, IBackgroundWorkerList>(this, iid, IID_IBackgroundWorkerList, object);
}

ULONG TBackgroundWorkerList::AddRef() { return ++refs_; }

ULONG TBackgroundWorkerList::Release() {
  const ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

void TBackgroundWorkerList::UpdateTimer() {
  if (sweeping_ || destroying_) return;
  timer_->SetEnabled(!items_.empty());
}

// `limit` is the size for reads and writes but size + 1 for Insert. With 3 entries, Insert(3)
// appends while GetItem(3) throws.
void TBackgroundWorkerList::CheckIndex(int index, size_t limit) const {
  if (index < 0 || static_cast<size_t>(index) >= limit) {
    throw ENativeError(StrFormat(u"List index out of bounds (%d)", {index}));
  }
}

int TBackgroundWorkerList::Count() {
  TLocked locked(*this);
  return static_cast<int>(items_.size());
}

com_ptr<IBackgroundWorker> TBackgroundWorkerList::GetItem(int index) {
  TLocked locked(*this);
  CheckIndex(index, items_.size());
  return items_[index];
}

com_ptr<IBackgroundWorker> TBackgroundWorkerList::FindByName(std::u16string_view name) {
  TLocked locked(*this);
  for (const auto& worker : items_) {
    if (worker && SameTextAscii(worker->GetName(), name)) return worker;
  }
  return {};
}

// `replaced` adds the new reference before the lock is taken. After the swap it holds the old
// entry, and because it is declared before `locked` it is released after the lock is left.
void TBackgroundWorkerList::SetItem(int index, IBackgroundWorker* worker) {
  com_ptr<IBackgroundWorker> replaced(worker);
  TLocked locked(*this);
  CheckIndex(index, items_.size());
  items_[index].swap(replaced);
}

void TBackgroundWorkerList::SetItemByName(std::u16string_view name, IBackgroundWorker* worker) {
  com_ptr<IBackgroundWorker> replaced(worker);
  TLocked locked(*this);
  for (auto& item : items_) {
    if (item && SameTextAscii(item->GetName(), name)) {
      item.swap(replaced);
      return;
    }
  }
}

// `dropped` is declared before `locked`, so it is destroyed after the unlock. The loop walks
// backwards so that each erase shifts only entries already visited. For [A finished, B, empty] it
// drops index 2, keeps B and drops A, leaving [B] with the timer still on.
void TBackgroundWorkerList::RemoveFinished() {
  TDropped dropped;
  TLocked locked(*this);
  if (sweeping_) return;
  sweeping_ = true;
  for (size_t i = items_.size(); i-- > 0;) {
    if (!items_[i] || items_[i]->GetFinished()) {
      dropped.push_back(std::move(items_[i]));
      items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
    }
  }
  sweeping_ = false;
  UpdateTimer();
}

int TBackgroundWorkerList::AddWorker(IBackgroundWorker* worker) {
  TLocked locked(*this);
  items_.emplace_back(worker);
  UpdateTimer();
  return static_cast<int>(items_.size() - 1);
}

com_ptr<IBackgroundWorker> TBackgroundWorkerList::Add(std::u16string_view name, std::u16string_view category) {
  if (name.empty()) throw ENativeError(u"[TBackgroundWorkerList.Add] AName Parameter cannot empty!");
  // attach takes over the reference that `new` yields without an AddRef. AddWorker's emplace_back
  // then adds the list's own reference.
  auto worker = com_ptr<IBackgroundWorker>::attach(new TBackgroundWorker());
  worker->SetName(name);
  worker->SetCategory(category);
  AddWorker(worker.get());
  return worker;
}

void TBackgroundWorkerList::RemoveCategory(std::u16string_view category) {
  TDropped dropped;
  TLocked locked(*this);
  if (category.empty()) {
    dropped.swap(items_);
  } else {
    for (size_t i = items_.size(); i-- > 0;) {
      if (!items_[i] || SameTextAscii(items_[i]->GetCategory(), category)) {
        dropped.push_back(std::move(items_[i]));
        items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
      }
    }
  }
  UpdateTimer();
}

void TBackgroundWorkerList::CancelCategory(std::u16string_view category, bool wait) {
  TLocked locked(*this);
  for (size_t i = items_.size(); i-- > 0;) {
    // Waiting runs completion handlers, which may change the list.
    if (i >= items_.size()) continue;
    // The local copy keeps the worker alive through Cancel and WaitFor, even if a completion
    // handler removes it from the list.
    const com_ptr<IBackgroundWorker> worker = items_[i];
    if (!worker || !worker->IsBusy() || worker->GetFinished()) continue;
    if (!category.empty() && !SameTextAscii(worker->GetCategory(), category)) continue;
    worker->Cancel();
    if (wait) worker->WaitFor();
  }
}

void TBackgroundWorkerList::Delete(int index) {
  TDropped dropped;
  TLocked locked(*this);
  CheckIndex(index, items_.size());
  dropped.push_back(std::move(items_[index]));
  items_.erase(items_.begin() + index);
  UpdateTimer();
}

void TBackgroundWorkerList::Insert(int index, IBackgroundWorker* worker) {
  TLocked locked(*this);
  CheckIndex(index, items_.size() + 1);
  items_.emplace(items_.begin() + index, worker);
  UpdateTimer();
}

int TBackgroundWorkerList::IndexOf(IBackgroundWorker* worker) {
  TLocked locked(*this);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == worker) return static_cast<int>(i);
  }
  return -1;
}

int TBackgroundWorkerList::IndexOfName(std::u16string_view name, std::u16string_view category) {
  TLocked locked(*this);
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& worker = items_[i];
    if (worker && SameTextAscii(worker->GetName(), name) && worker->GetCategory() == category) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Entries match by the object behind the interface, so any interface pointer to the same worker
// finds it. A null `worker` matches the first empty entry. The result is the index the entry had,
// or -1.
int TBackgroundWorkerList::Remove(IBackgroundWorker* worker) {
  TDropped dropped;
  TLocked locked(*this);
  TBackgroundWorker* const object = worker ? worker->GetWorkerObject() : nullptr;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if (item ? object && item->GetWorkerObject() == object : !worker) {
      dropped.push_back(std::move(items_[i]));
      items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
      UpdateTimer();
      return static_cast<int>(i);
    }
  }
  return -1;
}

com_ptr<IBackgroundWorker> TBackgroundWorkerList::First() { return GetItem(0); }

// The lock is taken again inside GetItem; a critical section may be re-entered by the thread that
// owns it. On an empty list the index is -1 and CheckIndex throws, just as First does with index
// 0.
com_ptr<IBackgroundWorker> TBackgroundWorkerList::Last() {
  TLocked locked(*this);
  return GetItem(static_cast<int>(items_.size()) - 1);
}
