// The bytes of one opening of a dictionary and the tables made of them as lookups and
// completions need them, a group at a time.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "format/format.h"
#include "reader/block_decode.h"
#include "roq/dictionary.h"
#include "streams/fd_io.h"

namespace roq {

// What the lookups and completions of one first kana's group use, made at the first need.
struct GroupTables {
  std::once_flag made;
  Status status;  // the fault met in the slot or the group
  std::uint64_t start = NO_GROUP;
  std::uint64_t end = 0;  // offset of the group end
  std::size_t blocks = 0;
  bool too_large = false;  // spans TailTable::MAX_SPAN or more: scanned at each lookup
  bool sorted = false;     // readings in kana order (equal ones side by side)
  detail::TailTable table;

  // Completion: for a sorted group, the offset (from start) of every SAMPLE_STEP-th block; for
  // another, of every block, in kana order of their readings (file order among equal ones).
  std::once_flag completion_made;
  Status completion_status;
  std::vector<std::uint32_t> offsets;
  static constexpr std::size_t SAMPLE_STEP = 16;
};

struct Dictionary::Generation {
  ReadBytes heap;  // bytes read; empty for borrowed ones
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  DictionaryKind kind = DictionaryKind::main;
  mutable std::array<GroupTables, END_SLOT> groups;

  Generation() = default;
  Generation(const Generation&) = delete;
  Generation& operator=(const Generation&) = delete;
};

}  // namespace roq
