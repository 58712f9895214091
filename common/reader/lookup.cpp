// Dictionary::lookup and Dictionary::complete: the tables of a group, made at its first lookup
// or completion, whichever thread comes first.
#include <algorithm>
#include <cerrno>
#include <new>
#include <queue>

#include "format/format.h"
#include "format/reading_tail.h"
#include "reader/block_decode.h"
#include "reader/generation.h"
#include "roq/dictionary.h"

namespace roq {
namespace {

using Generation = Dictionary::Generation;

Status out_of_memory() { return Status::error(Status::Code::out_of_memory); }

// The codes of the checked block at `at`.
TailCodes block_codes(const std::uint8_t* data, std::uint64_t at) {
  const std::uint8_t* tail = data + at + 1;
  return tail_codes(tail, checked_tail_size(tail));
}

Status cut_short(std::uint64_t size) { return Status::at_offset(Status::Code::cut_short, size); }

// Reads the group of `code` once with every check, and makes the hash table of its tails.
void make_group(const Generation& g, std::uint8_t code, GroupTables& t) {
  t.status = detail::slot_start(g.data, g.size, code, &t.start);
  if (!t.status.ok() || t.start == NO_GROUP) return;
  try {
    std::vector<detail::TailTable::Entry> entries;
    Block block;
    TailCodes before{nullptr, 0};
    bool sorted = true;
    std::uint64_t at = t.start;
    for (;;) {
      if (at >= g.size) {
        t.status = cut_short(g.size);
        return;
      }
      if (g.data[at] == GROUP_END) break;
      t.status = detail::read_block(g.data, g.size, g.kind, code, at, &block);
      if (!t.status.ok()) return;
      const TailCodes codes = tail_codes(block.tail, block.tail_size);
      if (t.blocks++ > 0 && sorted) sorted = compare_readings(before, codes) <= 0;
      before = codes;
      if (at - t.start < detail::TailTable::MAX_SPAN)
        entries.push_back(detail::TailTable::entry(t.start, block));
      at += block.length;
    }
    t.end = at;
    t.sorted = sorted;
    t.too_large = t.end - t.start >= detail::TailTable::MAX_SPAN;
    if (t.too_large) return;
    t.table.reset(g.data, t.start, entries.size());
    for (const detail::TailTable::Entry& e : entries) (void)t.table.add(e);
  } catch (const std::bad_alloc&) {
    t.status = out_of_memory();
  }
}

GroupTables& group_tables(const Generation& g, std::uint8_t code) {
  GroupTables& t = g.groups[code];
  std::call_once(t.made, [&] { make_group(g, code, t); });
  return t;
}

// The offsets a completion searches: a sample of a sorted group, every block of another in
// kana order (file order among equal readings).
void make_completion(const Generation& g, GroupTables& t) {
  try {
    std::vector<std::uint32_t> offsets;
    offsets.reserve(t.sorted ? t.blocks / GroupTables::SAMPLE_STEP + 1 : t.blocks);
    std::size_t i = 0;
    for (std::uint64_t at = t.start; at < t.end; at += g.data[at], ++i) {
      if (!t.sorted || i % GroupTables::SAMPLE_STEP == 0)
        offsets.push_back(std::uint32_t(at - t.start));
    }
    if (!t.sorted) {
      const std::uint8_t* base = g.data + t.start;
      std::stable_sort(offsets.begin(), offsets.end(), [base](std::uint32_t a, std::uint32_t b) {
        return compare_readings(block_codes(base, a), block_codes(base, b)) < 0;
      });
    }
    t.offsets = std::move(offsets);
  } catch (const std::bad_alloc&) {
    t.completion_status = out_of_memory();
  }
}

}  // namespace

Status Dictionary::lookup(std::string_view reading, std::vector<Block>* found) const {
  found->clear();
  detail::ReadingKey key;
  const Status s = detail::make_key(reading, &key);
  if (!s.ok()) return s;
  if (key.first_code >= END_SLOT) return Status();  // the end marker's slot leads to no group
  const std::shared_ptr<const Generation> g = current();
  if (!g) return cut_short(0);
  const GroupTables& t = group_tables(*g, key.first_code);
  if (!t.status.ok() || t.start == NO_GROUP) return t.status;
  const std::uint8_t* data = g->data;
  try {
    auto take = [&](std::uint64_t offset) {
      found->push_back(detail::checked_block(data, g->kind, key.first_code, offset, key.tail_size));
      found->back().owner = g;
    };
    if (!t.too_large) {
      t.table.find(key, take);
      return Status();
    }
    if (key.tail_size > MAX_READING_TAIL) return Status();
    for (std::uint64_t at = t.start; at < t.end; at += data[at]) {
      if (block_has_tail(data + at, key.tail, key.tail_size)) take(at);
    }
  } catch (const std::bad_alloc&) {
    found->clear();
    return out_of_memory();
  }
  return Status();
}

Status Dictionary::complete(std::string_view prefix, std::size_t limit,
                            std::vector<Block>* found) const {
  found->clear();
  detail::ReadingKey key;
  const Status s = detail::make_key(prefix, &key);
  if (!s.ok()) return s;
  // No block begins with a prefix longer than any reading it holds.
  if (key.first_code >= END_SLOT || limit == 0 || key.tail_size > MAX_READING_TAIL)
    return Status();
  const TailCodes wanted = tail_codes(key.tail, key.tail_size);
  const std::size_t size = wanted.size;
  const std::shared_ptr<const Generation> g = current();
  if (!g) return cut_short(0);
  const GroupTables& t = group_tables(*g, key.first_code);
  if (!t.status.ok() || t.start == NO_GROUP) return t.status;
  GroupTables& tables = group_tables(*g, key.first_code);
  std::call_once(tables.completion_made, [&] { make_completion(*g, tables); });
  if (!t.completion_status.ok()) return t.completion_status;

  const std::uint8_t* data = g->data;
  const std::uint8_t* base = data + t.start;
  try {
    auto take = [&](std::uint64_t at) {
      const std::uint8_t* tail = data + at + 1;
      found->push_back(
          detail::checked_block(data, g->kind, key.first_code, at, checked_tail_size(tail)));
      found->back().owner = g;
    };
    // Every reading of the group begins with its first kana: the first blocks of the group.
    if (size == 0 || t.sorted) {
      std::uint64_t at = t.start;
      if (size > 0) {
        // The last sample before the prefix, then block by block to the first that is not.
        const auto sample = std::partition_point(
            t.offsets.begin(), t.offsets.end(),
            [&](std::uint32_t o) { return compare_readings(block_codes(base, o), wanted) < 0; });
        if (sample != t.offsets.begin()) at = t.start + *(sample - 1);
        while (at < t.end && compare_readings(block_codes(data, at), wanted) < 0) at += data[at];
      }
      for (; at < t.end && found->size() < limit && begins_with(block_codes(data, at), wanted);
           at += data[at])
        take(at);
      return Status();
    }
    // Out of order: the blocks that begin with the prefix stand together in kana order; the
    // first `limit` of them in file order are the smallest offsets.
    const auto first = std::partition_point(t.offsets.begin(), t.offsets.end(), [&](std::uint32_t o) {
      return compare_readings(block_codes(base, o), wanted) < 0;
    });
    const auto last = std::partition_point(first, t.offsets.end(), [&](std::uint32_t o) {
      return begins_with(block_codes(base, o), wanted);
    });
    std::priority_queue<std::uint32_t> smallest;  // the `limit` smallest offsets seen
    for (auto it = first; it != last; ++it) {
      if (smallest.size() < limit) {
        smallest.push(*it);
      } else if (*it < smallest.top()) {
        smallest.pop();
        smallest.push(*it);
      }
    }
    std::vector<std::uint32_t> offsets;
    offsets.reserve(smallest.size());
    for (; !smallest.empty(); smallest.pop()) offsets.push_back(smallest.top());
    std::reverse(offsets.begin(), offsets.end());
    for (std::uint32_t o : offsets) take(t.start + o);
  } catch (const std::bad_alloc&) {
    found->clear();
    return out_of_memory();
  }
  return Status();
}

}  // namespace roq
