// The sort in process: the order, the form of the lines, -u, and what it refuses or drops.
#include "common/sort/sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/check_support.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::sjis;

std::string codes_of(const test::SortRun& run) {
  std::string out;
  for (const test::Found& f : run.findings)
    out += (out.empty() ? "" : "; ") + std::to_string(int(f.code)) + " " + std::to_string(f.line) +
           ":" + std::to_string(f.column);
  return out;
}

// A finding's code as codes_of gives it.
std::string code(Finding::Code c) { return std::to_string(int(c)); }

// Test the order and the lines: by stored reading, equal readings in the order of the texts, a
// final small tsu stored as tsu, one line READING WORD with CR LF whatever the layout read.
TEST(SortEntries, OrderAndLines) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::string sorted;
    bool unique;
    std::string findings = "";  // codes and places, as codes_of gives them
  };
  const std::vector<Case> cases = {
      {"empty", {""}, "", false},
      {"by reading, words in text order",
       {sjis("やま 山\nかんじ 漢字\nあ 亜\nかんじ 感じ\nか 下\n")},
       sjis("あ 亜\r\nか 下\r\nかんじ 漢字\r\nかんじ 感じ\r\nやま 山\r\n"), false},
      {"texts in the order given", {sjis("か 系\n"), sjis("あ 亜\nか 下\n")},
       sjis("あ 亜\r\nか 系\r\nか 下\r\n"), false},
      {"final small tsu joins tsu", {sjis("っ っ\nつ 津\nかっ 喝\nかつ 活\nち 地\n")},
       sjis("かつ 喝\r\nかつ 活\r\nち 地\r\nつ っ\r\nつ 津\r\n"), false},
      {"any layout", {sjis("あ   亜\r\nい \n井\tう 宇")}, sjis("あ 亜\r\nい 井\r\nう 宇\r\n"), false,
       code(Finding::Code::word_from_later_line) + " 2:3"},  // the word of い from the next line
      {"readings longer than the key", {"\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA2 b\n"
                                        "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0 a\n"
                                        "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0 c\n"},
       "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0 a\r\n"
       "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0 c\r\n"
       "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA2 b\r\n", false},
      {"a word up to its 0x00; one that begins with it keeps the byte after",
       {sjis("い ") + std::string("ab\0cd\n", 6) + sjis("あ ") + std::string("\0xy\n", 4)},
       sjis("あ ") + std::string("\0x\r\n", 4) + sjis("い ab\r\n"), false,
       code(Finding::Code::zero_inside_word) + " 1:6; " + code(Finding::Code::zero_length_word) + " 2:4"},
      {"unique: repeats dropped, first kept", {sjis("か 下\nか 化\nあ 亜\nか 下\n"), sjis("か 化\nか 火\n")},
       sjis("あ 亜\r\nか 下\r\nか 化\r\nか 火\r\n"), true},
  };
  for (const Case& c : cases) {
    const test::SortRun run = test::sort_in_memory(c.texts, c.unique);
    EXPECT_EQ(test::hex(run.out), test::hex(c.sorted)) << c.what;
    EXPECT_EQ(codes_of(run), c.findings) << c.what;
  }
}

// Test what sort reports: the builders' refusals and a word over 255 bytes as errors at their
// place, and as warnings the entries dropped at the end of a text and a 0x1A before its end.
TEST(SortEntries, Findings) {
  using C = Finding::Code;
  struct Case {
    const char* what;
    std::string text;
    C code;
    std::uint64_t line, column;
  };
  const std::vector<Case> cases = {
      {"byte that cannot stand in a reading", sjis("あ 亜\nあA x\n"), C::bad_reading_character, 2, 3},
      {"empty reading", sjis("あ 亜\n 亜\n"), C::empty_reading, 2, 1},
      {"first kana 0x82 0xF2", "\x82\xF2 x\n", C::unassigned_first_kana, 1, 1},
      {"reading without a word", sjis("あ 亜\nか "), C::reading_without_word, 2, 1},
      {"reading cut off", sjis("あ 亜\nか"), C::reading_cut_off, 2, 1},
      {"word over 255 bytes", sjis("あ ") + std::string(300, 'w') + "\n", C::word_too_long, 1, 4},
      {"0x1A before the end", sjis("あ 亜\n") + "\x1A" + sjis("い 胃\n"), C::text_after_end_mark, 2, 1},
  };
  for (const Case& c : cases) {
    const test::SortRun run = test::sort_in_memory({c.text});
    ASSERT_EQ(run.findings.size(), 1u) << c.what << ": " << codes_of(run);
    EXPECT_EQ(int(run.findings[0].code), int(c.code)) << c.what;
    EXPECT_EQ(run.findings[0].line, c.line) << c.what;
    EXPECT_EQ(run.findings[0].column, c.column) << c.what;
  }
}

}  // namespace
}  // namespace roq
