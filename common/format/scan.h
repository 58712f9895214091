// Scans of the short runs that make up an entry. Each comes in two versions that give the same
// answers: a portable one, a byte at a time, and where the processor has SSE2 (every x86-64
// does) a wide one, sixteen bytes at a time. The names in roq:: are the wide versions where they
// exist, unless the build defines ROQ_PORTABLE_SCANS. Both stay compiled, so that a test can hold
// one against the other.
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
};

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
  return true;
}

// The reading tails of blocks with a fixed payload behind the tail: a block of length L holds a
// tail of L - 1 - payload_size bytes. decode_sized_reading takes the tail's size from the length
// byte instead of from its end flag; for its wide version, by length byte, the bit of the end
// flag's place (bit k - 1 for a tail of k bytes, 1 to SHORT_COPY - 1) and the bits of the tail's
// places (0 to k - 1). A length that leaves no such tail has a flag bit that no tail can show.
// decode_sized_reading_pair takes two blocks whose tails are up to PAIR_TAIL bytes each, one in
// each half of a load: the same masks for each half, the second's shifted by HALF bits.
struct SizedTails {
  static constexpr std::size_t HALF = SHORT_COPY / 2;
  static constexpr std::size_t PAIR_TAIL = HALF - 1;
  explicit SizedTails(std::size_t payload) : payload_size(payload) {
    for (std::size_t length = 0; length < 256; ++length) {
      const std::size_t size = length - 1 - payload_size;  // wraps below 0
      const bool fits = length > payload_size + 1 && size < SHORT_COPY;
      flag_bit[length] = fits ? 1u << (size - 1) : 1u << SHORT_COPY;
      tail_bits[length] = fits ? (1u << size) - 1 : ~0u;
      const bool fits_half = fits && size <= PAIR_TAIL;
      for (unsigned half = 0; half < 2; ++half) {
        pair_flag_bit[half][length] =
            (fits_half ? 1u << (size - 1) : 1u << SHORT_COPY) << (HALF * half);
        pair_tail_bits[half][length] = fits_half ? ((1u << size) - 1) << (HALF * half) : ~0u;
      }
    }
  }
  std::size_t payload_size;
  std::uint32_t flag_bit[256];
  std::uint32_t tail_bits[256];
  std::uint32_t pair_flag_bit[2][256];
  std::uint32_t pair_tail_bits[2][256];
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

// Whether the `kana` pairs of bytes at `p` (SHORT_COPY readable) are kana pairs, and the last
// second byte not the refused one.
[[nodiscard]] inline bool usual_reading_holds(const std::uint8_t* p, std::size_t kana,
                                              std::uint8_t refused_last) {
  for (std::size_t i = 0; i < kana; ++i)
    if (p[2 * i] != KANA_LEAD_BYTE || !is_kana_second_byte(p[2 * i + 1])) return false;
  return p[2 * kana - 1] != refused_last;
}

// The head of a block for the reading of 1 to USUAL_ENTRY_MAX_KANA kana pairs at `text`, as the
// text has them (SHORT_COPY bytes readable): a length byte 0x00 and the reading tail. Writes
// SHORT_COPY bytes to `head` and returns the head's size.
inline std::size_t encode_usual_block_head(const std::uint8_t* text, std::size_t kana,
                                           std::uint8_t* head) {
  head[0] = 0x00;
  if (kana < 2) {
    head[1] = SINGLE_KANA_TAIL;
    return 2;
  }
  for (std::size_t i = 1; i < kana; ++i) head[i] = kana_code(text[2 * i + 1]);
  head[kana - 1] |= LAST_KANA_FLAG;
  return kana;
}

// Whether the first `size` bytes at `a` and `b` are equal. SHORT_COPY bytes from each are
// readable.
[[nodiscard]] inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// encode_reading_tail for a reading of 2 to SHORT_COPY + 1 kana pairs, all codes in one step:
// writes SHORT_COPY bytes to `tail`, the first length - 1 of them the tail. SHORT_COPY bytes
// from reading + 1 on are readable.
inline void encode_short_reading_tail(const std::uint8_t* reading, std::size_t length,
                                      std::uint8_t* tail) {
  for (std::size_t i = 1; i < length; ++i) tail[i - 1] = kana_code(reading[i]);
  tail[length - 2] |= LAST_KANA_FLAG;
}

// Decodes a reading tail of fewer than SHORT_COPY bytes at `tail` into the reading's text at
// `text`, in one step: the kana pair of `first_code`, then one pair for each tail byte. Returns
// the number of tail bytes, or 0 when this cannot decide (no end flag among the first
// SHORT_COPY - 1 bytes, a code beyond the last kana before it, or a first byte SINGLE_KANA_TAIL,
// which is such a code), which leaves it to a byte-by-byte decode. Reads SHORT_COPY bytes;
// writes up to 2 * SHORT_COPY bytes to `text`.
[[nodiscard]] inline std::size_t decode_short_reading(const std::uint8_t* tail,
                                                      std::uint8_t first_code,
                                                      std::uint8_t* text) {
  text[0] = KANA_LEAD_BYTE;
  text[1] = kana_second_byte(first_code);
  for (std::size_t i = 0; i < SHORT_COPY - 1; ++i) {
    const std::uint8_t code = tail[i] & std::uint8_t(~LAST_KANA_FLAG);
    if (code > KANA_CODE_LAST) return 0;
    text[2 * i + 2] = KANA_LEAD_BYTE;
    text[2 * i + 3] = std::uint8_t(code + KANA_FIRST);
    if (tail[i] & LAST_KANA_FLAG) return i + 1;
  }
  return 0;
}

// Decodes the reading tail of the block at `block` (its length byte, then SHORT_COPY readable
// bytes) as decode_short_reading does, when the tail takes exactly the bytes that the block's
// length leaves in front of its payload; returns false otherwise (a length of GROUP_END too),
// having written to `text` or not.
[[nodiscard]] inline bool decode_sized_reading(const std::uint8_t* block, const SizedTails& tails,
                                               std::uint8_t first_code, std::uint8_t* text) {
  const std::size_t size = std::size_t(block[0]) - 1 - tails.payload_size;  // wraps below 0
  return size - 1 < SHORT_COPY - 1 && decode_short_reading(block + 1, first_code, text) == size;
}

// decode_sized_reading for the block at `block` and the block behind it by its length byte, when
// both tails are at most SizedTails::PAIR_TAIL bytes: the first's text goes to `text`, the
// second's to text + SHORT_COPY (3 * SHORT_COPY bytes may be written). False otherwise, the
// first block's test or the second's failing, having written to `text` or not. SHORT_COPY bytes
// are readable from both blocks.
[[nodiscard]] inline bool decode_sized_reading_pair(const std::uint8_t* block,
                                                    const SizedTails& tails,
                                                    std::uint8_t first_code, std::uint8_t* text) {
  const std::uint8_t* const second = block + block[0];
  const std::size_t payload = tails.payload_size;
  return std::size_t(block[0]) - 2 - payload < SizedTails::PAIR_TAIL &&  // wraps below 0
         std::size_t(second[0]) - 2 - payload < SizedTails::PAIR_TAIL &&
         decode_sized_reading(block, tails, first_code, text) &&
         decode_sized_reading(second, tails, first_code, text + SHORT_COPY);
}

// decode_short_reading for two tails at once, `tail` and `second_tail`, into `text` and
// `second_text`, when both decode and have at most SizedTails::PAIR_TAIL bytes: returns the
// first's size and sets `second_size`; returns 0 otherwise, having written to the texts or not.
[[nodiscard]] inline std::size_t decode_short_reading_pair(
    const std::uint8_t* tail, const std::uint8_t* second_tail, std::uint8_t first_code,
    std::uint8_t* text, std::uint8_t* second_text, std::size_t& second_size) {
  const std::size_t size = decode_short_reading(tail, first_code, text);
  if (size == 0 || size > SizedTails::PAIR_TAIL) return 0;
  second_size = decode_short_reading(second_tail, first_code, second_text);
  return second_size == 0 || second_size > SizedTails::PAIR_TAIL ? 0 : size;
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

// LAST_KANA_FLAG_AT[SHORT_COPY] is the flag: a load SHORT_COPY - k bytes in puts it at byte k.
alignas(16) inline constexpr std::uint8_t LAST_KANA_FLAG_AT[2 * SHORT_COPY] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LAST_KANA_FLAG};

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

// Two 16-byte loads, and every test on one mask of the bytes up to 0x20, which holds the space
// and the line end, and on the bytes at the places it gives. The entry's end comes from a mask of
// its own, the 0x0A bytes, so that a loop that moves on by it waits for no more than the loads,
// one compare and a count, and not for the tests.
[[nodiscard]] inline bool scan_usual_entry(const std::uint8_t* p, UsualEntry& entry) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + SHORT_COPY));
  const __m128i top = _mm_set1_epi8(0x20);
  const __m128i line_feed = _mm_set1_epi8(0x0A);
  // Two bits past the span, so that the second count below has a bit to find too.
  const std::uint64_t low =
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v0, top), v0)))) |
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v1, top), v1))))
          << SHORT_COPY |
      std::uint64_t(3) << USUAL_ENTRY_SPAN;
  const std::uint64_t line_feeds =
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, line_feed)))) |
      std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, line_feed)))) << SHORT_COPY |
      std::uint64_t(1) << USUAL_ENTRY_SPAN;
  const auto space = std::size_t(__builtin_ctzll(low));
  const auto stop = std::size_t(__builtin_ctzll(low & (low - 1)));
  const auto line_end = std::size_t(__builtin_ctzll(line_feeds));
  // Bit k of READING_ENDS: a reading of k bytes, an even number from 2 to 2 * USUAL_ENTRY_MAX_KANA.
  constexpr std::uint64_t READING_ENDS = [] {
    std::uint64_t ends = 0;
    for (std::size_t k = 2; k <= 2 * USUAL_ENTRY_MAX_KANA; k += 2) ends |= std::uint64_t(1) << k;
    return ends;
  }();
  const std::size_t length = stop - space - 1;  // 1 to USUAL_ENTRY_MAX_WORD, unsigned
  // The word ends at the 0x0A, or at a 0x0D right before it.
  if (!((READING_ENDS >> space) & 1) || p[space] != 0x20 || length - 1 >= USUAL_ENTRY_MAX_WORD ||
      stop >= USUAL_ENTRY_SPAN - 1 || (line_end != stop && (line_end != stop + 1 || p[stop] != 0x0D)))
    return false;
  entry.end = line_end + 1;
  entry.kana = space / 2;
  entry.word_length = length;
  return true;
}

// All pairs in one compare each of lead and second bytes.
[[nodiscard]] inline bool usual_reading_holds(const std::uint8_t* p, std::size_t kana,
                                              std::uint8_t refused_last) {
  const unsigned good = kana_pair_bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return (~good & 0x5555u & ((1u << (2 * kana)) - 1)) == 0 && p[2 * kana - 1] != refused_last;
}

[[nodiscard]] inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t size) {
  if (size > SHORT_COPY) return std::memcmp(a, b, size) == 0;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const unsigned differ = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
  return (differ & ((1u << size) - 1)) == 0;
}

// A reading of up to SHORT_COPY kana is loaded from its start, where the readers store it in one
// move, and shifted in the register: a load at reading + 1 would reach past that store and wait
// for it. The flag goes in by an OR in the register too, not by a byte stored over the tail.
inline void encode_short_reading_tail(const std::uint8_t* reading, std::size_t length,
                                      std::uint8_t* tail) {
  const __m128i seconds =
      length <= SHORT_COPY
          ? _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(reading)), 1)
          : _mm_loadu_si128(reinterpret_cast<const __m128i*>(reading + 1));
  const __m128i flag = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(LAST_KANA_FLAG_AT + SHORT_COPY - (length - 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(tail),
                   _mm_or_si128(_mm_sub_epi8(seconds, _mm_set1_epi8(char(KANA_FIRST))), flag));
}

// The second bytes packed from the text in the register, shifted and flagged there, without a
// branch on the reading's length: the tail is made as for two kana at least, and its first byte
// then chosen.
inline std::size_t encode_usual_block_head(const std::uint8_t* text, std::size_t kana,
                                           std::uint8_t* head) {
  const std::size_t tail_kana = kana < 2 ? 2 : kana;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i seconds = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
  const __m128i flag = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(LAST_KANA_FLAG_AT + SHORT_COPY - (tail_kana - 2)));
  const __m128i tail = _mm_or_si128(
      _mm_sub_epi8(_mm_srli_si128(seconds, 1), _mm_set1_epi8(char(KANA_FIRST))), flag);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(head), _mm_slli_si128(tail, 1));
  const auto first = std::uint8_t(_mm_cvtsi128_si32(tail));
  head[1] = kana < 2 ? SINGLE_KANA_TAIL : first;
  return tail_kana;
}

// Writes the text of a reading whose tail's codes (flags cleared) are in `code`: the kana pair of
// `first_code`, then one pair for each code, in two 16-byte stores.
inline void put_reading_text(__m128i code, std::uint8_t first_code, std::uint8_t* text) {
  // The tail's codes behind byte 0, which gets the first kana's: one add of a value that stays
  // the same for a whole group.
  const __m128i first = _mm_add_epi8(_mm_cvtsi32_si128(first_code), _mm_set1_epi8(char(KANA_FIRST)));
  const __m128i seconds = _mm_add_epi8(_mm_slli_si128(code, 1), first);
  const __m128i lead = _mm_set1_epi8(char(KANA_LEAD_BYTE));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(lead, seconds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text + SHORT_COPY), _mm_unpackhi_epi8(lead, seconds));
}

// The whole text is built in registers and leaves in two 16-byte stores, which the line's 16-byte
// loads then match: a load that spans several smaller stores waits for all of them.
[[nodiscard]] inline std::size_t decode_short_reading(const std::uint8_t* tail,
                                                      std::uint8_t first_code,
                                                      std::uint8_t* text) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
  // LAST_KANA_FLAG is bit 7; the last byte would need a seventeenth pair.
  const unsigned flagged = unsigned(_mm_movemask_epi8(v)) & 0x7FFFu;
  const __m128i code = _mm_and_si128(v, _mm_set1_epi8(char(~LAST_KANA_FLAG)));
  const __m128i beyond = _mm_cmpgt_epi8(code, _mm_set1_epi8(char(KANA_CODE_LAST)));
  // One test for both ways to fail: the bits up to the first flagged byte take in a code beyond
  // the last kana, or, when no byte is flagged, all bits, and with them bit 15.
  const unsigned up_to_flag = flagged ^ (flagged - 1);
  if ((unsigned(_mm_movemask_epi8(beyond)) | 0x8000u) & up_to_flag) return 0;
  put_reading_text(code, first_code, text);
  return std::size_t(__builtin_ctz(flagged)) + 1;
}

// put_reading_text for the tails of two readings, one in each half of `code`: the first's text
// to `text`, the second's to `second_text`, SHORT_COPY bytes each.
inline void put_reading_texts(__m128i code, std::uint8_t first_code, std::uint8_t* text,
                              std::uint8_t* second_text) {
  // Each half's codes one byte up, behind its first kana's: the first kana's code in bytes 0
  // and SizedTails::HALF, KANA_FIRST added to all.
  const __m128i first = _mm_add_epi8(_mm_set_epi64x(first_code, first_code),
                                     _mm_set1_epi8(char(KANA_FIRST)));
  const __m128i seconds = _mm_add_epi8(_mm_slli_epi64(code, 8), first);
  const __m128i lead = _mm_set1_epi8(char(KANA_LEAD_BYTE));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(text), _mm_unpacklo_epi8(lead, seconds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second_text), _mm_unpackhi_epi8(lead, seconds));
}

// Every test on masks of one load, against the masks that the length byte gives: whether the tail
// ends where the length says does not wait for a count of its bytes.
[[nodiscard]] inline bool decode_sized_reading(const std::uint8_t* block, const SizedTails& tails,
                                               std::uint8_t first_code, std::uint8_t* text) {
  const std::size_t length = block[0];
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
  const unsigned flags = unsigned(_mm_movemask_epi8(v));
  const __m128i code = _mm_and_si128(v, _mm_set1_epi8(char(~LAST_KANA_FLAG)));
  const unsigned beyond =
      unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(code, _mm_set1_epi8(char(KANA_CODE_LAST)))));
  if (((flags ^ tails.flag_bit[length]) | beyond) & tails.tail_bits[length]) return false;
  put_reading_text(code, first_code, text);
  return true;
}

// Both tails in one load, each in a half, and one test on its masks; their texts come out of the
// two halves of one unpack.
[[nodiscard]] inline bool decode_sized_reading_pair(const std::uint8_t* block,
                                                    const SizedTails& tails,
                                                    std::uint8_t first_code, std::uint8_t* text) {
  const std::size_t length = block[0];
  const std::size_t second_length = block[length];
  const __m128i v = _mm_unpacklo_epi64(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + 1)),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + length + 1)));
  const unsigned flags = unsigned(_mm_movemask_epi8(v));
  const __m128i code = _mm_and_si128(v, _mm_set1_epi8(char(~LAST_KANA_FLAG)));
  const unsigned beyond =
      unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(code, _mm_set1_epi8(char(KANA_CODE_LAST)))));
  const unsigned want = tails.pair_flag_bit[0][length] | tails.pair_flag_bit[1][second_length];
  const unsigned bits = tails.pair_tail_bits[0][length] | tails.pair_tail_bits[1][second_length];
  if (((flags ^ want) | beyond) & bits) return false;
  put_reading_texts(code, first_code, text, text + SHORT_COPY);
  return true;
}

// Both tails in the halves of one load: one test for both, on masks of the first
// SizedTails::PAIR_TAIL bytes of each half, whose lowest flagged bits a subtraction of one from
// each half finds (no borrow crosses a half whose bits are not all 0, and none may be).
[[nodiscard]] inline std::size_t decode_short_reading_pair(
    const std::uint8_t* tail, const std::uint8_t* second_tail, std::uint8_t first_code,
    std::uint8_t* text, std::uint8_t* second_text, std::size_t& second_size) {
  constexpr unsigned HALF_BITS = (1u << SizedTails::PAIR_TAIL) - 1;
  constexpr unsigned BOTH = HALF_BITS | HALF_BITS << SizedTails::HALF;
  constexpr unsigned ONES = 1u | 1u << SizedTails::HALF;
  const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tail)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second_tail)));
  const unsigned flagged = unsigned(_mm_movemask_epi8(v)) & BOTH;
  const __m128i code = _mm_and_si128(v, _mm_set1_epi8(char(~LAST_KANA_FLAG)));
  const unsigned beyond =
      unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(code, _mm_set1_epi8(char(KANA_CODE_LAST)))));
  if ((flagged & HALF_BITS) == 0 || (flagged >> SizedTails::HALF) == 0 ||
      (beyond & (flagged ^ (flagged - ONES))) != 0)
    return 0;
  put_reading_texts(code, first_code, text, second_text);
  second_size = std::size_t(__builtin_ctz(flagged >> SizedTails::HALF)) + 1;
  return std::size_t(__builtin_ctz(flagged)) + 1;
}

}  // namespace wide
#endif

#if defined(ROQ_WIDE_SCANS) && !defined(ROQ_PORTABLE_SCANS)
using wide::decode_short_reading;
using wide::decode_short_reading_pair;
using wide::decode_sized_reading;
using wide::decode_sized_reading_pair;
using wide::encode_short_reading_tail;
using wide::encode_usual_block_head;
using wide::find_word_stop;
using wide::same_bytes;
using wide::scan_short_entry;
using wide::scan_usual_entry;
using wide::take_kana_pairs;
using wide::usual_reading_holds;
#else
using portable::decode_short_reading;
using portable::decode_short_reading_pair;
using portable::decode_sized_reading;
using portable::decode_sized_reading_pair;
using portable::encode_short_reading_tail;
using portable::encode_usual_block_head;
using portable::find_word_stop;
using portable::same_bytes;
using portable::scan_short_entry;
using portable::scan_usual_entry;
using portable::take_kana_pairs;
using portable::usual_reading_holds;
#endif

}  // namespace roq
