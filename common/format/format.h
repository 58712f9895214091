// The dictionary file: constants, layout and the small codecs that every tool uses.
//
// Both kinds share one layout and differ only in the magic and a block's payload:
//
//   0x000  magic area   MAGIC_AREA_SIZE bytes: 8 ASCII characters, then 0x00 bytes
//   0x010  index        SLOT_COUNT slots of SLOT_SIZE bytes; slot k belongs to the first kana
//                       with kana code k and holds its group start, or NO_GROUP
//   0x109  end slot     slot END_SLOT holds the end marker INDEX_END
//   0x10C  groups       one after another, each: blocks | GROUP_END
//
//   block: length u8 | reading tail u8[n] | payload
//          main:         (word length u8 | word bytes)+
//          single-kanji: kanji u8[2]
//
// A reading tail is SINGLE_KANA_TAIL alone for a reading of one kana, else the kana codes of the
// second to the last kana with LAST_KANA_FLAG on the last; its codec is reading_tail.h. Offsets
// are absolute and 24 bits wide, least significant byte first. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace roq {

constexpr std::size_t MAGIC_AREA_SIZE = 16;    // magic characters, then 0x00 bytes
constexpr std::uint32_t INDEX_OFFSET = 0x10;   // file offset of slot 0
constexpr std::uint32_t SLOT_SIZE = 3;         // one 24-bit offset
constexpr std::uint32_t SLOT_COUNT = 84;       // slots 0..83
constexpr std::uint32_t END_SLOT = 83;         // the slot of the end marker
constexpr std::uint32_t DATA_OFFSET = 0x10C;   // first byte after the index: the first group
constexpr std::uint32_t INDEX_END = 0xFFFFFF;  // end marker; no group may start here or beyond
constexpr std::uint32_t NO_GROUP = 0;          // slot of a first kana that no reading begins with
constexpr std::uint32_t MAX_BLOCK_LENGTH = 254;  // largest block, length byte included
constexpr std::uint8_t GROUP_END = 0xFF;       // stands where the next block length would

constexpr std::uint8_t KANA_LEAD_BYTE = 0x82;  // first byte of every kana pair
constexpr std::uint8_t KANA_FIRST = 0x9F;      // second byte of kana code 0 (small a)
constexpr std::uint8_t KANA_LAST = 0xF2;       // second byte of kana code 83 (unassigned)
constexpr std::uint8_t LAST_KANA_FLAG = 0x80;  // marks the last byte of a reading tail
constexpr std::uint8_t SINGLE_KANA_TAIL = 0xFF;  // whole tail of a one-kana reading
constexpr std::uint8_t KANA_CODE_LAST = KANA_LAST - KANA_FIRST;  // 83

constexpr std::string_view MAIN_MAGIC = "ROQDIC_S";
constexpr std::string_view SINGLE_KANJI_MAGIC = "ROQDIC_T";

static_assert(INDEX_OFFSET == MAGIC_AREA_SIZE);
static_assert(DATA_OFFSET == INDEX_OFFSET + SLOT_COUNT * SLOT_SIZE);
static_assert(END_SLOT == SLOT_COUNT - 1 && END_SLOT == KANA_CODE_LAST);
static_assert(MAX_BLOCK_LENGTH < GROUP_END);
// Neither special tail byte can be taken for a kana code, with or without the flag.
static_assert((KANA_CODE_LAST | LAST_KANA_FLAG) < SINGLE_KANA_TAIL);
// Nor is SINGLE_KANA_TAIL, with the flag taken off, a kana code.
static_assert((SINGLE_KANA_TAIL & ~LAST_KANA_FLAG) > KANA_CODE_LAST);

// Kana codes: one byte per kana, the second byte of its pair minus KANA_FIRST.
[[nodiscard]] constexpr std::uint8_t kana_code(std::uint8_t second_byte) {
  return std::uint8_t(second_byte - KANA_FIRST);
}
[[nodiscard]] constexpr std::uint8_t kana_second_byte(std::uint8_t code) {
  return std::uint8_t((code & ~LAST_KANA_FLAG) + KANA_FIRST);
}
[[nodiscard]] constexpr bool is_kana_second_byte(int byte) {
  return byte >= KANA_FIRST && byte <= KANA_LAST;
}

[[nodiscard]] constexpr std::uint32_t slot_offset(std::uint32_t slot) {
  return INDEX_OFFSET + SLOT_SIZE * slot;
}

inline void encode_offset24(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
}
[[nodiscard]] constexpr std::uint32_t decode_offset24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// Longest reading tail that a block can hold beside its length byte and the smallest payload.
constexpr std::size_t MAX_READING_TAIL = MAX_BLOCK_LENGTH - 2;  // 252
constexpr std::size_t MAX_READING_KANA = MAX_READING_TAIL + 1;  // 253

// How many characters of `magic` the bytes of the first `size` bytes of a magic area other than
// 0x00 spell, in order; -1 when they part from it or go on past its end.
[[nodiscard]] constexpr long magic_spelled(const std::uint8_t* area, std::size_t size,
                                           std::string_view magic) {
  std::size_t matched = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (area[i] == 0x00) continue;
    if (matched == magic.size() || area[i] != std::uint8_t(magic[matched])) return -1;
    ++matched;
  }
  return long(matched);
}

// Tests a magic area: its bytes other than 0x00, in order, must spell `magic` and nothing more.
[[nodiscard]] constexpr bool magic_matches(const std::uint8_t* area, std::string_view magic) {
  return magic_spelled(area, MAGIC_AREA_SIZE, magic) == long(magic.size());
}

}  // namespace roq
