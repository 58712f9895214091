// Reading a dictionary as the input method reads it: open a file or take bytes in memory, tell
// its kind by the magic, look up a reading, complete a prefix, walk its groups, blocks and words,
// and gather its statistics.
//
// Every read is bounds-checked. Bytes that no dictionary holds, a file that ends too early or a
// foreign file give a Status error with the offset where it was met, never a read outside the
// bytes. Memory that runs out is Code::out_of_memory. Nothing here throws, prints or holds
// message text.
//
// What a reader sees: open() reads the whole file into memory and closes it. A file that is cut,
// rewritten or removed afterwards changes nothing a Dictionary answers: it goes on answering
// from the bytes as they were when it was opened (the copy costs a little more than one read(2)
// of the file; bench/lookup_bench measures both). reopen_if_changed() takes a new file when the
// program asks for it, and only once the new file has been checked whole.
//
// Threads: a Dictionary may be shared by any number of threads that look up, complete and walk
// at once, and one of them may call reopen_if_changed() meanwhile: each call sees the old or the
// new bytes whole. The lookup tables of a group are made at its first lookup, once, whichever
// thread comes first (the others wait for it). Moving or assigning a Dictionary, or destroying
// it, must not race with its use.
//
// How long bytes live: the bytes of one opening are shared (std::shared_ptr) by the Dictionary
// and by everything handed out from them: each Block of lookup() and complete() holds them
// (Block::owner), a GroupReader, an IndexWalker, a LookupIndex and a snapshot() hold them while
// they live. After reopen_if_changed() has switched, the old bytes are freed when the last of
// those lets go of them. data() and size() are those of the bytes current when asked: a program
// that reopens on another thread takes a snapshot() and reads that.
//
//   roq::Dictionary dict;
//   roq::Status s = roq::Dictionary::open("words.dic", &dict);
//   std::vector<roq::Block> found;
//   if (s.ok()) s = dict.lookup(reading, &found);   // reading: Shift_JIS kana pairs
//   if (!s.ok()) std::fprintf(stderr, "words.dic: %s\n", s.to_string().c_str());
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

#include "roq/export.h"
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
[[nodiscard]] ROQDIC_API Status identify_kind(const std::uint8_t* data, std::size_t size,
                                   DictionaryKind* kind);

// The words of a block in stored order: for a single-kanji block, its one kanji (two bytes).
class ROQDIC_API Words {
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
// dictionary's bytes: those of lookup() and complete() hold the bytes (owner) and stay valid as
// long as the Block, whatever happens to the Dictionary; those of a GroupReader or an
// IndexWalker, as long as the walker (or the Dictionary, unless it reopens).
struct ROQDIC_API Block {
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

  std::shared_ptr<const void> owner;  // the bytes pointed into; null from a walker
};

// A dictionary's bytes, read whole from a file or borrowed from the caller.
class ROQDIC_API Dictionary {
 public:
  Dictionary();
  ~Dictionary();
  Dictionary(Dictionary&& other) noexcept;
  Dictionary& operator=(Dictionary&& other) noexcept;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // What open() reads at most of a file: far more than any dictionary holds, whose index
  // reaches 16 MiB.
  static constexpr std::uint64_t DEFAULT_READ_LIMIT = std::uint64_t(256) << 20;

  // Opens the file at `path` and reads it to its end into memory (a regular file, a pipe, a
  // device), its magic area first: when that spells no magic, nothing more is read. Then tells
  // its kind (identify_kind). The file is closed before open returns. Errors: Code::cannot_open
  // or Code::read_failed with error_number(), Code::out_of_memory, those of identify_kind, and
  // Code::too_large (offset(): the limit) for a file of more than `read_limit` bytes, of which
  // no more than one byte past the limit is read. On error *dict is left as it was.
  [[nodiscard]] static Status open(const std::string& path, std::uint64_t read_limit,
                                   Dictionary* dict);
  // As open with DEFAULT_READ_LIMIT.
  [[nodiscard]] static Status open(const std::string& path, Dictionary* dict);
  // Takes `size` bytes at `data`, which must stay unchanged while the Dictionary is used.
  [[nodiscard]] static Status from_memory(const void* data, std::size_t size, Dictionary* dict);

  // For a long-lived reader of a file that is rebuilt: when the file at the path given to
  // open() is another one than the one read (another inode, size or modification time), reads
  // it and checks it whole, as `roqdic stat` does (dictionary_stats: complete, no damage, no
  // unreachable bytes). Only a healthy file replaces the bytes; *switched (if given) tells
  // whether it did. Otherwise the Dictionary goes on with the bytes it has and the Status says
  // why: Code::cannot_open, Code::read_failed or Code::out_of_memory, those of identify_kind,
  // DictionaryStats::health().
  // A file refused stays refused, at no cost, until it changes again. Safe while other threads
  // use the Dictionary; calls of reopen_if_changed() itself wait for each other. A file that
  // changes while it is read is left for a later call (ok, nothing switched). Only a regular
  // file is read again: a pipe or a device at the path is Code::cannot_open (EINVAL), a
  // directory (EISDIR). A Dictionary of borrowed bytes, of a pipe or a device, or a snapshot
  // has no file: ok, nothing switched.
  [[nodiscard]] Status reopen_if_changed(bool* switched = nullptr);

  // A Dictionary of the bytes current now, which holds them and never reopens.
  [[nodiscard]] Dictionary snapshot() const;

  [[nodiscard]] DictionaryKind kind() const;
  [[nodiscard]] const std::uint8_t* data() const;
  [[nodiscard]] std::uint64_t size() const;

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
  // found is ok with `found` empty. A reading that is not kana pairs is
  // Code::bad_reading_character (column(): the 1-based byte) or Code::empty_reading.
  // The first lookup in a group reads the whole group, checks it and makes a hash table of its
  // readings (6 to 12 bytes a block); later lookups there cost a probe of it. Damage anywhere in
  // the group is met then and returned for every lookup in it, with `found` empty.
  [[nodiscard]] Status lookup(std::string_view reading, std::vector<Block>* found) const;

  // Completion: the first `limit` blocks, in file order, of the group of the prefix's first kana
  // whose reading begins with `prefix` (Shift_JIS kana pairs; the reading itself counts), with
  // their words. Errors as for lookup. The first completion in a group also samples its block
  // offsets (a group in kana order) or sorts them (4 bytes a block, a group out of order).
  [[nodiscard]] Status complete(std::string_view prefix, std::size_t limit,
                                std::vector<Block>* found) const;

  struct Generation;  // the library's own: the bytes of one opening and the tables made of them

 private:
  friend class GroupReader;
  friend class IndexWalker;
  struct Source;  // the file it was read from
  [[nodiscard]] std::shared_ptr<const Generation> current() const;
  std::shared_ptr<const Generation> current_;  // swapped by reopen_if_changed
  std::shared_ptr<Source> source_;             // null for borrowed bytes and snapshots
};

// Steps through the blocks of one group in file order.
class ROQDIC_API GroupReader {
 public:
  // The group that starts at `start` and is reached through the slot of `first_code`, in the
  // bytes current now, which the reader holds.
  GroupReader(const Dictionary& dict, std::uint8_t first_code, std::uint64_t start);

  // Reads the next block. Returns false at the group's end (status() ok) or at the first fault
  // (status(): Code::cut_short or Code::damaged with its offset); every later call does too.
  [[nodiscard]] bool next(Block* block);
  [[nodiscard]] const Status& status() const { return status_; }
  // Offset of the next byte to read; after the end, of the byte behind the group's end.
  [[nodiscard]] std::uint64_t position() const { return position_; }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_;
  std::uint64_t size_;
  DictionaryKind kind_;
  std::uint8_t first_code_;
  std::uint64_t position_;
  bool done_ = false;
  Status status_;
};

// Steps through every block reachable through the index, in index order: slots 0 to 82, and the
// blocks of each slot's group in file order. At the end, slot 83 must hold the end marker
// (else Code::damaged, Damage::no_end_marker).
class ROQDIC_API IndexWalker {
 public:
  explicit IndexWalker(const Dictionary& dict);

  // Reads the next block. Returns false at the end (status() ok) or at the first fault.
  [[nodiscard]] bool next(Block* block);
  [[nodiscard]] const Status& status() const { return status_; }

 private:
  Dictionary dict_;  // a snapshot
  std::uint32_t slot_ = 0;
  bool in_group_ = false;
  bool done_ = false;
  GroupReader group_;
  Status status_;
};

// Lookups for many readings in one thread, with less memory than Dictionary::lookup's tables:
// the first lookup in a group reads the group once, to check it;
// later lookups in that group cost a probe of a hash table of its readings, made when first
// needed (6 to 12 bytes a block). Readings looked up in the order a group stores them, in a
// group without a reading twice, are found without the table. Damage in a group is met at its
// first lookup, and returned for every lookup in it.
class ROQDIC_API LookupIndex {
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
  Dictionary snapshot_;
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

struct ROQDIC_API DictionaryStats {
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
  // The first fault met in index order, or Code::out_of_memory where the figures stop short;
  // ok when none.
  Status damage;
  std::vector<FirstKanaStats> first_kana;  // one per slot that leads to a group, in slot order

  [[nodiscard]] double mean_block_length() const {
    return blocks == 0 ? 0.0 : double(block_bytes) / double(blocks);
  }
  std::uint64_t first_unreachable = 0;  // offset of the first unreachable byte; 0 without any

  // Healthy: complete, no damage, no unreachable bytes.
  [[nodiscard]] bool healthy() const { return complete && damage.ok() && unreachable_bytes == 0; }
  // Why it is not: the damage, else end_marker_status(), else Code::damaged
  // (Damage::unreachable_bytes) at the first unreachable byte; ok when healthy.
  [[nodiscard]] Status health() const;
};

// Reads every group that a slot leads to, going on after a damaged group with the next slot.
[[nodiscard]] ROQDIC_API DictionaryStats dictionary_stats(const Dictionary& dict);

}  // namespace roq
