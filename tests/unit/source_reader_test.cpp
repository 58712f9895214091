#include "common/text/source_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/messages.h"
#include "common/streams/fault.h"
#include "common/streams/text_stream.h"
#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::kana;
using test::printed;
using test::sjis;
using test::unhex;

constexpr std::size_t CHUNK = TextSource::CHUNK_SIZE;

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Everything a source yields up to its end.
std::string rest_of(TextSource& source) {
  std::string out;
  for (int c = source.next(); c != TextSource::END; c = source.next()) out += char(c);
  return out;
}

// Test read_reading: kana stored, value returned, bytes consumed, notice and fatal errors.
TEST(ReadReading, Cases) {
  constexpr std::uint64_t LINE = 5;  // the line number after the call
  struct Case {
    const char* what;
    std::string in;
    int returns;
    std::optional<std::string> reading;  // second bytes stored; not checked when nullopt
    std::string console;
    std::optional<Message> error;
    std::string rest;  // what the source still holds afterwards
  };
  const std::string tsu_notice = printed(Message::small_tsu_converted, {LINE});
  const std::optional<Message> none;
  const Message bad = Message::bad_reading_character;
  const std::vector<Case> cases = {
      // accepted readings; the one 0x20 that ends them is consumed, and nothing more
      {"two kana", sjis("あい 愛"), 2, unhex("A0 A2"), "", none, sjis("愛")},
      {"second space stays", sjis("あ  亜"), 1, unhex("A0"), "", none, sjis(" 亜")},
      {"final small tsu", sjis("あっ 亜"), 2, unhex("A0 C2"), tsu_notice, none, sjis("亜")},
      {"only the last small tsu", sjis("っっ "), 2, unhex("C1 C2"), tsu_notice, none, ""},
      {"small tsu inside stays", sjis("っあ "), 2, unhex("C1 A0"), "", none, ""},
      {"first and last codes", "\x82\x9F\x82\xF2 ", 2, unhex("9F F2"), "", none, ""},
      {"0x0D inside a pair", "\x82\r\xA0\r\x82\xA2 ", 2, unhex("A0 A2"), "", none, ""},
      {"0x0D before the space", "\r" + sjis("あ\r 亜"), 1, unhex("A0"), "", none, sjis("亜")},
      {"empty reading", sjis(" 亜"), 0, std::string(), "", none, sjis("亜")},
      {"255 kana", kana(0xA0, 255) + " ", 255, std::string(255, '\xA0'), "", none, ""},
      // the text ends before the 0x20: the entry is dropped
      {"empty text", "", -1, std::nullopt, "", none, ""},
      {"cut off", sjis("あい"), -1, std::nullopt, "", none, ""},
      {"cut off after small tsu", sjis("あっ"), -1, std::nullopt, tsu_notice, none, ""},
      {"0x1A after a pair", sjis("あ") + "\x1A" + sjis("い "), -1, std::nullopt, "", none, ""},
      {"255 kana cut off", kana(0xA0, 255), -1, std::nullopt, "", none, ""},
      // bytes that cannot stand in a reading
      {"blank line", "\n" + sjis("あ 亜"), 0, std::nullopt, "", bad, ""},
      {"line end after reading", sjis("あ\n亜"), 0, std::nullopt, "", bad, ""},
      {"tab after reading", sjis("あ\t亜"), 0, std::nullopt, "", bad, ""},
      {"full-width space", sjis("あ　亜"), 0, std::nullopt, "", bad, ""},
      {"katakana", sjis("ア 亜"), 0, std::nullopt, "", bad, ""},
      {"kanji", sjis("亜 亜"), 0, std::nullopt, "", bad, ""},
      {"ASCII", "a " + sjis("亜"), 0, std::nullopt, "", bad, ""},
      {"0x00", std::string("\0 ", 2), 0, std::nullopt, "", bad, ""},
      {"0x81 lead byte", "\x81\xA0 ", 0, std::nullopt, "", bad, ""},
      {"0x82 0x9E", "\x82\x9E ", 0, std::nullopt, "", bad, ""},
      {"0x82 0xF3", "\x82\xF3 ", 0, std::nullopt, "", bad, ""},
      {"0x82 then space", "\x82 ", 0, std::nullopt, "", bad, ""},
      {"0x1A after 0x82", "\x82\x1A\xA0 ", 0, std::nullopt, "", bad, ""},
      {"end after 0x82", "\x82", 0, std::nullopt, "", bad, ""},
      // no storage holds a 256th kana
      {"256 kana", kana(0xA0, 256) + " ", 0, std::nullopt, "", Message::block_too_long, ""},
      {"256 kana cut off", kana(0xA0, 256), 0, std::nullopt, "", Message::block_too_long, ""},
  };
  for (const Case& c : cases) {
    TextSource source(bytes_of(c.in), c.in.size());
    Reading reading;
    std::uint64_t line = LINE - 1;
    std::string console;
    std::optional<FatalError> error;
    int returned = 0;
    {
      TextSink out(&console);
      ConsoleNotices notices(out);
      try {
        returned = read_reading(source, reading, line, notices);
      } catch (const Fault& fault) {
        error = fatal_error(fault.status);
      }
    }
    EXPECT_EQ(line, LINE) << c.what;
    EXPECT_EQ(hex(console), hex(c.console)) << c.what;
    if (c.error) {
      ASSERT_TRUE(error.has_value()) << c.what;
      EXPECT_EQ(error->message(), *c.error) << c.what;
      EXPECT_EQ(error->line(), LINE) << c.what;
      continue;
    }
    ASSERT_FALSE(error.has_value()) << c.what << ": message " << int(error->message());
    EXPECT_EQ(returned, c.returns) << c.what;
    if (c.reading) {
      EXPECT_EQ(hex(std::string(reading.bytes, reading.bytes + reading.length)), hex(*c.reading))
          << c.what;
      EXPECT_EQ(reading.bytes[reading.length], 0x00) << c.what << ": terminated";
    }
    EXPECT_EQ(hex(rest_of(source)), hex(c.rest)) << c.what;
  }
}

// Test read_word: whitespace skipped, the word stored, one byte consumed after it, 0x00 inside.
TEST(ReadWord, Cases) {
  struct Case {
    const char* what;
    std::string in;
    long returns;
    std::string word;  // the stored word as used (up to its length); for -1 the old one
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"line end after it", sjis("亜\nい"), 2, unhex("88 9F"), sjis("い")},
      {"whitespace before it", "\n\t \x0B\x0C" + sjis("亜") + " x", 2, unhex("88 9F"), "x"},
      {"end of text ends it", sjis("亜"), 2, unhex("88 9F"), ""},
      {"0x1A ends it", sjis("亜") + "\x1A" + "x", 2, unhex("88 9F"), ""},
      {"ASCII, tab after", "abc\tdef", 3, "abc", "def"},
      {"only one byte consumed", sjis("亜") + "  x", 2, unhex("88 9F"), " x"},
      {"0x0B ends it", "a\x0B" "b", 1, "a", "b"},
      {"0x0D inside dropped", "\x8A\r\xBF\x8E\x9A\r\n", 4, unhex("8A BF 8E 9A"), ""},
      {"0x0D, then a space", "ab\r c", 2, "ab", "c"},
      {"0x0D 0x0D 0x0A after it", "ab\r\r\nc", 2, "ab", "c"},
      {"0x81 0x40 is no whitespace", "a\x81\x40" "b c", 4, unhex("61 81 40 62"), "c"},
      {"0x00 inside", std::string("a\0bc d", 6), 1, "a", "d"},
      {"0x00 first", std::string("\0bc d", 5), 0, "", "d"},
      {"255 bytes", std::string(255, 'w') + " x", 255, std::string(255, 'w'), "x"},
      // no word before the end of the text: the storage keeps the previous word
      {"empty text", "", -1, "AB", ""},
      {"only whitespace", " \n\t", -1, "AB", ""},
  };
  for (const Case& c : cases) {
    TextSource source(bytes_of(c.in), c.in.size());
    Word word;
    word.bytes[0] = 'A';
    word.bytes[1] = 'B';
    word.length = 2;
    EXPECT_EQ(read_word(source, word), c.returns) << c.what;
    EXPECT_EQ(hex(std::string(word.bytes, word.bytes + word.length)), hex(c.word)) << c.what;
    EXPECT_EQ(word.bytes[word.length], 0x00) << c.what << ": terminated";
    EXPECT_EQ(hex(rest_of(source)), hex(c.rest)) << c.what;
  }
}

// Test that a word longer than its storage is read whole and counted, its first 255 bytes kept.
TEST(ReadWord, LongerThanStorage) {
  for (std::size_t length : {256u, 257u, 1000u, 70000u}) {
    const std::string text = std::string(length, 'w') + " x";
    TextSource source(bytes_of(text), text.size());
    Word word;
    EXPECT_EQ(read_word(source, word), long(length)) << length;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(word.bytes)),
              std::string(MAX_STORED_WORD, 'w')) << length;
    EXPECT_EQ(rest_of(source), "x") << length;
  }
}

// Runs the readers over a whole text as a builder does and describes what they delivered:
// "reading / word" per entry (the word "-" when there was none), then "end" or "fatal N".
struct Transcript {
  std::string entries;
  std::string console;
};

Transcript transcript_of(const std::string& text) {
  Transcript t;
  TextSource source(bytes_of(text), text.size());
  TextSink console(&t.console);
  ConsoleNotices notices(console);
  Reading reading;
  Word word;
  std::uint64_t line = 0;
  try {
    while (read_reading(source, reading, line, notices) >= 0) {
      const std::string r = hex(std::string(reading.bytes, reading.bytes + reading.length));
      const long length = read_word(source, word);
      t.entries += r + " / " +
                   (length < 0 ? "-" : hex(std::string(word.bytes, word.bytes + length))) + ", ";
    }
    t.entries += "end";
  } catch (const Fault& fault) {
    t.entries += "fatal " + std::to_string(fault.status.line());
  }
  (void)console.flush();
  return t;
}

// Test what the readers make of whole texts: line ends, the end of the text, and line shapes.
TEST(SourceReaders, WholeTexts) {
  struct Case {
    const char* what;
    std::string text;
    const char* entries;
  };
  const Case cases[] = {
      {"LF line ends", sjis("あい 愛\nか 下\n"), "A0 A2 / 88 A4, A9 / 89 BA, end"},
      {"CR LF line ends", sjis("あい 愛\r\nか 下\r\n"), "A0 A2 / 88 A4, A9 / 89 BA, end"},
      {"last line without line end", sjis("あい 愛\nか 下"), "A0 A2 / 88 A4, A9 / 89 BA, end"},
      {"0x1A at a line start", sjis("あい 愛\n") + "\x1A" + "garbage", "A0 A2 / 88 A4, end"},
      {"0x1A right after a word", sjis("あい 愛") + "\x1A" + sjis("\nか 下"),
       "A0 A2 / 88 A4, end"},
      {"reading cut off at the end", sjis("あい 愛\nか"), "A0 A2 / 88 A4, end"},
      {"extra line end at the end", sjis("あい 愛\n\n"), "A0 A2 / 88 A4, fatal 2"},
      {"blank line inside", sjis("あい 愛\n\nか 下\n"), "A0 A2 / 88 A4, fatal 2"},
      {"three spaces before the word", sjis("あ   亜\n"), "A0 / 88 9F, end"},
      // the space on one line and the word on the next: one entry, then numbers lag a line
      {"word on the next line", sjis("あ \n亜\nか 下\n\n"), "A0 / 88 9F, A9 / 89 BA, fatal 3"},
      {"space after a word", sjis("あ 亜 \nか 下\n"), "A0 / 88 9F, fatal 2"},
      {"tab after a word", sjis("あ 亜\t\nか 下\n"), "A0 / 88 9F, fatal 2"},
      {"two spaces after a word", sjis("あ 亜  い 胃\n"), "A0 / 88 9F,  / 82 A2, fatal 3"},
      {"an entry after a word", sjis("あ 亜 か 下\n"), "A0 / 88 9F, A9 / 89 BA, end"},
      {"reading without word", sjis("あ 亜\nい \n \n"), "A0 / 88 9F, A2 / -, end"},
  };
  for (const Case& c : cases) {
    const Transcript t = transcript_of(c.text);
    EXPECT_EQ(t.entries, c.entries) << c.what;
    EXPECT_EQ(t.console, "") << c.what;
  }
}

// Test that entries read the same wherever a chunk boundary of the source falls inside them.
TEST(SourceReaders, ChunkBoundaryAnywhere) {
  const std::string probe = sjis("かっ 漢字\r\n") + kana(0xA0, 60) + sjis("っ ") + "\r" +
                            std::string(10, 'y') + "\n" + sjis("い 胃\n");
  const std::string want = "A9 C2 / 8A BF 8E 9A, " + hex(std::string(60, '\xA0')) + " C2 / " +
                           hex(std::string(10, 'y')) + ", A2 / 88 DD, end";
  for (std::size_t shift = 0; shift <= probe.size() + 1; ++shift) {
    // Filler entries up to CHUNK - shift, so that the probe starts `shift` bytes before the end
    // of the first chunk.
    std::string text;
    std::size_t fillers = 0;
    while (CHUNK - shift - text.size() > 250) {
      text += sjis("あ ") + std::string(200, 'x') + "\n";
      ++fillers;
    }
    text += sjis("あ ") + std::string(CHUNK - shift - text.size() - 4, 'x') + "\n";
    ++fillers;
    ASSERT_EQ(text.size(), CHUNK - shift);
    text += probe;

    const Transcript t = transcript_of(text);
    std::size_t at = 0;  // behind the fillers' entries
    for (std::size_t i = 0; i < fillers && at != std::string::npos; ++i) {
      at = t.entries.find(", ", at);
      if (at != std::string::npos) at += 2;
    }
    ASSERT_NE(at, std::string::npos) << "shift " << shift << ": " << t.entries.substr(0, 200);
    EXPECT_EQ(t.entries.substr(at), want) << "shift " << shift;
    EXPECT_EQ(hex(t.console), hex(printed(Message::small_tsu_converted, {fillers + 1}) +
                                  printed(Message::small_tsu_converted, {fillers + 2})))
        << "shift " << shift;
  }
}

}  // namespace
}  // namespace roq
