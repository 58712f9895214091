/*
 * Serves buffered reads at any offset, from a descriptor or from memory. Reading moves cursor_
 * towards end_, and once they meet, refill() loads the bytes at position() over the current chunk.
 * seek() looks in the current chunk, then trades it for the other one. The position is derived
 * from base_, so base_ and the pointers must change together.
 */
#include "streams/byte_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "streams/fault.h"
#include "streams/fd_io.h"
#include "format/short_copy.h"
#include "streams/text_stream.h"

namespace roq {

// A chunk size of 0 becomes 1, since a read of 0 bytes would look like the end of the file.
ByteReader::ByteReader(int fd, std::size_t chunk_size)
    : fd_(fd), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      chunk_buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)),
      other_buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)),
      chunk_(chunk_buffer_.get()), cursor_(chunk_), end_(chunk_),
      other_chunk_(other_buffer_.get()) {}

ByteReader::ByteReader(const std::uint8_t* data, std::size_t size)
    : fd_(-1), chunk_(data), cursor_(data), end_(data + size) {}

// cursor_ still points into the chunk swapped out, so the caller must set it afterwards.
void ByteReader::swap_chunks() {
  const auto size = std::size_t(end_ - chunk_);
  std::swap(base_, other_base_);
  std::swap(chunk_, other_chunk_);
  std::swap(chunk_buffer_, other_buffer_);
  end_ = chunk_ + other_size_;
  other_size_ = size;
}

void ByteReader::seek(std::uint64_t offset) {
  // The end counts as inside: with base_ 0 and 100 bytes, offset 100 sets cursor_ to end_ and
  // leaves the other chunk alone.
  if (offset >= base_ && offset <= base_ + std::uint64_t(end_ - chunk_)) {
    cursor_ = chunk_ + (offset - base_);
    return;
  }
  if (fd_ < 0) {  // past the data: the next read meets the end
    cursor_ = end_;
    return;
  }
  swap_chunks();  // the chunk left behind stays at hand
  if (offset >= base_ && offset < base_ + std::uint64_t(end_ - chunk_)) {
    cursor_ = chunk_ + (offset - base_);
    return;
  }
  // Neither chunk holds the offset, so the older one is emptied here for refill() to overwrite.
  base_ = offset;
  cursor_ = end_ = chunk_;
}

void ByteReader::refill() {
  if (fd_ < 0) fail(Status::at_offset(Status::Code::cut_short, position()));
  const std::uint64_t offset = position();
  const long n = pread_some(fd_, chunk_buffer_.get(), chunk_size_, offset);
  if (n < 0) fail(Status::at_offset(Status::Code::read_failed, offset));
  if (n == 0) fail(Status::at_offset(Status::Code::cut_short, offset));
  base_ = offset;
  cursor_ = chunk_;
  end_ = chunk_ + n;
}

void ByteReader::copy_to(TextSink& out, std::size_t size) {
  if (size <= SHORT_COPY && std::size_t(end_ - cursor_) >= SHORT_COPY) {  // a word, usually
    out.write_short(cursor_, size);
    cursor_ += size;
    return;
  }
  while (size > 0) {
    if (cursor_ == end_) refill();
    const std::size_t step = std::min(size, std::size_t(end_ - cursor_));
    out.write(cursor_, step);
    cursor_ += step;
    size -= step;
  }
}

}  // namespace roq
