#include "common/format/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::unhex;

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Test that kana codes run from ぁ (0) to 0x82 0xF2 (83) and map back, with the flag or without.
TEST(Format, KanaCodesAndSecondBytes) {
  struct Case {
    int second_byte;
    int code;
  };
  const Case cases[] = {
      {0x9F, 0},   // ぁ
      {0xA0, 1},   // あ
      {0xA9, 10},  // か
      {0xF1, 82},  // ん
      {0xF2, 83},  // unassigned, the last code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kana_code(std::uint8_t(c.second_byte)), c.code) << "second byte " << c.second_byte;
    EXPECT_EQ(kana_second_byte(std::uint8_t(c.code)), c.second_byte) << "code " << c.code;
    EXPECT_EQ(kana_second_byte(std::uint8_t(c.code | LAST_KANA_FLAG)), c.second_byte)
        << "flagged code " << c.code;
  }

  // second byte  accepted in a reading
  const std::pair<int, bool> range[] = {
      {0x9E, false}, {0x9F, true}, {0xF2, true}, {0xF3, false}, {-1, false},  // -1: end of text
  };
  for (const auto& [byte, accepted] : range)
    EXPECT_EQ(is_kana_second_byte(byte), accepted) << "byte " << byte;
}

// Test that slot k lies at 0x10 + 3k: slot 83 at 0x109, and a slot 84 would be DATA_OFFSET.
TEST(Format, SlotOffsets) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0x10}, {1, 0x13}, {10, 0x2E}, {12, 0x34}, {67, 0xD9}, {83, 0x109}, {84, 0x10C},
  };
  for (const auto& [slot, offset] : cases) EXPECT_EQ(slot_offset(slot), offset) << "slot " << slot;
}

// Test that a 24-bit offset is three bytes, least significant first, and reads back unchanged.
TEST(Format, Offset24LittleEndian) {
  struct Case {
    std::uint32_t value;
    const char* bytes;
  };
  const Case cases[] = {
      {0x123456, "56 34 12"},  // pins the byte order
      {0x10C, "0C 01 00"},     // DATA_OFFSET, the first group start
      {0, "00 00 00"},         // NO_GROUP
      {0xFFFFFE, "FE FF FF"},  // the last possible group start
      {0xFFFFFF, "FF FF FF"},  // INDEX_END
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    encode_offset24(buffer, c.value);
    EXPECT_EQ(hex(std::string(buffer, buffer + 4)), std::string(c.bytes) + " AA")
        << "value " << c.value << ": three bytes, and the fourth untouched";
    EXPECT_EQ(decode_offset24(bytes_of(unhex(c.bytes))), c.value) << "bytes " << c.bytes;
  }
}

// Test the magic test: the bytes other than 0x00 must spell the magic, wherever the 0x00s stand.
TEST(Format, MagicMatches) {
  const std::string zeros8(8, '\0');
  struct Case {
    std::string area;  // 16 bytes
    bool main;         // accepted as MAIN_MAGIC
    bool single_kanji; // accepted as SINGLE_KANJI_MAGIC
    const char* what;
  };
  const Case cases[] = {
      {"ROQDIC_S" + zeros8, true, false, "main magic as written"},
      {"ROQDIC_T" + zeros8, false, true, "single-kanji magic as written"},
      {std::string("R\0O\0Q\0D\0I\0C\0_\0S\0", 16), true, false, "0x00 between the letters"},
      {zeros8 + "ROQDIC_S", true, false, "0x00 bytes first"},
      {"ROQDIC_S\x01" + std::string(7, '\0'), false, false, "a trailing 0x01"},
      {"ROQDIC_" + std::string(9, '\0'), false, false, "a letter missing"},
      {"ROQDIC_SS" + std::string(7, '\0'), false, false, "a letter too many"},
      {"ROQDIC_SROQDIC_S", false, false, "the magic twice"},
      {std::string(16, '\0'), false, false, "no magic"},
      {"roqdic_s" + zeros8, false, false, "lower case"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.area.size(), MAGIC_AREA_SIZE) << c.what;
    EXPECT_EQ(magic_matches(bytes_of(c.area), MAIN_MAGIC), c.main) << c.what;
    EXPECT_EQ(magic_matches(bytes_of(c.area), SINGLE_KANJI_MAGIC), c.single_kanji) << c.what;
  }
}

}  // namespace
}  // namespace roq
