// skjmake as a program: standard output, exit status and the dictionary file, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/builder_util.h"
#include "tests/support.h"

namespace roq::test {
namespace {

std::string complete(const std::vector<SlotValue>& slots,
                     const std::string& data) {
  return dictionary(SINGLE_KANJI_MAGIC, slots, data);
}
// A dictionary cut short by a fatal error: no end marker.
std::string stopped(const std::vector<SlotValue>& slots,
                    const std::string& data) {
  return dictionary(SINGLE_KANJI_MAGIC, slots, data, false);
}

// Hex of the reading tail of `n` kana: n - 2 of kana code `middle`, then `last` with the flag.
std::string tail_hex(std::size_t n, char middle, char last) {
  return hex(std::string(n - 2, middle) + char(last | 0x80));
}

// Test the dictionaries of no entry (269 bytes) and of two one-block groups (278).
TEST(Skjmake, KnownDictionaries) {
  expect_builds("skjmake", {
      {"no entries", "", summary(0, 0), 0, complete({}, "FF")},
      {"き 木, やま 山", sjis("き 木\nやま 山\n"), summary(2, 4), 0,
       complete({{12, 0x10C}, {67, 0x111}}, "04 FF 96 D8 FF 04 BD 8E 52 FF")},
      {"あ 亜, かん 漢", sjis("あ 亜\nかん 漢\n"), summary(2, 4), 0,
       complete({{1, 0x10C}, {10, 0x111}}, "04 FF 88 9F FF 04 D2 8A BF FF")},
  });
}

// Test the order of one entry's messages: small tsu, repeat, not a single kanji, block length.
TEST(Skjmake, MessageOrder) {
  const Message tsu = Message::small_tsu_converted;
  const Message rep = Message::repeated_reading;
  const Message not_kanji = Message::not_single_kanji;
  expect_builds("skjmake", {
      {"small tsu, repeated, not a single kanji", sjis("かつ 活\nかっ 漢字\n"),
       at(tsu, 2) + at(rep, 2) + at(not_kanji, 2) + summary(2, 4), 0,
       complete({{10, 0x10C}}, "04 A3 8A 88 FF")},
      {"small tsu, not a single kanji, block length",
       sjis("あ 亜\n") + kana(KANA_A, 252) + sjis("っ 漢字\n"),
       at(tsu, 2) + at(not_kanji, 2) + at(Message::block_too_long, 2), 1,
       stopped({{1, 0x10C}}, "04 FF 88 9F 00 " + tail_hex(253, '\x01', '\x23') + " 8A BF")},
      {"split group after small tsu", sjis("か 下\nき 木\nかっ 喝\n"),
       at(tsu, 3) + at(Message::split_group, 3) + summary(3, 4), 0,
       complete({{10, 0x116}, {12, 0x111}}, "04 FF 89 BA FF 04 FF 96 D8 FF 04 A3 8A 85 FF")},
  });
}

// Test that a group may start just below 0xFFFFFF, and the entry that would open one there stops.
TEST(Skjmake, GroupStartLimit) {
  constexpr std::uint32_t LAST_START = INDEX_END - 5;  // holds one block of 4 bytes
  const testkit::SizedGroup group =
      testkit::sized_group(testkit::TextKind::single_kanji, KANA_A, LAST_START - 1 - DATA_OFFSET);
  const BuildRun run = run_builder("skjmake", group.text + sjis("い 胃\nう 宇\n"));
  EXPECT_EQ(hex(run.out), hex(at(Message::dictionary_too_large, group.entries + 2)));
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(run.dict.has_value());
  const std::string want = stopped({{1, DATA_OFFSET}, {3, LAST_START}}, "") + group.blocks +
                           unhex("FF 04 FF 88 DD FF");
  EXPECT_EQ(difference(*run.dict, want), "");
}

}  // namespace
}  // namespace roq::test
