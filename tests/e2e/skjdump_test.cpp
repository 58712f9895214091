// skjdump as a program: the text file and standard output it writes for small single-kanji
// dictionaries, whole and damaged.
#include <gtest/gtest.h>

#include <string>

#include "common/format.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t G = DATA_OFFSET;  // the first group start

// Show that skjdump writes one line of two payload bytes per block whatever its length byte says,
// and that on a damaged dictionary the bytes before the damage stay in the text and the
// read-failure message follows them, with status 1.
TEST(Skjdump, WholeAndDamagedDictionaries) {
  expect_tool_dumps("skjdump", {
      {"き 木 and やま 山",
       single_kanji_dictionary({{12, G}, {67, G + 5}}, "04 FF 96 D8 FF 04 BD 8E 52 FF"),
       "82 AB 20 96 D8 0D 0A 82 E2 82 DC 20 8E 52 0D 0A", {}},
      {"block length bytes 00 and 10",
       single_kanji_dictionary({{1, G}}, "00 FF 88 9F 10 81 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A 82 A0 82 A0 20 88 A4 0D 0A", {}},
      {"payloads 0A 41 and 41 00",
       single_kanji_dictionary({{1, G}}, "04 FF 0A 41 04 81 41 00 FF"),
       "82 A0 20 0D 0A 41 0D 0A 82 A0 82 A0 20 41 00 0D 0A", {}},
      {"no entries", single_kanji_dictionary({}, "FF"), "", {}},
      {"end of file after the first payload byte: no line end",
       single_kanji_dictionary({{1, G}, {10, G + 5}}, "04 FF 88 9F FF 04 FF 96"),
       "82 A0 20 88 9F 0D 0A 82 A9 20 96", Message::read_failed},
      {"slot 83 NO_GROUP after the group of slot 82",
       single_kanji_dictionary({{82, G + 3}, {83, 0}}, "FF FF FF 04 FF 88 9F FF"),
       "82 F1 20 88 9F 0D 0A", Message::read_failed},
      {"kana code 0x54 in the second block",
       single_kanji_dictionary({{1, G}}, "04 FF 88 9F 05 54 81 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A", Message::read_failed},
      {"the main magic", main_dictionary({{1, G}}, "05 FF 02 88 9F FF"), "",
       Message::not_single_kanji_dictionary},
  });
}

}  // namespace
}  // namespace roq::test
