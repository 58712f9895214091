/*
 * Converts bytes to and from hex text and keeps test files in memory behind a real descriptor.
 * MemoryFile reads and writes at explicit positions, so the descriptor's own offset does not move
 * and a reader given a freshly filled file starts at byte 0.
 */
#include "testkit/bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace roq::testkit {

std::string hex(std::string_view bytes, std::size_t limit) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (!out.empty()) out += ' ';
    // The cast matters where char is signed: 0x82 would be negative, and its shifted value would
    // index before the digits.
    out += digits[std::uint8_t(bytes[i]) >> 4];
    out += digits[std::uint8_t(bytes[i]) & 15];
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  return hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string unhex(std::string_view text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      out += char(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  // A digit without a partner is still waiting here, as after "82 A".
  if (!digits.empty()) throw std::invalid_argument("odd hex string: " + std::string(text));
  return out;
}

MemoryFile::MemoryFile() : fd_(::memfd_create("roq-testkit", MFD_CLOEXEC)) {
  if (fd_ < 0) std::abort();
}

MemoryFile::MemoryFile(std::string_view bytes) : MemoryFile() {
  // pwrite may take fewer bytes than asked, so the loop goes on from what is done.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n <= 0) std::abort();
    done += std::size_t(n);
  }
}

MemoryFile::~MemoryFile() { ::close(fd_); }

std::string MemoryFile::bytes() const {
  std::string out;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
    at += n;
  }
  return out;
}

}  // namespace roq::testkit
