#include "write_behind.h"

#include <utility>

#include "fault.h"
#include "fd_io.h"
#include "helper_thread.h"

namespace roq {

WriteBehind::WriteBehind(int fd) : fd_(fd), thread_([this] { work(); }) {}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

std::uint64_t WriteBehind::hand(const std::uint8_t* bytes, std::size_t size) {
  push({bytes, size, false, 0, {}});
  return handed_count_;
}

void WriteBehind::hand_at(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
  push({nullptr, size, true, offset, std::vector<std::uint8_t>(bytes, bytes + size)});
}

void WriteBehind::push(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    ++handed_count_;
  }
  handed_.notify_one();
}

Status WriteBehind::wait_for(std::uint64_t ticket) {
  // The write waited for is often nearly done: the caller's short spin (Signal) spares the
  // thread's waking it, which costs tens of microseconds here, for each buffer while the writes
  // are the slower side.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return done_count_ >= ticket; });
  return failure_;
}

Status WriteBehind::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return done_count_ == handed_count_; });
  return failure_;
}

void WriteBehind::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [&] { return !jobs_.empty() || ending_; });
    if (jobs_.empty()) return;  // ending, with nothing left to write
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    const bool stopped = !failure_.ok();
    lock.unlock();
    Status status;
    if (!stopped) {
      try {
        if (job.at_offset)
          pwrite_all(fd_, job.copy.data(), job.size, job.offset);
        else
          write_all(fd_, job.bytes, job.size);
      } catch (const Fault& fault) {
        status = fault.status;
      }
    }
    lock.lock();
    if (failure_.ok()) failure_ = status;
    ++done_count_;
    done_.notify();
  }
}

}  // namespace roq
