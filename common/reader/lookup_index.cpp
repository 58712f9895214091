#include "roq/dictionary.h"

#include <new>

#include "format/format.h"
#include "format/reading_tail.h"
#include "reader/block_decode.h"

namespace roq {
namespace detail {

void TailTable::reset(const std::uint8_t* data, std::uint64_t start, std::size_t blocks) {
  data_ = data;
  start_ = start;
  std::uint32_t capacity = 16;
  while (capacity < blocks + blocks / 2) capacity *= 2;  // at most two thirds full
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
}

bool TailTable::same_tail(std::uint32_t slot, const std::uint8_t* tail, std::size_t size) const {
  return block_has_tail(data_ + start_ + (slot & OFFSET_BITS) - 1, tail, size);
}

bool TailTable::add(Entry entry) {
  const std::uint8_t* tail = data_ + start_ + entry.offset + 1;
  const std::size_t tail_size = checked_tail_size(tail);
  bool seen = false;
  std::uint32_t i = entry.hash & mask_;
  for (; slots_[i] != 0; i = (i + 1) & mask_) {
    if (!seen && tag(slots_[i]) == tag(entry.hash) && same_tail(slots_[i], tail, tail_size))
      seen = true;
  }
  slots_[i] = tag(entry.hash) | (entry.offset + 1);
  return seen;
}

}  // namespace detail

struct LookupIndex::Group {
  bool made = false;
  Status status;  // the fault met in the slot or the group
  std::uint64_t start = NO_GROUP;
  std::size_t blocks = 0;
  bool too_large = false;  // spans TailTable::MAX_SPAN or more: scanned at each lookup
  // With no reading twice in the group, a reading is found in one block at most, and readings
  // looked up in the order they are stored find theirs right behind the last one found: `next`,
  // a block or the group end. A group in kana order holds no reading twice, and makes its table
  // only when a lookup misses there.
  bool unique = false;
  std::uint64_t next = 0;
  bool table_made = false;
  detail::TailTable table;
};

LookupIndex::LookupIndex(const Dictionary& dict)
    : snapshot_(dict.snapshot()), dict_(&snapshot_) {}

LookupIndex::~LookupIndex() = default;

void LookupIndex::make_group(Group& group, std::uint8_t code) const {
  group.made = true;
  group.status = dict_->group_start(code, &group.start);
  if (!group.status.ok() || group.start == NO_GROUP) return;
  // One pass checks the group, counts its blocks and tells whether they stand in kana order.
  GroupReader reader(*dict_, code, group.start);
  Block block, before;
  bool in_order = true;
  while (reader.next(&block)) {
    if (group.blocks++ > 0 && in_order)
      in_order = reads_before(before.tail, before.tail_size, block.tail, block.tail_size);
    before = block;
  }
  group.status = reader.status();
  group.too_large = reader.position() - group.start >= detail::TailTable::MAX_SPAN;
  group.next = group.start;
  group.unique = in_order;
  if (group.status.ok() && !group.too_large && !in_order) make_table(group);
}

void LookupIndex::make_table(Group& group) const {
  const std::uint8_t* data = dict_->data();
  group.table.reset(data, group.start, group.blocks);
  bool unique = true;
  for (std::uint64_t at = group.start; data[at] != GROUP_END; at += data[at]) {
    const std::uint8_t* tail = data + at + 1;
    if (group.table.add({detail::tail_hash(tail, checked_tail_size(tail)),
                         std::uint32_t(at - group.start)}))
      unique = false;
  }
  group.unique = unique;
  group.table_made = true;
}

// Memory that runs out on the way leaves every group as it was or made whole.
Status LookupIndex::lookup(std::string_view reading, std::vector<Block>* found) try {
  found->clear();
  if (groups_ == nullptr) groups_ = std::make_unique<Group[]>(END_SLOT);  // at the first lookup
  detail::ReadingKey key;
  const Status s = detail::make_key(reading, &key);
  if (!s.ok()) return s;
  if (key.first_code >= END_SLOT) return Status();  // the end marker's slot leads to no group

  Group& group = groups_[key.first_code];
  if (!group.made) make_group(group, key.first_code);
  if (!group.status.ok()) return group.status;
  if (group.start == NO_GROUP) return Status();
  if (group.too_large) return dict_->lookup(reading, found);

  const std::uint8_t* data = dict_->data();
  auto take = [&](std::uint64_t offset) {
    found->push_back(
        detail::checked_block(data, dict_->kind(), key.first_code, offset, key.tail_size));
  };
  const std::uint8_t* next = data + group.next;
  if (group.unique && *next != GROUP_END && block_has_tail(next, key.tail, key.tail_size)) {
    take(group.next);
  } else {
    if (!group.table_made) make_table(group);
    group.table.find(key, take);
  }
  if (group.unique && !found->empty()) group.next = found->back().offset + found->back().length;
  return Status();
} catch (const std::bad_alloc&) {
  return Status::error(Status::Code::out_of_memory);
}

}  // namespace roq
