/*
 * Hands out numbered turns and serves them strictly in order under one mutex. Each release moves
 * serving_ past the released turn and past any later turns already given up, and then wakes every
 * waiter.
 */
#include "src/install/InstallTurns.h"

uint64_t TInstallTurns::Take() {
  std::lock_guard lock(lock_);
  return next_++;
}

bool TInstallTurns::Acquire(uint64_t turn, const std::function<bool()>& cancelled, std::chrono::milliseconds poll) {
  for (;;) {
    if (cancelled()) {
      Release(turn);
      return false;
    }
    std::unique_lock lock(lock_);
    if (changed_.wait_for(lock, poll, [&] { return serving_ == turn; })) return true;
  }
}

void TInstallTurns::Release(uint64_t turn) {
  {
    std::lock_guard lock(lock_);
    if (turn != serving_) {
      if (turn > serving_) givenUp_.insert(turn);
      return;
    }
    ++serving_;
    while (givenUp_.erase(serving_) != 0) ++serving_;
  }
  changed_.notify_all();
}
