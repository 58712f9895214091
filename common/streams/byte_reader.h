// The buffered reader behind a dictionary file: the only code that reads one.
//
// It reads in large chunks from any offset and keeps the last two: a seek that lands inside
// either costs no system call, so going back and forth between the index and a group reads
// neither again. The end of the file throws a Fault (Status::Code::cut_short), a failure to read
// one with Status::Code::read_failed, each with the offset. The file must be seekable: a pipe is
// read whole into memory first (read_all), and read from there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/io_buffer.h"

namespace roq {

class TextSink;

class ByteReader {
 public:
  static constexpr std::size_t CHUNK_SIZE = 64 * 1024;

  // Does not own fd. Any chunk size of 1 byte or more works; tests take small ones, so that
  // small files cross chunk boundaries.
  explicit ByteReader(int fd, std::size_t chunk_size = CHUNK_SIZE);
  ByteReader(const std::uint8_t* data, std::size_t size);
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Offset of the next byte to be read.
  [[nodiscard]] std::uint64_t position() const { return base_ + std::uint64_t(cursor_ - chunk_); }

  // Moves to `offset`; nothing is checked until the next read.
  void seek(std::uint64_t offset);

  [[nodiscard]] std::uint8_t get() {
    if (cursor_ == end_) refill();
    return *cursor_++;
  }

  // The bytes of the chunk from position() on, for a caller that decodes them in place; SHORT_COPY
  // bytes from there are readable only when available() says so. skip() consumes them.
  [[nodiscard]] const std::uint8_t* cursor() const { return cursor_; }
  [[nodiscard]] std::size_t available() const { return std::size_t(end_ - cursor_); }
  void skip(std::size_t size) { cursor_ += size; }

  // Reads `size` bytes and writes them to `out` as text. When the file ends first, the bytes
  // before its end are written, then a Fault is thrown.
  void copy_to(TextSink& out, std::size_t size);

 private:
  void refill();

  void swap_chunks();

  int fd_;  // -1 for a memory reader, whose data is one chunk
  std::size_t chunk_size_ = 0;
  // The buffers of the two chunks, each with SHORT_COPY bytes more.
  IoBuffer chunk_buffer_;
  IoBuffer other_buffer_;
  // The chunk being read.
  std::uint64_t base_ = 0;  // file offset of chunk_[0]
  const std::uint8_t* chunk_;
  const std::uint8_t* cursor_;
  const std::uint8_t* end_;
  // The chunk read before it.
  std::uint64_t other_base_ = 0;
  const std::uint8_t* other_chunk_ = nullptr;
  std::size_t other_size_ = 0;
};

// Reads one byte of a dictionary: its end or a failure throws a Fault.
[[nodiscard]] inline std::uint8_t get_byte_checked(ByteReader& dict) { return dict.get(); }

}  // namespace roq
