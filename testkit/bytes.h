// Bytes as the tests, fuzz checks and benchmark handle them: hex strings, and files held in
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace roq::testkit {

// "82 A0 20" for the bytes 0x82 0xA0 0x20; at most `limit` bytes, then "...".
[[nodiscard]] std::string hex(std::string_view bytes, std::size_t limit = SIZE_MAX);
[[nodiscard]] std::string hex(const std::vector<std::uint8_t>& bytes);
// The bytes of a hex string; spaces and line ends between bytes are optional. Throws
// std::invalid_argument on an odd number of digits.
[[nodiscard]] std::string unhex(std::string_view text);

// A file that lives in memory only (memfd), for running the readers and writers on a real file
// descriptor; removed when the object goes away.
class MemoryFile {
 public:
  MemoryFile();  // empty; aborts the process when no such file can be made
  explicit MemoryFile(std::string_view bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  [[nodiscard]] int fd() const { return fd_; }
  // The whole file, whatever the offset.
  [[nodiscard]] std::string bytes() const;

 private:
  int fd_;
};

}  // namespace roq::testkit
