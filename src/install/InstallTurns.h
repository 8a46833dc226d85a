// InstallLock: the installs of one process run one at a time, in the order
// they were started. Each takes a turn when it starts; its work step waits
// for that turn and holds it for the installer's whole run. Portable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

class TInstallTurns {
 public:
  // The turn of an install started now.
  uint64_t Take();
  // Waits until `turn` comes. `cancelled` is asked first and then after
  // every `poll` of waiting; once it says true the turn is given up and the
  // result is false.
  bool Acquire(uint64_t turn, const std::function<bool()>& cancelled,
               std::chrono::milliseconds poll = std::chrono::milliseconds(500));
  // Ends a turn that was acquired, or gives up one that has not come yet.
  void Release(uint64_t turn);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
  std::set<uint64_t> givenUp_;  // turns after serving_ that will not be taken
};
