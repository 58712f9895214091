// Writing behind the caller: a thread of its own takes the writes to a file in the order they are
// handed over, so that the kernel's copying of one buffer goes on while the caller fills the next.
//
// A write that fails stops every write handed over after it, as if the caller had stopped at the
// failure: nothing more reaches the file. The caller learns of the failure when it next waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "streams/helper_thread.h"
#include "roq/status.h"

namespace roq {

class WriteBehind {
 public:
  explicit WriteBehind(int fd);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Waits for everything handed over, failures ignored.
  ~WriteBehind();

  // Hands over `size` bytes to be written at the file's offset, behind what was handed over
  // before. They must stay as they are until wait_for() of the number returned, or settle(),
  // returns.
  std::uint64_t hand(const std::uint8_t* bytes, std::size_t size);
  // The same for bytes written among many short pieces: the thread, when it sleeps, is woken
  // only once WAKE_BYTES of them wait, or someone waits for them, and writes them with one
  // system call. With `copy`, the bytes are copied now and may change at once.
  std::uint64_t hand_soon(const std::uint8_t* bytes, std::size_t size, bool copy);
  static constexpr std::size_t WAKE_BYTES = 256 * 1024;
  // Hands over `size` bytes (copied now) to be written at `offset`, behind what was handed over
  // before; the file's offset stays.
  void hand_at(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

  // Waits until the write `ticket` is done or stopped; the first failure so far, if any.
  Status wait_for(std::uint64_t ticket);
  // Waits until every write handed over is done or stopped; the first failure, if any.
  Status settle();
  // The number of writes done or stopped so far.
  [[nodiscard]] std::uint64_t done();

 private:
  struct Job {
    const std::uint8_t* bytes;
    std::size_t size;
    bool at_offset;
    std::uint64_t offset;
    std::vector<std::uint8_t> copy;  // the bytes of a write at an offset, or of one copied
  };
  void push(Job job, bool wake);
  // With the mutex held in `lock`: a caller about to wait wakes the thread if it sleeps on
  // pieces handed over soon.
  void wake_for_waiter(std::unique_lock<std::mutex>& lock);
  void work();

  int fd_;
  std::mutex mutex_;
  std::condition_variable handed_;  // a job came, or the end
  Signal done_;                     // a job was done
  std::deque<Job> jobs_;
  std::uint64_t handed_count_ = 0;
  std::uint64_t done_count_ = 0;
  std::size_t waiting_bytes_ = 0;  // handed over soon since the thread last woke
  bool sleeping_ = false;          // the thread
  bool ending_ = false;
  Status failure_;
  std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace roq
