// What the dictionary reader, its lookup index and its statistics share: reading one block with
// every check, turning a reading into its key, and a hash table of a group's reading tails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "format/reading_tail.h"
#include "roq/dictionary.h"

namespace roq::detail {

// Reads the block whose length byte (not GROUP_END) stands at `at`, below `size`. Checks that
// its reading tail ends within the block and names kana (TailReach::strict), and that its
// payload fills the block:
// main, one or more words; single-kanji, exactly the two bytes of the kanji.
[[nodiscard]] Status read_block(const std::uint8_t* data, std::uint64_t size, DictionaryKind kind,
                                std::uint8_t first_code, std::uint64_t at, Block* block);

// The group start that slot `code` of the index in `data` leads to, as Dictionary::group_start.
[[nodiscard]] Status slot_start(const std::uint8_t* data, std::uint64_t size, std::uint8_t code,
                                std::uint64_t* start);

// Reads the block at `at` that read_block has checked before, without checking it again; its
// tail is `tail_size` bytes long (checked_tail_size).
[[nodiscard]] Block checked_block(const std::uint8_t* data, DictionaryKind kind,
                                  std::uint8_t first_code, std::uint64_t at, std::size_t tail_size);

// A reading as a lookup key: the kana code of its first kana and its reading tail. A reading
// longer than any block holds has a tail_size above MAX_READING_TAIL and matches no block.
struct ReadingKey {
  std::uint8_t first_code = 0;
  std::size_t tail_size = 0;
  std::uint8_t tail[MAX_READING_TAIL];
};

// Makes the key of `reading`, Shift_JIS kana pairs. Code::empty_reading, or
// Code::bad_reading_character with the 1-based column of the first byte that is no part of a
// kana pair.
[[nodiscard]] Status make_key(std::string_view reading, ReadingKey* key);

[[nodiscard]] inline bool tail_equals(const Block& block, const ReadingKey& key) {
  return block.tail_size == key.tail_size && std::memcmp(block.tail, key.tail, key.tail_size) == 0;
}

// Eight tail bytes at a time, each eight mixed by one multiplication: most tails are shorter.
[[nodiscard]] inline std::uint32_t tail_hash(const std::uint8_t* tail, std::size_t size) {
  constexpr std::uint64_t MIX = 0x9E3779B97F4A7C15u;
  std::uint64_t h = size;
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < size; ++i) {
    w = w << 8 | tail[i];
    if ((i & 7) == 7) {
      h = (h ^ w) * MIX;
      w = 0;
    }
  }
  h = (h ^ w) * MIX;
  return std::uint32_t(h >> 32);
}

// An open-addressing table of the blocks of one group, keyed by their reading tails. Blocks
// with equal tails are found in the order they were added. A slot holds a block's offset from
// the group start in 24 bits and 8 bits of its tail hash, so a group must span less than
// MAX_SPAN bytes.
class TailTable {
 public:
  static constexpr std::uint64_t MAX_SPAN = (std::uint64_t(1) << 24) - 1;

  // A block of the group at `start` as the table takes it.
  struct Entry {
    std::uint32_t hash;
    std::uint32_t offset;  // from the group start
  };
  [[nodiscard]] static Entry entry(std::uint64_t start, const Block& block) {
    return {tail_hash(block.tail, block.tail_size), std::uint32_t(block.offset - start)};
  }

  // Empties the table and makes room for `blocks` entries of the group at `start`.
  void reset(const std::uint8_t* data, std::uint64_t start, std::size_t blocks);
  // Adds an entry; returns whether a block with the same tail was there before.
  bool add(Entry entry);
  // Calls found(offset) for the offset of every block whose tail is the key's, in the order added.
  template <typename Found>
  void find(const ReadingKey& key, Found found) const;

 private:
  static constexpr std::uint32_t OFFSET_BITS = 0xFFFFFF;
  [[nodiscard]] static std::uint32_t tag(std::uint32_t hash) { return hash & ~OFFSET_BITS; }
  // Whether the block in `slot` has the tail of `size` bytes at `tail`.
  [[nodiscard]] bool same_tail(std::uint32_t slot, const std::uint8_t* tail,
                               std::size_t size) const;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint32_t mask_ = 0;
  std::vector<std::uint32_t> slots_;  // tag | (offset + 1); 0: empty
};

template <typename Found>
void TailTable::find(const ReadingKey& key, Found found) const {
  if (slots_.empty() || key.tail_size > MAX_READING_TAIL) return;
  const std::uint32_t hash = tail_hash(key.tail, key.tail_size);
  for (std::uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return;
    if (tag(slot) == tag(hash) && same_tail(slot, key.tail, key.tail_size))
      found(start_ + (slot & OFFSET_BITS) - 1);
  }
}

}  // namespace roq::detail
