// Deterministic source texts for the benchmark, with the facts about the dictionaries they give:
// the plain texts of testkit's generator (testkit/source_text.h), written to a file.
//
// A text has one group for each of the 83 hiragana ぁ..ん as first kana, in kana order, and in
// each group distinct readings in byte order, so every first kana's entries stand together and
// equal readings stand on consecutive lines. No reading ends in っ and none begins with the
// unassigned 0x82 0xF2, so a builder prints no notice. Lines end in 0x0D 0x0A, as the dumpers
// write them: a dump of the built dictionary is the text again, byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace roq::bench {

enum class SourceKind {
  main,          // readings of 2..8 kana, 1..6 words of 2..12 Shift_JIS bytes each
  single_kanji,  // readings of 1..5 kana, one two-byte kanji each
};

// What a builder makes of a generated text, worked out from the format while it is written.
struct SourceFacts {
  std::uint64_t text_bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t blocks = 0;
  std::uint64_t dictionary_bytes = 0;
  std::uint32_t last_group_start = 0;  // offset of the group of ん, the last one written
  std::uint32_t max_block_length = 0;
};

// Writes the text to `path`. Every group gets an equal share of the bytes up to
// `last_group_start_limit`, so the group of ん starts at or just below it (and the last group
// is about as large as the others). Throws std::runtime_error when the file cannot be written.
SourceFacts write_source(const std::string& path, SourceKind kind,
                         std::uint32_t last_group_start_limit, std::uint64_t seed);

}  // namespace roq::bench
