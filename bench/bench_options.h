// What the benchmark programs share: their options, the work directory their files go to, and
// reading, writing and shuffling those files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace roq::bench {

// PROGRAM [--runs N] [--cpu N] [--dir DIR] [--keep] [TOOL_DIR]
struct Options {
  int runs = 0;
  int cpu = -1;            // the one CPU to run on (this process and its commands); -1: any
  std::string parent_dir;  // where the work directory is made: $TMPDIR, else /tmp
  std::string tool_dir;    // default: the directory of the running program
  bool keep = false;       // leave the work directory in place
};

// The directory of the running program, or "." when it cannot be found.
std::string own_directory();

// Prints "PROGRAM: WHY" and the usage line to standard error and exits with status 2.
[[noreturn]] void usage_error(const char* program, const std::string& why);

// The options of PROGRAM's command line. --help prints the usage line and exits 0; a usage error,
// or one of `tools` that is not an executable in the tool directory, exits 2.
Options parse_options(int argc, char** argv, const char* program, int default_runs,
                      std::initializer_list<const char*> tools);

// A fresh directory PARENT/PROGRAM.XXXXXX, removed with all it holds at the end unless kept; a
// kept one is named on standard output.
class WorkDir {
 public:
  WorkDir(const std::string& parent, const char* program, bool keep);
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  bool keep_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string read_all(const std::string& path);

// Writes `bytes` to the file at `path`. Throws std::runtime_error when it cannot.
void write_all(const std::string& path, const std::string& bytes);

// The lines of `text` in an order of their own, the same for the same seed on every machine. A
// last line without its line feed stays one line.
std::string shuffled_lines(const std::string& text, std::uint64_t seed);

}  // namespace roq::bench
