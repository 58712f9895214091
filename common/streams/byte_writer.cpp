/*
 * Gathers output in a buffer, then writes it to a descriptor or appends it to a vector. The byte
 * at buffer index i has offset flushed_ + i, which decides whether a patch lands in the buffer or
 * in what has left it. drain() makes room in a full buffer, while flush() empties it.
 */
#include "streams/byte_writer.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "streams/fault.h"
#include "streams/fd_io.h"
#include "format/short_copy.h"

namespace roq {

ByteWriter::ByteWriter(int fd, std::size_t capacity)
    : fd_(fd), memory_(nullptr), capacity_(std::max(capacity, MIN_CAPACITY)),
      buffer_(make_io_buffer(capacity_ + SHORT_COPY)) {}

// The vector must outlive the writer, whose destructor may still append to it, and start empty, as
// patches use offsets as its indices.
ByteWriter::ByteWriter(std::vector<std::uint8_t>* memory, std::size_t capacity)
    : fd_(-1), memory_(memory), capacity_(std::max(capacity, MIN_CAPACITY)),
      buffer_(make_io_buffer(capacity_ + SHORT_COPY)) {}

ByteWriter::~ByteWriter() {
  try {
    flush();
  } catch (const Fault&) {
  } catch (const std::bad_alloc&) {  // a writer to memory whose memory ran out
  }
}

void ByteWriter::write_through(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == capacity_) drain();
    const std::size_t step = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, step);
    used_ += step;
    bytes += step;
    size -= step;
  }
}

void ByteWriter::patch_file(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  assert(offset + size <= position());
  // The part still in the buffer is patched there, so that the buffer goes out whole.
  const std::size_t in_file = std::size_t(std::min<std::uint64_t>(size, flushed_ - offset));
  // With flushed_ at 100, a 4-byte patch at 98 has in_file 2, and its last 2 bytes go to the
  // buffer's start.
  std::memcpy(buffer_.get(), bytes + in_file, size - in_file);
  if (memory_ != nullptr)
    std::memcpy(memory_->data() + offset, bytes, in_file);
  else
    pwrite_all(fd_, bytes, in_file, offset);
}

void ByteWriter::drain() {
  const std::uint64_t step_end = (flushed_ + used_) / WRITE_STEP * WRITE_STEP;
  // The bytes kept must leave room for the largest claim.
  if (memory_ != nullptr || step_end <= flushed_ ||
      flushed_ + used_ - step_end > capacity_ - MIN_CAPACITY)
    return flush();
  // With 516 KiB buffered from offset 0, 512 KiB go out and 4 KiB move to the front.
  const auto size = std::size_t(step_end - flushed_);
  const std::size_t tail = used_ - size;
  used_ = 0;
  flushed_ += size;
  write_all(fd_, buffer_.get(), size);
  std::memmove(buffer_.get(), buffer_.get() + size, tail);
  used_ = tail;
}

void ByteWriter::flush() {
  const std::size_t size = used_;
  // Cleared before the write, so that after a failure the destructor does not send the same bytes
  // again.
  used_ = 0;
  flushed_ += size;
  if (memory_ != nullptr) {
    memory_->insert(memory_->end(), buffer_.get(), buffer_.get() + size);
  } else {
    write_all(fd_, buffer_.get(), size);
  }
}

}  // namespace roq
