// Signal, by which the threads of runs ahead and their builder wait for each other: no change
// is lost, whether the waiter is still spinning when it comes or already asleep.

#include "common/streams/helper_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace roq {
namespace {

TEST(Signal, NoChangeIsLost) {
  struct Case {
    std::chrono::microseconds pause;  // before each answer: none, or longer than a spin
    int rounds;
  };
  for (const Case& c : {Case{std::chrono::microseconds(0), 20000}, Case{2 * SPIN_LIMIT, 20}}) {
    SCOPED_TRACE(c.pause.count());
    std::mutex mutex;
    Signal to_main;
    Signal to_other;
    int turn = 0;  // 0: the main thread's, 1: the other's
    int answers = 0;
    std::thread other([&] {
      std::unique_lock<std::mutex> lock(mutex);
      for (int i = 0; i < c.rounds; ++i) {
        to_other.wait(lock, [&] { return turn == 1; });
        if (c.pause.count() != 0) {
          lock.unlock();
          std::this_thread::sleep_for(c.pause);
          lock.lock();
        }
        ++answers;
        turn = 0;
        to_main.notify();
      }
    });
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < c.rounds; ++i) {
      turn = 1;
      to_other.notify();
      to_main.wait(lock, [&] { return turn == 0; });
    }
    lock.unlock();
    other.join();
    EXPECT_EQ(answers, c.rounds);
  }
}

}  // namespace
}  // namespace roq
