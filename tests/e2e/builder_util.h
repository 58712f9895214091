// What the builder tests share: views of a dictionary's parts, and groups generated to a given
// size. Whole expected dictionaries come from testkit's fixture builder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/format.h"
#include "tests/support.h"

namespace roq::test {

// The slots that are not NO_GROUP, as "slot: bytes", e.g. "1: 0C 01 00, 83: FF FF FF".
inline std::string slots_of(const std::string& dict) {
  if (dict.size() < DATA_OFFSET) return "file of " + std::to_string(dict.size()) + " bytes";
  std::string out;
  for (std::uint32_t slot = 0; slot < SLOT_COUNT; ++slot) {
    const std::string bytes = dict.substr(slot_offset(slot), SLOT_SIZE);
    if (bytes == std::string(SLOT_SIZE, '\0')) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(slot) + ": " + hex(bytes);
  }
  return out;
}

// The magic area as hex.
inline std::string magic_area_of(const std::string& dict) {
  return hex(dict.substr(0, MAGIC_AREA_SIZE));
}

// The bytes from DATA_OFFSET on (the groups), as hex.
inline std::string data_of(const std::string& dict) {
  return dict.size() < DATA_OFFSET ? "" : hex(dict.substr(DATA_OFFSET));
}

// `n` kana pairs 0x82 `second`.
inline std::string kana(std::uint8_t second, std::size_t n = 1) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += char(KANA_LEAD_BYTE);
    out += char(second);
  }
  return out;
}

// Splits `size` bytes into blocks of at most MAX_BLOCK_LENGTH and at least 4 bytes (size >= 4).
inline std::vector<std::size_t> block_sizes(std::size_t size) {
  const std::size_t count = (size + MAX_BLOCK_LENGTH - 1) / MAX_BLOCK_LENGTH;
  std::vector<std::size_t> sizes(count, size / count);
  for (std::size_t i = 0; i < size % count; ++i) ++sizes[i];
  return sizes;
}

constexpr std::uint8_t KANA_A = 0xA0;  // あ
constexpr std::uint8_t KANA_I = 0xA2;  // い

// A generated group: its source text, the blocks a builder makes of it, and its entry count.
struct GeneratedGroup {
  std::string text;
  std::string blocks;  // without the GROUP_END
  std::size_t entries = 0;
};

// Main-dictionary group of first kana `first` whose blocks take exactly `size` bytes: entries of
// readings `first` and `first`あ in turn (so that each opens a block of its own), with words of
// 'x' bytes.
inline GeneratedGroup main_group(std::uint8_t first, std::size_t size) {
  GeneratedGroup group;
  bool longer = false;
  for (std::size_t block : block_sizes(size)) {
    const std::size_t word = block - 3;  // length byte, one tail byte, word length byte
    group.text += kana(first) + (longer ? kana(KANA_A) : "") + " " + std::string(word, 'x') + "\n";
    group.blocks += char(block);
    group.blocks += longer ? char(kana_code(KANA_A) | LAST_KANA_FLAG) : char(SINGLE_KANA_TAIL);
    group.blocks += char(word) + std::string(word, 'x');
    longer = !longer;
    ++group.entries;
  }
  return group;
}

// Single-kanji group of first kana `first` whose blocks take exactly `size` bytes: readings of
// block size - 2 kana whose second kana is あ and い in turn, then あ, each with the word 木.
inline GeneratedGroup single_kanji_group(std::uint8_t first, std::size_t size) {
  GeneratedGroup group;
  bool other = false;
  for (std::size_t block : block_sizes(size)) {
    const std::uint8_t second = other ? KANA_I : KANA_A;
    const std::size_t more = block - 4;  // kana after the second: length byte, two payload bytes
    group.text += kana(first) + kana(second) + kana(KANA_A, more) + " \x96\xD8\n";
    group.blocks += char(block);
    std::string tail = char(kana_code(second)) + std::string(more, char(kana_code(KANA_A)));
    tail.back() = char(tail.back() | LAST_KANA_FLAG);
    group.blocks += tail + "\x96\xD8";
    other = !other;
    ++group.entries;
  }
  return group;
}

// Where two long strings first differ, for a failure message.
inline std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// A builder run on the text file in.txt, writing out.dic, both in a fresh directory.
struct BuildRun {
  std::string out;                  // standard output
  int status = -1;
  std::optional<std::string> dict;  // out.dic, if it exists
};

inline BuildRun run_builder(const std::string& tool, const std::string& text) {
  TempDir dir;
  dir.write("in.txt", text);
  const ToolRun run = run_tool(tool, {"in.txt", "out.dic"}, "", dir.path(""));
  return {run.out, run.status, dir.read("out.dic")};
}

// One source text through a built builder, and what it must give.
struct BuildCase {
  const char* what;
  std::string text;
  std::string out;   // standard output
  int status;
  std::string dict;  // the whole file
};

// The summary line and a message about one entry, as printed.
inline std::string summary(std::uint64_t entries, std::uint64_t max_block) {
  return printed(Message::summary, {entries, max_block});
}
inline std::string at(Message message, std::uint64_t line) { return printed(message, {line}); }

// The same run in process: what the builder would print (its notices, then its fatal error or
// its summary), its status and the dictionary.
inline BuildRun run_in_process(const BuildKind& kind, const std::string& text) {
  const InMemoryRun run = build_in_memory(kind, text);
  std::string out = run.console;
  if (!run.error)
    out += summary(run.summary.entries, run.summary.max_block_length);
  else if (run.error->line() != 0)
    out += at(run.error->message(), run.error->line());
  else
    out += printed(run.error->message());
  return {out, run.error ? 1 : 0, run.output};
}

inline void expect_build(const BuildRun& run, const BuildCase& c) {
  EXPECT_EQ(hex(run.out), hex(c.out)) << c.what;
  EXPECT_EQ(run.status, c.status) << c.what;
  ASSERT_TRUE(run.dict.has_value()) << c.what;
  EXPECT_EQ(run.dict->size(), c.dict.size()) << c.what;
  EXPECT_EQ(hex(*run.dict), hex(c.dict)) << c.what;
}

// Each case through a built builder (`tool`), or through the build procedure in process (`kind`).
inline void expect_builds(const std::string& tool, const std::vector<BuildCase>& cases) {
  for (const BuildCase& c : cases) expect_build(run_builder(tool, c.text), c);
}
inline void expect_builds(const BuildKind& kind, const std::vector<BuildCase>& cases) {
  for (const BuildCase& c : cases) expect_build(run_in_process(kind, c.text), c);
}

}  // namespace roq::test
