/*
 * Turns test inputs into files, child processes and in-process calls, and their results back into
 * strings that tests can compare. A tool run goes through scratch files: run_tool stores the input
 * in a TempDir, run_tool_with_stdout hands the command with its redirections to testkit::run, and
 * the output file is read back. Failed conversions and a scratch directory that can't be created
 * abort the process, while a file that can't be opened for reading gives nullopt.
 */
#include "tests/support.h"

#include <dirent.h>
#include <iconv.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/runner.h"

namespace roq::test {

std::string sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  if (cd == iconv_t(-1)) std::abort();
  std::string in = utf8;
  // Shift_JIS takes at most two bytes a character, so twice the UTF-8 size always has room.
  std::string out(in.size() * 2 + 16, '\0');
  char* ip = in.data();
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1)) std::abort();
  iconv_close(cd);
  // iconv lowers ol by what it wrote: one three-byte kanji gets 22 bytes of room, leaves ol at 20,
  // and two remain.
  out.resize(out.size() - ol);
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "roqtest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern is the real directory name only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all reports a failed removal here instead of throwing out of the
  // destructor, which would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return root_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string p = path(name);
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // path is returned.
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::optional<std::string> TempDir::read(const std::string& name) const {
  return read_file(path(name));
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file sets only the failbit of s, and the result is "", not nullopt.
  s << in.rdbuf();
  return s.str();
}

std::string tool_path(const std::string& tool) { return std::string(ROQ_TOOL_DIR) + "/" + tool; }

testkit::Command tool_command(const std::string& tool, const std::vector<std::string>& args,
                              const std::string& cwd) {
  testkit::Command command;
  command.argv.push_back(tool_path(tool));
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.cwd = cwd;
  return command;
}

int run_tool_with_stdout(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& stdout_path, const std::string& stdin_path,
                         const std::string& cwd) {
  testkit::Command command = tool_command(tool, args, cwd);
  command.stdin_path = stdin_path;
  command.stdout_path = stdout_path;
  return testkit::run(command).status;
}

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& in, const std::string& cwd) {
  // Must outlive the read below, since its destructor deletes both files.
  TempDir io;
  const std::string in_path = io.write("stdin", in);
  const std::string out_path = io.path("stdout");
  ToolRun run;
  run.status = run_tool_with_stdout(tool, args, out_path, in_path, cwd);
  run.out = read_file(out_path).value_or("");
  return run;
}

InMemoryRun build_in_memory(const BuildKind& kind, const std::string& text) {
  return testkit::build(kind, text);
}

InMemoryRun dump_in_memory(const DumpKind& kind, const std::string& dict) {
  return testkit::dump(kind, dict);
}

std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  // Stops at the shorter length if one is a prefix: "ab" against "abc" gives offset 2, where
  // substr is still valid and shows nothing for "ab".
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  constexpr std::size_t SHOWN = 16;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + ": got " + hex(got.substr(at, SHOWN)) +
         ", want " + hex(want.substr(at, SHOWN));
}

std::string names_in(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

}  // namespace roq::test
