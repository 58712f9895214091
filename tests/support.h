// What the tests share beyond testkit: Shift_JIS text, temporary files, the built programs, and
// the two dictionary kinds as the tests run them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/build/build.h"
#include "common/dump/dump.h"
#include "common/kinds/kinds.h"
#include "programs/messages.h"
#include "testkit/bytes.h"
#include "testkit/fixture.h"
#include "testkit/procedures.h"
#include "testkit/runner.h"
#include "testkit/source_text.h"

namespace roq::test {

using testkit::dictionary;
using testkit::hex;
using testkit::main_dictionary;
using testkit::printed;
using testkit::set_slot;
using testkit::single_kanji_dictionary;
using testkit::SlotValue;
using testkit::unhex;

// UTF-8 text converted to Shift_JIS; fails the test process on text with no Shift_JIS form.
[[nodiscard]] std::string sjis(const std::string& utf8);

// A fresh directory, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] std::string path(const std::string& name) const;
  std::string write(const std::string& name, const std::string& bytes) const;  // returns the path
  [[nodiscard]] std::optional<std::string> read(const std::string& name) const;  // nullopt: none

 private:
  std::string root_;
};

[[nodiscard]] std::optional<std::string> read_file(const std::string& path);

// The names in a directory, sorted, each followed by a space (none for a missing directory).
[[nodiscard]] std::string names_in(const std::string& path);

struct ToolRun {
  std::string out;  // everything the tool wrote to standard output
  int status = -1;  // exit status; -1 when a signal ended it
};

// Paths of the built programs.
[[nodiscard]] std::string tool_path(const std::string& tool);  // "dicmake", "dicdump", ...
// A command line of a built program.
[[nodiscard]] testkit::Command tool_command(const std::string& tool,
                                            const std::vector<std::string>& args,
                                            const std::string& cwd = "");
// Runs a built program with `args`, standard input the bytes `in` (from a file), in directory
// `cwd` (if not empty).
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& in = "", const std::string& cwd = "");
// Runs a built program with standard output the file `stdout_path` (such as /dev/full) and
// standard input the file `stdin_path`. Returns its exit status, or -1 when a signal ended it.
int run_tool_with_stdout(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& stdout_path, const std::string& stdin_path = "/dev/null",
                         const std::string& cwd = "");

// The procedures in process, on memory streams.
using InMemoryRun = testkit::ProcedureRun;
InMemoryRun build_in_memory(const BuildKind& kind, const std::string& text);
InMemoryRun dump_in_memory(const DumpKind& kind, const std::string& dict);

// The two dictionary kinds as the tests run them: in process and through the programs.
struct Kind {
  const char* name;
  testkit::TextKind text;
  const BuildKind& build;
  const DumpKind& dump;
  Message wrong_magic;  // the dumper's message for a dictionary of the other kind
  const char* builder;
  const char* dumper;
};

inline const Kind KINDS[] = {
    {"main", testkit::TextKind::main, MAIN_BUILD, MAIN_DUMP, Message::not_main_dictionary,
     "dicmake", "dicdump"},
    {"single-kanji", testkit::TextKind::single_kanji, SINGLE_KANJI_BUILD, SINGLE_KANJI_DUMP,
     Message::not_single_kanji_dictionary, "skjmake", "skjdump"},
};

// "" when `got` equals `want`, else the first offset where they differ with a few bytes of each:
// for failure messages about files too large to print whole.
[[nodiscard]] std::string difference(const std::string& got, const std::string& want);

}  // namespace roq::test
