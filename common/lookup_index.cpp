#include <cstring>
#include <limits>

#include "block_decode.h"
#include "format.h"
#include "roq/dictionary.h"

namespace roq {
namespace detail {

void TailTable::reset(const std::uint8_t* data, std::uint64_t start, std::size_t blocks) {
  data_ = data;
  start_ = start;
  std::size_t capacity = 16;
  while (capacity < 2 * blocks) capacity *= 2;  // at most half full: short probes
  entries_.assign(capacity, 0);
  mask_ = capacity - 1;
}

bool TailTable::same_tail(std::uint64_t entry, const std::uint8_t* tail, std::size_t size) const {
  // The entry is a checked block, whose tail ends with its last byte: equal bytes up to the
  // end of `tail` mean equal tails, and they lie within the block, which holds a payload behind.
  const std::uint8_t* stored = data_ + start_ + std::uint32_t(entry) - 1 + 1;
  const std::uint8_t length = stored[-1];
  return size < length && std::memcmp(stored, tail, size) == 0;
}

bool TailTable::add(const Block& block) {
  const std::uint32_t hash = tail_hash(block.tail, block.tail_size);
  bool seen = false;
  std::uint64_t i = hash & mask_;
  for (; entries_[i] != 0; i = (i + 1) & mask_) {
    if (!seen && std::uint32_t(entries_[i] >> 32) == hash &&
        same_tail(entries_[i], block.tail, block.tail_size))
      seen = true;
  }
  entries_[i] = std::uint64_t(hash) << 32 | std::uint32_t(block.offset - start_ + 1);
  return seen;
}

}  // namespace detail

struct LookupIndex::Group {
  bool made = false;
  bool too_large = false;  // spans 4 GiB or more: scanned at each lookup instead
  Status status;           // the fault met while making the table
  detail::TailTable table;
};

LookupIndex::LookupIndex(const Dictionary& dict)
    : dict_(&dict), groups_(std::make_unique<Group[]>(END_SLOT)) {}

LookupIndex::~LookupIndex() = default;

Status LookupIndex::lookup(std::string_view reading, std::vector<Block>* found) {
  found->clear();
  detail::ReadingKey key;
  Status s = detail::make_key(reading, &key);
  if (!s.ok()) return s;
  std::uint64_t start;
  s = dict_->group_start(key.first_code, &start);
  if (!s.ok() || start == NO_GROUP) return s;

  Group& group = groups_[key.first_code];
  if (!group.made) {
    group.made = true;
    // The first pass checks the group and counts its blocks, the second fills the table.
    GroupReader reader(*dict_, key.first_code, start);
    Block block;
    std::size_t blocks = 0;
    while (reader.next(&block)) ++blocks;
    group.status = reader.status();
    group.too_large = reader.position() - start > std::numeric_limits<std::uint32_t>::max() - 1;
    if (group.status.ok() && !group.too_large) {
      group.table.reset(dict_->data(), start, blocks);
      GroupReader again(*dict_, key.first_code, start);
      while (again.next(&block)) (void)group.table.add(block);
    }
  }
  if (!group.status.ok()) return group.status;
  if (group.too_large) return dict_->lookup(reading, found);

  const std::uint8_t* data = dict_->data();
  group.table.find(key.tail, [&](std::uint64_t offset) {
    Block block;
    // Checked when the table was made.
    (void)detail::read_block(data, dict_->size(), dict_->kind(), key.first_code, offset, &block);
    found->push_back(block);
  });
  return Status();
}

}  // namespace roq
