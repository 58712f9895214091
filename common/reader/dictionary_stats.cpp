#include <algorithm>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "reader/block_decode.h"
#include "format/format.h"
#include "roq/dictionary.h"

namespace roq {
namespace {

using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, last) of a group's bytes

// Counts the whole blocks among the unreachable bytes [from, to): a group cut off by a split
// reads as groups do, from its first block; where the bytes make no block, counting stops.
std::uint64_t blocks_in(const Dictionary& dict, std::uint64_t from, std::uint64_t to) {
  std::uint64_t blocks = 0;
  for (std::uint64_t at = from; at < to;) {
    if (dict.data()[at] == GROUP_END) {
      ++at;
      continue;
    }
    Block block;
    if (!detail::read_block(dict.data(), dict.size(), dict.kind(), 0, at, &block).ok()) break;
    if (at + block.length > to) break;
    ++blocks;
    at += block.length;
  }
  return blocks;
}

// The distinct readings among the first `blocks` blocks of a group too large for a TailTable.
std::uint64_t distinct_readings(const Dictionary& dict, std::uint8_t code, std::uint64_t start,
                                std::uint64_t blocks) {
  std::unordered_set<std::string_view> tails;
  GroupReader reader(dict, code, start);
  Block block;
  for (std::uint64_t i = 0; i < blocks && reader.next(&block); ++i)
    tails.emplace(reinterpret_cast<const char*>(block.tail), block.tail_size);
  return tails.size();
}

void note_damage(DictionaryStats& stats, const Status& s) {
  if (stats.damage.ok() && !s.ok()) stats.damage = s;
}

}  // namespace

namespace {

void gather(const Dictionary& current, DictionaryStats& stats) {
  const Dictionary dict = current.snapshot();  // the same bytes all through
  stats.kind = dict.kind();
  stats.bytes = dict.size();
  stats.complete = dict.complete();
  stats.room_left = dict.size() < INDEX_END ? INDEX_END - dict.size() : 0;

  std::vector<Range> reached;
  detail::TailTable tails;
  std::vector<detail::TailTable::Entry> entries;
  for (std::uint8_t code = 0; code < END_SLOT; ++code) {
    std::uint64_t start;
    const Status s = dict.group_start(code, &start);
    note_damage(stats, s);
    if (!s.ok() || start == NO_GROUP) continue;

    FirstKanaStats kana;
    kana.code = code;
    kana.group_start = start;
    GroupReader reader(dict, code, start);
    Block block;
    entries.clear();
    while (reader.next(&block)) {
      ++kana.blocks;
      kana.words += block.word_count();
      stats.block_bytes += block.length;
      stats.max_block_length = std::max<std::uint32_t>(stats.max_block_length, block.length);
      if (block.length == MAX_BLOCK_LENGTH) ++stats.blocks_at_limit;
      stats.longest_reading =
          std::max<std::uint32_t>(stats.longest_reading, std::uint32_t(block.reading_kana()));
      entries.push_back(detail::TailTable::entry(start, block));
    }
    note_damage(stats, reader.status());
    kana.group_bytes = reader.position() - start;
    reached.emplace_back(start, reader.position());

    // The blocks read, each added after the ones before it, tell the repeated readings.
    kana.readings = kana.blocks;
    if (kana.group_bytes < detail::TailTable::MAX_SPAN) {
      tails.reset(dict.data(), start, entries.size());
      for (const detail::TailTable::Entry& e : entries) {
        if (tails.add(e)) --kana.readings;
      }
    } else {
      kana.readings = distinct_readings(dict, code, start, kana.blocks);
    }
    ++stats.groups;
    stats.blocks += kana.blocks;
    stats.readings += kana.readings;
    stats.words += kana.words;
    stats.first_kana.push_back(kana);
  }
  stats.repeated_readings = stats.blocks - stats.readings;
  if (!stats.complete) note_damage(stats, dict.end_marker_status());

  // A dictionary without entries holds one group end that no slot leads to.
  if (stats.groups == 0 && dict.size() > DATA_OFFSET && dict.data()[DATA_OFFSET] == GROUP_END)
    reached.emplace_back(DATA_OFFSET, DATA_OFFSET + 1);
  std::sort(reached.begin(), reached.end());
  std::uint64_t covered_to = DATA_OFFSET;  // every byte below is in the head or a group
  auto gap_to = [&](std::uint64_t to) {
    if (to <= covered_to) return;
    if (stats.unreachable_bytes == 0) stats.first_unreachable = covered_to;
    stats.unreachable_bytes += to - covered_to;
    stats.unreachable_blocks += blocks_in(dict, covered_to, to);
    covered_to = to;
  };
  for (const Range& r : reached) {
    gap_to(r.first);
    covered_to = std::max(covered_to, r.second);
  }
  gap_to(dict.size());
}

}  // namespace

DictionaryStats dictionary_stats(const Dictionary& current) {
  DictionaryStats stats;
  try {
    gather(current, stats);
  } catch (const std::bad_alloc&) {  // the figures so far, and why they stop there
    stats.damage = Status::error(Status::Code::out_of_memory);
  }
  return stats;
}

}  // namespace roq
