// The reader over a file that changes under it, its reopening, its completions and the words of
// its statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "roq/dictionary.h"
#include "tests/support.h"

namespace roq {
namespace {

using Code = Status::Code;
using Damage = Status::Damage;

std::string kana(const std::string& utf8) { return test::sjis(utf8); }

// A main dictionary of `entries` (readings as Shift_JIS kana pairs, each with its words), in
// the order given: one group per first kana, the groups in the order their first kana come.
std::string lay_out(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries) {
  std::map<int, std::string> groups;
  std::vector<int> order;
  for (const auto& [reading, words] : entries) {
    const int first = std::uint8_t(reading[1]) - 0x9F;
    std::string block;
    if (reading.size() == 2) {
      block += char(0xFF);
    } else {
      for (std::size_t i = 2; i < reading.size(); i += 2)
        block += char((std::uint8_t(reading[i + 1]) - 0x9F) | (i + 2 == reading.size() ? 0x80 : 0));
    }
    for (const std::string& w : words) block += char(w.size()) + w;
    if (groups.count(first) == 0) order.push_back(first);
    groups[first] += char(block.size() + 1) + block;
  }
  std::vector<test::SlotValue> slots;
  std::string data;
  for (int first : order) {
    slots.push_back({std::uint32_t(first), std::uint32_t(0x10C + data.size())});
    data += groups[first] + char(0xFF);
  }
  return test::dictionary("ROQDIC_S", slots) + data;
}

std::string words_of(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks)
    for (std::string_view w : b.words()) out += std::string(w) + " ";
  return out;
}

std::string words_found(const Dictionary& dict, const std::string& reading) {
  std::vector<Block> found;
  const Status s = dict.lookup(reading, &found);
  return s.ok() ? words_of(found) : "fault: " + s.to_string();
}

const std::string OLD = lay_out({{kana("かんじ"), {"kanji"}}, {kana("やま"), {"yama", "san"}}});
const std::string NEW = lay_out({{kana("かんじ"), {"KANJI"}}, {kana("うみ"), {"umi"}}});

// Test that a dictionary cut short, emptied or rewritten after open is read as it was opened:
// the statistics and lookups that a map of the file would die of (SIGBUS) answer as before.
TEST(ReaderFile, AnswersAsOpenedWhateverHappensToTheFile) {
  test::TempDir dir;
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"cut to nothing", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
      {"cut in its groups",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0x110), 0); }},
      {"rewritten in place, same size",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         const std::string junk(OLD.size(), 'j');
         ASSERT_EQ(::pwrite(fd, junk.data(), junk.size(), 0), ssize_t(junk.size()));
         ::close(fd);
       }},
      {"removed", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write("words.dic", OLD);
    Dictionary dict;
    ASSERT_TRUE(Dictionary::open(path, &dict).ok()) << c.name;
    c.change(path);
    const DictionaryStats stats = dictionary_stats(dict);
    EXPECT_TRUE(stats.healthy()) << c.name << ": " << stats.health().to_string();
    EXPECT_EQ(stats.blocks, 2u) << c.name;
    EXPECT_EQ(words_found(dict, kana("やま")), "yama san ") << c.name;
    std::vector<Block> completed;
    EXPECT_TRUE(dict.complete(kana("か"), 10, &completed).ok()) << c.name;
    EXPECT_EQ(words_of(completed), "kanji ") << c.name;
  }
}

// Test that reopen_if_changed keeps what it has while the file is the same or unhealthy, takes
// a healthy new one, and that Blocks found before stay whole after the switch.
TEST(ReaderFile, ReopenTakesOnlyAHealthyNewFile) {
  test::TempDir dir;
  const std::string path = dir.write("words.dic", OLD);
  Dictionary dict;
  ASSERT_TRUE(Dictionary::open(path, &dict).ok());
  bool switched = true;
  EXPECT_TRUE(dict.reopen_if_changed(&switched).ok());
  EXPECT_FALSE(switched) << "the same file";

  std::vector<Block> held;
  ASSERT_TRUE(dict.lookup(kana("やま"), &held).ok());
  ASSERT_EQ(held.size(), 1u);

  struct Bad {
    const char* name;
    std::string bytes;
    Code code;
    Damage damage;
  };
  const std::string no_end = [] {
    std::string b = OLD;
    b[0x10 + 83 * 3] = 0;  // slot 83 without the end marker
    return b;
  }();
  const Bad bads[] = {
      {"cut in its groups", OLD.substr(0, 0x110), Code::cut_short, Damage::none},
      {"no end marker", no_end, Code::damaged, Damage::no_end_marker},
      {"bytes after the last group", OLD + "xyz", Code::damaged, Damage::unreachable_bytes},
      {"a text", "かんじ 漢字\n", Code::wrong_magic, Damage::none},
  };
  for (const Bad& bad : bads) {
    // Another inode each time, as a rebuild that writes a new file and renames it gives.
    const std::string next = dir.write("next.dic", bad.bytes);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
    const Status s = dict.reopen_if_changed(&switched);
    EXPECT_EQ(s.code(), bad.code) << bad.name << ": " << s.to_string();
    EXPECT_EQ(s.damage(), bad.damage) << bad.name;
    EXPECT_FALSE(switched) << bad.name;
    EXPECT_EQ(words_found(dict, kana("やま")), "yama san ") << bad.name;
    // Refused again, from what was noted, until the file changes.
    EXPECT_EQ(dict.reopen_if_changed(&switched).code(), bad.code) << bad.name;
  }

  ASSERT_EQ(::unlink(path.c_str()), 0);
  const Status gone = dict.reopen_if_changed(&switched);
  EXPECT_TRUE(gone.is_not_found()) << gone.to_string();
  EXPECT_EQ(words_found(dict, kana("やま")), "yama san ");
  // Neither a directory nor a pipe is read in its place (a pipe could keep it waiting).
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_EQ(dict.reopen_if_changed(&switched).error_number(), EISDIR);
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(dict.reopen_if_changed(&switched).error_number(), EINVAL);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(words_found(dict, kana("やま")), "yama san ");

  const std::string next = dir.write("next.dic", NEW);
  ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
  EXPECT_TRUE(dict.reopen_if_changed(&switched).ok());
  EXPECT_TRUE(switched);
  EXPECT_EQ(words_found(dict, kana("かんじ")), "KANJI ");
  EXPECT_EQ(words_found(dict, kana("やま")), "");
  EXPECT_EQ(words_of(held), "yama san ") << "a Block of the old bytes";
  EXPECT_EQ(held[0].reading(), kana("やま"));

  // Rewritten in place with the old bytes again: same inode, another size.
  dir.write("words.dic", OLD);
  EXPECT_TRUE(dict.reopen_if_changed(&switched).ok());
  EXPECT_TRUE(switched);
  EXPECT_EQ(words_found(dict, kana("やま")), "yama san ");

  // Borrowed bytes have no file to reopen.
  Dictionary borrowed;
  ASSERT_TRUE(Dictionary::from_memory(OLD.data(), OLD.size(), &borrowed).ok());
  EXPECT_TRUE(borrowed.reopen_if_changed(&switched).ok());
  EXPECT_FALSE(switched);
}

// The first `limit` blocks of the group in file order whose reading begins with `prefix`.
std::vector<std::uint64_t> completed_by_walking(const Dictionary& dict, const std::string& prefix,
                                                std::size_t limit) {
  std::vector<std::uint64_t> out;
  IndexWalker walker(dict);
  Block b;
  while (walker.next(&b)) {
    const std::string reading = b.reading();
    if (out.size() < limit && reading.compare(0, prefix.size(), prefix) == 0) out.push_back(b.offset);
  }
  return out;
}

// Test that complete agrees with a walk of the group, for groups in kana order, out of order
// and with readings repeated, for every prefix of up to three kana of a small alphabet.
TEST(ReaderFile, CompleteAgreesWithAWalk) {
  const std::vector<std::string> alphabet = {kana("か"), kana("き"), kana("ん"), kana("ぁ")};
  std::mt19937 random(23);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    const int count = 1 + int(random() % 120);
    for (int i = 0; i < count; ++i) {
      std::string reading = kana("か");
      for (unsigned n = random() % 5; n > 0; --n) reading += alphabet[random() % alphabet.size()];
      entries.push_back({reading, {"w" + std::to_string(i)}});
    }
    const bool sorted = round % 3 != 0;
    if (sorted) {
      std::sort(entries.begin(), entries.end());
      if (round % 3 == 1)  // readings once each
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      entries.end());
    }
    const std::string bytes = lay_out(entries);
    Dictionary dict;
    ASSERT_TRUE(Dictionary::from_memory(bytes.data(), bytes.size(), &dict).ok());
    std::vector<std::string> prefixes = {kana("か")};
    for (std::size_t from = 0; from < prefixes.size() && prefixes.size() < 100; ++from)
      for (const std::string& k : alphabet)
        if (prefixes[from].size() < 8) prefixes.push_back(prefixes[from] + k);
    for (const std::string& prefix : prefixes) {
      for (std::size_t limit : {1, 3, 10, 1000}) {
        std::vector<Block> found;
        ASSERT_TRUE(dict.complete(prefix, limit, &found).ok());
        std::vector<std::uint64_t> offsets;
        for (const Block& b : found) offsets.push_back(b.offset);
        EXPECT_EQ(offsets, completed_by_walking(dict, prefix, limit))
            << "round " << round << " prefix " << test::hex(prefix) << " limit " << limit;
      }
    }
  }
}

// Test that complete refuses what lookup refuses and finds nothing in other groups.
TEST(ReaderFile, CompleteEdges) {
  Dictionary dict;
  ASSERT_TRUE(Dictionary::from_memory(OLD.data(), OLD.size(), &dict).ok());
  std::vector<Block> found;
  EXPECT_EQ(dict.complete("", 10, &found).code(), Code::empty_reading);
  EXPECT_EQ(dict.complete("ab", 10, &found).code(), Code::bad_reading_character);
  EXPECT_TRUE(dict.complete(kana("う"), 10, &found).ok());
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(dict.complete(kana("かんじ"), 0, &found).ok());
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(dict.complete(kana("かんじょう"), 10, &found).ok());
  EXPECT_TRUE(found.empty()) << "a prefix longer than every reading";
  EXPECT_TRUE(dict.complete(kana("かんじ"), 10, &found).ok());
  EXPECT_EQ(words_of(found), "kanji ") << "a prefix is the reading itself";
  // Damage in the group is met by a completion as by a lookup.
  std::string damaged = OLD;
  damaged[0x10C + 1] = char(0x60);  // a tail byte that names no kana
  Dictionary bad;
  ASSERT_TRUE(Dictionary::from_memory(damaged.data(), damaged.size(), &bad).ok());
  const Status s = bad.complete(kana("か"), 10, &found);
  EXPECT_EQ(s.code(), Code::damaged);
  EXPECT_EQ(s.to_string(), "damaged at offset 0x10D: a reading tail byte names no kana");
}

// Test the words and predicates of the statuses a reader returns.
TEST(ReaderFile, StatusWords) {
  struct Case {
    Status status;
    const char* words;
    bool not_found, not_a_dictionary, damaged, io, bad_reading;
  };
  const Case cases[] = {
      {Status(), "no fault", false, false, false, false, false},
      {Status::from_errno(Code::cannot_open, ENOENT),
       "cannot be opened: No such file or directory", true, false, false, true, false},
      {Status::from_errno(Code::cannot_open, EACCES), "cannot be opened: Permission denied",
       false, false, false, true, false},
      {Status::from_errno(Code::read_failed, EIO), "cannot be read at offset 0x0: Input/output error",
       false, false, false, true, false},
      {Status::at_offset(Code::wrong_magic, 0),
       "not a ROQ dictionary (its magic area spells neither ROQDIC_S nor ROQDIC_T)", false, true,
       false, false, false},
      {Status::at_offset(Code::cut_short, 5),
       "not a ROQ dictionary: cut short at offset 0x5, inside the magic area", false, true, false,
       false, false},
      {Status::at_offset(Code::cut_short, 0x10C), "cut short at offset 0x10C", false, false, true,
       false, false},
      {Status::at_offset(Code::damaged, 0x1234, Damage::kana_code_out_of_range),
       "damaged at offset 0x1234: a reading tail byte names no kana", false, false, true, false,
       false},
      {Status::at_offset(Code::damaged, 0x10F, Damage::unreachable_bytes),
       "damaged at offset 0x10F: bytes that no slot leads to", false, false, true, false, false},
      {Status::at_line(Code::bad_reading_character, 0, 3),
       "a byte that cannot stand in a reading at byte 3", false, false, false, false, true},
      {Status::error(Code::empty_reading), "an empty reading", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.to_string(), c.words);
    EXPECT_EQ(c.status.is_not_found(), c.not_found) << c.words;
    EXPECT_EQ(c.status.is_not_a_dictionary(), c.not_a_dictionary) << c.words;
    EXPECT_EQ(c.status.is_damaged(), c.damaged) << c.words;
    EXPECT_EQ(c.status.is_io_error(), c.io) << c.words;
    EXPECT_EQ(c.status.is_bad_reading(), c.bad_reading) << c.words;
  }
}

}  // namespace
}  // namespace roq
