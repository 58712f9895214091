// Checks that a generated text went through a tool as it should. Each returns an empty string, or
// a sentence saying what is wrong.
#pragma once

#include <string>
#include <string_view>

#include "bench/source_gen.h"

namespace roq::bench {

// The builder printed its summary line with the text's counts, and nothing else: no notice.
[[nodiscard]] std::string check_summary(const std::string& console_path, const SourceFacts& facts);

// The dictionary has the kind's magic, a group for each of the 83 first kana, the end marker,
// the size the format gives, and its last group where the text's facts put it.
[[nodiscard]] std::string check_dictionary(const std::string& path, std::string_view magic,
                                           const SourceFacts& facts);

[[nodiscard]] std::string check_empty(const std::string& path);
[[nodiscard]] std::string check_same_bytes(const std::string& path,
                                           const std::string& expected_path);

}  // namespace roq::bench
