// Copying the short runs of an entry (words, readings) at a fixed width: one move of SHORT_COPY
// bytes in place of a call. Both sides must have SHORT_COPY bytes of room from where the run
// starts; the bytes past the run are copied too, and mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ROQ_WIDE_SHORT_RUNS 1
#endif

namespace roq {

constexpr std::size_t SHORT_COPY = 16;

inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  if (size <= SHORT_COPY)
    std::memcpy(to, from, SHORT_COPY);
  else
    std::memcpy(to, from, size);
}

// Whether `byte` stands among the first `size` (at most SHORT_COPY) bytes at `p`; may read
// SHORT_COPY bytes. A portable version, a byte at a time, and on little-endian processors a wide
// one, eight bytes at a time; ROQ_PORTABLE_SCANS picks the portable one (see scan.h).
namespace portable {
[[nodiscard]] inline bool short_run_holds(const std::uint8_t* p, std::size_t size,
                                          std::uint8_t byte) {
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] == byte) return true;
  return false;
}
}  // namespace portable

#if defined(ROQ_WIDE_SHORT_RUNS)
namespace wide {
[[nodiscard]] inline bool short_run_holds(const std::uint8_t* p, std::size_t size,
                                          std::uint8_t byte) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  std::uint64_t halves[2];
  std::memcpy(halves, p, sizeof halves);
  for (std::uint64_t half : halves) {
    // The high bit of each byte equal to `byte`, and perhaps of bytes after one, never before
    // one: so any bit among the run's bytes means a match among them.
    const std::uint64_t x = half ^ (byte * ONES);
    const std::uint64_t equal = (x - ONES) & ~x & HIGH_BITS;
    const std::uint64_t run = size >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * size)) - 1;
    if (equal & run) return true;
    size = size > 8 ? size - 8 : 0;
  }
  return false;
}
}  // namespace wide
#endif

#if defined(ROQ_WIDE_SHORT_RUNS) && !defined(ROQ_PORTABLE_SCANS)
using wide::short_run_holds;
#else
using portable::short_run_holds;
#endif

}  // namespace roq
