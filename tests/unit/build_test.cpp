#include "common/build/build.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "common/kinds/kinds.h"
#include "common/streams/byte_writer.h"
#include "common/streams/text_stream.h"
#include "testkit/source_text.h"
#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::at;
using test::data_of;
using test::dictionary;
using test::SlotValue;
using test::expect_builds;
using test::KANA_A;
using test::KANA_I;
using test::hex;
using test::kana;
using test::magic_area_of;
using test::printed;
using test::sjis;
using test::slots_of;
using test::summary;

std::string name_of(Message message) {
  switch (message) {
    case Message::bad_reading_character: return "bad_reading_character";
    case Message::block_too_long: return "block_too_long";
    case Message::dictionary_too_large: return "dictionary_too_large";
    case Message::write_failed: return "write_failed";
    default: return "message " + std::to_string(int(message));
  }
}

// "summary <entries> <max block length>", or "fatal <message> <line>".
std::string outcome_of(const test::InMemoryRun& run) {
  if (run.error) return "fatal " + name_of(run.error->message()) + " " +
                        std::to_string(run.error->line());
  return "summary " + std::to_string(run.summary.entries) + " " +
         std::to_string(run.summary.max_block_length);
}

struct Case {
  const char* what;
  std::string text;
  std::string slots;    // slots other than NO_GROUP
  std::string data;     // the bytes from DATA_OFFSET on
  std::string console;  // notices
  std::string outcome;
};

void check_builds(const BuildKind& kind, const std::vector<Case>& cases) {
  const std::string magic_area =
      hex(std::string(kind.magic) + std::string(MAGIC_AREA_SIZE - kind.magic.size(), '\0'));
  for (const Case& c : cases) {
    const test::InMemoryRun run = test::build_in_memory(kind, c.text);
    EXPECT_EQ(outcome_of(run), c.outcome) << c.what;
    EXPECT_EQ(magic_area_of(run.output), magic_area) << c.what;
    EXPECT_EQ(slots_of(run.output), c.slots) << c.what;
    EXPECT_EQ(data_of(run.output), c.data) << c.what;
    EXPECT_EQ(hex(run.console), hex(c.console)) << c.what;
  }
}

const char* const END = "83: FF FF FF";  // the end marker, in every complete dictionary

std::string with_end(const std::string& slots) { return slots.empty() ? END : slots + ", " + END; }

// Test the main build of small texts: groups, blocks, notices and what each fatal error leaves.
TEST(BuildDictionary, Main) {
  const std::string tsu = printed(Message::small_tsu_converted, {3});
  const std::string split = printed(Message::split_group, {3});
  const std::string e1 = with_end("1: 0C 01 00");
  const std::string e2 = with_end("1: 0C 01 00, 10: 12 01 00");
  const std::vector<Case> cases = {
      {"no entries", "", END, "FF", "", "summary 0 0"},
      {"one entry", sjis("あ 亜\n"), e1, "05 FF 02 88 9F FF", "", "summary 1 5"},
      {"two groups, two words in one block", sjis("あ 亜\nかんじ 漢字\nかんじ 感じ\n"), e2,
       "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF", "", "summary 3 13"},
      {"CR LF, no final line end", sjis("あ 亜\r\nかんじ 漢字\r\nかんじ 感じ"), e2,
       "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF", "", "summary 3 13"},
      {"a repeat adds its word", sjis("あ 亜\nあ 阿\n"), e1, "08 FF 02 88 9F 02 88 A2 FF",
       "", "summary 2 8"},
      {"equal readings apart: two blocks", sjis("か 下\nかき 柿\nか 火\n"),
       "10: 0C 01 00, 83: FF FF FF", "05 FF 02 89 BA 05 8C 02 8A 60 05 FF 02 89 CE FF", "",
       "summary 3 5"},
      {"groups in text order", sjis("き 木\nあ 亜\n"), "1: 12 01 00, 12: 0C 01 00, 83: FF FF FF",
       "05 FF 02 96 D8 FF 05 FF 02 88 9F FF", "", "summary 2 5"},
      {"split group", sjis("か 下\nき 木\nか 火\n"), "10: 18 01 00, 12: 12 01 00, 83: FF FF FF",
       "05 FF 02 89 BA FF 05 FF 02 96 D8 FF 05 FF 02 89 CE FF", split, "summary 3 5"},
      {"split group after small tsu", sjis("か 下\nき 木\nかっ 喝\n"),
       "10: 18 01 00, 12: 12 01 00, 83: FF FF FF",
       "05 FF 02 89 BA FF 05 FF 02 96 D8 FF 05 A3 02 8A 85 FF", tsu + split, "summary 3 5"},
      {"code 83 after the first kana", sjis("あ") + "\x82\xF2" + sjis(" 亜\n"), e1,
       "05 D3 02 88 9F FF", "", "summary 1 5"},
      {"0x00 ends the word", sjis("あ ") + std::string("a\0bc\n", 5), e1, "04 FF 01 61 FF",
       "", "summary 1 4"},
      {"entry without word dropped", sjis("あ 亜\nい \n"), e1, "05 FF 02 88 9F FF", "",
       "summary 1 5"},
      {"only an entry without word", sjis("あ \n\n"), END, "FF", "", "summary 0 0"},
      {"cut-off reading dropped", sjis("あ 亜\nい"), e1, "05 FF 02 88 9F FF", "",
       "summary 1 5"},
      {"cut-off reading ending in small tsu: the notice, no entry", sjis("あ 亜\nいっ"), e1,
       "05 FF 02 88 9F FF", printed(Message::small_tsu_converted, {2}), "summary 1 5"},
      {"0x1A ends the text", sjis("あ 亜\n") + "\x1A" + sjis("ア\n"), e1, "05 FF 02 88 9F FF", "",
       "summary 1 5"},
      // fatal errors: nothing of the failing entry unless its block was written whole
      {"empty reading first", sjis(" 亜\n"), "", "", "", "fatal bad_reading_character 1"},
      {"two spaces after a word", sjis("あ 亜  い 胃\n"), "1: 0C 01 00", "05 FF 02 88 9F", "",
       "fatal bad_reading_character 2"},
      {"first kana 0x82 0xF2", sjis("あ 亜\n") + "\x82\xF2" + sjis(" 亜\n"), "1: 0C 01 00",
       "05 FF 02 88 9F", "", "fatal bad_reading_character 2"},
      {"katakana in a reading", sjis("あ 亜\nア 亜\n"), "1: 0C 01 00", "05 FF 02 88 9F", "",
       "fatal bad_reading_character 2"},
      {"256 kana", kana(0xA0, 256) + sjis(" 亜\n"), "", "", "", "fatal block_too_long 1"},
      {"word of 256 bytes", sjis("あ ") + std::string(256, 'x') + "\n", "", "", "",
       "fatal block_too_long 1"},
      {"a later word makes the block 255 bytes",
       sjis("あ ") + std::string(125, 'x') + sjis("\nあ ") + std::string(126, 'x') + "\n",
       "1: 0C 01 00",
       ("80 FF 7D " + hex(std::string(125, 'x')) + " 7E " + hex(std::string(126, 'x'))),
       "", "fatal block_too_long 2"},
  };
  check_builds(MAIN_BUILD, cases);
}

// Hex of a word of `n` bytes 'x' (0x78).
std::string x_hex(std::size_t n) { return hex(std::string(n, 'x')); }
// Hex of the reading tail of `n` kana あ.
std::string tail_hex(std::size_t n) { return hex(std::string(n - 2, '\x01') + "\x81"); }

// A main dictionary cut short by a fatal error: no end marker.
std::string stopped(const std::vector<SlotValue>& slots, const std::string& data) {
  return dictionary(MAIN_MAGIC, slots, data, false);
}

// Test the 254-byte block limit against reading and word lengths, and what a refusal leaves.
TEST(BuildDictionary, MainBlockLimit) {
  const std::string too_long = at(Message::block_too_long, 1);
  const std::vector<SlotValue> slot = {{1, 0x10C}};
  auto entry = [](std::size_t kana_pairs, std::size_t word) {
    return kana(KANA_A, kana_pairs) + " " + std::string(word, 'x') + "\n";
  };
  // kana pairs, word bytes: what is written
  expect_builds(MAIN_BUILD, {
      {"1, 251", entry(1, 251), summary(1, 254), 0,
       dictionary(MAIN_MAGIC, slot, "FE FF FB " + x_hex(251) + " FF")},
      {"1, 252", entry(1, 252), too_long, 1, stopped(slot, "00 FF FC " + x_hex(252))},
      {"1, 253", entry(1, 253), too_long, 1, stopped(slot, "00 FF FD " + x_hex(253))},
      {"1, 254", entry(1, 254), too_long, 1, stopped(slot, "00 FF FE " + x_hex(254))},
      {"1, 255", entry(1, 255), too_long, 1, stopped(slot, "00 FF FF " + x_hex(255))},
      {"1, 256", entry(1, 256), too_long, 1, stopped({}, "")},
      {"252, 1", entry(252, 1), summary(1, 254), 0,
       dictionary(MAIN_MAGIC, slot, "FE " + tail_hex(252) + " 01 78 FF")},
      {"253, 1", entry(253, 1), too_long, 1, stopped(slot, "00 " + tail_hex(253) + " 01 78")},
      {"255, 1", entry(255, 1), too_long, 1, stopped(slot, "00 " + tail_hex(255) + " 01 78")},
      {"256, 1", entry(256, 1), too_long, 1, stopped({}, "")},
      // two entries of one block
      {"128 + 126 bytes", entry(1, 125) + entry(1, 125), summary(2, 254), 0,
       dictionary(MAIN_MAGIC, slot, "FE FF 7D " + x_hex(125) + " 7D " + x_hex(125) + " FF")},
      {"128 + 127 bytes", entry(1, 125) + entry(1, 126), at(Message::block_too_long, 2), 1,
       stopped(slot, "80 FF 7D " + x_hex(125) + " 7E " + x_hex(126))},
  });
}

// Test the one main-dictionary entry whose dump does not build back: a word that begins with
// 0x00 is stored with length 0, dumps as its reading and a space alone, and the builder then
// takes the next line's reading for its word.
TEST(BuildDictionary, ZeroLengthWordDoesNotBuildBack) {
  const test::InMemoryRun built =
      test::build_in_memory(MAIN_BUILD, sjis("あ ") + std::string("\0x\n", 3) + sjis("い 胃\n"));
  ASSERT_FALSE(built.error);
  EXPECT_EQ(data_of(built.output), "03 FF 00 FF 05 FF 02 88 DD FF");
  const test::InMemoryRun dumped = test::dump_in_memory(MAIN_DUMP, built.output);
  EXPECT_EQ(hex(dumped.output), hex(sjis("あ \r\nい 胃\r\n")));
  const test::InMemoryRun again = test::build_in_memory(MAIN_BUILD, dumped.output);
  EXPECT_EQ(data_of(again.output), "05 FF 02 " + hex(sjis("い")));  // the word of あ is い
  EXPECT_EQ(outcome_of(again), "fatal bad_reading_character 2");    // and 胃 is no reading
}

// Test the single-kanji build of small texts: payloads, repeated readings and notice order.
TEST(BuildDictionary, SingleKanji) {
  auto at = [](Message m, std::uint64_t line) { return printed(m, {line}); };
  const Message rep = Message::repeated_reading;
  const Message not_kanji = Message::not_single_kanji;
  const std::string e1 = with_end("1: 0C 01 00");
  const std::string ka = with_end("10: 0C 01 00");
  const std::vector<Case> cases = {
      {"no entries", "", END, "FF", "", "summary 0 0"},
      {"き 木, やま 山", sjis("き 木\nやま 山\n"), "12: 0C 01 00, 67: 11 01 00, 83: FF FF FF",
       "04 FF 96 D8 FF 04 BD 8E 52 FF", "", "summary 2 4"},
      {"あ 亜, かん 漢", sjis("あ 亜\nかん 漢\n"), "1: 0C 01 00, 10: 11 01 00, 83: FF FF FF",
       "04 FF 88 9F FF 04 D2 8A BF FF", "", "summary 2 4"},
      {"three kana", sjis("さくら 桜\n"), "20: 0C 01 00, 83: FF FF FF", "05 0E C8 8D F7 FF", "",
       "summary 1 5"},
      {"repeated reading", sjis("か 下\nか 化\n"), ka, "04 FF 89 BA FF", at(rep, 2),
       "summary 2 4"},
      {"repeated after small tsu", sjis("かつ 活\nかっ 喝\n"), ka, "04 A3 8A 88 FF",
       at(Message::small_tsu_converted, 2) + at(rep, 2), "summary 2 4"},
      {"three in a row", sjis("か 下\nか 化\nか 火\n"), ka, "04 FF 89 BA FF",
       at(rep, 2) + at(rep, 3), "summary 3 4"},
      {"repeated and not a single kanji", sjis("か 下\nか 漢字\n"), ka, "04 FF 89 BA FF",
       at(rep, 2) + at(not_kanji, 2), "summary 2 4"},
      {"equal readings apart", sjis("か 下\nかき 柿\nか 火\n"), ka,
       "04 FF 89 BA 04 8C 8A 60 04 FF 89 CE FF", "", "summary 3 4"},
      {"equal readings in a split group", sjis("か 下\nき 木\nか 火\n"),
       "10: 16 01 00, 12: 11 01 00, 83: FF FF FF", "04 FF 89 BA FF 04 FF 96 D8 FF 04 FF 89 CE FF",
       at(Message::split_group, 3), "summary 3 4"},
      // payloads: two bytes as they are, the first two of a longer word, a byte and 0x00
      {"payloads", sjis("あ ア\nい ab\nう ｱ\nえ 漢字\n"),
       "1: 0C 01 00, 3: 11 01 00, 5: 16 01 00, 7: 1B 01 00, 83: FF FF FF",
       "04 FF 83 41 FF 04 FF 61 62 FF 04 FF B1 00 FF 04 FF 8A BF FF",
       at(not_kanji, 3) + at(not_kanji, 4), "summary 4 4"},
      {"0x00 in a word", sjis("あ ") + std::string("a\0b\n", 4) + sjis("い ") +
                             std::string("\0b\n", 3),
       "1: 0C 01 00, 3: 11 01 00, 83: FF FF FF", "04 FF 61 00 FF 04 FF 00 62 FF",
       at(not_kanji, 1) + at(not_kanji, 2), "summary 2 4"},
      {"a word of 1000 bytes", sjis("あ ") + std::string(1000, 'w') + "\n", e1,
       "04 FF 77 77 FF", at(not_kanji, 1), "summary 1 4"},
      {"entry without word dropped", sjis("あ 亜\nい \n"), e1, "04 FF 88 9F FF", "",
       "summary 1 4"},
      {"only an entry without word", sjis("あ \n"), END, "FF", "", "summary 0 0"},
      // an empty first reading is refused, not taken for a repeat of the empty start value
      {"empty reading first", sjis(" 亜\n"), "", "", "", "fatal bad_reading_character 1"},
      {"first kana 0x82 0xF2", "\x82\xF2" + sjis(" 亜\n"), "", "", "",
       "fatal bad_reading_character 1"},
      {"256 kana", kana(0xA0, 256) + sjis(" 亜\n"), "", "", "", "fatal block_too_long 1"},
  };
  check_builds(SINGLE_KANJI_BUILD, cases);
}

// A single-kanji dictionary, complete or cut short by a fatal error (no end marker).
std::string complete(const std::vector<SlotValue>& slots, const std::string& data) {
  return dictionary(SINGLE_KANJI_MAGIC, slots, data);
}
std::string stopped_single_kanji(const std::vector<SlotValue>& slots, const std::string& data) {
  return dictionary(SINGLE_KANJI_MAGIC, slots, data, false);
}

// Hex of the reading tail of `n` kana: n - 2 of kana code `middle`, then `last` with the flag.
std::string tail_hex(std::size_t n, char middle, char last) {
  return hex(std::string(n - 2, middle) + char(last | 0x80));
}

// Test which readings the single-kanji build takes: up to 252 kana, none empty, none starting with 0x82 0xF2.
TEST(BuildDictionary, SingleKanjiReadingLimits) {
  const Message bad = Message::bad_reading_character;
  const std::string too_long = at(Message::block_too_long, 2);
  auto entry = [](std::size_t kana_pairs) { return kana(KANA_I, kana_pairs) + sjis(" 木\n"); };
  const std::string first = sjis("あ 亜\n");
  const std::string head = "04 FF 88 9F FF";  // あ 亜 and its GROUP_END
  const std::vector<SlotValue> slots = {{1, 0x10C}, {3, 0x111}};
  auto block = [](const char* length, std::size_t kana_pairs) {  // of い..., 木
    return std::string(" ") + length + " " + tail_hex(kana_pairs, '\x03', '\x03') + " 96 D8";
  };
  expect_builds(SINGLE_KANJI_BUILD, {
      {"252 kana", first + entry(252), summary(2, 254), 0,
       complete(slots, head + block("FE", 252) + " FF")},
      {"253 kana", first + entry(253), too_long, 1, stopped_single_kanji(slots, head + block("00", 253))},
      {"255 kana", first + entry(255), too_long, 1, stopped_single_kanji(slots, head + block("00", 255))},
      {"256 kana", first + entry(256), too_long, 1, stopped_single_kanji({{1, 0x10C}}, "04 FF 88 9F")},
      {"empty reading first", sjis(" 木\n"), at(bad, 1), 1, stopped_single_kanji({}, "")},
      {"empty reading after two spaces", sjis("あ 亜  い 胃\n"), at(bad, 2), 1,
       stopped_single_kanji({{1, 0x10C}}, "04 FF 88 9F")},
      {"first kana 0x82 0xF2", first + "\x82\xF2" + sjis(" 木\n"), at(bad, 2), 1,
       stopped_single_kanji({{1, 0x10C}}, "04 FF 88 9F")},
      {"entry without word first", sjis("あ \n"), summary(0, 0), 0, complete({}, "FF")},
      {"entry without word later", first + sjis("い \n"), summary(1, 4), 0,
       complete({{1, 0x10C}}, head)},
  });
}

// Counts the notices it is given.
class CountedNotices : public NoticeSink {
 public:
  void notice(const Notice&) override { ++count; }
  int count = 0;
};

// Test that a write that fails stops the run there: neither a notice nor a fault of a later entry
// comes out, only the failed write. The dictionary file may not take its bytes up to two buffers
// (of a writer of 64 KiB) before the end, whose write then fails before the text's last entry,
// which gets a notice or stops the run.
TEST(BuildDictionary, FailedWriteComesFirst) {
  constexpr std::size_t BUFFER = 64 * 1024;
  const testkit::GeneratedText generated =
      testkit::SourceGenerator(3).plain(testkit::TextKind::main, 1000000);
  const std::string& plain = generated.text;
  ASSERT_GE(generated.dictionary_size, 3 * BUFFER);
  struct Row {
    const char* what;
    std::string last_entry;
  };
  const Row rows[] = {
      {"a group split after the failure", sjis("ぁあ 亜\n")},
      {"a bad reading after the failure", sjis("あＡ 亜\n")},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    const std::string text_path = dir.path("in.txt");
    const std::string dict_path = dir.path("out.dic");
    {
      const int fd = ::open(text_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      const std::string text = plain + row.last_entry;
      ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
      ::close(fd);
    }
    const int text_fd = ::open(text_path.c_str(), O_RDONLY);
    const int dict_fd = ::open(dict_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(text_fd, 0);
    ASSERT_GE(dict_fd, 0);
    // Writes past the limit fail (EFBIG) rather than stop the process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = generated.dictionary_size - 2 * BUFFER;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    CountedNotices notices;
    BuildSummary counts;
    Status status;
    {
      TextSource text(text_fd);
      ByteWriter dict(dict_fd, BUFFER);
      status = build_dictionary(MAIN_BUILD, text, dict, notices, counts);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    ::close(text_fd);
    ::close(dict_fd);
    EXPECT_EQ(status.code(), BuildCode::write_failed) << row.what;
    EXPECT_EQ(notices.count, 0) << row.what;
  }
}

}  // namespace
}  // namespace roq
