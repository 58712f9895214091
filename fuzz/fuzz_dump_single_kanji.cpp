// Any bytes as a single-kanji dictionary.
#include <cstddef>
#include <cstdint>

#include "fuzz/checks.h"
#include "common/kinds/kinds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roq::fuzz::check_dump(roq::SINGLE_KANJI_DUMP, roq::fuzz::PayloadShape::kanji, data, size);
  return 0;
}
