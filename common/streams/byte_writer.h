// The buffered writer in front of a dictionary file: the only code that writes one.
//
// It knows its position, and patches bytes it has already written: in the buffer while they are
// still there, else in the file. The file must be seekable, for the patches: a builder whose
// dictionary goes to a pipe writes it to memory and hands it on whole.
//
// A full buffer is written out at once, up to where the file reaches a multiple of WRITE_STEP
// (the bytes behind stay for the next write). A failure to write or patch throws a Fault
// (BuildCode::write_failed) there and then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/notice.h"
#include "streams/io_buffer.h"

namespace roq {

class ByteWriter {
 public:
  // Eight steps and a little more, so that a full buffer holds eight whatever room the last
  // claim left unused: writes of 512 KiB took the builders 0.97 to 0.98 of the time of writes
  // of 128 KiB, on one CPU.
  static constexpr std::size_t CAPACITY = 516 * 1024;
  // The kernel here copies a file's writes a third faster when each ends at a multiple of 64 KiB
  // of the file than when it ends elsewhere.
  static constexpr std::size_t WRITE_STEP = 64 * 1024;
  // The smallest buffer: room for the largest claim, a word length and a word of 255 bytes.
  static constexpr std::size_t MIN_CAPACITY = 256;

  // Does not own fd; writes from its current offset, taken as 0. A capacity below MIN_CAPACITY
  // is taken as MIN_CAPACITY; tests take small ones, so that patches of small files reach back
  // into the file.
  explicit ByteWriter(int fd, std::size_t capacity = CAPACITY);
  explicit ByteWriter(std::vector<std::uint8_t>* memory, std::size_t capacity = CAPACITY);
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;
  // Whatever is still buffered reaches the file, failures ignored: a run stopped by a fatal error
  // keeps every byte written before it.
  ~ByteWriter();

  // Offset of the next byte to be written.
  [[nodiscard]] std::uint64_t position() const { return flushed_ + used_; }

  void put(std::uint8_t byte) {
    if (used_ == capacity_) drain();
    buffer_[used_++] = byte;
  }
  // The next `size` bytes of the file (at most MIN_CAPACITY), for the caller to fill in at once;
  // they count as written. There is room for a short copy (SHORT_COPY bytes) from any of them.
  [[nodiscard]] std::uint8_t* claim(std::size_t size) {
    if (size > capacity_ - used_) drain();
    std::uint8_t* p = buffer_.get() + used_;
    used_ += size;
    return p;
  }

  // The free room of the buffer, for a loop that writes many short pieces straight into it and
  // holds its place in a local meanwhile: it writes from room_begin() up to room_end() (and may
  // copy SHORT_COPY bytes from any place before that), then hands back where it stopped with
  // commit(). Nothing else may write in between; patches may.
  [[nodiscard]] std::uint8_t* room_begin() { return buffer_.get() + used_; }
  [[nodiscard]] std::uint8_t* room_end() { return buffer_.get() + capacity_; }
  // Offset in the file of the byte at `p`, a place in the room.
  [[nodiscard]] std::uint64_t offset_of(const std::uint8_t* p) const {
    return flushed_ + std::uint64_t(p - buffer_.get());
  }
  void commit(std::uint8_t* end) { used_ = std::size_t(end - buffer_.get()); }
  // The byte at `offset` in the buffer, or nullptr once it has gone to the file.
  [[nodiscard]] std::uint8_t* place_of(std::uint64_t offset) {
    return offset >= flushed_ ? buffer_.get() + (offset - flushed_) : nullptr;
  }

  void write(const std::uint8_t* bytes, std::size_t size) {
    if (size <= capacity_ - used_) {
      std::memcpy(buffer_.get() + used_, bytes, size);
      used_ += size;
    } else {
      write_through(bytes, size);
    }
  }

  // Overwrites `size` bytes at `offset`, which lie before position(). The position stays. Costs
  // no system call while the bytes are still in the buffer.
  void patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    if (offset >= flushed_) {
      std::memcpy(buffer_.get() + (offset - flushed_), bytes, size);
    } else {
      patch_file(offset, bytes, size);
    }
  }
  void patch(std::uint64_t offset, std::uint8_t byte) {
    if (offset >= flushed_) {
      buffer_[offset - flushed_] = byte;
    } else {
      patch_file(offset, &byte, 1);
    }
  }

  // Everything written and patched so far reaches the file before this returns.
  void flush();

 private:
  // Writes out the full buffer up to the last multiple of WRITE_STEP in it, the bytes behind
  // moved to its start; all of it where it holds none, or where the bytes behind would leave
  // less room than the largest claim (a small buffer).
  void drain();
  void write_through(const std::uint8_t* bytes, std::size_t size);
  void patch_file(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);

  int fd_;  // -1 for a memory writer
  std::vector<std::uint8_t>* memory_;
  std::size_t capacity_;
  std::uint64_t flushed_ = 0;  // bytes already handed to the file
  std::size_t used_ = 0;
  IoBuffer buffer_;
};

// Writes one byte of a dictionary. A failure to get it to the file throws a Fault
// (BuildCode::write_failed).
inline void put_byte_checked(std::uint8_t byte, ByteWriter& dict) { dict.put(byte); }

}  // namespace roq
