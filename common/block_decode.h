// What the dictionary reader, its lookup index and its statistics share: reading one block with
// every check, turning a reading into its key, and a hash table of a group's reading tails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "roq/dictionary.h"

namespace roq::detail {

// Reads the block whose length byte (not GROUP_END) stands at `at`, below `size`. Checks that
// its reading tail ends within the block and names kana, and that its payload fills the block:
// main, one or more words; single-kanji, exactly the two bytes of the kanji.
[[nodiscard]] Status read_block(const std::uint8_t* data, std::uint64_t size, DictionaryKind kind,
                                std::uint8_t first_code, std::uint64_t at, Block* block);

// A reading as a lookup key: the kana code of its first kana and its reading tail.
struct ReadingKey {
  std::uint8_t first_code = 0;
  std::string tail;
};

// Makes the key of `reading`, Shift_JIS kana pairs. Code::empty_reading, or
// Code::bad_reading_character with the 1-based column of the first byte that is no part of a
// kana pair.
[[nodiscard]] Status make_key(std::string_view reading, ReadingKey* key);

[[nodiscard]] inline bool tail_equals(const Block& block, const std::string& tail) {
  return block.tail_size == tail.size() &&
         std::string_view(reinterpret_cast<const char*>(block.tail), block.tail_size) == tail;
}

[[nodiscard]] inline std::uint32_t tail_hash(const std::uint8_t* tail, std::size_t size) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < size; ++i) h = (h ^ tail[i]) * 16777619u;
  return h;
}

// An open-addressing table of the blocks of one group, keyed by their reading tails. Blocks
// with equal tails are found in the order they were added. Holds each block by its offset from
// the group start, so a group must span less than 4 GiB.
class TailTable {
 public:
  // Empties the table and makes room for `blocks` blocks of the group at `start`.
  void reset(const std::uint8_t* data, std::uint64_t start, std::size_t blocks);
  // Adds a block; returns whether a block with the same tail was there before.
  bool add(const Block& block);
  // Calls found(offset) for the offset of every block whose tail is `tail`, in the order added.
  template <typename Found>
  void find(const std::string& tail, Found found) const;

 private:
  [[nodiscard]] bool same_tail(std::uint64_t entry, const std::uint8_t* tail,
                               std::size_t size) const;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t start_ = 0;
  std::uint64_t mask_ = 0;
  // Per entry: the block's offset from the group start plus 1 (0: empty), then its tail hash in
  // the upper 32 bits.
  std::vector<std::uint64_t> entries_;
};

template <typename Found>
void TailTable::find(const std::string& tail, Found found) const {
  if (entries_.empty()) return;
  const auto* t = reinterpret_cast<const std::uint8_t*>(tail.data());
  const std::uint32_t hash = tail_hash(t, tail.size());
  for (std::uint64_t i = hash & mask_;; i = (i + 1) & mask_) {
    const std::uint64_t entry = entries_[i];
    if (entry == 0) return;
    if (std::uint32_t(entry >> 32) == hash && same_tail(entry, t, tail.size()))
      found(start_ + std::uint32_t(entry) - 1);
  }
}

}  // namespace roq::detail
