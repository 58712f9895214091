// Small dictionaries for the dump tests, laid out from hex, and a run of a built tool whose
// standard output goes to a file of the caller's choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/format.h"
#include "tests/support.h"

namespace roq::test {

struct Slot {
  std::uint32_t number;
  std::uint32_t value;
};

// A dictionary: `magic_area` (at most MAGIC_AREA_SIZE bytes, the rest 0x00), the index with the
// given slots set, every other slot NO_GROUP and slot 83 the end marker unless `slots` sets it,
// then the bytes of `data` (hex) from DATA_OFFSET on.
inline std::string dictionary(const std::string& magic_area, const std::vector<Slot>& slots,
                              const std::string& data = "") {
  std::vector<std::uint8_t> head(DATA_OFFSET, 0x00);
  for (std::size_t i = 0; i < magic_area.size() && i < MAGIC_AREA_SIZE; ++i)
    head[i] = std::uint8_t(magic_area[i]);
  encode_offset24(&head[slot_offset(END_SLOT)], INDEX_END);
  for (const Slot& slot : slots) encode_offset24(&head[slot_offset(slot.number)], slot.value);
  return std::string(head.begin(), head.end()) + unhex(data);
}

inline std::string main_dictionary(const std::vector<Slot>& slots, const std::string& data) {
  return dictionary(std::string(MAIN_MAGIC), slots, data);
}

inline std::string single_kanji_dictionary(const std::vector<Slot>& slots,
                                           const std::string& data) {
  return dictionary(std::string(SINGLE_KANJI_MAGIC), slots, data);
}

// One dictionary through a built dumper, and what it must give.
struct ToolCase {
  const char* name;
  std::string dict;
  const char* text;              // hex of the text written
  std::optional<Message> error;  // the message that ends the run with status 1
};

// Runs `tool` on each case twice: with a text file, which must hold the text while standard
// output holds only the message; and with "-", where the message follows the text in one stream.
inline void expect_tool_dumps(const std::string& tool, const std::vector<ToolCase>& cases) {
  for (const ToolCase& c : cases) {
    TempDir dir;
    const std::string dict = dir.write("dict", c.dict);
    const std::string message = c.error ? printed(*c.error) : "";
    const int status = c.error ? 1 : 0;

    const ToolRun to_file = run_tool(tool, {dict, dir.path("text")});
    EXPECT_EQ(to_file.status, status) << c.name;
    EXPECT_EQ(hex(to_file.out), hex(message)) << c.name;
    EXPECT_EQ(hex(dir.read("text").value_or("(none)")), c.text) << c.name;

    const ToolRun to_stdout = run_tool(tool, {dict, "-"});
    EXPECT_EQ(to_stdout.status, status) << c.name << ", to standard output";
    EXPECT_EQ(hex(to_stdout.out), hex(unhex(c.text) + message)) << c.name << ", to standard output";
  }
}

}  // namespace roq::test
