#include "tests/support.h"

#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/byte_reader.h"
#include "common/byte_writer.h"
#include "common/text_stream.h"

extern char** environ;

namespace roq::test {

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  return hex(std::string(bytes.begin(), bytes.end()));
}

std::string unhex(const std::string& text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    digits += c;
    if (digits.size() == 2) {
      out += char(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  if (!digits.empty()) throw std::invalid_argument("odd hex string: " + text);
  return out;
}

std::string sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  if (cd == iconv_t(-1)) std::abort();
  std::string in = utf8;
  std::string out(in.size() * 2 + 16, '\0');
  char* ip = in.data();
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1)) std::abort();
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::string printed(Message message, std::initializer_list<std::uint64_t> numbers) {
  std::string out;
  for (char c : format_message(message, numbers)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "roqtest.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(const std::string& name) const { return root_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string p = path(name);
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
  s << in.rdbuf();
  return s.str();
}

std::string tool_path(const std::string& tool) { return std::string(ROQ_TOOL_DIR) + "/" + tool; }

int run_tool_with_stdout(const std::string& tool, const std::vector<std::string>& args,
                         const std::string& stdout_path, const std::string& stdin_path,
                         const std::string& cwd) {
  const std::string exe = tool_path(tool);
  // A shell would do the redirections as well, but this keeps every argument byte as it is.
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int in_fd = ::open(stdin_path.c_str(), O_RDONLY);
    const int out_fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0) ::_exit(127);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) std::abort();
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& in, const std::string& cwd) {
  TempDir io;
  const std::string in_path = io.write("stdin", in);
  const std::string out_path = io.path("stdout");
  ToolRun run;
  run.status = run_tool_with_stdout(tool, args, out_path, in_path, cwd);
  run.out = read_file(out_path).value_or("");
  return run;
}

InMemoryRun build_in_memory(const BuildKind& kind, const std::string& text) {
  InMemoryRun run;
  std::vector<std::uint8_t> dict;
  {
    TextSink console(&run.console);
    TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ByteWriter writer(&dict);
    ConsoleNotices notices(console);
    run.status = build_dictionary(kind, source, writer, notices, run.summary);
    if (!run.status.ok()) run.error = fatal_error(run.status);
  }
  run.output.assign(dict.begin(), dict.end());
  return run;
}

InMemoryRun dump_in_memory(const DumpKind& kind, const std::string& dict) {
  InMemoryRun run;
  {
    TextSink text(&run.output);
    ByteReader reader(reinterpret_cast<const std::uint8_t*>(dict.data()), dict.size());
    run.status = dump_dictionary(kind, reader, text);
    const Message wrong_magic =
        &kind == &SINGLE_KANJI_DUMP ? Message::not_single_kanji_dictionary : Message::not_main_dictionary;
    if (!run.status.ok()) run.error = fatal_error(run.status, wrong_magic);
  }
  return run;
}

}  // namespace roq::test
