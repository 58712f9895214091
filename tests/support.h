// What the tests share: hex strings, Shift_JIS text, temporary files, running the built tools, and
// running the build and dump procedures in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/build.h"
#include "common/dump.h"
#include "common/kinds.h"
#include "programs/messages.h"

namespace roq::test {

// "82 A0 20" for the bytes 0x82 0xA0 0x20.
[[nodiscard]] std::string hex(const std::string& bytes);
[[nodiscard]] std::string hex(const std::vector<std::uint8_t>& bytes);
// The bytes of a hex string; spaces between bytes are optional.
[[nodiscard]] std::string unhex(const std::string& text);
// UTF-8 text converted to Shift_JIS; fails the test process on text with no Shift_JIS form.
[[nodiscard]] std::string sjis(const std::string& utf8);
// A message as the tools print it on standard output: Shift_JIS with 0x0D 0x0A line ends.
[[nodiscard]] std::string printed(Message message, std::initializer_list<std::uint64_t> numbers = {});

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

struct ToolRun {
  std::string out;  // everything the tool wrote to standard output
  int status = -1;  // exit status; -1 when a signal ended it
};

// Paths of the built programs.
[[nodiscard]] std::string tool_path(const std::string& tool);  // "dicmake", "dicdump", ...
// Runs a built program with `args`, standard input `in`, in directory `cwd` (if not empty).
ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& in = "", const std::string& cwd = "");
// Runs a built program with standard output the file `stdout_path` (such as /dev/full) and
// standard input the file `stdin_path`. Returns its exit status, or -1 when a signal ended it.
int run_tool_with_stdout(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& stdout_path, const std::string& stdin_path = "/dev/null",
                         const std::string& cwd = "");

// The outcome of a build or dump in process.
struct InMemoryRun {
  std::string console;                // what went to standard output, as printed
  std::string output;                 // the dictionary (build) or the text (dump)
  std::optional<FatalError> error;    // the fatal error that ended it, as the tool reports it
  Status status;                      // the fault the library reported, if any
  BuildSummary summary;               // build only: the counts when it stopped
};

// Notices are printed to `console` as the builder prints them.
InMemoryRun build_in_memory(const BuildKind& kind, const std::string& text);
// A wrong magic is reported with the message of the kind's own dumper.
InMemoryRun dump_in_memory(const DumpKind& kind, const std::string& dict);

}  // namespace roq::test
