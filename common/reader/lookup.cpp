// Dictionary::lookup and Dictionary::complete: the tables of a group, made at its first lookup
// or completion, whichever thread comes first.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <queue>

#include "format/format.h"
#include "reader/block_decode.h"
#include "reader/generation.h"
#include "roq/dictionary.h"

namespace roq {
namespace {

using Generation = Dictionary::Generation;

Status out_of_memory() { return Status::from_errno(Status::Code::read_failed, ENOMEM); }

// A reading tail as kana codes: a one-kana reading has none.
struct Codes {
  const std::uint8_t* at;
  std::size_t size;
};

Codes tail_codes(const std::uint8_t* tail, std::size_t tail_size) {
  if (tail[0] == SINGLE_KANA_TAIL) return {tail, 0};
  return {tail, tail_size};
}

// The codes of the checked block at `at`.
Codes block_codes(const std::uint8_t* data, std::uint64_t at) {
  const std::uint8_t* tail = data + at + 1;
  return tail_codes(tail, detail::checked_tail_size(tail));
}

// Kana order of the readings of one group: code by code, a reading before the longer ones it
// begins. Negative, 0 or positive. Codes of `b` are taken as they are (a prefix has no flags).
int compare(Codes a, Codes b) {
  const std::size_t n = std::min(a.size, b.size);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = a.at[i] & ~LAST_KANA_FLAG, y = b.at[i] & ~LAST_KANA_FLAG;
    if (x != y) return x - y;
  }
  return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
}

bool begins_with(Codes reading, Codes prefix) {
  if (reading.size < prefix.size) return false;
  for (std::size_t i = 0; i < prefix.size; ++i) {
    if ((reading.at[i] & ~LAST_KANA_FLAG) != prefix.at[i]) return false;
  }
  return true;
}

Status cut_short(std::uint64_t size) { return Status::at_offset(Status::Code::cut_short, size); }

// Reads the group of `code` once with every check, and makes the hash table of its tails.
void make_group(const Generation& g, std::uint8_t code, GroupTables& t) {
  t.status = detail::slot_start(g.data, g.size, code, &t.start);
  if (!t.status.ok() || t.start == NO_GROUP) return;
  try {
    std::vector<detail::TailTable::Entry> entries;
    Block block;
    Codes before{nullptr, 0};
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
      const Codes codes = tail_codes(block.tail, block.tail_size);
      if (t.blocks++ > 0 && sorted) sorted = compare(before, codes) <= 0;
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
        return compare(block_codes(base, a), block_codes(base, b)) < 0;
      });
    }
    t.offsets = std::move(offsets);
  } catch (const std::bad_alloc&) {
    t.completion_status = out_of_memory();
  }
}

// The key of a prefix as codes without flags; false when no block can begin with it.
bool prefix_codes(const detail::ReadingKey& key, std::uint8_t* codes, std::size_t* size) {
  if (key.tail_size > MAX_READING_TAIL) return false;
  if (key.tail_size == 1 && key.tail[0] == SINGLE_KANA_TAIL) {
    *size = 0;
    return true;
  }
  for (std::size_t i = 0; i < key.tail_size; ++i) codes[i] = key.tail[i] & ~LAST_KANA_FLAG;
  *size = key.tail_size;
  return true;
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
      // A checked block's tail ends with its last byte, as the key's does.
      if (key.tail_size < data[at] && std::memcmp(data + at + 1, key.tail, key.tail_size) == 0)
        take(at);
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
  std::uint8_t codes[MAX_READING_TAIL];
  std::size_t size = 0;
  if (key.first_code >= END_SLOT || limit == 0 || !prefix_codes(key, codes, &size))
    return Status();
  const Codes wanted{codes, size};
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
      found->push_back(detail::checked_block(data, g->kind, key.first_code, at,
                                             detail::checked_tail_size(tail)));
      found->back().owner = g;
    };
    // Every reading of the group begins with its first kana: the first blocks of the group.
    if (size == 0 || t.sorted) {
      std::uint64_t at = t.start;
      if (size > 0) {
        // The last sample before the prefix, then block by block to the first that is not.
        const auto sample = std::partition_point(
            t.offsets.begin(), t.offsets.end(),
            [&](std::uint32_t o) { return compare(block_codes(base, o), wanted) < 0; });
        if (sample != t.offsets.begin()) at = t.start + *(sample - 1);
        while (at < t.end && compare(block_codes(data, at), wanted) < 0) at += data[at];
      }
      for (; at < t.end && found->size() < limit && begins_with(block_codes(data, at), wanted);
           at += data[at])
        take(at);
      return Status();
    }
    // Out of order: the blocks that begin with the prefix stand together in kana order; the
    // first `limit` of them in file order are the smallest offsets.
    const auto first = std::partition_point(t.offsets.begin(), t.offsets.end(), [&](std::uint32_t o) {
      return compare(block_codes(base, o), wanted) < 0;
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
