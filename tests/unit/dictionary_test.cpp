// The reader library: kinds, opening, lookups, walks and statistics on small dictionaries laid
// out from hex, and damaged, cut and flipped copies of them.
#include "roq/dictionary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::unhex;
using Code = Status::Code;
using Damage = Status::Damage;

// The magic area and the index, slot 83 the end marker, then the bytes `groups` from 0x10C on.
std::string layout(const std::string& magic, const std::vector<testkit::SlotValue>& slots,
                   const std::string& groups) {
  return testkit::dictionary(magic, slots) + groups;
}

// A main dictionary with a split group and a repeated reading:
//   0x10C  the first group of あ, cut off by the split: あ 亜
//   0x112  the group of か (slot 10): かん 漢 | かんじ 漢字 感じ | かん (empty word) | か A
//   0x12C  the group of あ (slot 1) that the index leads to: あ 亜
const std::string MAIN = layout("ROQDIC_S", {{1, 0x12C}, {10, 0x112}},
                                unhex("05 FF 02 889F FF"
                                      "05 D2 02 8ABF"
                                      "0D 52 97 04 8ABF 8E9A 04 8AB4 82B6"
                                      "03 D2 00"
                                      "04 FF 01 41"
                                      "FF"
                                      "05 FF 02 889F FF"));

// A single-kanji dictionary: き 木 | きく 菊 | き 気 (repeated apart) in slot 12, やま 山 in 67.
const std::string SINGLE_KANJI = layout("ROQDIC_T", {{12, 0x10C}, {67, 0x119}},
                                        unhex("04 FF 96D8  04 8E 8B65  04 FF 8B43  FF"
                                              "04 BD 8E52  FF"));

std::string kana(const std::string& utf8) { return test::sjis(utf8); }

// The Dictionary borrows the bytes: they must outlive it.
Dictionary open_bytes(std::string&& bytes) = delete;
Dictionary open_bytes(const std::string& bytes) {
  Dictionary dict;
  const Status s = Dictionary::from_memory(bytes.data(), bytes.size(), &dict);
  EXPECT_TRUE(s.ok()) << "code " << int(s.code());
  return dict;
}

// "かんじ: 漢字 感じ | ..." : each block found, its reading and its words in hex.
std::string describe(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    if (!out.empty()) out += " | ";
    out += "@" + std::to_string(b.offset) + " " + hex(b.reading()) + ":";
    for (std::string_view w : b.words()) out += " [" + hex(std::string(w)) + "]";
  }
  return out;
}

std::string status_text(const Status& s) {
  std::ostringstream out;
  out << "code " << int(s.code()) << " offset 0x" << std::hex << s.offset() << " damage "
      << int(s.damage()) << " column " << std::dec << s.column();
  return out.str();
}

// Every block of a walk, described; the walk's end status in `end`.
std::string walk(const Dictionary& dict, Status* end) {
  IndexWalker walker(dict);
  std::vector<Block> blocks;
  Block b;
  while (walker.next(&b)) blocks.push_back(b);
  *end = walker.status();
  return describe(blocks);
}

// Test that identify_kind reads the non-zero bytes of the magic area, and tells a file cut
// inside it from a foreign one.
TEST(Dictionary, IdentifyKind) {
  struct Case {
    const char* name;
    std::string bytes;
    Code code;
    DictionaryKind kind;
    std::uint64_t offset;
  };
  const std::string zeros(8, '\0');
  const Case cases[] = {
      {"main", "ROQDIC_S" + zeros, Code::ok, DictionaryKind::main, 0},
      {"single-kanji", "ROQDIC_T" + zeros, Code::ok, DictionaryKind::single_kanji, 0},
      {"zeros between", std::string("\0RO\0QDIC\0\0_S\0\0\0\0\0\0", 16), Code::ok,
       DictionaryKind::main, 0},
      {"a ninth byte", "ROQDIC_S\x01" + std::string(7, '\0'), Code::wrong_magic,
       DictionaryKind::main, 0},
      {"text", "hello, world!!!!", Code::wrong_magic, DictionaryKind::main, 0},
      {"cut in the magic", "ROQDI", Code::cut_short, DictionaryKind::main, 5},
      {"cut after it", std::string("ROQDIC_T\0\0", 10), Code::cut_short, DictionaryKind::main, 10},
      {"empty", "", Code::cut_short, DictionaryKind::main, 0},
      {"short text", "hi", Code::wrong_magic, DictionaryKind::main, 0},
  };
  for (const Case& c : cases) {
    DictionaryKind kind = DictionaryKind::main;
    const Status s =
        identify_kind(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &kind);
    EXPECT_EQ(s.code(), c.code) << c.name;
    EXPECT_EQ(s.offset(), c.offset) << c.name;
    if (s.ok()) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
}

// Test that lookups go through the slot of the first kana and give every block of its group
// with the same reading tail, in file order, and nothing for readings that are not there.
TEST(Dictionary, LookupBothKinds) {
  struct Case {
    const std::string* dict;
    const char* reading;  // UTF-8
    const char* want;
  };
  const Case cases[] = {
      // repeated apart: both blocks, in file order; the second holds a word of 0 bytes
      {&MAIN, "かん", "@274 82 A9 82 F1: [8A BF] | @292 82 A9 82 F1: []"},
      {&MAIN, "かんじ", "@279 82 A9 82 F1 82 B6: [8A BF 8E 9A] [8A B4 82 B6]"},
      {&MAIN, "か", "@295 82 A9: [41]"},
      // the group that the slot leads to, not the one the split cut off
      {&MAIN, "あ", "@300 82 A0: [88 9F]"},
      {&MAIN, "かい", ""},
      {&MAIN, "かんじかん", ""},
      {&MAIN, "き", ""},
      {&SINGLE_KANJI, "き", "@268 82 AB: [96 D8] | @276 82 AB: [8B 43]"},
      {&SINGLE_KANJI, "きく", "@272 82 AB 82 AD: [8B 65]"},
      {&SINGLE_KANJI, "やま", "@281 82 E2 82 DC: [8E 52]"},
      {&SINGLE_KANJI, "や", ""},
  };
  for (const Case& c : cases) {
    const Dictionary dict = open_bytes(*c.dict);
    LookupIndex index(dict);
    std::vector<Block> scanned, indexed;
    ASSERT_TRUE(dict.lookup(kana(c.reading), &scanned).ok()) << c.reading;
    ASSERT_TRUE(index.lookup(kana(c.reading), &indexed).ok()) << c.reading;
    EXPECT_EQ(describe(scanned), c.want) << c.reading;
    EXPECT_EQ(describe(indexed), c.want) << c.reading << " (index)";
  }
}

// Test that batch lookups in a group without repeated readings give what a scan gives, whether
// the readings come in stored order, out of it, or with readings that are not there between; in
// a group stored out of kana order and in one stored in it.
TEST(Dictionary, BatchLookupsInAnyOrder) {
  const std::string ka = "04 FF 01 41", kan = "05 D2 02 8ABF",
                    kanji = "0D 52 97 04 8ABF 8E9A 04 8AB4 82B6";
  for (const std::string& group : {kan + kanji + ka, ka + kan + kanji}) {
    const std::string bytes = layout("ROQDIC_S", {{10, 0x10C}}, unhex(group + "FF"));
    const Dictionary dict = open_bytes(bytes);
    LookupIndex index(dict);
    struct Case {
      const char* reading;
      std::size_t blocks;
    };
    const Case cases[] = {{"か", 1},   {"かん", 1},   {"かんじ", 1}, {"かんじ", 1},
                          {"かい", 0}, {"かん", 1},   {"か", 1},     {"か", 1},
                          {"かん", 1}, {"かんじ", 1}, {"かんじかん", 0}};
    for (const Case& c : cases) {
      std::vector<Block> scanned, indexed;
      ASSERT_TRUE(dict.lookup(kana(c.reading), &scanned).ok()) << c.reading;
      ASSERT_TRUE(index.lookup(kana(c.reading), &indexed).ok()) << c.reading;
      EXPECT_EQ(scanned.size(), c.blocks) << c.reading << " in " << group;
      EXPECT_EQ(describe(indexed), describe(scanned)) << c.reading << " in " << group;
    }
  }
}

// Test that a reading that is not kana pairs is refused with the column of its first bad byte,
// and that the unassigned first kana 0x82 0xF2, which has no slot, finds nothing.
TEST(Dictionary, LookupRefusesBadReadings) {
  const Dictionary dict = open_bytes(MAIN);
  struct Case {
    const char* name;
    std::string reading;
    Code code;
    std::uint32_t column;
  };
  const Case cases[] = {
      {"empty", "", Code::empty_reading, 0},
      {"ascii", "ka", Code::bad_reading_character, 1},
      {"katakana second", unhex("82A9 8341"), Code::bad_reading_character, 3},
      {"second byte too high", unhex("82A9 82F3"), Code::bad_reading_character, 4},
      {"odd length", unhex("82A9 82"), Code::bad_reading_character, 4},
      {"first kana 83", unhex("82F2 82A0"), Code::ok, 0},
  };
  for (const Case& c : cases) {
    std::vector<Block> found;
    LookupIndex index(dict);
    for (int pass = 0; pass < 2; ++pass) {
      const Status s = pass == 0 ? dict.lookup(c.reading, &found) : index.lookup(c.reading, &found);
      EXPECT_EQ(s.code(), c.code) << c.name << " pass " << pass;
      EXPECT_EQ(s.column(), c.column) << c.name << " pass " << pass;
      EXPECT_TRUE(found.empty()) << c.name << " pass " << pass;
    }
  }
}

// Test that a walk gives the blocks in index order (slots in kana order, then file order), and
// the word counts of both kinds.
TEST(Dictionary, WalkInIndexOrder) {
  Status end;
  EXPECT_EQ(walk(open_bytes(MAIN), &end),
            "@300 82 A0: [88 9F] | @274 82 A9 82 F1: [8A BF] | "
            "@279 82 A9 82 F1 82 B6: [8A BF 8E 9A] [8A B4 82 B6] | @292 82 A9 82 F1: [] | "
            "@295 82 A9: [41]");
  EXPECT_TRUE(end.ok()) << status_text(end);
  EXPECT_EQ(walk(open_bytes(SINGLE_KANJI), &end),
            "@268 82 AB: [96 D8] | @272 82 AB 82 AD: [8B 65] | @276 82 AB: [8B 43] | "
            "@281 82 E2 82 DC: [8E 52]");
  EXPECT_TRUE(end.ok()) << status_text(end);

  const std::string empty = layout("ROQDIC_S", {}, unhex("FF"));
  EXPECT_EQ(walk(open_bytes(empty), &end), "");
  EXPECT_TRUE(end.ok()) << status_text(end);
}

// Test the longest readings and words that a block holds: 252 kana, a word of 251 bytes, and
// a 252-kana single-kanji reading, each in a block of exactly 254 bytes.
TEST(Dictionary, LongestReadingsAndWords) {
  std::string reading_252 = kana("か");
  std::string tail;
  for (int i = 1; i < 252; ++i) {
    const int code = i % 83;
    reading_252 += char(0x82);
    reading_252 += char(0x9F + code);
    tail += char(i == 251 ? code | 0x80 : code);
  }
  const std::string word_251(251, 'w');
  const std::string main = layout(
      "ROQDIC_S", {{10, 0x10C}, {1, 0x10C + 254 + 1}},
      unhex("FE") + tail + unhex("01 41 FF") + unhex("FE FF FB") + word_251 + unhex("FF"));
  const std::string single =
      layout("ROQDIC_T", {{10, 0x10C}}, unhex("FE") + tail + unhex("8ABF FF"));
  struct Case {
    const char* name;
    const std::string* dict;
    std::string reading;
    std::size_t kana;
    std::string word;
  };
  const Case cases[] = {
      {"252 kana", &main, reading_252, 252, "A"},
      {"251-byte word", &main, kana("あ"), 1, word_251},
      {"single-kanji 252 kana", &single, reading_252, 252, unhex("8ABF")},
  };
  for (const Case& c : cases) {
    const Dictionary dict = open_bytes(*c.dict);
    std::vector<Block> found;
    ASSERT_TRUE(dict.lookup(c.reading, &found).ok()) << c.name;
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].length, 254) << c.name;
    EXPECT_EQ(found[0].reading_kana(), c.kana) << c.name;
    EXPECT_EQ(found[0].reading(), c.reading) << c.name;
    ASSERT_EQ(found[0].word_count(), 1u) << c.name;
    EXPECT_EQ(std::string(*found[0].words().begin()), c.word) << c.name;
    const DictionaryStats stats = dictionary_stats(dict);
    EXPECT_EQ(stats.blocks_at_limit, stats.blocks) << c.name;
    EXPECT_EQ(stats.max_block_length, 254u) << c.name;
  }
  // A tail whose last kana stands behind the end of a 254-byte block.
  std::string tail_254 = tail;
  tail_254.back() = char(tail_254.back() & 0x7F);
  tail_254 += unhex("01 02 83");
  const std::string too_long =
      layout("ROQDIC_S", {{10, 0x10C}}, unhex("FE") + tail_254 + unhex("00 FF"));
  Status end;
  (void)walk(open_bytes(too_long), &end);
  EXPECT_EQ(status_text(end), status_text(Status::at_offset(Code::damaged, 0x10C,
                                                            Damage::reading_tail_too_long)));
}

// Test the statistics of both fixtures: counts, the split-off group as unreachable bytes and
// block, the repeated reading, the breakdown by first kana.
TEST(Dictionary, Stats) {
  const DictionaryStats m = dictionary_stats(open_bytes(MAIN));
  EXPECT_EQ(m.kind, DictionaryKind::main);
  EXPECT_EQ(m.bytes, MAIN.size());
  EXPECT_TRUE(m.complete);
  EXPECT_EQ(m.groups, 2u);
  EXPECT_EQ(m.blocks, 5u);
  EXPECT_EQ(m.readings, 4u);
  EXPECT_EQ(m.words, 6u);
  EXPECT_EQ(m.block_bytes, 5u + 5 + 13 + 3 + 4);
  EXPECT_EQ(m.max_block_length, 13u);
  EXPECT_EQ(m.blocks_at_limit, 0u);
  EXPECT_EQ(m.longest_reading, 3u);
  EXPECT_EQ(m.repeated_readings, 1u);
  EXPECT_EQ(m.room_left, 0xFFFFFFu - MAIN.size());
  EXPECT_EQ(m.unreachable_bytes, 6u);
  EXPECT_EQ(m.unreachable_blocks, 1u);
  EXPECT_TRUE(m.damage.ok());
  EXPECT_FALSE(m.healthy());
  ASSERT_EQ(m.first_kana.size(), 2u);
  EXPECT_EQ(m.first_kana[0].code, 1);
  EXPECT_EQ(m.first_kana[0].group_start, 0x12Cu);
  EXPECT_EQ(m.first_kana[0].group_bytes, 6u);
  EXPECT_EQ(m.first_kana[1].code, 10);
  EXPECT_EQ(m.first_kana[1].group_bytes, 26u);
  EXPECT_EQ(m.first_kana[1].blocks, 4u);
  EXPECT_EQ(m.first_kana[1].readings, 3u);
  EXPECT_EQ(m.first_kana[1].words, 5u);

  const DictionaryStats s = dictionary_stats(open_bytes(SINGLE_KANJI));
  EXPECT_EQ(s.kind, DictionaryKind::single_kanji);
  EXPECT_EQ(s.blocks, 4u);
  EXPECT_EQ(s.readings, 3u);
  EXPECT_EQ(s.words, 4u);
  EXPECT_EQ(s.unreachable_bytes, 0u);
  EXPECT_TRUE(s.healthy());

  // The dictionary without entries: its lone group end counts as reached.
  const std::string empty = layout("ROQDIC_S", {}, unhex("FF"));
  const DictionaryStats e = dictionary_stats(open_bytes(empty));
  EXPECT_EQ(e.blocks, 0u);
  EXPECT_EQ(e.mean_block_length(), 0.0);
  EXPECT_TRUE(e.healthy()) << e.unreachable_bytes;

  // Bytes after the last group, and a room of 0 for a file beyond the index's reach.
  std::string big = MAIN + std::string(0x1000000, '\0');
  const DictionaryStats b = dictionary_stats(open_bytes(big));
  EXPECT_EQ(b.room_left, 0u);
  EXPECT_EQ(b.unreachable_bytes, 6u + 0x1000000);
}

// Test that bytes no dictionary holds give the damage, its reason and offset, to a walk, to the
// statistics (which go on after it) and to a lookup in the damaged group.
TEST(Dictionary, DamageHasItsReasonAndOffset) {
  struct Case {
    const char* name;
    std::size_t at;
    std::string bytes;  // written at `at`
    Code code;
    Damage damage;
    std::uint64_t offset;
    const char* reading;  // looked up: meets the damage
  };
  const Case cases[] = {
      {"slot into the head", 0x2E, unhex("050000"), Code::damaged, Damage::slot_outside_groups,
       0x2E, "か"},
      {"slot past the end", 0x2E, unhex("000010"), Code::damaged, Damage::slot_outside_groups,
       0x2E, "か"},
      {"end marker in slot 10", 0x2E, unhex("FFFFFF"), Code::damaged,
       Damage::end_marker_before_end_slot, 0x2E, "か"},
      {"no end marker", 0x109, unhex("000000"), Code::damaged, Damage::no_end_marker, 0x109,
       nullptr},
      {"kana code 0x60", 0x118, unhex("60"), Code::damaged, Damage::kana_code_out_of_range,
       0x118, "かんじ"},
      {"flagged kana code 0xD4", 0x113, unhex("D4"), Code::damaged,
       Damage::kana_code_out_of_range, 0x113, "か"},
      {"a word past the block", 0x117, unhex("0C"), Code::damaged, Damage::block_overrun, 0x11F,
       "かん"},
      {"no room for a word", 0x127, unhex("02"), Code::damaged, Damage::block_without_word,
       0x127, "か"},
      {"no room for the tail", 0x127, unhex("01"), Code::damaged,
       Damage::reading_tail_too_long, 0x127, "かんじ"},
      {"block length 0", 0x112, unhex("00"), Code::damaged, Damage::reading_tail_too_long,
       0x112, "か"},
  };
  for (const Case& c : cases) {
    std::string bytes = MAIN;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    const Dictionary dict = open_bytes(bytes);
    const std::string want = status_text(Status::at_offset(c.code, c.offset, c.damage));
    Status end;
    (void)walk(dict, &end);
    EXPECT_EQ(status_text(end), want) << c.name << " (walk)";
    const DictionaryStats stats = dictionary_stats(dict);
    EXPECT_EQ(status_text(stats.damage), want) << c.name << " (stats)";
    EXPECT_FALSE(stats.healthy()) << c.name;
    if (c.reading == nullptr) continue;
    std::vector<Block> found;
    EXPECT_EQ(status_text(dict.lookup(kana(c.reading), &found)), want) << c.name << " (lookup)";
    LookupIndex index(dict);
    EXPECT_EQ(status_text(index.lookup(kana(c.reading), &found)), want) << c.name << " (index)";
    EXPECT_EQ(status_text(index.lookup(kana(c.reading), &found)), want) << c.name << " (again)";
  }

  // The statistics go on after a damaged group: the group of あ is still counted.
  std::string bytes = MAIN;
  bytes[0x118] = 0x60;
  const DictionaryStats stats = dictionary_stats(open_bytes(bytes));
  EXPECT_EQ(stats.groups, 2u);
  EXPECT_EQ(stats.first_kana[0].blocks, 1u);
  EXPECT_EQ(stats.first_kana[1].blocks, 1u);  // かん, before the damaged block
}

// Test that a dump and the reader find a damaged reading tail at the same offsets where their
// reaches agree, and where they differ (the dumpers' leniency, the reader's strictness) that the
// dump takes a tail past its block's length byte, or stops after MAX_READING_TAIL bytes, while the
// reader refuses at the block.
TEST(Dictionary, DumpAndReaderReadTailsInTheirReaches) {
  constexpr std::uint64_t G = 0x10C;  // the group of あ
  const Status ok;
  const auto damaged = [](std::uint64_t offset, Damage damage) {
    return Status::at_offset(Code::damaged, offset, damage);
  };
  struct Case {
    const char* name;
    const DumpKind& kind;
    std::string blocks;  // the group of あ, at G
    Status dump;
    Status reader;
  };
  const std::string no_flag_253 = hex(std::string(253, '\x01'));
  const Case cases[] = {
      {"a code that names no kana", MAIN_DUMP, "06 01 54 81 01 42 FF",
       damaged(G + 2, Damage::kana_code_out_of_range),
       damaged(G + 2, Damage::kana_code_out_of_range)},
      {"FF behind the first byte", SINGLE_KANJI_DUMP, "05 01 FF 88 9F FF",
       damaged(G + 2, Damage::kana_code_out_of_range),
       damaged(G + 2, Damage::kana_code_out_of_range)},
      {"a tail past its block's length byte", SINGLE_KANJI_DUMP, "02 01 81 88 9F FF", ok,
       damaged(G, Damage::reading_tail_too_long)},
      {"no last kana in 253 bytes", MAIN_DUMP, "FE " + no_flag_253 + " FF",
       damaged(G + 1 + MAX_READING_TAIL, Damage::reading_tail_too_long),
       damaged(G, Damage::reading_tail_too_long)},
  };
  for (const Case& c : cases) {
    const bool main = &c.kind == &MAIN_DUMP;
    const std::string bytes = layout(main ? "ROQDIC_S" : "ROQDIC_T", {{1, G}}, unhex(c.blocks));
    EXPECT_EQ(status_text(test::dump_in_memory(c.kind, bytes).status), status_text(c.dump))
        << c.name << " (dump)";
    Status end;
    (void)walk(open_bytes(bytes), &end);
    EXPECT_EQ(status_text(end), status_text(c.reader)) << c.name << " (reader)";
  }
}

// Test that a dictionary cut at every offset opens or is refused, never reads outside its
// bytes, and reports the cut: the walk and the statistics agree on the first fault and its
// offset lies in the bytes that are there.
TEST(Dictionary, CutAtEveryOffset) {
  for (const std::string* whole : {&MAIN, &SINGLE_KANJI}) {
    for (std::size_t n = 0; n < whole->size(); ++n) {
      // A copy of exactly n bytes on the heap, so that a read past it is a sanitizer report.
      const std::vector<char> cut(whole->begin(), whole->begin() + std::ptrdiff_t(n));
      Dictionary dict;
      const Status opened = Dictionary::from_memory(cut.data(), n, &dict);
      if (!opened.ok()) {
        EXPECT_LT(n, 16u) << n;
        EXPECT_EQ(status_text(opened), status_text(Status::at_offset(Code::cut_short, n))) << n;
        continue;
      }
      Status end;
      (void)walk(dict, &end);
      EXPECT_FALSE(end.ok()) << "cut at " << n;
      EXPECT_LE(end.offset(), n) << "cut at " << n;
      const DictionaryStats stats = dictionary_stats(dict);
      EXPECT_EQ(status_text(stats.damage), status_text(end)) << "cut at " << n;
      EXPECT_FALSE(stats.healthy()) << "cut at " << n;
      std::vector<Block> found;
      LookupIndex index(dict);
      for (const char* r : {"か", "かん", "かんじ", "あ", "き", "きく", "やま"}) {
        (void)dict.lookup(kana(r), &found);
        (void)index.lookup(kana(r), &found);
      }
    }
  }
}

// Test that with any byte flipped the reader stays inside the file, and that the walk, the
// statistics and both kinds of lookup agree: a walk without fault finds every block by lookup.
TEST(Dictionary, FlippedBytesAgree) {
  for (const std::string* whole : {&MAIN, &SINGLE_KANJI}) {
    for (std::size_t at = 0; at < whole->size(); ++at) {
      for (int mask : {0x01, 0x10, 0x80, 0xFF}) {
        std::vector<char> bytes(whole->begin(), whole->end());
        bytes[at] = char(bytes[at] ^ mask);
        const std::string row = "byte " + std::to_string(at) + " ^ " + std::to_string(mask);
        Dictionary dict;
        if (!Dictionary::from_memory(bytes.data(), bytes.size(), &dict).ok()) {
          EXPECT_LT(at, 16u) << row;
          continue;
        }
        IndexWalker walker(dict);
        std::vector<Block> blocks;
        Block b;
        while (walker.next(&b)) blocks.push_back(b);
        const DictionaryStats stats = dictionary_stats(dict);
        EXPECT_EQ(status_text(stats.damage), status_text(walker.status())) << row;
        if (!walker.status().ok()) {
          EXPECT_LE(walker.status().offset(), bytes.size()) << row;
          continue;
        }
        EXPECT_EQ(stats.blocks, blocks.size()) << row;
        LookupIndex index(dict);
        for (const Block& block : blocks) {
          std::vector<Block> scanned, indexed;
          EXPECT_TRUE(dict.lookup(block.reading(), &scanned).ok()) << row;
          EXPECT_TRUE(index.lookup(block.reading(), &indexed).ok()) << row;
          EXPECT_EQ(describe(scanned), describe(indexed)) << row;
          bool listed = false;
          for (const Block& f : scanned) listed = listed || f.offset == block.offset;
          EXPECT_TRUE(listed) << row << " block at " << block.offset;
        }
      }
    }
  }
}

// Test that a group of 16 MiB or more, beyond what a lookup table holds, is still looked up and
// counted right: scanned by the batch lookups, its repeated readings counted another way.
TEST(Dictionary, GroupBeyondTheTableSpan) {
  constexpr std::size_t BLOCKS = 66100;  // of 254 bytes each: 16.01 MiB
  std::string group;
  group.reserve(BLOCKS * 254 + 1);
  const std::string word(251, 'w');
  for (std::size_t i = 0; i < BLOCKS; ++i) {
    group += char(0xFE);
    group += char(0x80 | (i % 84));  // かぁ, かあ, ... : 84 readings, each again and again
    group += char(0xFB);
    group += word;
  }
  group += char(0xFF);
  const std::string bytes = layout("ROQDIC_S", {{10, 0x10C}}, group);
  const Dictionary dict = open_bytes(bytes);
  LookupIndex index(dict);
  for (const char* reading : {"かあ", "かぁ", "か"}) {
    std::vector<Block> scanned, indexed;
    ASSERT_TRUE(dict.lookup(kana(reading), &scanned).ok()) << reading;
    ASSERT_TRUE(index.lookup(kana(reading), &indexed).ok()) << reading;
    EXPECT_EQ(scanned.size(), std::string(reading) == "か" ? 0u : BLOCKS / 84 + 1) << reading;
    ASSERT_EQ(indexed.size(), scanned.size()) << reading;
    for (std::size_t i = 0; i < scanned.size(); ++i)
      EXPECT_EQ(indexed[i].offset, scanned[i].offset) << reading << " block " << i;
  }
  const DictionaryStats stats = dictionary_stats(dict);
  EXPECT_EQ(stats.blocks, BLOCKS);
  EXPECT_EQ(stats.readings, 84u);
  EXPECT_EQ(stats.repeated_readings, BLOCKS - 84);
  EXPECT_TRUE(stats.healthy());
}

// Test that open maps a file, reads a pipe to its end, and reports what it cannot open.
TEST(Dictionary, OpenFilesAndPipes) {
  test::TempDir dir;
  Dictionary dict;
  ASSERT_TRUE(Dictionary::open(dir.write("main.dic", MAIN), &dict).ok());
  EXPECT_EQ(dict.kind(), DictionaryKind::main);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dict.data()), dict.size()), MAIN);

  // More than a few of the read buffer's steps through a pipe.
  const std::string big = SINGLE_KANJI + std::string(300 * 1024, 'x');
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (std::size_t done = 0; fd >= 0 && done < big.size();) {
      const ssize_t n = ::write(fd, big.data() + done, big.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(fd);
  });
  const Status piped = Dictionary::open(fifo, &dict);
  writer.join();
  ASSERT_TRUE(piped.ok()) << status_text(piped);
  EXPECT_EQ(dict.kind(), DictionaryKind::single_kanji);
  EXPECT_EQ(dict.size(), big.size());
  std::vector<Block> found;
  EXPECT_TRUE(dict.lookup(kana("やま"), &found).ok());
  EXPECT_EQ(found.size(), 1u);

  struct Case {
    const char* name;
    std::string path;
    Code code;
    int error;
  };
  const Case cases[] = {
      {"missing", dir.path("missing.dic"), Code::cannot_open, ENOENT},
      {"directory", dir.path(""), Code::cannot_open, EISDIR},
      {"empty file", dir.write("empty", ""), Code::cut_short, 0},
      {"text file", dir.write("text", "かんじ 漢字\n"), Code::wrong_magic, 0},
  };
  for (const Case& c : cases) {
    Dictionary d;
    const Status s = Dictionary::open(c.path, &d);
    EXPECT_EQ(s.code(), c.code) << c.name;
    EXPECT_EQ(s.error_number(), c.error) << c.name;
  }
}

// A pipe with `bytes` written into it and its writing end left open, so that a reader that reads
// all it holds waits for more; read_path() is the name of its reading end.
class OpenPipe {
 public:
  explicit OpenPipe(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  ~OpenPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  [[nodiscard]] std::string read_path() const { return "/dev/fd/" + std::to_string(fds_[0]); }
  // What is left in the pipe, without waiting.
  [[nodiscard]] std::size_t left() const {
    int bytes = 0;
    return ::ioctl(fds_[0], FIONREAD, &bytes) == 0 ? std::size_t(bytes) : 0;
  }
  void close_writing_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Test that a dictionary read from a pipe is refused after its first 16 bytes when they spell no
// magic (the writer never ends it), and past the read limit, one byte past it being read (or the
// whole magic area, which comes first).
TEST(Dictionary, OpenBoundsWhatAPipeGives) {
  {
    OpenPipe zeros(std::string(16 + 1000, '\0'));
    Dictionary dict;
    const Status s = Dictionary::open(zeros.read_path(), &dict);
    EXPECT_EQ(s.code(), Code::wrong_magic);
    EXPECT_EQ(zeros.left(), 1000u) << "read no further than the magic area";
  }
  struct Case {
    const char* name;
    std::uint64_t limit;
    Code code;
  };
  const Case cases[] = {
      {"the limit above the size", MAIN.size() + 1, Code::ok},
      {"the limit the size", MAIN.size(), Code::ok},
      {"the limit a byte short", MAIN.size() - 1, Code::too_large},
      {"the limit inside the magic area", 4, Code::too_large},
  };
  for (const Case& c : cases) {
    OpenPipe pipe(MAIN);
    if (c.code == Code::ok) pipe.close_writing_end();  // else it stops with no end in sight
    Dictionary dict;
    const Status s = Dictionary::open(pipe.read_path(), c.limit, &dict);
    EXPECT_EQ(s.code(), c.code) << c.name;
    if (s.ok()) {
      EXPECT_EQ(dict.size(), MAIN.size()) << c.name;
    } else {
      EXPECT_EQ(s.offset(), c.limit) << c.name;
      EXPECT_EQ(pipe.left(), MAIN.size() - std::max<std::uint64_t>(c.limit + 1, 16)) << c.name;
    }
  }
}

}  // namespace
}  // namespace roq
