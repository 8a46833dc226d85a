// Installs take turns in start order, whatever order their work steps come
// in; a turn given up on cancellation passes to the next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "src/install/InstallTurns.h"

namespace {

using namespace std::chrono_literals;

TEST(InstallTurns, RunInTheOrderTheTurnsWereTaken) {
  TInstallTurns turns;
  std::vector<uint64_t> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(turns.Take());
  std::mutex lock;
  std::vector<uint64_t> ran;
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  // The last turn's step starts first.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    threads.emplace_back([&, turn = *it] {
      EXPECT_TRUE(turns.Acquire(turn, [] { return false; }, 5ms));
      EXPECT_EQ(++inside, 1);
      {
        std::lock_guard guard(lock);
        ran.push_back(turn);
      }
      std::this_thread::sleep_for(2ms);
      --inside;
      turns.Release(turn);
    });
    std::this_thread::sleep_for(5ms);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ran, taken);
}

TEST(InstallTurns, ACancelledWaiterGivesItsTurnAway) {
  TInstallTurns turns;
  const uint64_t first = turns.Take(), second = turns.Take(), third = turns.Take();
  ASSERT_TRUE(turns.Acquire(first, [] { return false; }, 5ms));
  // The second is cancelled while the first runs; the third follows the
  // first directly.
  std::atomic<bool> cancel{false};
  std::thread waiter([&] { EXPECT_FALSE(turns.Acquire(second, [&] { return cancel.load(); }, 5ms)); });
  std::atomic<bool> thirdRan{false};
  std::thread next([&] {
    EXPECT_TRUE(turns.Acquire(third, [] { return false; }, 5ms));
    thirdRan = true;
    turns.Release(third);
  });
  cancel = true;
  waiter.join();
  EXPECT_FALSE(thirdRan);
  turns.Release(first);
  next.join();
  EXPECT_TRUE(thirdRan);
  // A turn given up before its step ran (a run that could not start).
  const uint64_t lost = turns.Take(), after = turns.Take();
  turns.Release(lost);
  EXPECT_TRUE(turns.Acquire(after, [] { return false; }, 5ms));
  // A cancellation pending when the turn has come still wins.
  turns.Release(after);
  EXPECT_FALSE(turns.Acquire(turns.Take(), [] { return true; }, 5ms));
  EXPECT_TRUE(turns.Acquire(turns.Take(), [] { return false; }, 5ms));
}

}  // namespace
