// tool_bench [--runs N] [--cpu N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times the four built tools on generated source texts against two floors: io_floor, which reads
// the tool's input into memory, touches every byte and writes as many bytes as the tool writes, and
// the plain copy of the same bytes (cp, cat); reports their peak resident memory. TOOL_DIR holds
// dicmake, dicdump, skjmake and skjdump; by default it is the directory of this program, where
// io_floor always is. The texts and dictionaries go to a
// fresh directory under DIR (default: $TMPDIR, else /tmp), removed at the end unless --keep. With
// --cpu, this program and every command it times run on that one CPU.
// Exits 0 after a full run whatever the figures, 1 when a tool fails or its output is wrong, 2 on
// a usage error.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/checks.h"
#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format/format.h"

namespace roq::bench {
namespace {

constexpr int DEFAULT_RUNS = 11;
constexpr int STEADY_RUNS = 11;                // fewer give rough medians on a shared machine
// A tool at most this many times its io_floor, in wall and in CPU time, on its large input.
constexpr double BUILDER_TARGET_RATIO = 2.5;
constexpr double DUMPER_TARGET_RATIO = 1.5;
constexpr long RSS_TARGET_KIB = 4096;          // peak resident memory below 4 MiB
constexpr std::uint32_t NEAR_LIMIT = INDEX_END - 1;  // the last group starts at or just below
constexpr std::uint32_t SMALL_LIMIT = DATA_OFFSET + 82 * 48;  // about 48 bytes a group: ~4 KiB
// A large text is the largest the format allows when its last group starts within one block of
// the largest offset a slot can hold.
constexpr std::uint32_t LARGEST_START_MIN = INDEX_END - MAX_BLOCK_LENGTH;
constexpr char FLOOR_PROGRAM[] = "io_floor";

struct Input {
  std::string name;  // file stem in the work directory
  SourceKind kind;
  std::uint32_t limit;
  std::uint64_t seed;
  SourceFacts facts;
};

struct Row {
  std::string tool;
  bool dump;
  std::string input;
  std::string copy;     // cp or cat
  std::uint64_t bytes;  // text bytes the tool reads or writes
  Samples tool_samples;
  Samples floor_samples;  // io_floor
  Samples copy_samples;
};

// Prints the outcome of one checked run: each fault found, or ok.
bool report_checks(const std::string& what, const std::vector<std::string>& faults) {
  bool ok = true;
  for (const std::string& fault : faults) {
    if (fault.empty()) continue;
    std::printf("  FAILED %s: %s\n", what.c_str(), fault.c_str());
    ok = false;
  }
  if (ok) std::printf("  ok     %s\n", what.c_str());
  return ok;
}

class Bench {
 public:
  Bench(const Options& options, std::string floor_program)
      : options_(options),
        floor_program_(std::move(floor_program)),
        work_(options.parent_dir, "tool_bench", options.keep) {}

  int run();

 private:
  std::string path(const std::string& name) const { return work_.path(name); }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }
  void generate(Input& input);
  bool check_build(const char* builder, std::string_view magic, const Input& input);
  bool check_dump(const char* dumper, const Input& input);
  bool check_floor(const Input& input);
  Command floor_command(const Input& input, bool dump);
  Row measure(const char* tool_name, const Input& input, bool dump, const char* copy_name);
  void report(const std::vector<Row>& rows, const Samples& start);

  Options options_;
  std::string floor_program_;  // io_floor, beside this program
  WorkDir work_;
};

void Bench::generate(Input& input) {
  input.facts = write_source(path(input.name + ".txt"), input.kind, input.limit, input.seed);
  const SourceFacts& f = input.facts;
  std::printf("  %-16s %10llu bytes, %8llu entries, %7llu blocks -> %9llu-byte dictionary, "
              "last group at 0x%06X\n",
              (input.name + ".txt").c_str(), (unsigned long long)f.text_bytes,
              (unsigned long long)f.entries, (unsigned long long)f.blocks,
              (unsigned long long)f.dictionary_bytes, unsigned(f.last_group_start));
}

bool Bench::check_build(const char* builder, std::string_view magic, const Input& input) {
  const std::string dict = path(input.name + ".dic");
  const Command command({tool(builder), path(input.name + ".txt"), dict}, path("console.txt"));
  const RunResult result = run_command(command);
  return report_checks(std::string(builder) + " " + input.name + ".txt",
                       {result.status == 0 ? "" : "exit status " + std::to_string(result.status),
                        check_summary(command.stdout_path, input.facts),
                        check_dictionary(dict, magic, input.facts)});
}

bool Bench::check_dump(const char* dumper, const Input& input) {
  const std::string text = path(input.name + ".dump.txt");
  const Command command({tool(dumper), path(input.name + ".dic"), text}, path("console.txt"));
  const RunResult result = run_command(command);
  return report_checks(std::string(dumper) + " " + input.name + ".dic",
                       {result.status == 0 ? "" : "exit status " + std::to_string(result.status),
                        check_empty(command.stdout_path),
                        check_same_bytes(text, path(input.name + ".txt"))});
}

// The floor of a builder reads its text and writes as many bytes as its dictionary has; the floor
// of a dumper reads the dictionary and writes as many bytes as its text has. Both write a file.
Command Bench::floor_command(const Input& input, bool dump) {
  const std::string output = path("floor.out");
  const std::uint64_t size = dump ? input.facts.text_bytes : input.facts.dictionary_bytes;
  Command command({floor_program_, path(input.name + (dump ? ".dic" : ".txt")), output,
                   std::to_string(size)},
                  "/dev/null", output);
  command.input_path = command.argv[1];
  return command;
}

// io_floor reads the whole input and writes a file of the size asked for.
bool Bench::check_floor(const Input& input) {
  bool ok = true;
  for (const bool dump : {false, true}) {
    const Command command = floor_command(input, dump);
    const RunResult result = run_command(command);
    struct stat st;
    const std::uint64_t expected = dump ? input.facts.text_bytes : input.facts.dictionary_bytes;
    std::string size_fault;
    if (::stat(command.output_path.c_str(), &st) != 0 || std::uint64_t(st.st_size) != expected)
      size_fault = "did not write " + std::to_string(expected) + " bytes";
    ok = report_checks(std::string(FLOOR_PROGRAM) + " " + input.name + (dump ? ".dic" : ".txt"),
                       {result.status == 0 ? "" : "exit status " + std::to_string(result.status),
                        size_fault}) &&
         ok;
  }
  return ok;
}

// Each tool is set against io_floor and against a copy: for a builder, of its source text; for a
// dumper, of as many bytes as it writes, which is the text that built the dictionary. The three
// take turns.
Row Bench::measure(const char* tool_name, const Input& input, bool dump, const char* copy_name) {
  const std::string text = path(input.name + ".txt");
  const std::string dict = path(input.name + ".dic");
  const std::string output = dump ? path(input.name + ".dump.txt") : path(input.name + ".out.dic");
  const std::string copy = path("copy.txt");
  std::vector<Command> commands = {
      Command({tool(tool_name), dump ? dict : text, output}, "/dev/null", output),
      floor_command(input, dump),
      std::strcmp(copy_name, "cat") == 0 ? Command({"cat", text}, copy, copy)
                                         : Command({"cp", text, copy}, "/dev/null", copy)};
  commands[0].input_path = dump ? dict : text;
  commands[2].input_path = text;
  std::vector<Samples> samples;
  measure_in_turns(commands, options_.runs, samples);
  return Row{tool_name, dump, input.name + (dump ? ".dic" : ".txt"), copy_name,
             input.facts.text_bytes,
             std::move(samples[0]), std::move(samples[1]), std::move(samples[2])};
}

void Bench::report(const std::vector<Row>& rows, const Samples& start) {
  std::printf("\nmedians of %d runs in turns: wall and CPU (user + system) time in ms; text KiB read "
              "or written;\nwall x, cpu x = median over the turns of tool time / floor time in the "
              "same turn; RSS = peak resident KiB\n",
              options_.runs);
  if (options_.runs < STEADY_RUNS)
    std::printf("(fewer than %d runs: rough medians on a shared machine)\n", STEADY_RUNS);
  std::printf("\n%-8s %-16s %8s %8s %7s %6s | %-8s %7s %7s %6s %6s | %-4s %7s %7s %6s | %6s %6s "
              "%6s\n",
              "tool", "input", "text KiB", "wall", "cpu", "MiB/s", "io_floor", "wall", "cpu",
              "wall x", "cpu x", "copy", "wall", "cpu", "wall x", "RSS", "floor", "copy");
  for (const Row& r : rows) {
    const double t = median(r.tool_samples.seconds);
    std::printf("%-8s %-16s %8llu %8.2f %7.2f %6.0f | %-8s %7.2f %7.2f %5.2fx %5.2fx | %-4s %7.2f "
                "%7.2f %5.2fx | %6ld %6ld %6ld\n",
                r.tool.c_str(), r.input.c_str(), (unsigned long long)(r.bytes / 1024), t * 1e3,
                median(r.tool_samples.cpu_seconds) * 1e3, double(r.bytes) / (1 << 20) / t, "",
                median(r.floor_samples.seconds) * 1e3, median(r.floor_samples.cpu_seconds) * 1e3,
                median_ratio(r.tool_samples.seconds, r.floor_samples.seconds),
                median_ratio(r.tool_samples.cpu_seconds, r.floor_samples.cpu_seconds),
                r.copy.c_str(), median(r.copy_samples.seconds) * 1e3,
                median(r.copy_samples.cpu_seconds) * 1e3,
                median_ratio(r.tool_samples.seconds, r.copy_samples.seconds),
                r.tool_samples.peak_rss_kib, r.floor_samples.peak_rss_kib,
                r.copy_samples.peak_rss_kib);
  }
  std::printf("%-8s %-16s %8s %8.2f %7.2f %6s | %-8s %7s %7s %6s %6s | %-4s %7s %7s %6s | %6ld\n",
              "true", "(process start)", "", median(start.seconds) * 1e3,
              median(start.cpu_seconds) * 1e3, "", "", "", "", "", "", "", "", "", "",
              start.peak_rss_kib);

  std::printf("\ntargets (informational; the exit status does not depend on them)%s\n",
              options_.cpu < 0 ? "; they are set for one CPU (--cpu)" : "");
  for (const Row& r : rows) {
    if (r.input.find("large") == std::string::npos) continue;
    const double target = r.dump ? DUMPER_TARGET_RATIO : BUILDER_TARGET_RATIO;
    const double wall = median_ratio(r.tool_samples.seconds, r.floor_samples.seconds);
    const double cpu = median_ratio(r.tool_samples.cpu_seconds, r.floor_samples.cpu_seconds);
    std::printf("  %-8s %-16s within %.1fx of io_floor: wall %5.2fx %s, CPU %5.2fx %s\n",
                r.tool.c_str(), r.input.c_str(), target, wall, wall <= target ? "PASS" : "FAIL",
                cpu, cpu <= target ? "PASS" : "FAIL");
  }
  for (const char* name : {"dicmake", "dicdump", "skjmake", "skjdump"}) {
    long peak = 0;
    for (const Row& r : rows)
      if (r.tool == name) peak = std::max(peak, r.tool_samples.peak_rss_kib);
    std::printf("  %-8s %-16s peak RSS under %ld KiB:   %7ld KiB  %s\n", name, "(all inputs)",
                RSS_TARGET_KIB, peak, peak < RSS_TARGET_KIB ? "PASS" : "FAIL");
  }
}

int Bench::run() {
  double load[1] = {0};
  (void)::getloadavg(load, 1);  // other work on the machine shows in every time below
  std::printf("tool_bench: tools in %s, work directory %s\n"
              "%d timed runs of each command, %ld CPUs online, load average %.2f, %s\n\n",
              options_.tool_dir.c_str(), work_.dir().c_str(), options_.runs,
              ::sysconf(_SC_NPROCESSORS_ONLN), load[0],
              options_.cpu < 0 ? "on any CPU" : ("on CPU " + std::to_string(options_.cpu)).c_str());
  Input main_large{"main-large", SourceKind::main, NEAR_LIMIT, 0x6D61696E6C617267u, {}};
  Input main_small{"main-small", SourceKind::main, SMALL_LIMIT, 0x6D61696E736D616Cu, {}};
  Input kanji_large{"kanji-large", SourceKind::single_kanji, NEAR_LIMIT, 0x6B616E6A696C6172u, {}};
  std::printf("source texts\n");
  for (Input* input : {&main_large, &main_small, &kanji_large}) generate(*input);
  for (const Input* input : {&main_large, &kanji_large}) {
    if (input->facts.last_group_start < LARGEST_START_MIN) {
      std::printf("%s.txt: the last group starts at 0x%06X, not within a block of 0x%06X\n",
                  input->name.c_str(), unsigned(input->facts.last_group_start),
                  unsigned(INDEX_END));
      return 1;
    }
  }

  std::printf("\nchecks, one untimed run each: no notice, dictionary as laid out, dump == text, io_floor writes its size\n");
  bool ok = check_build("dicmake", MAIN_MAGIC, main_large);
  ok = check_build("dicmake", MAIN_MAGIC, main_small) && ok;
  ok = check_build("skjmake", SINGLE_KANJI_MAGIC, kanji_large) && ok;
  ok = check_dump("dicdump", main_large) && ok;
  ok = check_dump("dicdump", main_small) && ok;
  ok = check_dump("skjdump", kanji_large) && ok;
  for (const Input* input : {&main_large, &main_small, &kanji_large}) ok = check_floor(*input) && ok;
  if (!ok) return 1;

  release_free_memory();
  std::vector<Row> rows;
  rows.push_back(measure("dicmake", main_large, false, "cp"));
  rows.push_back(measure("dicmake", main_small, false, "cp"));
  rows.push_back(measure("dicdump", main_large, true, "cp"));
  rows.push_back(measure("dicdump", main_small, true, "cp"));
  rows.push_back(measure("skjmake", kanji_large, false, "cp"));
  rows.push_back(measure("skjdump", kanji_large, true, "cat"));
  std::vector<Samples> start;
  measure_in_turns({Command({"true"})}, options_.runs, start);
  report(rows, start[0]);

  for (const Row& r : rows) {
    if (r.tool_samples.failed || r.floor_samples.failed || r.copy_samples.failed) {
      std::printf("\n%s on %s failed in a timed run\n", r.tool.c_str(), r.input.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  using namespace roq::bench;
  const Options options = parse_options(argc, argv, "tool_bench", DEFAULT_RUNS,
                                        {"dicmake", "dicdump", "skjmake", "skjdump"});
  const std::string floor_program = own_directory() + "/" + FLOOR_PROGRAM;
  if (::access(floor_program.c_str(), X_OK) != 0)
    usage_error("tool_bench", "no " + std::string(FLOOR_PROGRAM) + " beside this program");
  try {
    Bench bench(options, floor_program);
    return bench.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tool_bench: %s\n", e.what());
    return 1;
  }
}
