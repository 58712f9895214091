// look_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times roqdic look and roqdic stat on generated main dictionaries against dicdump of the same
// files: one reading in the largest dictionary, every reading of a dictionary at once (read
// from standard input), and the statistics. TOOL_DIR holds roqdic, dicmake and dicdump (default:
// this program's directory). Exits 0 after a full run whatever the figures, 1 when a tool fails
// or prints something wrong, 2 on a usage error.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format/format.h"

namespace roq::bench {
namespace {

constexpr int DEFAULT_RUNS = 11;
constexpr double BATCH_TARGET_RATIO = 2.0;  // every reading looked up: at most twice a dump
// One below INDEX_END, which check_dictionary refuses as the start of a group.
constexpr std::uint32_t NEAR_LIMIT = INDEX_END - 1;
constexpr std::uint32_t READINGS_130K_LIMIT = 0x2A8000;  // about 130 000 readings

// The text with its CRs taken out, and its readings, each once, in text order.
void lines_and_readings(const std::string& text, std::string& lf_text, std::string& readings,
                        std::uint64_t& count) {
  // Only the reading just before is remembered, so "each once" rests on the lines of a reading
  // standing together. The three outputs are added to, not reset: the caller passes them empty and
  // zero.
  std::string last;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lf_text += line + "\n";
    // A line without a space is a reading as a whole, since find gives npos. Lines "a x", "a y",
    // "b z" give the readings a and b and a count of 2.
    const std::string reading = line.substr(0, line.find(' '));
    if (reading != last) {
      readings += reading + "\n";
      ++count;
      last = reading;
    }
  }
}

// Runs `subject` and `floor` in turns, `runs` times each.
void measure_pair(const Command& subject, const Command& floor, int runs, Samples& subject_samples,
                  Samples& floor_samples) {
  // The samples come back in the order of the commands. Running in turns gives each subject run a
  // floor run of the same turn, which the ratio column relies on.
  std::vector<Samples> samples;
  measure_in_turns({subject, floor}, runs, samples);
  subject_samples = samples[0];
  floor_samples = samples[1];
}

// One line of the result table: roqdic's samples in tool, and in floor those of the dicdump runs
// that took turns with them.
struct Row {
  std::string what;
  std::string input;
  Samples tool;
  Samples floor;
};

// Owns the work directory for one run. prepare has to come first, as the checks and timings read
// the files it leaves there under the dictionary's name.
class Bench {
 public:
  explicit Bench(const Options& options)
      : options_(options), work_(options.parent_dir, "look_bench", options.keep) {}

  int run();

 private:
  std::string path(const std::string& name) const { return work_.path(name); }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }
  // roqdic ARGS, bytes as stored, with standard input from `input` and standard output to `out`.
  // The shell only redirects: it is replaced by roqdic.
  Command roqdic(const std::vector<std::string>& args, const std::string& input,
                 const std::string& out) const {
    // After the script come $0, the roqdic path, and $1, the input file. The input is saved in a
    // variable because shift drops it, leaving "$@" as ARGS alone. Paths travel as arguments and
    // not as script text, so a space or quote in one needs no escaping.
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "in=$1; shift; exec \"$0\" -e shift_jis \"$@\" < \"$in\"",
                                     tool("roqdic"), input};
    argv.insert(argv.end(), args.begin(), args.end());
    return Command(argv, out, out == "/dev/null" ? "" : out);
  }
  bool prepare(const std::string& name, std::uint32_t limit, std::uint64_t seed);
  bool check(const std::string& what, const Command& command, const std::string& expected);

  Options options_;
  WorkDir work_;
};

// Compares the whole output byte for byte, but only after a zero exit status. It reports and
// returns instead of exiting, so the caller can go on to the next check.
bool Bench::check(const std::string& what, const Command& command, const std::string& expected) {
  const RunResult result = run_command(command);
  const bool ok = result.status == 0 && read_all(command.stdout_path) == expected;
  std::printf("  %s %s\n", ok ? "ok    " : "FAILED", what.c_str());
  return ok;
}

// Leaves five files under NAME: the text (.txt), the dictionary (.dic), the readings in text order
// and shuffled, and the text with bare line feeds (.lf.txt), which is what a look of every reading
// has to print. A failed dicmake shows only in the result, after the other files are written.
bool Bench::prepare(const std::string& name, std::uint32_t limit, std::uint64_t seed) {
  const SourceFacts facts = write_source(path(name + ".txt"), SourceKind::main, limit, seed);
  const RunResult built = run_command(
      Command({tool("dicmake"), path(name + ".txt"), path(name + ".dic")}, "/dev/null"));
  std::string lf_text, readings;
  std::uint64_t count = 0;
  lines_and_readings(read_all(path(name + ".txt")), lf_text, readings, count);
  write_all(path(name + ".readings"), readings);
  // The same lines as .readings, so the two batch rows of a dictionary differ only in the order of
  // the lookups.
  write_all(path(name + ".shuffled"), shuffled_lines(readings, seed));
  write_all(path(name + ".lf.txt"), lf_text);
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

  const std::string out = path("out.txt");
  auto readings_of = [&](const std::string& name) { return path(name + ".readings"); };
  std::printf("\nchecks, one untimed run each\n");
  bool ok = true;
  for (const std::string name : {"largest", "130k"}) {
    // check stands before && ok so that it runs even when the dictionary before it failed.
    ok = check("look of every reading of " + name + " gives its text",
               roqdic({"look", path(name + ".dic"), "-"}, readings_of(name), out),
               read_all(path(name + ".lf.txt"))) &&
         ok;
  }
  // Wrong output ends the run here, before anything is timed.
  if (!ok) return 1;

  release_free_memory();
  std::vector<Row> rows;
  const std::string dump_out = path("dump.txt");
  auto dump = [&](const std::string& dict) {
    // dicdump writes the file named in its arguments, so its standard output is discarded.
    return Command({tool("dicdump"), dict, dump_out}, "/dev/null", dump_out);
  };
  // Each row gets dicdump runs of its own instead of sharing one set, so both sides of a ratio
  // were measured in the same turns.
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
  // Starts the search before the final line feed. In "a\nbc\n", of size 5, it starts at 3 and
  // finds 1, so last is 2 and the length 5 - 1 - 2 = 2, "bc". With a single line rfind gives npos,
  // and adding 1 wraps to 0, the start of the text.
  const std::size_t last = readings.rfind('\n', readings.size() - 2) + 1;
  const std::string reading = readings.substr(last, readings.size() - 1 - last);
  Row single{"look, one reading", "largest", {}, {}};
  measure_pair(roqdic({"look", path("largest.dic"), reading}, "/dev/null", "/dev/null"),
               dump(path("largest.dic")), options_.runs, single.tool, single.floor);
  rows.push_back(single);

  // The cost of the shell that each roqdic run goes through. It is printed for the reader and not
  // taken off the rows; the plain "true" only fills the second place of the pair.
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
    // The ratio column is not t / f. Walls of 10, 12, 20 against 5, 4, 10 have turn ratios 2, 3, 2
    // and so a median of 2, while the medians 12 and 5 would give 2.4.
    const double t = median(r.tool.seconds), f = median(r.floor.seconds);
    std::printf("%-20s %-8s %8.2f %7.2f %7ld  %8.2f %6.2fx %7ld\n", r.what.c_str(), r.input.c_str(),
                t * 1e3, median(r.tool.cpu_seconds) * 1e3, r.tool.peak_rss_kib, f * 1e3,
                median_ratio(r.tool.seconds, r.floor.seconds), r.floor.peak_rss_kib);
  }
  std::printf("\ntargets (informational; the exit status does not depend on them)\n");
  for (const Row& r : rows) {
    // rfind at position 0 tests for a prefix, which leaves out stat. The single reading is left
    // out too, since the target is for looking up every reading. Renaming a row changes what is
    // judged here.
    if (r.what.rfind("look, ", 0) != 0 || r.what == "look, one reading") continue;
    const double ratio = median_ratio(r.tool.seconds, r.floor.seconds);
    std::printf("  %-20s %-8s within %.0fx of dicdump %6.2fx  %s\n", r.what.c_str(),
                r.input.c_str(), BATCH_TARGET_RATIO, ratio,
                ratio <= BATCH_TARGET_RATIO ? "PASS" : "FAIL");
  }
  // Looked at only after the tables, so a failed timed run still leaves its figures on the screen.
  for (const Row& r : rows)
    if (r.tool.failed || r.floor.failed) return 1;
  return 0;
}

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  using namespace roq::bench;
  // Stands outside the try because it ends the process itself on a usage error, before a work
  // directory exists.
  const Options options =
      parse_options(argc, argv, "look_bench", DEFAULT_RUNS, {"roqdic", "dicmake", "dicdump"});
  try {
    // The Bench is a temporary, destroyed before main returns or the handler below prints, so the
    // work directory is removed, or named when kept, on both paths.
    return Bench(options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "look_bench: %s\n", e.what());
    return 1;
  }
}
