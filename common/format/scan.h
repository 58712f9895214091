// Scans of the short runs that make up an entry. Each comes in two versions that give the same
// answers: a portable one, a byte at a time, and where the processor has SSE2 (every x86-64
// does) a wide one, sixteen bytes at a time. The names in roq:: are the wide versions where they
// exist, unless the build defines ROQ_PORTABLE_SCANS. Both stay compiled, so that a test can hold
// one against the other. The reading tails' encoders and decoders, short ones in one step too,
// are in reading_tail.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/format.h"
#include "format/short_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ROQ_WIDE_SCANS 1
#endif

namespace roq {

// Bytes at which a scan of a word stops: 0x00 and whitespace end the word as used, and a 0x0D is
// dropped from the text. All lie below 0x21.
[[nodiscard]] constexpr bool is_word_stop(int byte) {
  return byte == 0x00 || byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

// An entry in its usual short form: a reading of 1 to SHORT_ENTRY_MAX_KANA kana pairs whose last
// second byte is not the refused one, one 0x20, a word of 1 to SHORT_ENTRY_MAX_WORD bytes without
// 0x00, and behind it 0x0D 0x0A or one other whitespace byte. What scan_short_entry finds in one.
constexpr std::size_t SHORT_ENTRY_MAX_KANA = SHORT_COPY / 2 - 1;  // the 0x20 in the first 16 bytes
constexpr std::size_t SHORT_ENTRY_MAX_WORD = SHORT_COPY - 2;      // its line end in the next 16
struct ShortEntry {
  std::size_t kana = 0;         // kana pairs
  std::size_t word_start = 0;   // offset of the word
  std::size_t word_length = 0;  // bytes
  std::size_t end = 0;          // offset of the byte behind the entry
};

// An entry in the form that the builders' runs take: a reading of 1 to USUAL_ENTRY_MAX_KANA kana
// pairs whose last second byte is not the refused one, one 0x20, a word of 1 to
// USUAL_ENTRY_MAX_WORD bytes above 0x20, and 0x0D 0x0A or 0x0A behind it, all within the
// USUAL_ENTRY_SPAN bytes that scan_usual_entry reads. Such an entry holds no byte that the text
// drops or that ends a reading or a word early, so it is exactly what its bytes show.
// scan_usual_entry finds its shape (the reading's bytes stop at the 0x20, the word's at the line
// end) and usual_reading_holds tells whether those bytes are such kana pairs.
constexpr std::size_t USUAL_ENTRY_MAX_KANA = SHORT_COPY / 2;  // the reading within the first 16
constexpr std::size_t USUAL_ENTRY_MAX_WORD = SHORT_COPY;      // a word in one short copy
constexpr std::size_t USUAL_ENTRY_SPAN = 2 * SHORT_COPY;
struct UsualEntry {
  std::size_t kana = 0;         // kana pairs; the word starts at 2 * kana + 1
  std::size_t word_length = 0;  // bytes
  std::size_t end = 0;          // offset of the byte behind the entry
  std::uint64_t reading = 0;    // bits 0 to 2 * kana: the reading's bytes and the space
};
// The fewest bytes of such an entry: one kana pair, the space, one byte of word and a 0x0A.
constexpr std::size_t USUAL_ENTRY_MIN_BYTES = 5;

// The builders' runs find where each line ends from one mask of the 0x0A bytes of a window of
// LINE_WINDOW bytes (line_feed_mask), made once for all the lines that end in it, and scan each
// entry knowing its end (scan_usual_line).
constexpr std::size_t LINE_WINDOW = 64;

// The end of a scan for the usual entry, once the space behind its reading and the first byte up
// to 0x20 behind that (`stop`) are known: the word's length and the line end.
[[nodiscard]] inline bool finish_usual_entry(const std::uint8_t* p, std::size_t space,
                                             std::size_t stop, UsualEntry& entry) {
  const std::size_t length = stop - space - 1;  // 1 to USUAL_ENTRY_MAX_WORD, unsigned
  if (length - 1 >= USUAL_ENTRY_MAX_WORD || stop >= USUAL_ENTRY_SPAN - 1) return false;
  static constexpr std::uint8_t CR_LF[2] = {0x0D, 0x0A};
  if (std::memcmp(p + stop, CR_LF, 2) == 0) {
    entry.end = stop + 2;
  } else if (p[stop] == 0x0A) {
    entry.end = stop + 1;
  } else {
    return false;
  }
  entry.kana = space / 2;
  entry.word_length = length;
  entry.reading = (std::uint64_t(2) << space) - 1;
  return true;
}

// What scan_fixed_line needs of a word length, made once for a run of a kind whose words all
// have it: the places where a space may stand (behind a reading of 2 to 2 * USUAL_ENTRY_MAX_KANA
// bytes, an even number, with room in the span for the word, its stop and a byte behind), and
// the bits of the bytes up to 0x20 from the space to the stop, which are those two alone.
struct FixedLine {
  explicit constexpr FixedLine(std::size_t length)
      : word_length(length),
        spaces(0),
        shape((std::uint64_t(2) << (1 + length)) - 1),
        ends(1 | std::uint64_t(1) << (1 + length)) {
    for (std::size_t space = 2; space <= 2 * USUAL_ENTRY_MAX_KANA; space += 2)
      if (length >= 1 && length <= USUAL_ENTRY_MAX_WORD && space + 1 + length < USUAL_ENTRY_SPAN - 1)
        spaces |= std::uint64_t(1) << space;
  }
  std::size_t word_length;
  std::uint64_t spaces;
  std::uint64_t shape;
  std::uint64_t ends;
};

namespace portable {

// The number of whole kana pairs (KANA_LEAD_BYTE, then KANA_FIRST..KANA_LAST) that `p` starts
// with, at most `max_pairs`, within its `size` bytes; copies their second bytes to `out`, which
// has room for max_pairs bytes (and may get more of them written).
[[nodiscard]] inline std::size_t take_kana_pairs(const std::uint8_t* p, std::size_t size,
                                                 std::size_t max_pairs, std::uint8_t* out) {
  std::size_t taken = 0;
  while (taken < max_pairs && size - 2 * taken >= 2 && p[2 * taken] == KANA_LEAD_BYTE &&
         is_kana_second_byte(p[2 * taken + 1])) {
    out[taken] = p[2 * taken + 1];
    ++taken;
  }
  return taken;
}

// The index of the first word stop among the `size` bytes at `p`, or `size`.
[[nodiscard]] inline std::size_t find_word_stop(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size && !is_word_stop(p[i])) ++i;
  return i;
}

// Scans the entry at `p`, of which 2 * SHORT_COPY bytes are readable, for its usual short form.
// Returns false when it is not in that form. Else fills `entry` and stores the reading's second
// bytes to `seconds` and the word to `word`, each as SHORT_COPY bytes with 0x00 bytes behind the
// run, and returns true. `seconds` may be written either way, `word` only on success.
[[nodiscard]] inline bool scan_short_entry(const std::uint8_t* p, std::uint8_t refused_last,
                                           std::uint8_t* seconds, std::uint8_t* word,
                                           ShortEntry& entry) {
  const std::size_t kana = take_kana_pairs(p, SHORT_COPY, SHORT_COPY / 2, seconds);
  if (kana == 0 || kana > SHORT_ENTRY_MAX_KANA || p[2 * kana] != 0x20 ||
      p[2 * kana - 1] == refused_last)
    return false;
  const std::size_t start = 2 * kana + 1;
  const std::uint8_t* const w = p + start;
  const std::size_t length = find_word_stop(w, SHORT_COPY);
  if (length == 0 || length > SHORT_ENTRY_MAX_WORD || w[length] == 0x00) return false;
  std::size_t end = start + length + 1;
  if (w[length] == 0x0D) {  // a 0x0D ends the word only before a 0x0A; else it is dropped
    if (w[length + 1] != 0x0A) return false;
    ++end;
  }
  for (std::size_t i = 0; i < SHORT_COPY; ++i) {
    seconds[i] = i < kana ? p[2 * i + 1] : 0x00;
    word[i] = i < length ? w[i] : 0x00;
  }
  entry.kana = kana;
  entry.word_start = start;
  entry.word_length = length;
  entry.end = end;
  return true;
}

// Scans the entry at `p`, of which USUAL_ENTRY_SPAN bytes are readable, for the shape of
// UsualEntry. Returns false when it does not have it, else fills `entry` and returns true.
[[nodiscard]] inline bool scan_usual_entry(const std::uint8_t* p, UsualEntry& entry) {
  std::size_t space = 0;
  while (space < USUAL_ENTRY_SPAN && p[space] > 0x20) ++space;
  if (space == 0 || space > 2 * USUAL_ENTRY_MAX_KANA || space % 2 != 0 || p[space] != 0x20)
    return false;
  std::size_t stop = space + 1;
  while (stop < USUAL_ENTRY_SPAN && p[stop] > 0x20) ++stop;
  return finish_usual_entry(p, space, stop, entry);
}

// Bit i set where byte i of the LINE_WINDOW bytes at `p` is 0x0A.
[[nodiscard]] inline std::uint64_t line_feed_mask(const std::uint8_t* p) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < LINE_WINDOW; ++i)
    mask |= std::uint64_t(p[i] == 0x0A) << i;
  return mask;
}

// scan_usual_entry for the entry at `p` whose first 0x0A stands at `line_end`, which the caller
// has found: the same answers, with the same USUAL_ENTRY_SPAN bytes readable.
[[nodiscard]] inline bool scan_usual_line(const std::uint8_t* p, std::size_t line_end,
                                          UsualEntry& entry) {
  return scan_usual_entry(p, entry) && entry.end == line_end + 1;
}

// scan_usual_line for an entry whose word must have the length `fixed` was made for: false for
// one of another length too.
[[nodiscard]] inline bool scan_fixed_line(const std::uint8_t* p, std::size_t line_end,
                                          const FixedLine& fixed, UsualEntry& entry) {
  return scan_usual_line(p, line_end, entry) && entry.word_length == fixed.word_length;
}

// Whether the `kana` pairs of bytes at `p` (SHORT_COPY readable) are kana pairs, and the last
// second byte not the refused one.
[[nodiscard]] inline bool usual_reading_holds(const std::uint8_t* p, std::size_t kana,
                                              std::uint8_t refused_last) {
  for (std::size_t i = 0; i < kana; ++i)
    if (p[2 * i] != KANA_LEAD_BYTE || !is_kana_second_byte(p[2 * i + 1])) return false;
  return p[2 * kana - 1] != refused_last;
}

// Whether the first `size` bytes at `a` and `b` are equal. SHORT_COPY bytes from each are
// readable.
[[nodiscard]] inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// Bit i set where byte i at `a` and at `b` are equal, for the first SHORT_COPY bytes of each,
// which are readable.
[[nodiscard]] inline unsigned equal_bytes_mask(const std::uint8_t* a, const std::uint8_t* b) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < SHORT_COPY; ++i) mask |= unsigned(a[i] == b[i]) << i;
  return mask;
}

// usual_reading_holds for the reading of `entry`, which scan_usual_entry or scan_usual_line found
// at `p`.
[[nodiscard]] inline bool usual_reading_holds(const std::uint8_t* p, const UsualEntry& entry,
                                              std::uint8_t refused_last) {
  return usual_reading_holds(p, entry.kana, refused_last);
}

}  // namespace portable

#if defined(ROQ_WIDE_SCANS)
namespace wide {

// Bit 2i is set when bytes 2i and 2i + 1 of `v` are a kana pair (KANA_LEAD_BYTE, then
// KANA_FIRST..KANA_LAST); the odd bits mean nothing.
[[nodiscard]] inline unsigned kana_pair_bits(__m128i v) {
  const __m128i lead_ok = _mm_cmpeq_epi8(v, _mm_set1_epi8(char(KANA_LEAD_BYTE)));
  const __m128i code = _mm_sub_epi8(v, _mm_set1_epi8(char(KANA_FIRST)));
  const __m128i code_ok =
      _mm_cmpeq_epi8(_mm_min_epu8(code, _mm_set1_epi8(char(KANA_CODE_LAST))), code);
  // The lead byte's bit, and (shifted down) the second byte's.
  return unsigned(_mm_movemask_epi8(lead_ok)) & (unsigned(_mm_movemask_epi8(code_ok)) >> 1);
}

[[nodiscard]] inline std::size_t take_kana_pairs(const std::uint8_t* p, std::size_t size,
                                                 std::size_t max_pairs, std::uint8_t* out) {
  constexpr std::size_t BLOCK_PAIRS = SHORT_COPY / 2;
  std::size_t taken = 0;
  while (size - 2 * taken >= SHORT_COPY && max_pairs - taken >= BLOCK_PAIRS) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * taken));
    // The second bytes, one per 16-bit lane, packed into the low eight bytes.
    const __m128i seconds = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + taken), seconds);
    const unsigned good = kana_pair_bits(v) & 0x5555u;  // bit 2i: pair i
    if (good != 0x5555u) return taken + std::size_t(__builtin_ctz(~good & 0x5555u)) / 2;
    taken += BLOCK_PAIRS;
  }
  return taken + portable::take_kana_pairs(p + 2 * taken, size - 2 * taken, max_pairs - taken,
                                           out + taken);
}

[[nodiscard]] inline std::size_t find_word_stop(const std::uint8_t* p, std::size_t size) {
  std::size_t i = 0;
  for (; size - i >= SHORT_COPY; i += SHORT_COPY) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_sub_epi8(v, _mm_set1_epi8(0x09));  // 0x09..0x0D become 0..4
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x20))),
        _mm_cmpeq_epi8(_mm_min_epu8(control, _mm_set1_epi8(0x04)), control));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return i + std::size_t(__builtin_ctz(unsigned(mask)));
  }
  return i + portable::find_word_stop(p + i, size - i);
}

// Every test is a bit test on masks of the same two 16-byte loads, none on a byte loaded again,
// so that where the next entry starts is known soon.
[[nodiscard]] inline bool scan_short_entry(const std::uint8_t* p, std::uint8_t refused_last,
                                           std::uint8_t* seconds, std::uint8_t* word,
                                           ShortEntry& entry) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned good = kana_pair_bits(v) & 0x5555u;  // bit 2i: pair i
  const unsigned space = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x20))));
  const unsigned refused =
      unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(refused_last)))));
  const std::size_t kana = std::size_t(__builtin_ctz(~good & 0x15555u)) / 2;  // at most 8
  // The second bytes of the reading's pairs, in the low bytes, with 0x00 bytes behind them.
  const __m128i packed = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(seconds),
                   _mm_and_si128(packed, _mm_cmpgt_epi8(_mm_set1_epi8(char(kana)), index)));
  if (kana == 0 || kana > SHORT_ENTRY_MAX_KANA || !((space >> (2 * kana)) & 1) ||
      ((refused >> (2 * kana - 1)) & 1))
    return false;
  const std::size_t start = 2 * kana + 1;
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + start));
  const __m128i control = _mm_sub_epi8(w, _mm_set1_epi8(0x09));  // 0x09..0x0D become 0..4
  const __m128i zero = _mm_cmpeq_epi8(w, _mm_setzero_si128());
  const unsigned stops = unsigned(_mm_movemask_epi8(_mm_or_si128(
      _mm_or_si128(zero, _mm_cmpeq_epi8(w, _mm_set1_epi8(0x20))),
      _mm_cmpeq_epi8(_mm_min_epu8(control, _mm_set1_epi8(0x04)), control))));
  const std::size_t length = std::size_t(__builtin_ctz(stops | 0x10000u));  // 16: none
  const unsigned zeros = unsigned(_mm_movemask_epi8(zero));
  const unsigned cr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(0x0D))));
  const unsigned lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, _mm_set1_epi8(0x0A))));
  if (length == 0 || length > SHORT_ENTRY_MAX_WORD || ((zeros >> length) & 1)) return false;
  std::size_t end = start + length + 1;
  if ((cr >> length) & 1) {  // a 0x0D ends the word only before a 0x0A; else it is dropped
    if (!((lf >> (length + 1)) & 1)) return false;
    ++end;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(word),
                   _mm_and_si128(w, _mm_cmpgt_epi8(_mm_set1_epi8(char(length)), index)));
  entry.kana = kana;
  entry.word_start = start;
  entry.word_length = length;
  entry.end = end;
  return true;
}

// Four loads and four compares for the whole window.
[[nodiscard]] inline std::uint64_t line_feed_mask(const std::uint8_t* p) {
  static_assert(LINE_WINDOW == 4 * SHORT_COPY, "four loads a window");
  const __m128i line_feed = _mm_set1_epi8(0x0A);
  const auto feeds = [&](std::size_t i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed)))) << i;
  };
  return (feeds(0) | feeds(16)) | (feeds(32) | feeds(48));
}

// The bytes up to 0x20 among the USUAL_ENTRY_SPAN bytes at `p`, from two 16-byte loads, with two
// bits past the span, so that a count of the second has a bit to find too.
[[nodiscard]] inline std::uint64_t usual_low_bytes(__m128i v0, __m128i v1) {
  const __m128i top = _mm_set1_epi8(0x20);
  return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v0, top), v0)))) |
         std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v1, top), v1))))
             << SHORT_COPY |
         std::uint64_t(3) << USUAL_ENTRY_SPAN;
}

// The stops that a usual entry may have behind a space at each place up to USUAL_ENTRY_SPAN + 1
// (the most that a count of usual_low_bytes gives): bit `stop` of at[space] is set when the
// reading of `space` bytes is an even number from 2 to 2 * USUAL_ENTRY_MAX_KANA, the word from
// space + 1 to the stop has 1 to USUAL_ENTRY_MAX_WORD bytes, and the stop leaves a byte behind it
// in the span.
struct UsualStops {
  constexpr UsualStops() : at() {
    for (std::size_t space = 2; space <= 2 * USUAL_ENTRY_MAX_KANA; space += 2)
      for (std::size_t stop = space + 2; stop <= space + 1 + USUAL_ENTRY_MAX_WORD; ++stop)
        if (stop < USUAL_ENTRY_SPAN - 1) at[space] |= std::uint64_t(1) << stop;
  }
  std::uint64_t at[USUAL_ENTRY_SPAN + 2];
};
inline constexpr UsualStops USUAL_STOPS;

// The tests of a usual entry at `p` on `low`, the mask of its bytes up to 0x20 (usual_low_bytes),
// its first 0x0A standing at `line_end`: the lengths and the stop's place in one bit of
// USUAL_STOPS, and the 0x0A at the stop or, behind a 0x0D there, one byte further.
[[nodiscard]] inline bool usual_line_holds(const std::uint8_t* p, std::uint64_t low,
                                           std::size_t line_end, UsualEntry& entry) {
  const auto space = std::size_t(__builtin_ctzll(low));
  const auto stop = std::size_t(__builtin_ctzll(low & (low - 1)));
  if (!((USUAL_STOPS.at[space] >> stop) & 1) || p[space] != 0x20 ||
      line_end != stop + std::size_t(p[stop] == 0x0D))
    return false;
  entry.end = line_end + 1;
  entry.kana = space / 2;
  entry.word_length = stop - space - 1;
  entry.reading = low ^ (low - 1);
  return true;
}

// Two 16-byte loads, and every test on one mask of the bytes up to 0x20, which holds the space
// and the line end, and on the bytes at the places it gives. The entry's end comes from a mask of
// its own, the 0x0A bytes, so that a loop that moves on by it waits for no more than the loads,
// one compare and a count, and not for the tests.
[[nodiscard]] inline bool scan_usual_entry(const std::uint8_t* p, UsualEntry& entry) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + SHORT_COPY));
  const __m128i line_feed = _mm_set1_epi8(0x0A);
  const std::uint64_t low = usual_low_bytes(v0, v1);
  const std::uint64_t line_feeds =
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, line_feed)))) |
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, line_feed)))) << SHORT_COPY |
      std::uint64_t(1) << USUAL_ENTRY_SPAN;
  return usual_line_holds(p, low, std::size_t(__builtin_ctzll(line_feeds)), entry);
}

// The tests of scan_usual_entry on the mask of the bytes up to 0x20 alone, the line end given: a
// loop that takes its line ends from line_feed_mask moves on to the next entry without waiting
// for any load of this one.
[[nodiscard]] inline bool scan_usual_line(const std::uint8_t* p, std::size_t line_end,
                                          UsualEntry& entry) {
  return usual_line_holds(
      p,
      usual_low_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + SHORT_COPY))),
      line_end, entry);
}

// The word's length known, its stop stands at a place the space gives: the bytes up to 0x20 from
// the space on tested against the shape in one step, no search for the stop.
[[nodiscard]] inline bool scan_fixed_line(const std::uint8_t* p, std::size_t line_end,
                                          const FixedLine& fixed, UsualEntry& entry) {
  // The first 16 bytes, which hold the usual line's reading, space, word and stop; the next 16
  // only for a line whose stop lies beyond them.
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i top = _mm_set1_epi8(0x20);
  std::uint64_t low = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v0, top), v0))) |
                      std::uint64_t(1) << SHORT_COPY;
  auto space = std::size_t(__builtin_ctzll(low));
  if (space + 1 + fixed.word_length >= SHORT_COPY) {
    low = usual_low_bytes(v0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + SHORT_COPY)));
    space = std::size_t(__builtin_ctzll(low));
  }
  const std::size_t stop = space + 1 + fixed.word_length;
  if (!((fixed.spaces >> space) & 1) || ((low >> space) & fixed.shape) != fixed.ends ||
      p[space] != 0x20 || line_end != stop + std::size_t(p[stop] == 0x0D))
    return false;
  entry.end = line_end + 1;
  entry.kana = space / 2;
  entry.word_length = fixed.word_length;
  entry.reading = low ^ (low - 1);
  return true;
}


[[nodiscard]] inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t size) {
  if (size > SHORT_COPY) return std::memcmp(a, b, size) == 0;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
  return (differ & ((1u << size) - 1)) == 0;
}

[[nodiscard]] inline unsigned equal_bytes_mask(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
}

// Bit i set where byte i of `v` is what a kana pair has there: KANA_LEAD_BYTE at an even i, a
// second byte KANA_FIRST..KANA_LAST at an odd one. One subtraction and one bound for both.
[[nodiscard]] inline unsigned kana_byte_bits(__m128i v) {
  constexpr char L = char(KANA_LEAD_BYTE), F = char(KANA_FIRST), C = char(KANA_CODE_LAST);
  const __m128i from = _mm_setr_epi8(L, F, L, F, L, F, L, F, L, F, L, F, L, F, L, F);
  const __m128i span = _mm_setr_epi8(0, C, 0, C, 0, C, 0, C, 0, C, 0, C, 0, C, 0, C);
  const __m128i code = _mm_sub_epi8(v, from);
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(code, span), code)));
}

// The bytes' bits against the entry's mask of its reading, shifted past the space: no shift by
// the reading's length.
[[nodiscard]] inline bool usual_reading_holds(const std::uint8_t* p, const UsualEntry& entry,
                                              std::uint8_t refused_last) {
  const unsigned good = kana_byte_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return (~std::uint64_t(good) & (entry.reading >> 1)) == 0 && p[2 * entry.kana - 1] != refused_last;
}

}  // namespace wide
#endif

#if defined(ROQ_WIDE_SCANS) && !defined(ROQ_PORTABLE_SCANS)
using wide::find_word_stop;
using wide::line_feed_mask;
using wide::same_bytes;
using wide::equal_bytes_mask;
using wide::scan_short_entry;
using wide::scan_usual_entry;
using wide::scan_fixed_line;
using wide::scan_usual_line;
using wide::take_kana_pairs;
using wide::usual_reading_holds;
#else
using portable::find_word_stop;
using portable::line_feed_mask;
using portable::same_bytes;
using portable::equal_bytes_mask;
using portable::scan_short_entry;
using portable::scan_usual_entry;
using portable::scan_fixed_line;
using portable::scan_usual_line;
using portable::take_kana_pairs;
using portable::usual_reading_holds;
#endif

}  // namespace roq
