// Any bytes as a main dictionary.
#include <cstddef>
#include <cstdint>

#include "common/kinds/kinds.h"
#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roq::fuzz::check_dump(roq::MAIN_DUMP, roq::fuzz::PayloadShape::words, data, size);
  return 0;
}
