#include "streams/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "streams/fd_io.h"

namespace roq {

ReadAhead::ReadAhead(int fd, std::size_t chunk_size, std::size_t buffer_size, std::size_t ring,
                     int mark)
    : fd_(fd), chunk_size_(chunk_size), mark_(mark), ring_(ring < 2 ? 2 : ring) {
  for (Slot& slot : ring_) slot.buffer = make_io_buffer(buffer_size, true);
  stopped_ = true;  // until the first read says where to start
  thread_ = std::thread([this] { work(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  for_reader_.notify_one();
  thread_.join();
}

ssize_t ReadAhead::read(IoBuffer& buffer, std::uint64_t offset, std::size_t* mark_at) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The caller spins a little before it sleeps: the chunk is often nearly read.
  const auto wait = [&] { for_caller_.wait(lock); };
  for (;;) {
    Slot& first = ring_[first_];
    if (count_ > 0 && first.offset == offset) {
      if (first.done) break;
      wait();
      continue;
    }
    // What the ring holds is of other offsets: the reads start anew at `offset`, once the one
    // under way has ended.
    if (in_progress_) {
      wait();
      continue;
    }
    count_ = 0;
    next_offset_ = offset;
    stopped_ = false;
    for_reader_.notify_one();
    wait();
  }
  Slot& slot = ring_[first_];
  std::swap(buffer, slot.buffer);
  const ssize_t result = slot.result;
  const int error = slot.error;
  if (mark_at != nullptr) *mark_at = slot.mark_at;
  first_ = (first_ + 1) % ring_.size();
  --count_;
  // The thread, once the ring was full, is woken when half of it has come free.
  if (reader_waits_ && !stopped_ && 2 * (ring_.size() - count_) >= ring_.size())
    for_reader_.notify_one();
  errno = error;
  return result;
}

void ReadAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    reader_waits_ = true;
    for_reader_.wait(lock, [&] { return ending_ || (!stopped_ && count_ < ring_.size()); });
    reader_waits_ = false;
    if (ending_) return;
    Slot& slot = ring_[(first_ + count_) % ring_.size()];
    slot.offset = next_offset_;
    slot.done = false;
    ++count_;
    in_progress_ = true;
    // While in progress, the slot's buffer is this thread's alone.
    lock.unlock();
    const ssize_t result = pread_some(fd_, slot.buffer.get(), chunk_size_, slot.offset);
    const int error = errno;
    if (result > 0 && mark_ != NO_MARK) {
      const void* mark = std::memchr(slot.buffer.get(), mark_, std::size_t(result));
      slot.mark_at = mark != nullptr ? std::size_t(static_cast<const std::uint8_t*>(mark) -
                                                   slot.buffer.get())
                                     : std::size_t(result);
    } else {
      slot.mark_at = result > 0 ? std::size_t(result) : 0;
    }
    lock.lock();
    slot.result = result;
    slot.error = error;
    slot.done = true;
    in_progress_ = false;
    if (result > 0)
      next_offset_ += std::uint64_t(result);
    else
      stopped_ = true;
    for_caller_.notify();
  }
}

}  // namespace roq
