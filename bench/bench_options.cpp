/*
 * Turns a benchmark's command line into Options, makes and removes the directory its files live
 * in, and reads, writes and shuffles those files. parse_options first collects the arguments, then
 * acts on the final values: it pins the process to a CPU and looks for the tools. Bad input leaves
 * through usage_error, which exits without destroying local objects, so parsing has to come before
 * a WorkDir is made, or that directory would stay behind.
 */
#include "bench/bench_options.h"

#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace roq::bench {

std::string own_directory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  // readlink adds no terminating null, so the string takes its length from n.
  const std::string exe(path, std::size_t(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

namespace {

std::string usage_line(const char* program) {
  return std::string("usage: ") + program +
         " [--runs N] [--cpu N] [--dir DIR] [--keep] [TOOL_DIR]\n";
}

}  // namespace

void usage_error(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n%s", program, why.c_str(), usage_line(program).c_str());
  std::exit(2);
}

Options parse_options(int argc, char** argv, const char* program, int default_runs,
                      std::initializer_list<const char*> tools) {
  Options options;
  options.runs = default_runs;
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  options.parent_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  bool have_tool_dir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool valued = arg == "--runs" || arg == "--dir" || arg == "--cpu";
    // Checked before any branch steps i, so each argv[++i] below stays inside argv.
    if (valued && i + 1 >= argc) usage_error(program, arg + " needs a value");
    if (arg == "--help" || arg == "-h") {
      std::printf("%s", usage_line(program).c_str());
      std::exit(0);
    } else if (arg == "--runs") {
      // atoi gives 0 for text that holds no number, so the test below refuses that as well as 0.
      options.runs = std::atoi(argv[++i]);
      if (options.runs < 1) usage_error(program, "--runs needs a positive count");
    } else if (arg == "--cpu") {
      char* end = nullptr;
      const long cpu = std::strtol(argv[++i], &end, 10);
      // The upper bound keeps CPU_SET inside the fixed-size cpu_set_t; the two tests of end refuse
      // an empty value and trailing text such as "3x".
      if (end == argv[i] || *end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE)
        usage_error(program, "--cpu needs a CPU number");
      options.cpu = int(cpu);
    } else if (arg == "--dir") {
      options.parent_dir = argv[++i];
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg.empty() || arg[0] == '-') {
      usage_error(program, "unknown option " + arg);
    } else if (have_tool_dir) {
      usage_error(program, "at most one tool directory");
    } else {
      options.tool_dir = arg;
      have_tool_dir = true;
    }
  }
  if (!have_tool_dir) options.tool_dir = own_directory();
  if (options.cpu >= 0) {
    // This process and every command it starts run on that CPU alone, as under taskset -c.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(options.cpu, &set);
    // A number in range can still name a CPU that this machine lacks, and then the call fails.
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
      usage_error(program, "cannot run on CPU " + std::to_string(options.cpu));
  }
  // Done last, when tool_dir is final whether it was given or defaulted.
  for (const char* tool : tools)
    if (::access((options.tool_dir + "/" + tool).c_str(), X_OK) != 0)
      usage_error(program, "no " + std::string(tool) + " in " + options.tool_dir);
  return options;
}

WorkDir::WorkDir(const std::string& parent, const char* program, bool keep)
    : dir_(parent + "/" + program + ".XXXXXX"), keep_(keep) {
  // mkdtemp overwrites the six X's inside dir_ itself, so dir_ then holds the real name. When it
  // throws, the destructor does not run.
  if (::mkdtemp(dir_.data()) == nullptr) throw std::runtime_error("cannot create " + dir_);
}

WorkDir::~WorkDir() {
  if (keep_) {
    std::printf("\nfiles kept in %s\n", dir_.c_str());
    return;
  }
  // With an error_code a failed removal is dropped instead of thrown out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string shuffled_lines(const std::string& text, std::uint64_t seed) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, next - at);
    at = next;
  }
  std::uint64_t state = seed;
  for (std::size_t i = lines.size(); i > 1; --i) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // a 64-bit LCG
    std::swap(lines[i - 1], lines[std::size_t((state >> 33) % i)]);
  }
  std::string out;
  out.reserve(text.size());
  for (std::string_view line : lines) out += line;
  return out;
}

}  // namespace roq::bench
