// Where two byte strings part, for failure messages about files too large to print whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "tests/support.h"

namespace roq::test {

// "" when `got` equals `want`, else the first offset where they differ with a few bytes of each.
inline std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  constexpr std::size_t SHOWN = 16;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": got " + hex(got.substr(at, SHOWN)) +
         ", want " + hex(want.substr(at, SHOWN));
}

}  // namespace roq::test
