#include "streams/write_behind.h"

#include <sys/uio.h>

#include <utility>

#include "streams/fault.h"
#include "streams/fd_io.h"
#include "streams/helper_thread.h"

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
  push({bytes, size, false, 0, {}}, true);
  return handed_count_;
}

std::uint64_t WriteBehind::hand_soon(const std::uint8_t* bytes, std::size_t size, bool copy) {
  Job job{bytes, size, false, 0, {}};
  if (copy) {
    job.copy.assign(bytes, bytes + size);
    job.bytes = job.copy.data();  // it stays with the vector when the job moves
  }
  push(std::move(job), false);
  return handed_count_;
}

void WriteBehind::hand_at(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
  push({nullptr, size, true, offset, std::vector<std::uint8_t>(bytes, bytes + size)}, true);
}

void WriteBehind::push(Job job, bool wake) {
  bool woken = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_bytes_ += job.size;
    jobs_.push_back(std::move(job));
    ++handed_count_;
    // The thread, once asleep, is woken for a full buffer, or for many pieces at once: waking it
    // costs tens of microseconds of both threads' time.
    woken = sleeping_ && (wake || waiting_bytes_ >= WAKE_BYTES);
  }
  if (woken) handed_.notify_one();
}

void WriteBehind::wake_for_waiter(std::unique_lock<std::mutex>& lock) {
  if (!sleeping_ || jobs_.empty()) return;
  lock.unlock();
  handed_.notify_one();
  lock.lock();
}

Status WriteBehind::wait_for(std::uint64_t ticket) {
  // The write waited for is often nearly done: the caller's short spin (Signal) spares the
  // thread's waking it, which costs tens of microseconds here, for each buffer while the writes
  // are the slower side.
  std::unique_lock<std::mutex> lock(mutex_);
  if (done_count_ < ticket) wake_for_waiter(lock);
  done_.wait(lock, [&] { return done_count_ >= ticket; });
  return failure_;
}

std::uint64_t WriteBehind::done() {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_count_;
}

Status WriteBehind::settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_for_waiter(lock);
  done_.wait(lock, [&] { return done_count_ == handed_count_; });
  return failure_;
}

void WriteBehind::work() {
  // Pieces written one after another at the file's offset go out together, as many as one
  // system call takes.
  constexpr std::size_t MOST_PIECES = 64;
  std::vector<Job> batch;
  std::vector<iovec> pieces;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !ending_) {
      sleeping_ = true;
      handed_.wait(lock, [&] { return !jobs_.empty() || ending_; });
      sleeping_ = false;
    }
    if (jobs_.empty()) return;  // ending, with nothing left to write
    waiting_bytes_ = 0;
    batch.clear();
    do {
      batch.push_back(std::move(jobs_.front()));
      jobs_.pop_front();
    } while (!batch.front().at_offset && !jobs_.empty() && !jobs_.front().at_offset &&
             batch.size() < MOST_PIECES);
    const bool stopped = !failure_.ok();
    lock.unlock();
    Status status;
    if (!stopped) {
      try {
        const Job& first = batch.front();
        if (first.at_offset) {
          pwrite_all(fd_, first.copy.data(), first.size, first.offset);
        } else {
          pieces.clear();
          for (const Job& job : batch)
            pieces.push_back({const_cast<std::uint8_t*>(job.bytes), job.size});
          writev_all(fd_, pieces.data(), pieces.size());
          // The caller fills the bytes it holds again soon: out of this CPU's cache, each line
          // is written there without first being taken back from here (a dump took a tenth less
          // time, a quarter less on a busy machine). A copy goes away with its job.
          for (const Job& job : batch)
            if (job.copy.empty()) forget_cached(job.bytes, job.size);
        }
      } catch (const Fault& fault) {
        status = fault.status;
      }
    }
    lock.lock();
    if (failure_.ok()) failure_ = status;
    done_count_ += batch.size();
    done_.notify_all();  // the caller and a thread that waits for its slot, at times both
  }
}

}  // namespace roq
