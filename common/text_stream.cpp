/*
 * Moves text through fixed buffers, between a file descriptor or memory on one side and byte-wise
 * callers on the other. On the reading side, refill replaces the used-up chunk and sets the cursor
 * range anew, until the input or an end mark stops it. On the writing side, bytes gather in the
 * buffer until drain passes them on, and a write failure is remembered until flush reports it.
 */
#include "text_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fault.h"

namespace roq {
// A chunk size of 0 is raised to 1, since a read of 0 bytes would pass for the end of the text.
TextSource::TextSource(int fd, std::size_t chunk_size)
    : fd_(fd), memory_(nullptr), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(new std::uint8_t[chunk_size_ + SHORT_COPY]()), cursor_(buffer_.get()),
      end_(buffer_.get()) {}

TextSource::TextSource(const std::uint8_t* data, std::size_t size, std::size_t chunk_size)
    : fd_(-1), memory_(data), memory_left_(size), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(new std::uint8_t[chunk_size_ + SHORT_COPY]()), cursor_(buffer_.get()),
      end_(buffer_.get()) {}

bool TextSource::refill() {
  std::uint8_t* chunk = buffer_.get();
  while (!ended_) {
    std::size_t got;
    if (fd_ < 0) {
      got = std::min(memory_left_, chunk_size_);
      std::memcpy(chunk, memory_, got);
      memory_ += got;
      memory_left_ -= got;
    } else {
      const ssize_t n = ::read(fd_, chunk, chunk_size_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(Status::error(Status::Code::text_read_failed));
      }
      got = std::size_t(n);
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    // The mark ends the text even in mid-chunk: with it at index 5 of 100 bytes, 5 are handed out
    // and no later call reads again.
    if (auto* mark = static_cast<std::uint8_t*>(std::memchr(chunk, TEXT_END_MARK, got))) {
      got = std::size_t(mark - chunk);
      ended_ = true;
    }
    // A mark at index 0 leaves nothing to hand out; the loop then stops on ended_.
    if (got == 0) continue;
    cursor_ = chunk;
    end_ = chunk + got;
    return true;
  }
  cursor_ = end_ = chunk;
  return false;
}

TextSink::TextSink(int fd, std::size_t capacity)
    : fd_(fd), memory_(nullptr), capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(new std::uint8_t[capacity_ + SHORT_COPY]) {}

TextSink::TextSink(std::string* memory, std::size_t capacity)
    : fd_(-1), memory_(memory), capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(new std::uint8_t[capacity_ + SHORT_COPY]) {}

TextSink::~TextSink() { drain(); }

// Runs between line feeds are copied in pieces that fit: with capacity 4 and 3 bytes used, a run
// of 6 goes in as 1, 4 and 1.
void TextSink::write_lines(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const auto* line_feed = static_cast<const std::uint8_t*>(std::memchr(bytes, LINE_FEED, size));
    const std::size_t plain = line_feed ? std::size_t(line_feed - bytes) : size;
    for (std::size_t done = 0; done < plain;) {
      if (used_ == capacity_) drain();
      const std::size_t step = std::min(plain - done, capacity_ - used_);
      std::memcpy(buffer_.get() + used_, bytes + done, step);
      used_ += step;
      done += step;
    }
    if (line_feed == nullptr) return;
    put(LINE_FEED);
    bytes += plain + 1;
    size -= plain + 1;
  }
}

void TextSink::drain() {
  const std::uint8_t* p = buffer_.get();
  std::size_t left = used_;
  used_ = 0;
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(p), left);
    return;
  }
  // One write may take only part of the bytes, so the rest is offered again. After a failure,
  // later bytes are dropped.
  while (left > 0 && !failed_) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
}

bool TextSink::flush() {
  drain();
  return !failed_;
}

}  // namespace roq
