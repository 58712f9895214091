/*
 * Gathers bytes in a fixed buffer and passes them on to a file descriptor or, when a vector was
 * given, to the end of that vector. write_through fills the buffer and flushes it whenever it is
 * full; patch_file flushes first and then overwrites bytes already passed on. The two loops for
 * files go on after short writes and interrupted calls until all bytes are out, and any other
 * failure ends in a fault.
 */
#include "byte_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "fault.h"
#include "short_copy.h"

namespace roq {
namespace {

void write_all(int fd, const std::uint8_t* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(Status::error(Status::Code::write_failed));
    p += n;
    size -= std::size_t(n);
  }
}

void pwrite_all(int fd, const std::uint8_t* p, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(Status::at_offset(Status::Code::write_failed, offset));
    p += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
}

}  // namespace

ByteWriter::ByteWriter(int fd) : fd_(fd), memory_(nullptr), buffer_(new std::uint8_t[CAPACITY + SHORT_COPY]) {}

ByteWriter::ByteWriter(std::vector<std::uint8_t>* memory)
    : fd_(-1), memory_(memory), buffer_(new std::uint8_t[CAPACITY + SHORT_COPY]) {}

// A destructor must not throw, so a fault in this last flush is dropped; a caller that has to know
// of it calls flush() itself beforehand.
ByteWriter::~ByteWriter() {
  try {
    flush();
  } catch (const Fault&) {
  }
}

void ByteWriter::write_through(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == CAPACITY) flush();
    const std::size_t step = std::min(size, CAPACITY - used_);
    std::memcpy(buffer_.get() + used_, bytes, step);
    used_ += step;
    bytes += step;
    size -= step;
  }
}

void ByteWriter::patch_file(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  assert(offset + size <= position());
  flush();  // the patch may reach into the buffer; after this it lies wholly in the file
  if (memory_ != nullptr)
    std::memcpy(memory_->data() + offset, bytes, size);
  else
    pwrite_all(fd_, bytes, size, offset);
}

// The buffer counts as empty before the write is tried, so that after a failed write the
// destructor's flush does not send the same bytes again.
void ByteWriter::flush() {
  const std::size_t size = used_;
  used_ = 0;
  flushed_ += size;
  if (memory_ != nullptr)
    memory_->insert(memory_->end(), buffer_.get(), buffer_.get() + size);
  else
    write_all(fd_, buffer_.get(), size);
}

}  // namespace roq
