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

// Test that only an entry repeating the reading just before is refused, counted and not written.
TEST(Skjmake, RepeatedReadings) {
  const Message rep = Message::repeated_reading;
  expect_builds("skjmake", {
      {"two", sjis("か 下\nか 化\n"), at(rep, 2) + summary(2, 4), 0,
       complete({{10, 0x10C}}, "04 FF 89 BA FF")},
      {"three", sjis("か 下\nか 化\nか 火\n"), at(rep, 2) + at(rep, 3) + summary(3, 4), 0,
       complete({{10, 0x10C}}, "04 FF 89 BA FF")},
      {"repeat whose word is two kanji", sjis("か 下\nか 漢字\n"),
       at(rep, 2) + at(Message::not_single_kanji, 2) + summary(2, 4), 0,
       complete({{10, 0x10C}}, "04 FF 89 BA FF")},
      {"equal reading further back", sjis("か 下\nかき 柿\nか 火\n"), summary(3, 4), 0,
       complete({{10, 0x10C}}, "04 FF 89 BA 04 8C 8A 60 04 FF 89 CE FF")},
      {"equal reading after another group", sjis("か 下\nき 木\nか 火\n"),
       at(Message::split_group, 3) + summary(3, 4), 0,
       complete({{10, 0x116}, {12, 0x111}}, "04 FF 89 BA FF 04 FF 96 D8 FF 04 FF 89 CE FF")},
      {"a repeat of the reading after small-tsu conversion", sjis("かつ 活\nかっ 喝\n"),
       at(Message::small_tsu_converted, 2) + at(rep, 2) + summary(2, 4), 0,
       complete({{10, 0x10C}}, "04 A3 8A 88 FF")},
  });
}

// Test that the payload is a word's first two bytes, or one byte and 0x00, warned unless two.
TEST(Skjmake, Payloads) {
  const Message not_kanji = Message::not_single_kanji;
  // word      payload  warning
  const struct {
    std::string word;
    const char* payload;
    bool warned;
  } rows[] = {
      {sjis("木"), "96 D8", false},
      {sjis("ア"), "83 41", false},
      {"ab", "61 62", false},
      {sjis("ｱ"), "B1 00", true},
      {sjis("漢字"), "8A BF", true},
      {std::string(300, 'w'), "77 77", true},
  };
  for (const auto& row : rows) {
    // After an entry with a longer word, so that a payload taken beyond the word would show.
    const BuildRun run = run_builder("skjmake", sjis("あ 漢字\nい ") + row.word + "\n");
    const std::string warned = row.warned ? at(not_kanji, 2) : "";
    EXPECT_EQ(hex(run.out), hex(at(not_kanji, 1) + warned + summary(2, 4))) << hex(row.word);
    EXPECT_EQ(run.status, 0) << hex(row.word);
    EXPECT_EQ(hex(run.dict.value_or("")),
              hex(complete({{1, 0x10C}, {3, 0x111}},
                           "04 FF 8A BF FF 04 FF " + std::string(row.payload) + " FF")))
        << hex(row.word);
  }
}

// Test which readings skjmake takes: up to 252 kana, none empty, none starting with 0x82 0xF2.
TEST(Skjmake, ReadingLimits) {
  const Message bad = Message::bad_reading_character;
  const std::string too_long = at(Message::block_too_long, 2);
  auto entry = [](std::size_t kana_pairs) { return kana(KANA_I, kana_pairs) + sjis(" 木\n"); };
  const std::string first = sjis("あ 亜\n");
  const std::string head = "04 FF 88 9F FF";  // あ 亜 and its GROUP_END
  const std::vector<SlotValue> slots = {{1, 0x10C}, {3, 0x111}};
  auto block = [](const char* length, std::size_t kana_pairs) {  // of い..., 木
    return std::string(" ") + length + " " + tail_hex(kana_pairs, '\x03', '\x03') + " 96 D8";
  };
  expect_builds("skjmake", {
      {"252 kana", first + entry(252), summary(2, 254), 0,
       complete(slots, head + block("FE", 252) + " FF")},
      {"253 kana", first + entry(253), too_long, 1, stopped(slots, head + block("00", 253))},
      {"255 kana", first + entry(255), too_long, 1, stopped(slots, head + block("00", 255))},
      {"256 kana", first + entry(256), too_long, 1, stopped({{1, 0x10C}}, "04 FF 88 9F")},
      {"empty reading first", sjis(" 木\n"), at(bad, 1), 1, stopped({}, "")},
      {"empty reading after two spaces", sjis("あ 亜  い 胃\n"), at(bad, 2), 1,
       stopped({{1, 0x10C}}, "04 FF 88 9F")},
      {"first kana 0x82 0xF2", first + "\x82\xF2" + sjis(" 木\n"), at(bad, 2), 1,
       stopped({{1, 0x10C}}, "04 FF 88 9F")},
      {"entry without word first", sjis("あ \n"), summary(0, 0), 0, complete({}, "FF")},
      {"entry without word later", first + sjis("い \n"), summary(1, 4), 0,
       complete({{1, 0x10C}}, head)},
  });
}

// Test that a group may start just below 0xFFFFFF, and the entry that would open one there stops.
TEST(Skjmake, GroupStartLimit) {
  constexpr std::uint32_t LAST_START = INDEX_END - 5;  // holds one block of 4 bytes
  const GeneratedGroup group = single_kanji_group(KANA_A, LAST_START - 1 - DATA_OFFSET);
  const BuildRun run = run_builder("skjmake", group.text + sjis("い 胃\nう 宇\n"));
  EXPECT_EQ(hex(run.out), hex(at(Message::dictionary_too_large, group.entries + 2)));
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(run.dict.has_value());
  const std::string want = stopped({{1, DATA_OFFSET}, {3, LAST_START}}, "") + group.blocks +
                           unhex("FF 04 FF 88 DD FF");
  EXPECT_EQ(run.dict->size(), want.size());
  EXPECT_TRUE(*run.dict == want) << "first difference at " << first_difference(*run.dict, want);
}

}  // namespace
}  // namespace roq::test
