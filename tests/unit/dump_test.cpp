// The dictionary reader and the dump procedure, in memory: ByteReader, read_index_slot, and the
// text that dump_dictionary writes for small dictionaries laid out from hex.
#include "common/streams/fault.h"
#include "common/dump/dump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/streams/byte_reader.h"
#include "common/format/format.h"
#include "common/streams/text_stream.h"
#include "common/kinds/kinds.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::size_t CHUNK = ByteReader::CHUNK_SIZE;
constexpr std::size_t BIG_FILE = 3 * CHUNK + 123;  // spans four chunks, the last one short

// Byte i of the big file: every value occurs, 0x0A among them, and neighbours differ.
std::uint8_t pattern(std::size_t i) { return std::uint8_t(i * 131 + (i >> 16)); }

std::string pattern_bytes(std::size_t from, std::size_t size) {
  std::string out;
  for (std::size_t i = from; i < from + size; ++i) out += char(pattern(i));
  return out;
}

// Bytes as a text stream writes them: every 0x0A as 0x0D 0x0A.
std::string as_text(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class BigFile {
 public:
  BigFile() : path_(dir_.write("big", pattern_bytes(0, BIG_FILE))) {
    fd_ = ::open(path_.c_str(), O_RDWR);
  }
  ~BigFile() { ::close(fd_); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  TempDir dir_;
  std::string path_;
  int fd_;
};

// Calls `f` and returns the message of the fault it throws, or nullopt when it throws none.
template <typename F>
std::optional<Message> fatal_message(F f) {
  try {
    f();
  } catch (const Fault& fault) {
    return fatal_error(fault.status).message();
  }
  return std::nullopt;
}

std::string name_of(std::optional<Message> m) {
  return m ? "fatal error " + std::to_string(int(*m)) : "no error";
}

// Test that a file reader returns the byte at any offset after a seek, inside or outside its chunk
// and across chunk boundaries, and that its position follows.
TEST(ByteReader, SeeksInsideAndOutsideTheChunk) {
  BigFile file;
  ByteReader reader(file.fd());
  // Offsets visited in this order: the chunk boundaries, back to the start, the last byte.
  const std::size_t offsets[] = {0,          CHUNK - 1, CHUNK,        5,
                                 2 * CHUNK,  CHUNK + 1, BIG_FILE - 1, 0,
                                 CHUNK - 1};
  for (std::size_t offset : offsets) {
    reader.seek(offset);
    EXPECT_EQ(reader.position(), offset) << "offset " << offset;
    EXPECT_EQ(reader.get(), pattern(offset)) << "offset " << offset;
    EXPECT_EQ(reader.position(), offset + 1) << "offset " << offset;
  }
  // Reading on from the last byte of a chunk goes into the next one.
  reader.seek(2 * CHUNK - 2);
  std::string run;
  for (int i = 0; i < 4; ++i) run += char(reader.get());
  EXPECT_EQ(hex(run), hex(pattern_bytes(2 * CHUNK - 2, 4)));
}

// Test that a seek inside either of the last two chunks read is served from memory and any other
// seek reads the file: bytes changed on disk after a chunk was read show only once it is read
// again.
TEST(ByteReader, KeepsTheLastTwoChunks) {
  BigFile file;
  ByteReader reader(file.fd());
  reader.seek(100);
  ASSERT_EQ(reader.get(), pattern(100));  // chunk A: from offset 100 on
  const std::string changed(2 * CHUNK, '\x5A');
  ASSERT_EQ(::pwrite(file.fd(), changed.data(), changed.size(), 0), ssize_t(changed.size()));

  struct Row {
    const char* name;
    std::uint64_t offset;
    std::uint8_t want;
  };
  const Row rows[] = {
      {"the last byte of A, held", CHUNK + 99, pattern(CHUNK + 99)},
      {"chunk B, read after the change", CHUNK + 200, 0x5A},
      {"back into A, held", 150, pattern(150)},
      {"back into B: A is now the older chunk", CHUNK + 300, 0x5A},
      {"chunk C, which takes the place of A", 2 * CHUNK + 500, pattern(2 * CHUNK + 500)},
      {"A again, read after the change", 150, 0x5A},
  };
  for (const Row& r : rows) {
    reader.seek(r.offset);
    EXPECT_EQ(reader.get(), r.want) << r.name;
  }
}

// Test that a read at the end of the file, or after a seek past it, throws the read-failure error,
// for a file reader and a memory reader alike.
TEST(ByteReader, ReadAtTheEndFails) {
  BigFile file;
  const std::string memory = pattern_bytes(0, 300);
  ByteReader from_file(file.fd());
  ByteReader from_memory(reinterpret_cast<const std::uint8_t*>(memory.data()), memory.size());
  struct Row {
    const char* name;
    ByteReader& reader;
    std::uint64_t size;
  };
  for (const Row& r : {Row{"file", from_file, BIG_FILE}, Row{"memory", from_memory, 300}}) {
    r.reader.seek(r.size - 1);
    EXPECT_EQ(r.reader.get(), pattern(r.size - 1)) << r.name;
    EXPECT_EQ(name_of(fatal_message([&] { (void)get_byte_checked(r.reader); })),
              name_of(Message::read_failed))
        << r.name << ": at the end";
    r.reader.seek(r.size + 1000);
    EXPECT_EQ(name_of(fatal_message([&] { (void)get_byte_checked(r.reader); })),
              name_of(Message::read_failed))
        << r.name << ": past the end";
    r.reader.seek(3);  // a failed read leaves the reader usable
    EXPECT_EQ(r.reader.get(), pattern(3)) << r.name;
  }
}

// Test that copy_to writes the bytes as text (0x0A as 0x0D 0x0A), short runs and long, inside a
// chunk and across chunk ends, and that when the file ends first it writes the bytes before the
// end and then fails.
TEST(ByteReader, CopyToAcrossChunksAndCutByTheEnd) {
  BigFile file;
  const std::string memory = pattern_bytes(0, 300);
  struct Row {
    const char* name;
    bool from_file;
    std::uint64_t chunk_at;  // a byte is read here first, so a chunk of the file begins here
    std::uint64_t from;
    std::size_t size;
    std::size_t available;  // bytes before the end of the file
  };
  const Row rows[] = {
      {"file: a short run inside a chunk", true, 0, 1000, 10, 10},
      {"file: a short run across a chunk's end", true, 0, CHUNK - 4, 10, 10},
      {"file: a long run across two chunk ends", true, 10, 20, 2 * CHUNK + 20, 2 * CHUNK + 20},
      {"file: up to the last byte", true, 0, BIG_FILE - 50, 50, 50},
      {"file: a short run cut by the end", true, BIG_FILE - 100, BIG_FILE - 3, 5, 3},
      {"file: a long run cut by the end", true, 3 * CHUNK - 5, 3 * CHUNK - 5, 200, 128},
      {"file: nothing left", true, 0, BIG_FILE, 1, 0},
      {"memory: a short run", false, 0, 100, 16, 16},
      {"memory: whole", false, 0, 0, 300, 300},
      {"memory: cut by the end", false, 0, 290, 20, 10},
  };
  for (const Row& r : rows) {
    std::string text;
    std::optional<Message> error;
    {
      TextSink sink(&text);
      ByteReader from_file(file.fd());
      ByteReader from_memory(reinterpret_cast<const std::uint8_t*>(memory.data()), memory.size());
      ByteReader& reader = r.from_file ? from_file : from_memory;
      reader.seek(r.chunk_at);
      ASSERT_EQ(reader.get(), pattern(r.chunk_at)) << r.name;
      reader.seek(r.from);
      error = fatal_message([&] { reader.copy_to(sink, r.size); });
    }
    const bool cut = r.available < r.size;
    EXPECT_EQ(name_of(error), name_of(cut ? std::optional(Message::read_failed) : std::nullopt))
        << r.name;
    const std::string want = as_text(pattern_bytes(r.from, r.available));
    EXPECT_EQ(text.size(), want.size()) << r.name;
    EXPECT_TRUE(text == want) << r.name;
  }
}

// Test that read_index_slot reads slot k from INDEX_OFFSET + 3k, least significant byte first,
// leaves the reader just behind it, and reads a slot number past the index from the data.
TEST(ReadIndexSlot, ByteOrderAndPlace) {
  struct Row {
    std::uint32_t slot;
    const char* bytes;
    std::uint32_t want;
  };
  const Row rows[] = {
      {0, "01 02 03", 0x030201},
      {1, "0C 01 00", 0x00010C},
      {82, "FE FF 00", 0x00FFFE},
      {83, "FF FF FF", INDEX_END},
      {84, "00 00 80", 0x800000},  // the three bytes at DATA_OFFSET
  };
  std::string dict(DATA_OFFSET + SLOT_SIZE, '\0');
  for (const Row& r : rows) dict.replace(slot_offset(r.slot), SLOT_SIZE, unhex(r.bytes));
  ByteReader reader(reinterpret_cast<const std::uint8_t*>(dict.data()), dict.size());
  for (const Row& r : rows) {
    EXPECT_EQ(read_index_slot(reader, r.slot), r.want) << "slot " << r.slot;
    EXPECT_EQ(reader.position(), slot_offset(r.slot) + SLOT_SIZE) << "slot " << r.slot;
  }
  EXPECT_EQ(name_of(fatal_message([&] { (void)read_index_slot(reader, 85); })),
            name_of(Message::read_failed))
      << "slot 85 lies past the end";
}

struct DumpCase {
  const char* name;
  std::string dict;
  const char* text;              // hex of the text written
  std::optional<Message> error;  // the fatal error that ends the dump
};

void expect_dumps(const DumpKind& kind, const std::vector<DumpCase>& cases) {
  for (const DumpCase& c : cases) {
    const InMemoryRun run = dump_in_memory(kind, c.dict);
    EXPECT_EQ(hex(run.output), c.text) << c.name;
    EXPECT_EQ(name_of(run.error ? std::optional(run.error->message()) : std::nullopt),
              name_of(c.error))
        << c.name;
  }
}

constexpr std::uint32_t G = DATA_OFFSET;  // the first group start
constexpr auto READ_FAILED = Message::read_failed;

// Test that a main dictionary gives one entry line per word: the reading rebuilt from the slot and
// the reading tail, a space, the word bytes, a line end.
TEST(MainDump, EntryLines) {
  expect_dumps(MAIN_DUMP, {
      {"no entries: the lone GROUP_END is never read",
       main_dictionary({}, "FF"), "", {}},
      {"no data at all behind an empty index",
       main_dictionary({}, ""), "", {}},
      {"three kana pairs, words 41 and 42 43",
       main_dictionary({{1, G}}, "08 03 85 01 41 02 42 43 FF"),
       "82 A0 82 A2 82 A4 20 41 0D 0A 82 A0 82 A2 82 A4 20 42 43 0D 0A", {}},
      {"あ 亜, then かんじ 漢字 and 感じ in one block",
       main_dictionary({{1, G}, {10, G + 6}},
                       "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF"),
       "82 A0 20 88 9F 0D 0A 82 A9 82 F1 82 B6 20 8A BF 8E 9A 0D 0A "
       "82 A9 82 F1 82 B6 20 8A B4 82 B6 0D 0A",
       {}},
      {"SINGLE_KANA_TAIL: the slot's kana alone",
       main_dictionary({{10, G}}, "05 FF 02 88 9F FF"), "82 A9 20 88 9F 0D 0A", {}},
      {"kana codes 0 and 83, with and without the flag",
       main_dictionary({{0, G}}, "06 00 53 D3 01 41 FF"),
       "82 9F 82 9F 82 F2 82 F2 20 41 0D 0A", {}},
      {"word length 0: reading, space, line end",
       main_dictionary({{1, G}}, "03 FF 00 FF"), "82 A0 20 0D 0A", {}},
      {"a final small tsu is written as stored",
       main_dictionary({{1, G}}, "04 A2 01 41 FF"), "82 A0 82 C1 20 41 0D 0A", {}},
      {"word bytes: 0A as 0D 0A, 00 0D 1A unchanged",
       main_dictionary({{1, G}}, "07 FF 04 0A 00 0D 1A FF"),
       "82 A0 20 0D 0A 00 0D 1A 0D 0A", {}},
      {"groups in slot order, not file order",
       main_dictionary({{82, G}, {1, G + 5}}, "04 FF 01 41 FF 04 FF 01 42 FF"),
       "82 A0 20 42 0D 0A 82 F1 20 41 0D 0A", {}},
      {"two blocks of one reading, in stored order",
       main_dictionary({{1, G}}, "04 FF 01 42 04 FF 01 41 FF"),
       "82 A0 20 42 0D 0A 82 A0 20 41 0D 0A", {}},
      {"a group of its GROUP_END alone",
       main_dictionary({{1, G}, {2, G + 1}}, "FF 04 FF 01 41 FF"), "82 A1 20 41 0D 0A", {}},
      {"a word running past the block length is copied whole",
       main_dictionary({{1, G}}, "04 FF 03 41 42 43 FF"), "82 A0 20 41 42 43 0D 0A", {}},
      {"block lengths 0 and 2 leave no room for a word: no line",
       main_dictionary({{1, G}}, "00 FF 02 FF 04 FF 01 41 FF"), "82 A0 20 41 0D 0A", {}},
  });
}

// Test that a 0x0A anywhere in a word is written as 0x0D 0x0A, also in a short word with more of
// the dictionary behind it, which is copied in one move.
TEST(MainDump, LineFeedInAWord) {
  const std::string word_42 = hex(std::string(18, '\x42'));
  const char* words[] = {
      "0A",
      "41 0A",
      "41 41 41 41 41 41 41 0A",  // the last byte of the first eight
      "41 41 41 41 41 41 41 41 0A",
      "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 0A",  // sixteen bytes
      "0A 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41",
      "41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 0A",  // seventeen
  };
  for (const char* word : words) {
    const std::string bytes = unhex(word);
    // The word's block, then a block of ああ with eighteen bytes 42.
    const std::string data = hex(std::string{char(3 + bytes.size()), '\xFF', char(bytes.size())}) +
                             " " + word + " 15 81 12 " + word_42 + " FF";
    const InMemoryRun run = dump_in_memory(MAIN_DUMP, main_dictionary({{1, G}}, data));
    EXPECT_EQ(hex(run.output), "82 A0 20 " + hex(as_text(bytes)) + " 0D 0A 82 A0 82 A0 20 " +
                                   word_42 + " 0D 0A")
        << "word " << word;
    EXPECT_FALSE(run.error.has_value()) << "word " << word;
  }
}

// Test that the magic area passes when its bytes other than 0x00 spell ROQDIC_S and nothing more,
// and that anything else gets the main dumper's wrong-magic message.
TEST(MainDump, MagicArea) {
  const auto with_area = [](const char* area_hex) { return dictionary(unhex(area_hex), {}, "FF"); };
  const auto wrong = Message::not_main_dictionary;
  expect_dumps(MAIN_DUMP, {
      {"ROQDIC_S and eight 0x00", with_area("52 4F 51 44 49 43 5F 53"), "", {}},
      {"0x00 between the letters",
       with_area("52 00 4F 00 51 00 44 00 49 00 43 00 5F 00 53 00"), "", {}},
      {"0x00 before the letters",
       with_area("00 00 00 00 00 00 00 00 52 4F 51 44 49 43 5F 53"), "", {}},
      {"a byte 01 after the magic", with_area("52 4F 51 44 49 43 5F 53 01"), "", wrong},
      {"seven letters", with_area("52 4F 51 44 49 43 5F"), "", wrong},
      {"the single-kanji magic ROQDIC_T", with_area("52 4F 51 44 49 43 5F 54"), "", wrong},
      {"no magic at all", with_area(""), "", wrong},
  });
}

// Test that a dictionary that ends early stops with the read-failure error, leaving the lines
// written before the missing byte.
TEST(MainDump, CutShort) {
  const std::string index_only = main_dictionary({}, "");
  expect_dumps(MAIN_DUMP, {
      {"empty file", "", "", READ_FAILED},
      {"shorter than the magic area", unhex("52 4F 51 44 49 43 5F 53 00 00 00 00"), "",
       READ_FAILED},
      {"cut inside slot 10, the slots before NO_GROUP", index_only.substr(0, slot_offset(10) + 1),
       "", READ_FAILED},
      {"a slot value past the end, after a good slot",
       main_dictionary({{1, G}, {2, 0x1000}}, "04 FF 01 41 FF"), "82 A0 20 41 0D 0A",
       READ_FAILED},
      {"a group without its GROUP_END",
       main_dictionary({{1, G}}, "04 FF 01 41 04 81 01 42"),
       "82 A0 20 41 0D 0A 82 A0 82 A0 20 42 0D 0A", READ_FAILED},
      {"cut inside a word: the last line has no line end",
       main_dictionary({{1, G}}, "05 FF 03 41 42"), "82 A0 20 41 42", READ_FAILED},
      {"cut before a word length: the reading and space are written",
       main_dictionary({{1, G}}, "05 FF"), "82 A0 20", READ_FAILED},
  });
}

// Test that bytes no dictionary can hold are refused as damage: a kana code above 83 before any
// line of its block, a slot 83 that is not the end marker after the lines of slots 0 to 82, and
// an end marker in an earlier slot after the lines of the slots before it.
TEST(MainDump, DamagedTailsAndIndex) {
  expect_dumps(MAIN_DUMP, {
      {"kana code 0x54 as the first tail byte",
       main_dictionary({{1, G}}, "04 FF 01 41 05 54 81 01 42 FF"), "82 A0 20 41 0D 0A",
       READ_FAILED},
      {"kana code 0x54 with the flag (0xD4)",
       main_dictionary({{1, G}}, "04 FF 01 41 04 D4 01 42 FF"), "82 A0 20 41 0D 0A",
       READ_FAILED},
      {"0xFF after the first tail byte",
       main_dictionary({{1, G}}, "04 FF 01 41 05 01 FF 01 42 FF"), "82 A0 20 41 0D 0A",
       READ_FAILED},
      // With sixteen bytes and more behind it, a tail is decoded in one step: the same checks.
      {"kana code 0x54 inside a tail, more bytes behind it",
       main_dictionary({{1, G}}, "04 FF 01 41 08 01 02 54 83 01 42 04 FF 01 43 04 FF 01 44 FF"),
       "82 A0 20 41 0D 0A", READ_FAILED},
      {"kana code 0x54 with the flag ending a tail, more bytes behind it",
       main_dictionary({{1, G}}, "04 FF 01 41 06 01 D4 01 42 04 FF 01 43 04 FF 01 44 04 FF 01 45 FF"),
       "82 A0 20 41 0D 0A", READ_FAILED},
      // Walked on, the three bytes FF FF FF at DATA_OFFSET would end the walk as slot 84.
      {"slot 83 NO_GROUP",
       main_dictionary({{1, G + 3}, {82, G + 8}, {83, 0}},
                       "FF FF FF 04 FF 01 41 FF 04 FF 01 42 FF"),
       "82 A0 20 41 0D 0A 82 F1 20 42 0D 0A", READ_FAILED},
      {"slot 83 holding a group start: that group is not dumped",
       main_dictionary({{1, G}, {83, G}}, "04 FF 01 41 FF"), "82 A0 20 41 0D 0A", READ_FAILED},
      {"INDEX_END in slot 5: the lines of slot 1, then damage",
       main_dictionary({{1, G}, {5, INDEX_END}, {10, G + 5}},
                       "04 FF 01 41 FF 04 FF 01 42 FF"),
       "82 A0 20 41 0D 0A", READ_FAILED},
      {"INDEX_END in slot 0", main_dictionary({{0, INDEX_END}, {1, G}}, "04 FF 01 41 FF"), "",
       READ_FAILED},
  });
}

// Test that a single-kanji dictionary gives one entry line per block: the reading, a space and
// exactly two payload bytes, whatever the block length byte says.
TEST(SingleKanjiDump, EntryLines) {
  expect_dumps(SINGLE_KANJI_DUMP, {
      {"no entries", single_kanji_dictionary({}, "FF"), "", {}},
      {"き 木 and やま 山",
       single_kanji_dictionary({{12, G}, {67, G + 5}}, "04 FF 96 D8 FF 04 BD 8E 52 FF"),
       "82 AB 20 96 D8 0D 0A 82 E2 82 DC 20 8E 52 0D 0A", {}},
      {"block length byte 00",
       single_kanji_dictionary({{1, G}}, "00 FF 88 9F FF"), "82 A0 20 88 9F 0D 0A", {}},
      {"block length counting more: the byte after the payload is the next block length",
       single_kanji_dictionary({{1, G}}, "10 FF 88 9F 04 81 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A 82 A0 82 A0 20 88 A4 0D 0A", {}},
      {"block length FE: the byte after the payload ends the group",
       single_kanji_dictionary({{1, G}}, "FE FF 88 9F FF"), "82 A0 20 88 9F 0D 0A", {}},
      {"payload 0A 41: the 0A as 0D 0A",
       single_kanji_dictionary({{1, G}}, "04 FF 0A 41 FF"), "82 A0 20 0D 0A 41 0D 0A", {}},
      {"payload 41 00 unchanged",
       single_kanji_dictionary({{1, G}}, "04 FF 41 00 FF"), "82 A0 20 41 00 0D 0A", {}},
      {"end of file after the first payload byte",
       single_kanji_dictionary({{10, G}}, "04 FF 96"), "82 A9 20 96", READ_FAILED},
      {"end of file right after the reading tail",
       single_kanji_dictionary({{10, G}}, "04 FF"), "82 A9 20", READ_FAILED},
      {"a group without its GROUP_END",
       single_kanji_dictionary({{1, G}}, "04 FF 88 9F"), "82 A0 20 88 9F 0D 0A", READ_FAILED},
  });
}

// Test that the single-kanji dumper takes the magic ROQDIC_T by the same rule and refuses the
// main dictionary's magic with its own message; its damaged tails and index stop as the main
// dumper's do.
TEST(SingleKanjiDump, MagicAndDamage) {
  expect_dumps(SINGLE_KANJI_DUMP, {
      {"0x00 between the letters",
       dictionary(unhex("52 00 4F 00 51 00 44 00 49 00 43 00 5F 00 54 00"), {}, "FF"), "", {}},
      {"the main magic ROQDIC_S", main_dictionary({}, "FF"), "",
       Message::not_single_kanji_dictionary},
      {"kana code 0xD4", single_kanji_dictionary({{1, G}}, "04 FF 88 9F 04 D4 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A", READ_FAILED},
      {"kana code 0x54 in the second block",
       single_kanji_dictionary({{1, G}}, "04 FF 88 9F 05 54 81 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A", READ_FAILED},
      {"slot 83 NO_GROUP",
       single_kanji_dictionary({{1, G + 3}, {83, 0}}, "FF FF FF 04 FF 88 9F FF"),
       "82 A0 20 88 9F 0D 0A", READ_FAILED},
      {"INDEX_END in slot 5",
       single_kanji_dictionary({{1, G}, {5, INDEX_END}, {10, G + 5}},
                               "04 FF 88 9F FF 04 FF 88 A4 FF"),
       "82 A0 20 88 9F 0D 0A", READ_FAILED},
  });
}

// Test that blocks with room behind them in the reader's chunk, which are decoded in place, give
// the lines and the fault (with its offset) of the byte-by-byte path that the same dictionary
// takes without that room.
TEST(Dump, InPlaceBlocksAnswerAsByteByByte) {
  struct Row {
    const char* name;
    const DumpKind& kind;
    std::string dict;
  };
  const std::string tail_16 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 8F";
  // 70 blocks of one one-byte word, more than the main dumper takes in one batch, block 66 (in
  // the second batch) replaced by `odd`.
  const auto seventy_blocks = [](const std::string& odd) {
    std::string blocks;
    for (int i = 0; i < 70; ++i) blocks += i == 66 ? odd + " " : "04 81 01 41 ";
    return main_dictionary({{1, G}}, blocks + "FF");
  };
  // 40 single-kanji blocks, taken two at a time where both readings are short; blocks 20, 25
  // and 31 replaced by `odd`.
  const auto forty_blocks = [](const std::string& odd) {
    std::string blocks;
    for (int i = 0; i < 40; ++i) blocks += i == 20 || i == 25 || i == 31 ? odd + " " : "05 01 81 88 9F ";
    return single_kanji_dictionary({{1, G}}, blocks + "FF");
  };
  std::string fewest_bytes;  // blocks of the fewest bytes, more than a batch of them
  for (int i = 0; i < 300; ++i) fewest_bytes += "03 81 00 ";
  const Row rows[] = {
      {"main: 300 blocks of an empty word", MAIN_DUMP, main_dictionary({{1, G}}, fewest_bytes + "FF")},
      {"main: 70 blocks, one with a word past its length", MAIN_DUMP, seventy_blocks("04 81 02 41 42")},
      {"main: 70 blocks, one with a word 0A", MAIN_DUMP, seventy_blocks("05 81 01 0A 00")},
      {"main: 70 blocks, one without words", MAIN_DUMP, seventy_blocks("02 81")},
      {"main: 70 blocks, one whose tail runs past its length", MAIN_DUMP, seventy_blocks("01 81")},
      {"main: 70 blocks, one with a tail of 7 bytes", MAIN_DUMP, seventy_blocks("0A 01 02 03 04 05 06 87 01 41")},
      {"main: 70 blocks, one with a tail of 8 bytes", MAIN_DUMP,
       seventy_blocks("0B 01 02 03 04 05 06 07 88 01 41")},
      {"main: blocks of one and two words, SINGLE_KANA_TAIL", MAIN_DUMP,
       main_dictionary({{1, G}, {10, G + 6}},
                       "05 FF 02 88 9F FF 0D 52 97 04 8A BF 8E 9A 04 8A B4 82 B6 FF")},
      {"main: a word past the block length, lengths 0 and 2, 0A in words, an empty word", MAIN_DUMP,
       main_dictionary({{1, G}},
                       "04 81 03 41 42 43 00 81 02 81 07 81 04 0A 00 0D 1A 04 81 01 0A 03 81 00 FF")},
      {"main: a tail of 15 bytes, then one of 16", MAIN_DUMP,
       main_dictionary({{1, G}}, "12 " + tail_16.substr(0, 14 * 3) + "8E 01 41 13 " + tail_16 + " 01 42 FF")},
      {"main: a word of 255 bytes", MAIN_DUMP,
       main_dictionary({{1, G}}, "04 81 FF " + hex(std::string(255, '\x42')) + " FF")},
      {"main: kana code 0x54 inside a tail", MAIN_DUMP,
       main_dictionary({{1, G}}, "04 FF 01 41 08 01 02 54 83 01 42 FF")},
      {"main: kana code 0xD4 ending a tail", MAIN_DUMP,
       main_dictionary({{1, G}}, "04 FF 01 41 04 D4 01 42 FF")},
      {"main: 0xFF after the first tail byte", MAIN_DUMP,
       main_dictionary({{1, G}}, "04 FF 01 41 05 01 FF 01 42 FF")},
      {"main: no end flag in 253 tail bytes", MAIN_DUMP,
       main_dictionary({{1, G}}, "FE " + hex(std::string(253, '\x01')) + " FF")},
      {"single-kanji: block lengths 00, 10 and FE, payload 0A 41", SINGLE_KANJI_DUMP,
       single_kanji_dictionary({{1, G}}, "00 FF 88 9F 10 81 0A 41 FE FF 88 A4 FF")},
      {"single-kanji: 40 blocks, some with a payload 0A", SINGLE_KANJI_DUMP, forty_blocks("05 01 81 0A 41")},
      {"single-kanji: 40 blocks, some with a reading of 9 kana", SINGLE_KANJI_DUMP,
       forty_blocks("0B 01 02 03 04 05 06 07 88 88 9F")},
      {"single-kanji: 40 blocks, some with a length one too long", SINGLE_KANJI_DUMP,
       forty_blocks("06 01 81 88 9F")},
      {"single-kanji: kana code 0x54 in the second block", SINGLE_KANJI_DUMP,
       single_kanji_dictionary({{1, G}}, "04 FF 88 9F 05 54 81 88 A4 FF")},
  };
  for (const Row& r : rows) {
    const InMemoryRun bare = dump_in_memory(r.kind, r.dict);
    // Bytes that no slot leads to are never read: they only give the blocks room.
    const InMemoryRun roomy = dump_in_memory(r.kind, r.dict + std::string(IN_PLACE_ROOM, '\0'));
    EXPECT_EQ(hex(roomy.output), hex(bare.output)) << r.name;
    EXPECT_EQ(roomy.status.code(), bare.status.code()) << r.name;
    EXPECT_EQ(roomy.status.offset(), bare.status.offset()) << r.name;
    EXPECT_EQ(roomy.status.damage(), bare.status.damage()) << r.name;
  }
}

// Test that the text comes out the same through text buffers of any size: one too small for any
// claim of room (every block the byte-by-byte way), ones that hold a claim for a few blocks and
// are written out again and again inside a group, and the usual one. The worst dictionary gives
// the most text that a byte of blocks can: empty words behind a reading of 16 kana pairs.
TEST(Dump, AnyTextBufferGivesTheSameText) {
  struct Row {
    const char* name;
    const DumpKind& kind;
    std::string dict;
  };
  std::string worst;
  for (int block = 0; block < 200; ++block) {
    worst += "FE 00 01 02 03 04 05 06 07 08 09 0B 0C 0D 0E 8F ";  // 254 bytes, 15 tail bytes
    for (int word = 0; word < 238; ++word) worst += "00 ";
  }
  const auto built = [](const BuildKind& kind, testkit::TextKind text_kind) {
    return build_in_memory(kind, testkit::SourceGenerator(5).plain(text_kind, 100000).text).output;
  };
  const Row rows[] = {
      {"main, generated", MAIN_DUMP, built(MAIN_BUILD, testkit::TextKind::main)},
      {"single-kanji, generated", SINGLE_KANJI_DUMP,
       built(SINGLE_KANJI_BUILD, testkit::TextKind::single_kanji)},
      {"main, 200 blocks of 238 empty words", MAIN_DUMP, main_dictionary({{1, G}}, worst + "FF")},
  };
  // Around the least room a claim takes: 35 bytes of text for each of a block's 270 bytes.
  const std::size_t capacities[] = {4096, 35 * 270, 35 * 270 + 1, 35 * 600, 65536,
                                    TextSink::CAPACITY};
  for (const Row& r : rows) {
    testkit::Streams streams;
    streams.text_sink_capacity = 1;
    const InMemoryRun byte_by_byte = testkit::dump(r.kind, r.dict, streams);
    ASSERT_TRUE(byte_by_byte.status.ok()) << r.name;
    ASSERT_GT(byte_by_byte.output.size(), 35 * 600u) << r.name;
    for (const std::size_t capacity : capacities) {
      streams.text_sink_capacity = capacity;
      const InMemoryRun dumped = testkit::dump(r.kind, r.dict, streams);
      EXPECT_TRUE(dumped.status.ok()) << r.name << ", capacity " << capacity;
      EXPECT_EQ(difference(dumped.output, byte_by_byte.output), "")
          << r.name << ", capacity " << capacity;
    }
  }
}

// A block of slot 1 whose reading has `kana` kana pairs: codes counting up through 0..83, the
// last one flagged; `payload` follows the tail. Returns the dictionary and the reading as written.
struct LongReading {
  std::string dict;
  std::string reading;
};
LongReading long_reading(const DumpKind& kind, std::size_t kana, const std::string& payload) {
  std::string tail;
  std::string reading = "\x82\xA0";  // あ, from slot 1
  for (std::size_t i = 0; i + 1 < kana; ++i) {
    const std::uint8_t code = std::uint8_t(i % (KANA_CODE_LAST + 1));
    tail += char(i + 2 == kana ? code | LAST_KANA_FLAG : code);
    reading += char(KANA_LEAD_BYTE);
    reading += char(KANA_FIRST + code);
  }
  const std::size_t length =
      std::min<std::size_t>(1 + tail.size() + payload.size(), MAX_BLOCK_LENGTH);
  std::string data = hex(std::string(1, char(length)) + tail + payload) + " FF";
  return {dictionary(std::string(kind.magic), {{1, G}}, data), reading};
}

// Test that readings are written whole up to the 253 kana pairs a block can hold, and that a
// reading tail without its end flag in its first 252 bytes is refused, for both dumpers.
TEST(DumpReadingLength, Boundaries) {
  struct Row {
    std::size_t kana;
    bool accepted;
  };
  // kana pairs  accepted
  const Row rows[] = {
      {2,    true},
      {127,  true},
      {128,  true},
      {200,  true},
      {253,  true},
      {254,  false},  // the 253rd tail byte carries the flag: too late
  };
  struct Kind {
    const DumpKind& kind;
    std::string payload;  // one empty word, or one kanji
    std::string line_end;
  };
  for (const Kind& k : {Kind{MAIN_DUMP, std::string(1, '\0'), "\r\n"},
                        Kind{SINGLE_KANJI_DUMP, "\x88\x9F", "\x88\x9F\r\n"}}) {
    for (const Row& r : rows) {
      const LongReading fixture = long_reading(k.kind, r.kana, k.payload);
      const InMemoryRun run = dump_in_memory(k.kind, fixture.dict);
      const std::string name = std::string(k.kind.magic) + ", " + std::to_string(r.kana) + " kana";
      EXPECT_EQ(hex(run.output), r.accepted ? hex(fixture.reading + " " + k.line_end) : "") << name;
      EXPECT_EQ(name_of(run.error ? std::optional(run.error->message()) : std::nullopt),
                name_of(r.accepted ? std::nullopt : std::optional(READ_FAILED)))
          << name;
    }
  }
}

}  // namespace
}  // namespace roq::test
