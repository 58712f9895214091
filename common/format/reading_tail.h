// Reading tails: the one codec of a block's reading, which the builders, the check, the dumpers,
// the reader, its lookup index and its statistics all call. Nothing else in the library knows
// how a tail is made.
//
//   reading tail: SINGLE_KANA_TAIL alone, for a reading of one kana
//                 else one byte for each kana from the second to the last: its kana code, with
//                 LAST_KANA_FLAG on the last byte only
//
// The first kana is not in the tail: the slot that leads to the group names it. A tail ends at
// its first byte with LAST_KANA_FLAG set, SINGLE_KANA_TAIL included, so it needs no length.
//
// The encoders and decoders of short tails, sixteen bytes in one step, come in two versions that
// give the same answers, as the scans of scan.h do: a portable one, a byte at a time, and where
// the processor has SSE2 a wide one. The names in roq:: are the wide versions where they exist,
// unless the build defines ROQ_PORTABLE_SCANS; both stay compiled, so that a test can hold one
// against the other. The byte-by-byte decoder, decode_reading_tail, is the one that decides what
// a tail is: the short decoders only take the tails that it takes, and leave any other to it.
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/format.h"
#include "format/short_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ROQ_WIDE_TAILS 1
#endif

namespace roq {

static_assert((SINGLE_KANA_TAIL & LAST_KANA_FLAG) != 0, "a one-kana tail ends where it starts");

// ---- the rules, byte by byte ----

// The bytes of the tail of a reading of `kana` kana (1 or more).
[[nodiscard]] constexpr std::size_t reading_tail_size(std::size_t kana) {
  return kana < 2 ? 1 : kana - 1;
}
// The kana code that a tail byte holds, its flag taken off. Above KANA_CODE_LAST it names no kana.
[[nodiscard]] constexpr std::uint8_t tail_code(std::uint8_t byte) {
  return std::uint8_t(byte & ~LAST_KANA_FLAG);
}
// Whether a tail ends with this byte.
[[nodiscard]] constexpr bool ends_tail(std::uint8_t byte) { return (byte & LAST_KANA_FLAG) != 0; }

// ---- encoding ----

// Writes the reading tail of `reading` (second bytes of its `length` kana pairs, length >= 1)
// into `tail`, which has room for reading_tail_size(length) bytes. Returns that size.
inline std::size_t encode_reading_tail(const std::uint8_t* reading, std::size_t length,
                                       std::uint8_t* tail) {
  if (length < 2) {
    tail[0] = SINGLE_KANA_TAIL;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) tail[i - 1] = kana_code(reading[i]);
  tail[length - 2] |= LAST_KANA_FLAG;
  return length - 1;
}

// ---- decoding ----

// How far a tail may reach from its first byte: the one place where the dumpers and the reader
// read tails differently.
enum class TailReach : std::uint8_t {
  // The dumpers' leniency: a tail may run past the end that its block's length byte gives, up
  // to MAX_READING_TAIL bytes; the length byte is left to the payload behind the tail.
  lenient,
  // The reader's strictness: a tail ends within its block, among the bytes behind the length
  // byte (whether a payload still fits behind it is the block's matter).
  strict,
};
[[nodiscard]] constexpr std::size_t tail_room(TailReach reach, std::uint8_t block_length) {
  if (reach == TailReach::lenient) return MAX_READING_TAIL;
  return block_length == 0 ? 0 : std::size_t(block_length) - 1;
}

// What decode_reading_tail met.
struct DecodedTail {
  enum class End : std::uint8_t {
    tail,       // the tail is the first `size` bytes
    cut_short,  // the bytes end before the tail does: byte `size` is missing
    bad_code,   // byte `size` names no kana (Damage::kana_code_out_of_range)
    too_long,   // the first `size` bytes, all the room, hold no last kana
                // (Damage::reading_tail_too_long)
  };
  End end;
  std::size_t size;
};

// The one decoder of a reading tail, a byte at a time: `byte_at(i)` gives byte i of the tail,
// of which the first `readable` are there (SIZE_MAX for a byte_at that meets the end of the
// bytes itself), and `room` (tail_room) is how many bytes it may take. Calls put_code(code) for
// the kana code of each kana behind the first, in order; none for a reading of one kana. Asks
// for the bytes in order, and for none past the room, past the readable ones or past the byte
// that ends the tail or names no kana.
template <typename ByteAt, typename PutCode>
[[nodiscard]] inline DecodedTail decode_reading_tail(ByteAt byte_at, std::size_t readable,
                                                     std::size_t room, PutCode put_code) {
  using End = DecodedTail::End;
  for (std::size_t i = 0;; ++i) {
    if (i == room) return {End::too_long, i};
    if (i == readable) return {End::cut_short, i};
    const std::uint8_t byte = byte_at(i);
    if (i == 0 && byte == SINGLE_KANA_TAIL) return {End::tail, 1};
    if (tail_code(byte) > KANA_CODE_LAST) return {End::bad_code, i};
    put_code(tail_code(byte));
    if (ends_tail(byte)) return {End::tail, i + 1};
  }
}

// decode_reading_tail on the `readable` bytes at `tail`, for the tail's size alone.
[[nodiscard]] inline DecodedTail decode_reading_tail_in(const std::uint8_t* tail,
                                                        std::size_t readable, std::size_t room) {
  return decode_reading_tail([tail](std::size_t i) { return tail[i]; }, readable, room,
                             [](std::uint8_t) {});
}

// ---- tails that decode_reading_tail has taken ----

// The size of a tail that decode_reading_tail has taken: up to its first byte with the flag.
[[nodiscard]] inline std::size_t checked_tail_size(const std::uint8_t* tail) {
  std::size_t n = 1;
  while (!ends_tail(tail[n - 1])) ++n;
  return n;
}

// The kana of the reading of a taken tail of `size` bytes, the first kana included.
[[nodiscard]] constexpr std::size_t reading_kana(const std::uint8_t* tail, std::size_t size) {
  return size == 1 && tail[0] == SINGLE_KANA_TAIL ? 1 : size + 1;
}

// Writes the reading of a taken tail of `size` bytes behind the first kana `first_code` to
// `text` as Shift_JIS kana pairs, 2 * reading_kana(tail, size) bytes; returns that number.
inline std::size_t decode_checked_tail(std::uint8_t first_code, const std::uint8_t* tail,
                                    std::size_t size, std::uint8_t* text) {
  const std::size_t kana = reading_kana(tail, size);
  text[0] = KANA_LEAD_BYTE;
  text[1] = kana_second_byte(first_code);
  for (std::size_t i = 1; i < kana; ++i) {
    text[2 * i] = KANA_LEAD_BYTE;
    text[2 * i + 1] = kana_second_byte(tail[i - 1]);
  }
  return 2 * kana;
}

// The kana codes of a reading behind its first kana, as a taken tail holds them (flags and
// all) or without flags: none for a reading of one kana.
struct TailCodes {
  const std::uint8_t* at;
  std::size_t size;
};
[[nodiscard]] constexpr TailCodes tail_codes(const std::uint8_t* tail, std::size_t size) {
  return {tail, tail[0] == SINGLE_KANA_TAIL ? 0 : size};
}

// The kana order of two readings behind the same first kana, code by code, a reading before the
// longer ones it begins: negative, 0 or positive.
[[nodiscard]] inline int compare_readings(TailCodes a, TailCodes b) {
  const std::size_t n = a.size < b.size ? a.size : b.size;
  for (std::size_t i = 0; i < n; ++i) {
    const int x = tail_code(a.at[i]), y = tail_code(b.at[i]);
    if (x != y) return x - y;
  }
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

// Whether the reading of `reading` begins with that of `prefix`, both behind the same first kana.
[[nodiscard]] inline bool begins_with(TailCodes reading, TailCodes prefix) {
  if (reading.size < prefix.size) return false;
  for (std::size_t i = 0; i < prefix.size; ++i)
    if (tail_code(reading.at[i]) != tail_code(prefix.at[i])) return false;
  return true;
}

// Whether the reading of taken tail `a` comes before that of `b` in kana order (compare_readings).
[[nodiscard]] inline bool reads_before(const std::uint8_t* a, std::size_t a_size,
                                       const std::uint8_t* b, std::size_t b_size) {
  return compare_readings(tail_codes(a, a_size), tail_codes(b, b_size)) < 0;
}

// Whether the block at `block`, whose tail decode_reading_tail has taken (TailReach::strict) and
// behind which its payload lies, has the tail of `size` bytes at `tail`: a taken tail, or any
// `size` bytes above MAX_READING_TAIL, which no block holds. Both tails end with their first
// flagged byte, so equal bytes up to the end of `tail` are equal tails; those bytes lie within
// the block.
[[nodiscard]] inline bool block_has_tail(const std::uint8_t* block, const std::uint8_t* tail,
                                         std::size_t size) {
  return size <= MAX_READING_TAIL && size < block[0] && std::memcmp(block + 1, tail, size) == 0;
}

// ---- short tails in one step ----

// The reading tails of blocks with a fixed payload behind the tail: a block of length L holds a
// tail of L - 1 - payload_size bytes. decode_sized_reading takes the tail's size from the length
// byte instead of from its end flag; for its wide version, by length byte, the bit of the end
// flag's place (bit k - 1 for a tail of k bytes, 1 to SHORT_COPY - 1) and the bits of the tail's
// places (0 to k - 1). A length that leaves no such tail has a flag bit that no tail can show.
// The pairs of short tails (decode_short_reading_pair) are up to PAIR_TAIL bytes each, one in
// each half of a load.
struct SizedTails {
  static constexpr std::size_t HALF = SHORT_COPY / 2;
  static constexpr std::size_t PAIR_TAIL = HALF - 1;
  explicit SizedTails(std::size_t payload) : payload_size(payload) {
    for (std::size_t length = 0; length < 256; ++length) {
      const std::size_t size = length - 1 - payload_size;  // wraps below 0
      const bool fits = length > payload_size + 1 && size < SHORT_COPY;
      flag_bit[length] = fits ? 1u << (size - 1) : 1u << SHORT_COPY;
      tail_bits[length] = fits ? (1u << size) - 1 : ~0u;
    }
  }
  std::size_t payload_size;
  std::uint32_t flag_bit[256];
  std::uint32_t tail_bits[256];
};

namespace portable {

// encode_reading_tail for a reading of 2 to SHORT_COPY + 1 kana pairs, all codes in one step:
// writes SHORT_COPY bytes to `tail`, the first length - 1 of them the tail. SHORT_COPY bytes
// from reading + 1 on are readable.
inline void encode_short_reading_tail(const std::uint8_t* reading, std::size_t length,
                                      std::uint8_t* tail) {
  for (std::size_t i = 1; i < length; ++i) tail[i - 1] = kana_code(reading[i]);
  tail[length - 2] |= LAST_KANA_FLAG;
}

// The head of a block for the reading of 1 to SHORT_COPY / 2 kana pairs at `text`, as the text
// has them (SHORT_COPY bytes readable): a length byte 0x00 and the reading tail. Writes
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

// Decodes a reading tail of fewer than SHORT_COPY bytes at `tail` into the reading's text at
// `text`, in one step: the kana pair of `first_code`, then one pair for each tail byte. Returns
// the number of tail bytes, or 0 when this cannot decide (no end flag among the first
// SHORT_COPY - 1 bytes, a code beyond the last kana before it, or a first byte SINGLE_KANA_TAIL,
// which is such a code), which leaves it to decode_reading_tail. Reads SHORT_COPY bytes; writes
// up to 2 * SHORT_COPY bytes to `text`.
[[nodiscard]] inline std::size_t decode_short_reading(const std::uint8_t* tail,
                                                      std::uint8_t first_code,
                                                      std::uint8_t* text) {
  text[0] = KANA_LEAD_BYTE;
  text[1] = kana_second_byte(first_code);
  for (std::size_t i = 0; i < SHORT_COPY - 1; ++i) {
    const std::uint8_t code = tail_code(tail[i]);
    if (code > KANA_CODE_LAST) return 0;
    text[2 * i + 2] = KANA_LEAD_BYTE;
    text[2 * i + 3] = std::uint8_t(code + KANA_FIRST);
    if (ends_tail(tail[i])) return i + 1;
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

#if defined(ROQ_WIDE_TAILS)
namespace wide {

// LAST_KANA_FLAG_AT[SHORT_COPY] is the flag: a load SHORT_COPY - k bytes in puts it at byte k.
alignas(16) inline constexpr std::uint8_t LAST_KANA_FLAG_AT[2 * SHORT_COPY] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, LAST_KANA_FLAG};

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

// What goes over the codes of a usual block's head, by its reading's kana: the end flag on the
// tail's last byte (byte kana - 1 of the head), or for one kana the whole tail SINGLE_KANA_TAIL,
// whose bits cover any code beneath them, in byte 1.
// With them, the head's size, so that it too comes from the table.
struct UsualHeadFlags {
  constexpr UsualHeadFlags() : at(), size() {
    for (std::size_t kana = 1; kana <= SHORT_COPY / 2; ++kana) {
      if (kana < 2)
        at[kana][1] = SINGLE_KANA_TAIL;
      else
        at[kana][kana - 1] = LAST_KANA_FLAG;
      size[kana] = std::uint8_t(1 + reading_tail_size(kana));  // the length byte and the tail
    }
  }
  alignas(16) std::uint8_t at[SHORT_COPY / 2 + 1][SHORT_COPY];
  std::uint8_t size[SHORT_COPY / 2 + 1];
};
inline constexpr UsualHeadFlags USUAL_HEAD_FLAGS;

// The second bytes packed from the text in the register, turned into codes there, and the flag
// put over them from a table by the reading's kana: byte i of the head is the code of pair i,
// byte 0 cleared for the length byte. No branch on the reading's length.
inline std::size_t encode_usual_block_head(const std::uint8_t* text, std::size_t kana,
                                           std::uint8_t* head) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i seconds = _mm_packus_epi16(_mm_srli_epi16(v, 8), _mm_setzero_si128());
  const __m128i codes = _mm_and_si128(_mm_sub_epi8(seconds, _mm_set1_epi8(char(KANA_FIRST))),
                                      _mm_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1));
  const __m128i flags =
      _mm_load_si128(reinterpret_cast<const __m128i*>(USUAL_HEAD_FLAGS.at[kana]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(head), _mm_or_si128(codes, flags));
  return USUAL_HEAD_FLAGS.size[kana];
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

#if defined(ROQ_WIDE_TAILS) && !defined(ROQ_PORTABLE_SCANS)
using wide::decode_short_reading;
using wide::decode_short_reading_pair;
using wide::decode_sized_reading;
using wide::encode_short_reading_tail;
using wide::encode_usual_block_head;
#else
using portable::decode_short_reading;
using portable::decode_short_reading_pair;
using portable::decode_sized_reading;
using portable::encode_short_reading_tail;
using portable::encode_usual_block_head;
#endif

}  // namespace roq
