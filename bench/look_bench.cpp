// look_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times roqdic look and roqdic stat on generated main dictionaries against dicdump of the same
// files: one reading in the largest dictionary, every reading of a dictionary at once (read
// from standard input), and the statistics. TOOL_DIR holds roqdic, dicmake and dicdump (default:
// this program's directory). Exits 0 after a full run whatever the figures, 1 when a tool fails
// or prints something wrong, 2 on a usage error.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format.h"

namespace roq::bench {
namespace {

constexpr double BATCH_TARGET_RATIO = 2.0;  // every reading looked up: at most twice a dump
constexpr std::uint32_t NEAR_LIMIT = INDEX_END - 1;
constexpr std::uint32_t READINGS_130K_LIMIT = 0x2A8000;  // about 130 000 readings

struct Options {
  int runs = 11;
  std::string parent_dir;
  std::string tool_dir;
  bool keep = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "look_bench: %s\nusage: look_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]\n",
               why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  const char* tmp = std::getenv("TMPDIR");
  options.parent_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = i + 1 < args.size();
    if (a == "--runs" && valued)
      options.runs = std::atoi(args[++i].c_str());
    else if (a == "--dir" && valued)
      options.parent_dir = args[++i];
    else if (a == "--keep")
      options.keep = true;
    else if (a.empty() || a[0] == '-' || !options.tool_dir.empty())
      usage("unexpected argument " + a);
    else
      options.tool_dir = a;
  }
  if (options.runs < 1) usage("--runs needs a positive count");
  if (options.tool_dir.empty()) {
    std::error_code error;
    options.tool_dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  }
  for (const char* tool : {"roqdic", "dicmake", "dicdump"})
    if (::access((options.tool_dir + "/" + tool).c_str(), X_OK) != 0)
      usage("no " + std::string(tool) + " in " + options.tool_dir);
  return options;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text with its CRs taken out, and its readings, each once, in text order.
void lines_and_readings(const std::string& text, std::string& lf_text, std::string& readings,
                        std::uint64_t& count) {
  std::string last;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lf_text += line + "\n";
    const std::string reading = line.substr(0, line.find(' '));
    if (reading != last) {
      readings += reading + "\n";
      ++count;
      last = reading;
    }
  }
}

// The lines of `text` in an order of their own, the same for the same seed everywhere.
std::string shuffled_lines(const std::string& text, std::uint64_t seed) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::uint64_t state = seed;
  for (std::size_t i = lines.size(); i > 1; --i) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // a 64-bit LCG
    std::swap(lines[i - 1], lines[std::size_t((state >> 33) % i)]);
  }
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// Runs `subject` and `floor` in turns, `runs` times each.
void measure_pair(const Command& subject, const Command& floor, int runs, Samples& subject_samples,
                  Samples& floor_samples) {
  std::vector<Samples> samples;
  measure_in_turns({subject, floor}, runs, samples);
  subject_samples = samples[0];
  floor_samples = samples[1];
}

struct Row {
  std::string what;
  std::string input;
  Samples tool;
  Samples floor;
};

class Bench {
 public:
  explicit Bench(const Options& options) : options_(options) {
    std::string pattern = options.parent_dir + "/look_bench.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    dir_ = pattern;
  }
  ~Bench() {
    std::error_code error;
    if (!options_.keep) std::filesystem::remove_all(dir_, error);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  int run();

 private:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string file(const std::string& name) const { return path(name); }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }
  // roqdic ARGS, bytes as stored, with standard input from `input` and standard output to `out`.
  // The shell only redirects: it is replaced by roqdic.
  Command roqdic(const std::vector<std::string>& args, const std::string& input,
                 const std::string& out) const {
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "in=$1; shift; exec \"$0\" -e shift_jis \"$@\" < \"$in\"",
                                     tool("roqdic"), input};
    argv.insert(argv.end(), args.begin(), args.end());
    return Command(argv, out, out == "/dev/null" ? "" : out);
  }
  bool prepare(const std::string& name, std::uint32_t limit, std::uint64_t seed);
  bool check(const std::string& what, const Command& command, const std::string& expected);

  Options options_;
  std::string dir_;
};

bool Bench::check(const std::string& what, const Command& command, const std::string& expected) {
  const RunResult result = run_command(command);
  const bool ok = result.status == 0 && read_all(command.stdout_path) == expected;
  std::printf("  %s %s\n", ok ? "ok    " : "FAILED", what.c_str());
  return ok;
}

bool Bench::prepare(const std::string& name, std::uint32_t limit, std::uint64_t seed) {
  const SourceFacts facts = write_source(file(name + ".txt"), SourceKind::main, limit, seed);
  const RunResult built = run_command(
      Command({tool("dicmake"), path(name + ".txt"), file(name + ".dic")}, "/dev/null"));
  std::string lf_text, readings;
  std::uint64_t count = 0;
  lines_and_readings(read_all(path(name + ".txt")), lf_text, readings, count);
  std::ofstream(file(name + ".readings"), std::ios::binary) << readings;
  std::ofstream(file(name + ".shuffled"), std::ios::binary) << shuffled_lines(readings, seed);
  std::ofstream(file(name + ".lf.txt"), std::ios::binary) << lf_text;
  std::printf("  %-12s %9llu-byte dictionary, %7llu readings, %8llu words\n", name.c_str(),
              (unsigned long long)facts.dictionary_bytes, (unsigned long long)count,
              (unsigned long long)facts.entries);
  return built.status == 0;
}

int Bench::run() {
  std::printf("look_bench: tools in %s, %d timed runs of each command\n\n",
              options_.tool_dir.c_str(), options_.runs);
  std::printf("dictionaries\n");
  if (!prepare("largest", NEAR_LIMIT, 0x6C6F6F6B6C617267u) ||
      !prepare("130k", READINGS_130K_LIMIT, 0x6C6F6F6B31333030u)) {
    std::printf("dicmake failed\n");
    return 1;
  }

  const std::string out = file("out.txt");
  auto readings_of = [&](const std::string& name) { return path(name + ".readings"); };
  std::printf("\nchecks, one untimed run each\n");
  bool ok = true;
  for (const std::string name : {"largest", "130k"}) {
    ok = check("look of every reading of " + name + " gives its text",
               roqdic({"look", path(name + ".dic"), "-"}, readings_of(name), out),
               read_all(path(name + ".lf.txt"))) &&
         ok;
  }
  if (!ok) return 1;

  release_free_memory();
  std::vector<Row> rows;
  const std::string dump_out = file("dump.txt");
  auto dump = [&](const std::string& dict) {
    return Command({tool("dicdump"), dict, dump_out}, "/dev/null", dump_out);
  };
  for (const std::string name : {"largest", "130k"}) {
    const std::string dict = path(name + ".dic");
    Row batch{"look, every reading", name, {}, {}};
    measure_pair(roqdic({"look", dict, "-"}, readings_of(name), out), dump(dict), options_.runs,
                 batch.tool, batch.floor);
    rows.push_back(batch);
    Row shuffled{"look, shuffled", name, {}, {}};
    measure_pair(roqdic({"look", dict, "-"}, path(name + ".shuffled"), out), dump(dict),
                 options_.runs, shuffled.tool, shuffled.floor);
    rows.push_back(shuffled);
    Row stat{"stat", name, {}, {}};
    measure_pair(roqdic({"stat", dict}, "/dev/null", "/dev/null"), dump(dict), options_.runs,
                 stat.tool, stat.floor);
    rows.push_back(stat);
  }
  // The last reading of the group of ん, the last group in the file.
  const std::string readings = read_all(readings_of("largest"));
  const std::size_t last = readings.rfind('\n', readings.size() - 2) + 1;
  const std::string reading = readings.substr(last, readings.size() - 1 - last);
  Row single{"look, one reading", "largest", {}, {}};
  measure_pair(roqdic({"look", path("largest.dic"), reading}, "/dev/null", "/dev/null"),
               dump(path("largest.dic")), options_.runs, single.tool, single.floor);
  rows.push_back(single);

  Samples start, unused;
  measure_pair(Command({"/bin/sh", "-c", "exec true"}), Command({"true"}), options_.runs, start,
               unused);

  std::printf(
      "\nmedians of %d runs: wall and CPU time in ms; ratio = the median of roqdic wall / dicdump "
      "wall\nof the same file in each turn; RSS = peak resident KiB. roqdic runs through sh -c "
      "exec (%.2f ms\nalone).\n\n",
      options_.runs, median(start.seconds) * 1e3);
  std::printf("%-20s %-8s %8s %7s %7s  %8s %7s %7s\n", "roqdic", "input", "wall", "cpu", "RSS",
              "dicdump", "ratio", "RSS");
  for (const Row& r : rows) {
    const double t = median(r.tool.seconds), f = median(r.floor.seconds);
    std::printf("%-20s %-8s %8.2f %7.2f %7ld  %8.2f %6.2fx %7ld\n", r.what.c_str(), r.input.c_str(),
                t * 1e3, median(r.tool.cpu_seconds) * 1e3, r.tool.peak_rss_kib, f * 1e3,
                median_ratio(r.tool.seconds, r.floor.seconds), r.floor.peak_rss_kib);
  }
  std::printf("\ntargets (informational; the exit status does not depend on them)\n");
  for (const Row& r : rows) {
    if (r.what.rfind("look, ", 0) != 0 || r.what == "look, one reading") continue;
    const double ratio = median_ratio(r.tool.seconds, r.floor.seconds);
    std::printf("  %-20s %-8s within %.0fx of dicdump %6.2fx  %s\n", r.what.c_str(),
                r.input.c_str(), BATCH_TARGET_RATIO, ratio,
                ratio <= BATCH_TARGET_RATIO ? "PASS" : "FAIL");
  }
  for (const Row& r : rows)
    if (r.tool.failed || r.floor.failed) return 1;
  return 0;
}

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  try {
    return roq::bench::Bench(roq::bench::parse(argc, argv)).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "look_bench: %s\n", e.what());
    return 1;
  }
}
