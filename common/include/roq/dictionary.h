// Reading a dictionary as the input method reads it: open a file or take bytes in memory, tell
// its kind by the magic, look up a reading, walk its groups, blocks and words, and gather its
// statistics.
//
// Every read is bounds-checked. Bytes that no dictionary holds, a file that ends too early or a
// foreign file give a Status error with the offset where it was met, never a read outside the
// bytes. Nothing here throws, prints or holds message text.
//
//   Dictionary dict;
//   roq::Status s = roq::Dictionary::open("words.dic", &dict);
//   std::vector<roq::Block> found;
//   if (s.ok()) s = dict.lookup(reading, &found);   // reading: Shift_JIS kana pairs
//   for (const roq::Block& b : found)
//     for (std::string_view word : b.words()) use(word);
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "roq/status.h"

namespace roq {

enum class DictionaryKind : std::uint8_t {
  main,          // magic "ROQDIC_S": each reading with its words
  single_kanji,  // magic "ROQDIC_T": each reading with one two-byte kanji
};

// Tells the kind from the first bytes of a file: its magic area, whose bytes other than 0x00
// spell one of the two magics. Code::wrong_magic when they spell neither; Code::cut_short (at
// `size`) when fewer than the 16 bytes of the magic area are given and those could still begin
// either magic.
[[nodiscard]] Status identify_kind(const std::uint8_t* data, std::size_t size,
                                   DictionaryKind* kind);

// The words of a block in stored order: for a single-kanji block, its one kanji (two bytes).
class Words {
 public:
  class iterator {
   public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;
    using iterator_category = std::forward_iterator_tag;

    iterator() = default;
    [[nodiscard]] std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    [[nodiscard]] bool operator==(const iterator& other) const { return at_ == other.at_; }
    [[nodiscard]] bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    friend class Words;
    iterator(const std::uint8_t* at, bool single_kanji) : at_(at), single_kanji_(single_kanji) {}
    const std::uint8_t* at_ = nullptr;
    bool single_kanji_ = false;
  };

  [[nodiscard]] iterator begin() const { return iterator(begin_, single_kanji_); }
  [[nodiscard]] iterator end() const { return iterator(end_, single_kanji_); }

 private:
  friend struct Block;
  Words(const std::uint8_t* begin, const std::uint8_t* end, bool single_kanji)
      : begin_(begin), end_(end), single_kanji_(single_kanji) {}
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  bool single_kanji_;
};

// One block, checked whole when it was read: its reading tail ends within the block, its kana
// codes name kana, and its payload fills the block exactly. Its pointers point into the
// dictionary's bytes and live as long as the Dictionary.
struct Block {
  DictionaryKind kind = DictionaryKind::main;
  std::uint8_t first_code = 0;  // kana code of the reading's first kana: the slot it was found by
  std::uint8_t length = 0;      // the block length, its length byte included
  std::uint64_t offset = 0;     // file offset of the length byte
  const std::uint8_t* tail = nullptr;     // the reading tail as stored
  std::size_t tail_size = 0;              // 1 for a reading of one kana (the tail 0xFF)
  const std::uint8_t* payload = nullptr;  // main: (word length, word)+; single-kanji: the kanji
  std::size_t payload_size = 0;

  // Kana in the reading, the first one included.
  [[nodiscard]] std::size_t reading_kana() const;
  // Appends the reading as Shift_JIS kana pairs (0x82, then 0x9F + kana code), two bytes a kana.
  void append_reading(std::string& out) const;
  [[nodiscard]] std::string reading() const;
  [[nodiscard]] Words words() const {
    return Words(payload, payload + payload_size, kind == DictionaryKind::single_kanji);
  }
  [[nodiscard]] std::size_t word_count() const;  // 1 for a single-kanji block
};

// A dictionary's bytes, mapped from a file, read whole from one, or borrowed from the caller.
class Dictionary {
 public:
  Dictionary();
  ~Dictionary();
  Dictionary(Dictionary&& other) noexcept;
  Dictionary& operator=(Dictionary&& other) noexcept;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // What open() reads at most of a file that it cannot map (a pipe, a device): far more than
  // any dictionary holds, whose index reaches 16 MiB.
  static constexpr std::uint64_t DEFAULT_READ_LIMIT = std::uint64_t(256) << 20;

  // Opens the file at `path`: a regular file is mapped read-only, anything else (a pipe, a
  // device) is read to its end into memory, its first 16 bytes first: when they are no magic,
  // nothing more is read. Then tells its kind (identify_kind). Errors: Code::cannot_open or
  // Code::read_failed with error_number(), those of identify_kind, and Code::too_large for a
  // file read whole that holds more than `read_limit` bytes. On error *dict is left as it was.
  [[nodiscard]] static Status open(const std::string& path, Dictionary* dict);  // the default limit
  [[nodiscard]] static Status open(const std::string& path, std::uint64_t read_limit,
                                   Dictionary* dict);
  // Takes `size` bytes at `data`, which must stay unchanged while the Dictionary is used.
  [[nodiscard]] static Status from_memory(const void* data, std::size_t size, Dictionary* dict);

  [[nodiscard]] DictionaryKind kind() const { return kind_; }
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Whether slot 83 holds the end marker, as the builders leave it at the end of a run.
  [[nodiscard]] bool complete() const;
  // Why it does not: Code::cut_short when the file ends before slot 83 does, else Code::damaged
  // (Damage::no_end_marker) at the slot's offset; ok when it does.
  [[nodiscard]] Status end_marker_status() const;

  // The group start that the slot of first kana code `code` (0 to 82) leads to, or 0 when no
  // reading begins with that kana. Errors: Code::cut_short when the index is cut before the slot
  // ends; Code::damaged (Damage::end_marker_before_end_slot, Damage::slot_outside_groups) with
  // the offset of the slot.
  [[nodiscard]] Status group_start(std::uint8_t code, std::uint64_t* start) const;

  // Finds the blocks the input method finds for `reading` (Shift_JIS kana pairs): every block of
  // the group of its first kana whose reading tail equals the reading's, in file order. Not
  // found is ok with `found` empty. The whole group is read, so damage anywhere in it is an
  // error, and `found` is then empty. A reading that is not kana pairs is
  // Code::bad_reading_character (column(): the 1-based byte) or Code::empty_reading.
  // Scans the group; for many lookups, a LookupIndex avoids that.
  [[nodiscard]] Status lookup(std::string_view reading, std::vector<Block>* found) const;

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;  // null for borrowed bytes
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  DictionaryKind kind_ = DictionaryKind::main;
};

// Steps through the blocks of one group in file order.
class GroupReader {
 public:
  // The group that starts at `start` and is reached through the slot of `first_code`.
  GroupReader(const Dictionary& dict, std::uint8_t first_code, std::uint64_t start);

  // Reads the next block. Returns false at the group's end (status() ok) or at the first fault
  // (status(): Code::cut_short or Code::damaged with its offset); every later call does too.
  [[nodiscard]] bool next(Block* block);
  [[nodiscard]] const Status& status() const { return status_; }
  // Offset of the next byte to read; after the end, of the byte behind the group's end.
  [[nodiscard]] std::uint64_t position() const { return position_; }

 private:
  const Dictionary* dict_;
  std::uint8_t first_code_;
  std::uint64_t position_;
  bool done_ = false;
  Status status_;
};

// Steps through every block reachable through the index, in index order: slots 0 to 82, and the
// blocks of each slot's group in file order. At the end, slot 83 must hold the end marker
// (else Code::damaged, Damage::no_end_marker).
class IndexWalker {
 public:
  explicit IndexWalker(const Dictionary& dict);

  // Reads the next block. Returns false at the end (status() ok) or at the first fault.
  [[nodiscard]] bool next(Block* block);
  [[nodiscard]] const Status& status() const { return status_; }

 private:
  const Dictionary* dict_;
  std::uint32_t slot_ = 0;
  bool in_group_ = false;
  bool done_ = false;
  GroupReader group_;
  Status status_;
};

// Lookups for many readings: the first lookup in a group reads the group once, to check it;
// later lookups in that group cost a probe of a hash table of its readings, made when first
// needed (6 to 12 bytes a block). Readings looked up in the order a group stores them, in a
// group without a reading twice, are found without the table. Damage in a group is met at its
// first lookup, and returned for every lookup in it.
class LookupIndex {
 public:
  explicit LookupIndex(const Dictionary& dict);
  ~LookupIndex();
  LookupIndex(const LookupIndex&) = delete;
  LookupIndex& operator=(const LookupIndex&) = delete;

  // As Dictionary::lookup.
  [[nodiscard]] Status lookup(std::string_view reading, std::vector<Block>* found);

 private:
  struct Group;
  void make_group(Group& group, std::uint8_t code) const;
  void make_table(Group& group) const;
  const Dictionary* dict_;
  std::unique_ptr<Group[]> groups_;  // one per first kana
};

// What one first kana's group holds.
struct FirstKanaStats {
  std::uint8_t code = 0;          // kana code of the first kana, 0 to 82
  std::uint64_t group_start = 0;  // file offset of the group
  std::uint64_t group_bytes = 0;  // its bytes read, its end included
  std::uint64_t blocks = 0;
  std::uint64_t readings = 0;  // distinct readings
  std::uint64_t words = 0;     // a single-kanji block counts one
};

struct DictionaryStats {
  DictionaryKind kind = DictionaryKind::main;
  std::uint64_t bytes = 0;  // the file size
  bool complete = false;    // slot 83 holds the end marker
  // Reachable through the index:
  std::uint64_t groups = 0;  // slots that lead to a group
  std::uint64_t blocks = 0;
  std::uint64_t readings = 0;           // distinct readings
  std::uint64_t words = 0;              // for a single-kanji dictionary, its kanji
  std::uint64_t block_bytes = 0;        // the lengths of all blocks, summed
  std::uint32_t max_block_length = 0;   // 0 without blocks
  std::uint64_t blocks_at_limit = 0;    // blocks of the largest length, 254 bytes
  std::uint32_t longest_reading = 0;    // kana
  std::uint64_t repeated_readings = 0;  // blocks whose reading an earlier block of its group has
  // What can still be added before a new group could no longer be reached: 0xFFFFFF less the
  // file size, or 0.
  std::uint64_t room_left = 0;
  // Bytes from the first group's offset on in no group that a slot leads to (a group cut off by
  // a split, bytes after the last group), and the whole blocks found among them. The lone group
  // end of a dictionary without entries counts as reached.
  std::uint64_t unreachable_bytes = 0;
  std::uint64_t unreachable_blocks = 0;
  Status damage;                           // the first fault met in index order; ok when none
  std::vector<FirstKanaStats> first_kana;  // one per slot that leads to a group, in slot order

  [[nodiscard]] double mean_block_length() const {
    return blocks == 0 ? 0.0 : double(block_bytes) / double(blocks);
  }
  // Healthy: complete, no damage, no unreachable bytes.
  [[nodiscard]] bool healthy() const { return complete && damage.ok() && unreachable_bytes == 0; }
};

// Reads every group that a slot leads to, going on after a damaged group with the next slot.
[[nodiscard]] DictionaryStats dictionary_stats(const Dictionary& dict);

}  // namespace roq
