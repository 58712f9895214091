// skjdump as a program: the text file and standard output it writes for small single-kanji
// dictionaries, whole and damaged.
#include <gtest/gtest.h>

#include <string>

#include "common/format/format.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t G = DATA_OFFSET;  // the first group start

// Show that skjdump as a program writes its lines with CR LF to the text file or standard output,
// and that on a damaged dictionary the bytes before the damage stay in the text and the
// read-failure message follows them, with status 1 (the rules behind each row are the unit
// tables').
TEST(Skjdump, WholeAndDamagedDictionaries) {
  expect_tool_dumps("skjdump", {
      {"き 木 and やま 山",
       single_kanji_dictionary({{12, G}, {67, G + 5}}, "04 FF 96 D8 FF 04 BD 8E 52 FF"),
       "82 AB 20 96 D8 0D 0A 82 E2 82 DC 20 8E 52 0D 0A", {}},
      {"no entries", single_kanji_dictionary({}, "FF"), "", {}},
      {"end of file after the first payload byte: no line end",
       single_kanji_dictionary({{1, G}, {10, G + 5}}, "04 FF 88 9F FF 04 FF 96"),
       "82 A0 20 88 9F 0D 0A 82 A9 20 96", Message::read_failed},
      {"the main magic", main_dictionary({{1, G}}, "05 FF 02 88 9F FF"), "",
       Message::not_single_kanji_dictionary},
  });
}

}  // namespace
}  // namespace roq::test
