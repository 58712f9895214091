// The objects that do part of a tool's work on a thread of their own (writing behind, reading
// ahead, runs taken ahead) are started through start_helper: where no thread can be started (a
// limit on processes, say), it gives none, and the caller does that work itself, as it would
// without them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace roq {

template <class Helper, class... Args>
[[nodiscard]] std::unique_ptr<Helper> start_helper(Args&&... args) {
  try {
    return std::make_unique<Helper>(std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// Where the machine has few CPUs, a thread that spins takes one from the thread it waits for.
[[nodiscard]] inline bool spinning_pays() {
  static const bool pays = std::thread::hardware_concurrency() >= 4;
  return pays;
}

// Spins until `ready()` holds, for at most about SPIN_LIMIT (not at all where spinning does not
// pay); true when it held. A thread that waits for a helper it has just handed work to spins a
// little before it sleeps: waking a sleeping thread costs both threads a system call and the
// woken one tens of microseconds.
constexpr std::chrono::microseconds SPIN_LIMIT{200};
template <class Ready>
bool spin_until(Ready ready) {
  if (ready()) return true;
  if (!spinning_pays()) return false;
  const auto deadline = std::chrono::steady_clock::now() + SPIN_LIMIT;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// What threads wait for from another, under the mutex they share: a waiter spins a little before
// it sleeps, so that the other side, coming with what it waits for within SPIN_LIMIT, need not
// wake it (a system call, and where the CPUs are virtual, tens of microseconds or more of the
// other CPU's time).
class Signal {
 public:
  // With the mutex held: what a waiter waits for may have come; a waiter that sleeps is woken.
  void notify() {
    note();
    if (sleeping_ > 0) cv_.notify_one();
  }
  // The same for every waiter.
  void notify_all() {
    note();
    if (sleeping_ > 0) cv_.notify_all();
  }
  // The same, but waiters that sleep sleep on: a spinning one looks again.
  void note() {
    changes_.store(changes_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  // With the mutex held in `lock`: waits until the other side notes or notifies, or at times
  // for nothing.
  void wait(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t seen = changes_.load(std::memory_order_relaxed);
    lock.unlock();
    spin_until([&] { return changes_.load(std::memory_order_acquire) != seen; });
    lock.lock();
    if (changes_.load(std::memory_order_relaxed) != seen) return;
    ++sleeping_;
    cv_.wait(lock);
    --sleeping_;
  }
  // The same until `ready()` holds.
  template <class Ready>
  void wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) wait(lock);
  }

 private:
  std::condition_variable cv_;
  std::atomic<std::uint64_t> changes_{0};
  int sleeping_ = 0;  // waiters
};

// Takes the cache lines of `size` bytes from `bytes` on out of every cache, where the platform
// can: a buffer that another CPU has read is then written again from memory, without first taking
// each of its lines back from that CPU's cache.
inline void forget_cached(const std::uint8_t* bytes, std::size_t size) {
#if defined(__SSE2__)
  for (std::size_t i = 0; i < size; i += 64) _mm_clflush(bytes + i);
  if (size != 0) _mm_clflush(bytes + size - 1);
#else
  (void)bytes;
  (void)size;
#endif
}

}  // namespace roq
