// Copying the short runs of an entry (words, readings) at a fixed width: one move of SHORT_COPY
// bytes in place of a call. Both sides must have SHORT_COPY bytes of room from where the run
// starts; the bytes past the run are copied too, and mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// SHORT_COPY bytes. A portable version, a byte at a time, and where the processor has SSE2 a wide
// one, sixteen bytes in one compare; ROQ_PORTABLE_SCANS picks the portable one (see scan.h).
namespace portable {
[[nodiscard]] inline bool short_run_holds(const std::uint8_t* p, std::size_t size,
                                          std::uint8_t byte) {
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] == byte) return true;
  return false;
}

// Whether `size` is at most SHORT_COPY and `byte` stands nowhere among the first `size` bytes at
// `p`: the test of a run that may be copied in one short move. May read SHORT_COPY bytes.
[[nodiscard]] inline bool is_short_run_without(const std::uint8_t* p, std::size_t size,
                                               std::uint8_t byte) {
  return size <= SHORT_COPY && !short_run_holds(p, size, byte);
}
}  // namespace portable

#if defined(ROQ_WIDE_SHORT_RUNS)
namespace wide {
[[nodiscard]] inline bool short_run_holds(const std::uint8_t* p, std::size_t size,
                                          std::uint8_t byte) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(byte)))));
  return (equal & ((1u << size) - 1)) != 0;
}

// The first `byte` (or the 16 of none) stands at or behind `size`: one count, one compare.
[[nodiscard]] inline bool is_short_run_without(const std::uint8_t* p, std::size_t size,
                                               std::uint8_t byte) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(byte)))));
  return unsigned(__builtin_ctz(equal | (1u << SHORT_COPY))) >= size;
}
}  // namespace wide
#endif

#if defined(ROQ_WIDE_SHORT_RUNS) && !defined(ROQ_PORTABLE_SCANS)
using wide::is_short_run_without;
using wide::short_run_holds;
#else
using portable::is_short_run_without;
using portable::short_run_holds;
#endif

}  // namespace roq
