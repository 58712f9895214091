// A table of small dictionaries through a built dumper, to a text file and to standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/format/format.h"
#include "tests/support.h"

namespace roq::test {

// One dictionary through a built dumper, and what it must give.
struct ToolCase {
  std::string name;
  std::string dict;
  std::string text;              // hex of the text written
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
