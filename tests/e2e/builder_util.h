// What the builder tests share: views of a dictionary's parts, and the runs of a table of source
// texts through a builder. Whole expected dictionaries come from testkit's fixture builder.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/format/format.h"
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

constexpr std::uint8_t KANA_A = 0xA0;  // あ
constexpr std::uint8_t KANA_I = 0xA2;  // い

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
