// dicmake as a program: standard output, exit status and the dictionary file, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/kinds/kinds.h"
#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// A dictionary cut short by a fatal error: no end marker.
std::string stopped(const std::vector<SlotValue>& slots,
                    const std::string& data) {
  return dictionary(MAIN_MAGIC, slots, data, false);
}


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

// Test that the program prints each kind of message on standard output in the order they arise,
// with CR LF, ends with its status, and leaves the bytes written before a fatal error in the
// file (the rules behind each row are the unit tables').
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
      {"256 kana", sjis("あ 亜\n") + kana(KANA_I, 256) + sjis(" 胃\n"),
       at(Message::block_too_long, 2), 1, stopped({{1, 0x10C}}, first)},
      {"split group", sjis("か 下\nき 木\nか 火\n"), at(Message::split_group, 3) + summary(3, 5), 0,
       dictionary(MAIN_MAGIC, {{10, 0x118}, {12, 0x112}},
                  "05 FF 02 89 BA FF 05 FF 02 96 D8 FF 05 FF 02 89 CE FF")},
  });
}

// Test that a group may start at 0xFFFFFE but not at 0xFFFFFF, in memory and in the program.
TEST(Dicmake, GroupStartLimit) {
  for (std::uint32_t start : {INDEX_END - 1, INDEX_END}) {
    // One group of あ up to the GROUP_END just before `start`, then one entry of い.
    const testkit::SizedGroup group =
        testkit::sized_group(testkit::TextKind::main, KANA_A, start - 1 - DATA_OFFSET);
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
    EXPECT_EQ(difference(run.output, want), "") << row;
    if (start < INDEX_END) continue;

    const BuildRun tool = run_builder("dicmake", text);
    EXPECT_EQ(hex(tool.out), hex(at(Message::dictionary_too_large, line)));
    EXPECT_EQ(tool.status, 1);
    ASSERT_TRUE(tool.dict.has_value());
    EXPECT_EQ(difference(*tool.dict, want), "");
  }
}

}  // namespace
}  // namespace roq::test
