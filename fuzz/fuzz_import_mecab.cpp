// Any bytes as a word list of the mecab format: see word_list_checks.h.
#include "fuzz/word_list_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roq::fuzz::check_word_list(data, size, roq::ListFormat::mecab);
  return 0;
}
