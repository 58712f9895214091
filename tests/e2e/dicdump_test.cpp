// dicdump as a program: the text file and standard output it writes for small main dictionaries,
// whole and damaged.
#include <gtest/gtest.h>

#include <string>

#include "common/format.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t G = DATA_OFFSET;  // the first group start

// Show that dicdump writes one line per word, and that on a damaged dictionary the lines before
// the damage stay in the text and the read-failure message follows them, with status 1.
TEST(Dicdump, WholeAndDamagedDictionaries) {
  expect_tool_dumps("dicdump", {
      {"three kana pairs, words 41 and 42 43",
       main_dictionary({{1, G}}, "08 03 85 01 41 02 42 43 FF"),
       "82 A0 82 A2 82 A4 20 41 0D 0A 82 A0 82 A2 82 A4 20 42 43 0D 0A", {}},
      {"あ 亜, then かんじ 漢字 and 感じ in one block",
       main_dictionary({{1, G}, {10, G + 6}},
                       "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF"),
       "82 A0 20 88 9F 0D 0A 82 A9 82 F1 82 B6 20 8A BF 8E 9A 0D 0A "
       "82 A9 82 F1 82 B6 20 8A B4 82 B6 0D 0A",
       {}},
      {"a word byte 0A",
       main_dictionary({{1, G}}, "05 FF 02 41 0A FF"), "82 A0 20 41 0D 0A 0D 0A", {}},
      {"no entries", main_dictionary({}, "FF"), "", {}},
      {"cut inside a word",
       main_dictionary({{1, G}}, "05 FF 02 88 9F 05 FF 02 89"),
       "82 A0 20 88 9F 0D 0A 82 A0 20 89", Message::read_failed},
      {"slot 83 NO_GROUP after the group of slot 82",
       main_dictionary({{82, G + 3}, {83, 0}}, "FF FF FF 04 FF 01 41 FF"), "82 F1 20 41 0D 0A",
       Message::read_failed},
      {"kana code 0xD4 in the second block",
       main_dictionary({{1, G}}, "04 FF 01 41 04 D4 01 42 FF"), "82 A0 20 41 0D 0A",
       Message::read_failed},
      {"slot value past the end", main_dictionary({{1, G}, {2, 0x12345}}, "04 FF 01 41 FF"),
       "82 A0 20 41 0D 0A", Message::read_failed},
      {"the single-kanji magic", single_kanji_dictionary({{1, G}}, "04 FF 88 9F FF"), "",
       Message::not_main_dictionary},
  });
}

}  // namespace
}  // namespace roq::test
