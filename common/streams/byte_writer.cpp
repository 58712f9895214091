#include "streams/byte_writer.h"

#include <algorithm>
#include <cassert>

#include "streams/fault.h"
#include "streams/fd_io.h"
#include "streams/helper_thread.h"
#include "format/short_copy.h"

namespace roq {

ByteWriter::ByteWriter(int fd, std::size_t capacity)
    : fd_(fd), memory_(nullptr), capacity_(std::max(capacity, MIN_CAPACITY)),
      buffer_(make_io_buffer(capacity_ + SHORT_COPY)) {}

ByteWriter::ByteWriter(std::vector<std::uint8_t>* memory, std::size_t capacity)
    : fd_(-1), memory_(memory), capacity_(std::max(capacity, MIN_CAPACITY)),
      buffer_(make_io_buffer(capacity_ + SHORT_COPY)) {}

ByteWriter::~ByteWriter() {
  try {
    flush();
  } catch (const Fault&) {
  }
}

void ByteWriter::write_through(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == capacity_) hand_on();
    const std::size_t step = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, step);
    used_ += step;
    bytes += step;
    size -= step;
  }
}

void ByteWriter::patch_file(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  assert(offset + size <= position());
  if (behind_ != nullptr) {
    // The part in the buffer is patched there; the rest goes behind the writes of the bytes it
    // patches.
    const std::size_t in_file = std::size_t(std::min<std::uint64_t>(size, flushed_ - offset));
    std::memcpy(buffer_.get(), bytes + in_file, size - in_file);
    behind_->hand_at(bytes, in_file, offset);
    return;
  }
  flush();  // the patch may reach into the buffer; after this it lies wholly in the file
  if (memory_ != nullptr)
    std::memcpy(memory_->data() + offset, bytes, size);
  else
    pwrite_all(fd_, bytes, size, offset);
}

bool ByteWriter::writes_behind() {
  if (memory_ == nullptr && behind_ == nullptr && !alone_) {
    behind_ = start_helper<WriteBehind>(fd_);
    alone_ = behind_ == nullptr;
    if (!alone_) handed_ = make_io_buffer(capacity_ + SHORT_COPY);
  }
  return behind_ != nullptr;
}

void ByteWriter::hand_on() {
  if (!writes_behind()) return flush();
  const std::uint64_t ticket = behind_->hand(buffer_.get(), used_);
  flushed_ += used_;
  used_ = 0;
  std::swap(buffer_, handed_);
  // The buffer taken up again may still be on its way to the file.
  const Status failure = behind_->wait_for(handed_ticket_);
  handed_ticket_ = ticket;
  if (!failure.ok()) fail(failure);
}

std::uint64_t ByteWriter::write_held(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  if (!writes_behind()) {
    write(bytes, size);
    return 0;
  }
  // The few bytes written since the last held ones are copied, so that the buffer goes on.
  if (used_ > 0) behind_->hand_soon(buffer_.get(), used_, true);
  flushed_ += used_;
  used_ = 0;
  const std::uint64_t ticket = behind_->hand_soon(bytes, size, false);
  flushed_ += size;
  return ticket;
}

std::uint64_t ByteWriter::writes_done() const {
  return behind_ != nullptr ? behind_->done() : ~std::uint64_t(0);
}

void ByteWriter::wait_for_writes() {
  if (behind_ != nullptr) static_cast<void>(behind_->settle());
}

void ByteWriter::wait_for_writes_done(std::uint64_t count) {
  if (behind_ != nullptr) static_cast<void>(behind_->wait_for(count));
}

void ByteWriter::flush() {
  const std::size_t size = used_;
  used_ = 0;
  flushed_ += size;
  if (memory_ != nullptr) {
    memory_->insert(memory_->end(), buffer_.get(), buffer_.get() + size);
  } else if (behind_ != nullptr) {
    behind_->hand(buffer_.get(), size);
    settle();
  } else {
    write_all(fd_, buffer_.get(), size);
  }
}

void ByteWriter::settle() {
  if (behind_ == nullptr) return;
  const Status failure = behind_->settle();
  if (!failure.ok()) fail(failure);
}

}  // namespace roq
