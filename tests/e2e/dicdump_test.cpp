// dicdump as a program: the text file and standard output it writes for small main dictionaries,
// whole and damaged.
#include <gtest/gtest.h>

#include <string>

#include "common/format/format.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t G = DATA_OFFSET;  // the first group start

// Show that dicdump as a program writes its lines with CR LF to the text file or standard output,
// and that on a damaged dictionary the lines before the damage stay in the text and the
// read-failure message follows them, with status 1 (the rules behind each row are the unit
// tables').
TEST(Dicdump, WholeAndDamagedDictionaries) {
  expect_tool_dumps("dicdump", {
      {"three kana pairs, words 41 and 42 43",
       main_dictionary({{1, G}}, "08 03 85 01 41 02 42 43 FF"),
       "82 A0 82 A2 82 A4 20 41 0D 0A 82 A0 82 A2 82 A4 20 42 43 0D 0A", {}},
      {"no entries", main_dictionary({}, "FF"), "", {}},
      {"cut inside a word",
       main_dictionary({{1, G}}, "05 FF 02 88 9F 05 FF 02 89"),
       "82 A0 20 88 9F 0D 0A 82 A0 20 89", Message::read_failed},
      {"the single-kanji magic", single_kanji_dictionary({{1, G}}, "04 FF 88 9F FF"), "",
       Message::not_main_dictionary},
  });
}

}  // namespace
}  // namespace roq::test
