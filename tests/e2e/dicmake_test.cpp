// dicmake as a program: standard output, exit status and the dictionary file, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kinds.h"
#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// A dictionary cut short by a fatal error: no end marker.
std::string stopped(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& slots,
                    const std::string& data) {
  return dictionary(MAIN_MAGIC, slots, data, false);
}

// Hex of a word of `n` bytes 'x' (0x78).
std::string x_hex(std::size_t n) { return hex(std::string(n, 'x')); }
// Hex of the reading tail of `n` kana あ.
std::string tail_hex(std::size_t n) { return hex(std::string(n - 2, '\x01') + "\x81"); }

// Test the dictionaries of no entry (269 bytes), one entry (274) and two groups (288).
TEST(Dicmake, KnownDictionaries) {
  expect_builds("dicmake", {
      {"no entries", "", summary(0, 0), 0, dictionary(MAIN_MAGIC, {}, "FF")},
      {"あ 亜", sjis("あ 亜\n"), summary(1, 5), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}}, "05 FF 02 88 9F FF")},
      {"two groups", sjis("あ 亜\nかんじ 漢字\nかんじ 感じ\n"), summary(3, 13), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}, {10, 0x112}},
                  "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF")},
  });
}

// Test each message about the text, in order, and the bytes a fatal error leaves in the file.
TEST(Dicmake, MessagesAndWhatTheyLeave) {
  const Message bad = Message::bad_reading_character;
  const std::string first = "05 FF 02 88 9F";  // あ 亜, the block of the first entry
  expect_builds("dicmake", {
      {"small tsu", sjis("あっ 亜\n"), at(Message::small_tsu_converted, 1) + summary(1, 5), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}}, "05 A3 02 88 9F FF")},
      {"bad character", sjis("あ 亜\nア 亜\n"), at(bad, 2), 1, stopped({{1, 0x10C}}, first)},
      {"notice, then a fatal error", sjis("あっ 亜\nあ\t亜\n"),
       at(Message::small_tsu_converted, 1) + at(bad, 2), 1,
       stopped({{1, 0x10C}}, "05 A3 02 88 9F")},
      {"empty reading", sjis(" 亜\n"), at(bad, 1), 1, stopped({}, "")},
      {"empty reading after two spaces", sjis("あ 亜  い 胃\n"), at(bad, 2), 1,
       stopped({{1, 0x10C}}, first)},
      {"first kana 0x82 0xF2", sjis("あ 亜\n") + "\x82\xF2" + sjis("い 胃\n"), at(bad, 2), 1,
       stopped({{1, 0x10C}}, first)},
      {"0x82 0xF2 later in a reading", sjis("あ") + "\x82\xF2" + sjis(" 亜\n"), summary(1, 5), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}}, "05 D3 02 88 9F FF")},
      {"entry without word", sjis("あ 亜\nい \n"), summary(1, 5), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}}, first + " FF")},
      {"reading cut off", sjis("あ 亜\nいっ"), at(Message::small_tsu_converted, 2) + summary(1, 5),
       0, dictionary(MAIN_MAGIC, {{1, 0x10C}}, first + " FF")},
      {"0x1A ends the text", sjis("あ 亜\n") + "\x1A" + sjis("ア\n"), summary(1, 5), 0,
       dictionary(MAIN_MAGIC, {{1, 0x10C}}, first + " FF")},
      {"256 kana", sjis("あ 亜\n") + kana(KANA_I, 256) + sjis(" 胃\n"),
       at(Message::block_too_long, 2), 1, stopped({{1, 0x10C}}, first)},
      {"word of 256 bytes", sjis("あ 亜\nい ") + std::string(256, 'x') + "\n",
       at(Message::block_too_long, 2), 1, stopped({{1, 0x10C}}, first)},
      {"split group", sjis("か 下\nき 木\nか 火\n"), at(Message::split_group, 3) + summary(3, 5), 0,
       dictionary(MAIN_MAGIC, {{10, 0x118}, {12, 0x112}},
                  "05 FF 02 89 BA FF 05 FF 02 96 D8 FF 05 FF 02 89 CE FF")},
      {"split group after small tsu", sjis("か 下\nき 木\nかっ 喝\n"),
       at(Message::small_tsu_converted, 3) + at(Message::split_group, 3) + summary(3, 5), 0,
       dictionary(MAIN_MAGIC, {{10, 0x118}, {12, 0x112}},
                  "05 FF 02 89 BA FF 05 FF 02 96 D8 FF 05 A3 02 8A 85 FF")},
  });
}

// Test the 254-byte block limit against reading and word lengths, and what a refusal leaves.
TEST(Dicmake, BlockLimit) {
  const std::string too_long = at(Message::block_too_long, 1);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> slot = {{1, 0x10C}};
  auto entry = [](std::size_t kana_pairs, std::size_t word) {
    return kana(KANA_A, kana_pairs) + " " + std::string(word, 'x') + "\n";
  };
  // kana pairs, word bytes: what is written
  expect_builds("dicmake", {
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

// Test that a group may start at 0xFFFFFE but not at 0xFFFFFF, in memory and in the program.
TEST(Dicmake, GroupStartLimit) {
  for (std::uint32_t start : {INDEX_END - 1, INDEX_END}) {
    // One group of あ up to the GROUP_END just before `start`, then one entry of い.
    const GeneratedGroup group = main_group(KANA_A, start - 1 - DATA_OFFSET);
    const std::string text = group.text + sjis("い 胃\n");
    const std::size_t line = group.entries + 1;
    const InMemoryRun run = build_in_memory(MAIN_BUILD, text);
    const std::string row = "group start " + std::to_string(start);
    EXPECT_EQ(run.console, "") << row;
    std::string want;
    if (start < INDEX_END) {
      ASSERT_FALSE(run.error) << row;
      EXPECT_EQ(run.summary.entries, line) << row;
      EXPECT_EQ(run.summary.max_block_length, 254u) << row;
      want = dictionary(MAIN_MAGIC, {{1, DATA_OFFSET}, {3, start}}, "") + group.blocks +
             unhex("FF 05 FF 02 88 DD FF");
    } else {
      ASSERT_TRUE(run.error) << row;
      EXPECT_EQ(run.error->message(), Message::dictionary_too_large) << row;
      EXPECT_EQ(run.error->line(), line) << row;
      want = dictionary(MAIN_MAGIC, {{1, DATA_OFFSET}}, "", false) + group.blocks + "\xFF";
    }
    EXPECT_EQ(run.output.size(), want.size()) << row;
    EXPECT_TRUE(run.output == want) << row << ": first difference at "
                                    << first_difference(run.output, want);
    if (start < INDEX_END) continue;

    const BuildRun tool = run_builder("dicmake", text);
    EXPECT_EQ(hex(tool.out), hex(at(Message::dictionary_too_large, line)));
    EXPECT_EQ(tool.status, 1);
    ASSERT_TRUE(tool.dict.has_value());
    EXPECT_EQ(tool.dict->size(), want.size());
    EXPECT_TRUE(*tool.dict == want) << "first difference at " << first_difference(*tool.dict, want);
  }
}

}  // namespace
}  // namespace roq::test
