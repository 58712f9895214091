// The check in process: what it finds in small texts, where, and its summary.
#include "common/check/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/kinds/kinds.h"
#include "tests/check_support.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::sjis;

const char* name_of(Finding::Code code) {
  using C = Finding::Code;
  switch (code) {
    case C::bad_reading_character: return "bad";
    case C::empty_reading: return "empty";
    case C::unassigned_first_kana: return "unassigned";
    case C::reading_too_long: return "reading_too_long";
    case C::word_too_long: return "word_too_long";
    case C::block_too_long: return "block_too_long";
    case C::dictionary_too_large: return "too_large";
    case C::small_tsu_converted: return "tsu";
    case C::split_group: return "split";
    case C::repeated_reading: return "repeat";
    case C::not_single_kanji: return "not_kanji";
    case C::zero_length_word: return "zero_word";
    case C::reading_cut_off: return "cut_off";
    case C::reading_without_word: return "no_word";
    case C::more_past_reach: return "more_past_reach";
    case C::no_shift_jis_form: return "no_form";
    case C::not_utf8: return "not_utf8";
    case C::zero_inside_word: return "zero_inside";
    case C::word_from_later_line: return "later_word";
    case C::text_after_end_mark: return "end_mark";
    case C::text_cut_in_character: return "cut_char";
  }
  return "?";
}

// "bad 2:5 e3 v9 o1 [82 41]": code, line:column, then the entry number where it differs from
// the line, the value and the other line where set, and the offending bytes.
std::string findings_of(const test::CheckRun& run) {
  std::string out;
  for (const test::Found& f : run.findings) {
    if (!out.empty()) out += "; ";
    out += std::string(name_of(f.code)) + " " + std::to_string(f.line) + ":" +
           std::to_string(f.column);
    if (f.entry != f.line) out += " e" + std::to_string(f.entry);
    if (f.value != 0) out += " v" + std::to_string(f.value);
    if (f.other_line != 0) out += " o" + std::to_string(f.other_line);
    if (!f.bytes.empty()) out += " [" + test::hex(f.bytes) + "]";
  }
  return out;
}

// "N entries, B bytes, longest L, E errors, W warnings"
std::string summary_of(const test::CheckRun& run) {
  const CheckSummary& s = run.summary;
  return std::to_string(s.entries) + " entries, " + std::to_string(s.dictionary_size) +
         " bytes, longest " + std::to_string(s.max_block_length) + ", " +
         std::to_string(s.errors) + " errors, " + std::to_string(s.warnings) + " warnings";
}

struct Case {
  const char* what;
  std::string text;
  std::string findings;
  std::string summary;
};

void check_cases(const BuildKind& kind, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const test::CheckRun run = test::check_in_memory(kind, c.text);
    EXPECT_TRUE(run.status.ok()) << c.what;
    EXPECT_EQ(findings_of(run), c.findings) << c.what;
    EXPECT_EQ(summary_of(run), c.summary) << c.what;
  }
}

std::string repeated(const std::string& unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Test what the check finds under dicmake's rules: each fault with its place, the entry number
// where it differs from the line, and that every later finding is as if the entry in error
// were not there.
TEST(CheckText, Main) {
  const std::string a = sjis("あ 亜\n");
  check_cases(MAIN_BUILD, {
      // clean texts: the figures of the builder's summary and the size of its dictionary
      {"no entries", "", "", "0 entries, 269 bytes, longest 0, 0 errors, 0 warnings"},
      {"two groups", sjis("あ 亜\nかんじ 漢字\nかんじ 感じ\n"), "",
       "3 entries, 288 bytes, longest 13, 0 errors, 0 warnings"},
      // the readers' faults, each at its byte, and the check goes on at the next line
      {"tab after the reading", a + sjis("あい\t愛\nか 下\n"), "bad 2:5 [09]",
       "2 entries, 280 bytes, longest 5, 1 errors, 0 warnings"},
      {"blank line", a + "\n" + sjis("か 下\n"), "bad 2:1 [0A]",
       "2 entries, 280 bytes, longest 5, 1 errors, 0 warnings"},
      {"blank line at the end", a + "\n", "bad 2:1 [0A]",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      // a line end at the 0x0D of its CR LF, where an editor shows it
      {"CR LF blank line", sjis("あ 亜\r\n\r\nか 下\r\n"), "bad 2:1 [0A]",
       "2 entries, 280 bytes, longest 5, 1 errors, 0 warnings"},
      {"CR LF after the reading", sjis("あ 亜\r\nかい\r\n"), "bad 2:5 [0A]",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"text after a word", sjis("あ 亜 x\nか 下\n"), "bad 1:7 e2 [78]",
       "2 entries, 280 bytes, longest 5, 1 errors, 0 warnings"},
      {"two-byte character", sjis("あカ 亜\n"), "bad 1:3 [83 4A]",
       "0 entries, 269 bytes, longest 0, 1 errors, 0 warnings"},
      {"0x82 and no kana", "\x82\xA0\x82\x41 x\r\n" + a, "bad 1:3 [82 41]",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"0x0D between the two", "\x82\xA0\x82\r\x41 x\n", "bad 1:3 [82 41]",
       "0 entries, 269 bytes, longest 0, 1 errors, 0 warnings"},
      {"the text ends after a 0x82", a + "\x82\xA9\x82", "bad 2:3 [82]",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"empty reading", sjis(" 亜\n") + a, "empty 1:1",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"first kana 0x82 0xF2, after the small-tsu notice", "\x82\xF2\x82\xC1 x\n" + a,
       "tsu 1:3; unassigned 1:1", "1 entries, 274 bytes, longest 5, 1 errors, 1 warnings"},
      {"reading of 256 kana", repeated("\x82\xA0", 256) + " x\n" + a, "reading_too_long 1:511",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      // the builder's own limits, reached without writing
      {"word of 256 bytes", sjis("あ ") + std::string(256, 'w') + "\n" + a, "word_too_long 1:4 v256",
       "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"word of 252 bytes opens a block of 255", sjis("あ ") + std::string(252, 'w') + "\n" + a,
       "block_too_long 1:4 v255", "1 entries, 274 bytes, longest 5, 1 errors, 0 warnings"},
      {"second word, then one that fits", sjis("あ ") + std::string(200, 'w') + "\n" + sjis("あ ") +
                                              std::string(60, 'x') + "\n" + sjis("あ y\n"),
       "block_too_long 2:4 v264", "2 entries, 474 bytes, longest 205, 1 errors, 0 warnings"},
      // notices, with the group a split cuts off
      {"split group", sjis("か 下\nか 化\nき 木\nか 火\n"), "split 4:1 v2 o1",
       "4 entries, 289 bytes, longest 8, 0 errors, 1 warnings"},
      {"split, then too long: the group stays cut", sjis("か 下\nき 木\nか ") +
                                                    std::string(252, 'w') + "\n" + sjis("か 火\n"),
       "split 3:1 v1 o1; block_too_long 3:4 v255; split 4:1 v1 o1",
       "3 entries, 286 bytes, longest 5, 1 errors, 2 warnings"},
      {"final small tsu", sjis("かっ 喝\n"), "tsu 1:3",
       "1 entries, 274 bytes, longest 5, 0 errors, 1 warnings"},
      // what the builder drops, or stores as it cannot give back, without a message
      {"reading without a word at the end", a + sjis("か "), "no_word 2:1",
       "1 entries, 274 bytes, longest 5, 0 errors, 1 warnings"},
      {"reading cut off, small tsu and all", a + sjis("かっ"), "tsu 2:3; cut_off 2:1",
       "1 entries, 274 bytes, longest 5, 0 errors, 2 warnings"},
      {"word that begins with 0x00", sjis("あ ") + std::string("\0x\n", 3), "zero_word 1:4",
       "1 entries, 272 bytes, longest 3, 0 errors, 1 warnings"},
      {"0x00 inside a word", sjis("あい 愛") + std::string("\0", 1) + sjis("情\r\n") + a,
       "zero_inside 1:8 v2", "2 entries, 279 bytes, longest 5, 0 errors, 1 warnings"},
      // what the builder never reads: after a 0x1A, or the second byte of a cut character
      {"0x1A at the start of line 3", sjis("あい 愛\r\nあお 青\r\n\x1Aあか 赤\r\nあき 秋\r\n"),
       "end_mark 3:1 v18 o2", "2 entries, 279 bytes, longest 5, 0 errors, 1 warnings"},
      {"0x1A inside a word, nothing after the last line end", a + sjis("か 下\x1A化\n"),
       "end_mark 2:6 e3 v3 o1", "2 entries, 280 bytes, longest 5, 0 errors, 1 warnings"},
      {"0x1A as the last byte", a + "\x1A", "", "1 entries, 274 bytes, longest 5, 0 errors, 0 warnings"},
      {"the text ends after a lead byte", a + sjis("か ") + "\x89", "cut_char 2:4 [89]",
       "2 entries, 279 bytes, longest 5, 0 errors, 1 warnings"},
      {"a whole character at the end", a + sjis("か 下"), "",
       "2 entries, 280 bytes, longest 5, 0 errors, 0 warnings"},
      // entry numbers apart from lines
      {"word on the next line", sjis("あ \n亜\nい 井\nx\n"), "later_word 1:3 o2; bad 4:1 e3 [78]",
       "2 entries, 280 bytes, longest 5, 1 errors, 1 warnings"},
      {"a reading without its word takes the next reading", sjis("あい 愛\nあお \nあか 赤\n"),
       "later_word 2:5 o3; bad 3:6 [90 D4]",
       "2 entries, 281 bytes, longest 7, 1 errors, 1 warnings"},
  });
}

// Test what the check finds under skjmake's rules: repeats and words that are not one kanji.
TEST(CheckText, SingleKanji) {
  check_cases(SINGLE_KANJI_BUILD, {
      {"repeated reading", sjis("か 下\nか 化\n"), "repeat 2:1",
       "2 entries, 273 bytes, longest 4, 0 errors, 1 warnings"},
      {"small tsu makes a repeat", sjis("かつ 活\nかっ 喝\n"), "tsu 2:3; repeat 2:1",
       "2 entries, 273 bytes, longest 4, 0 errors, 2 warnings"},
      {"repeat whose word is no kanji", sjis("か 下\nか 漢字\n"), "repeat 2:1; not_kanji 2:4 v4",
       "2 entries, 273 bytes, longest 4, 0 errors, 2 warnings"},
      {"one-byte word", sjis("か a\n"), "not_kanji 1:4 v1",
       "1 entries, 273 bytes, longest 4, 0 errors, 1 warnings"},
      {"word that begins with 0x00", sjis("か ") + std::string("\0x\n", 3),
       "zero_word 1:4; not_kanji 1:4", "1 entries, 273 bytes, longest 4, 0 errors, 2 warnings"},
      {"reading of 252 kana", repeated("\x82\xA0", 252) + sjis(" 亜\n"), "",
       "1 entries, 523 bytes, longest 254, 0 errors, 0 warnings"},
      {"reading of 253 kana", repeated("\x82\xA0", 253) + sjis(" 亜\nか 下\n"),
       "block_too_long 1:508 v255", "1 entries, 273 bytes, longest 4, 1 errors, 0 warnings"},
  });
}

// Test that lines and columns stay right past the source's read chunk: for a fault whose line
// began in the chunk before, and for a 0x82 at the chunk's end whose second byte is no kana.
TEST(CheckText, PlacesAcrossChunks) {
  constexpr std::size_t CHUNK = 64 * 1024;  // the source's read size
  // Lines of 11 bytes, each with a reading of its own: あ and two kana, none a small tsu.
  const auto kana = [](std::size_t k) {
    return "\x82" + std::string(1, char(KANA_FIRST + k + (KANA_FIRST + k >= SMALL_TSU)));
  };
  std::string text;
  std::size_t lines = 0;
  for (; text.size() + 11 <= CHUNK - 3 - 5; ++lines)
    text += "\x82\xA0" + kana(lines / 80) + kana(lines % 80) + sjis(" 亜\r\n");
  // A line that ends 3 bytes before the chunk's end: reading, space, word, line end.
  text += sjis("い ") + std::string(CHUNK - 3 - text.size() - 4, 'w') + "\n";
  text += "\x82\xA0\x82\x41 x\n";  // the 0x82 is the chunk's last byte
  text += sjis("あ\tX\n");
  const test::CheckRun run = test::check_in_memory(MAIN_BUILD, text);
  const std::string at = std::to_string(lines + 2);
  EXPECT_EQ(findings_of(run), "bad " + at + ":3 [82 41]; bad " + std::to_string(lines + 3) + ":3 [09]");
}

// Test that a bad reading character is placed and shown alike whatever the chunks: where 0x0D
// bytes before it, or the 0x82 before it, or its own second byte, stand across a chunk boundary.
TEST(CheckText, BadCharacterAlikeAtEveryChunkBoundary) {
  const std::string texts[] = {
      sjis("あい 亜 \r\nう 宇\r\n"),         // the word ends at a space: 0x0D, then a bad 0x0A
      sjis("あ\r\r") + "\x89\xF5" + sjis(" x\r\nう 宇\r\n"),  // a kanji after 0x0D bytes
      sjis("あ") + "\x82\r\r\x41" + sjis(" x\r\nう 宇\r\n"),  // 0x82, 0x0D bytes, no kana
      sjis("あ 亜\r\n\r\r\nう 宇\r\n"),  // a blank line of 0x0D bytes and its 0x0A
  };
  for (const std::string& text : texts) {
    const std::string whole = findings_of(test::check_in_memory(MAIN_BUILD, text));
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk)
      EXPECT_EQ(findings_of(test::check_in_memory(MAIN_BUILD, text, chunk)), whole)
          << "chunk " << chunk << ": " << test::hex(text);
  }
}

}  // namespace
}  // namespace roq
