// text_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times roqdic check, sort and build on the largest generated source texts: the check against
// the builder of the same text, the sort of the text shuffled against GNU sort's stable byte
// sort on the reading (LC_ALL=C sort -s -t ' ' -k1,1, with its threads and on one), the build of
// the text shuffled against roqdic sort -o then the builder. Reports the
// medians and every command's peak resident memory. TOOL_DIR holds dicmake, skjmake and roqdic;
// by default it is this program's directory. Exits 0 after a full run whatever the figures, 1
// when a tool fails or its output is wrong, 2 on a usage error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format/format.h"

namespace roq::bench {
namespace {

constexpr int DEFAULT_RUNS = 7;
constexpr std::uint32_t NEAR_LIMIT = INDEX_END - 1;  // the last group starts at or just below
constexpr std::uint64_t SHUFFLE_SEED = 0x73687566666C65u;

// The lines of `from`, in an order of a fixed seed, to `to`.
void write_shuffled(const std::string& from, const std::string& to) {
  write_all(to, shuffled_lines(read_all(from), SHUFFLE_SEED));
}

struct Row {
  std::string subject;
  std::string floor;
  Samples subject_samples;
  Samples floor_samples;
};

void print_rows(const std::vector<Row>& rows) {
  std::printf("\n%-44s %8s %8s %7s  %-44s %8s %8s %7s %7s\n", "command", "wall", "cpu", "RSS",
              "against", "wall", "cpu", "RSS", "ratio");
  for (const Row& r : rows) {
    const double s = median(r.subject_samples.seconds);
    const double f = median(r.floor_samples.seconds);
    std::printf("%-44s %8.1f %8.1f %7ld  %-44s %8.1f %8.1f %7ld %6.2fx\n", r.subject.c_str(),
                s * 1e3, median(r.subject_samples.cpu_seconds) * 1e3,
                r.subject_samples.peak_rss_kib, r.floor.c_str(), f * 1e3,
                median(r.floor_samples.cpu_seconds) * 1e3, r.floor_samples.peak_rss_kib, f / s);
  }
  std::printf("\nwall and cpu: medians in ms; RSS: peak resident KiB; ratio: against / command\n");
}

class Bench {
 public:
  explicit Bench(const Options& options)
      : options_(options), work_(options.parent_dir, "text_bench", options.keep) {}

  int run() {
    double load[1] = {0};
    (void)::getloadavg(load, 1);
    std::printf(
        "text_bench: tools in %s, work directory %s\n"
        "%d timed runs of each command, %ld CPUs online, load average %.2f\n\n",
        options_.tool_dir.c_str(), work_.dir().c_str(), options_.runs,
        ::sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    const SourceFacts main =
        write_source(path("main.txt"), SourceKind::main, NEAR_LIMIT, 0x6D61696E6C617267u);
    const SourceFacts kanji =
        write_source(path("kanji.txt"), SourceKind::single_kanji, NEAR_LIMIT, 0x6B616E6A696C6172u);
    write_shuffled(path("main.txt"), path("main-shuffled.txt"));
    write_shuffled(path("kanji.txt"), path("kanji-shuffled.txt"));
    for (const auto& [name, f] :
         {std::pair<const char*, const SourceFacts&>{"main.txt", main}, {"kanji.txt", kanji}})
      std::printf("  %-10s %10llu bytes, %8llu entries -> %9llu-byte dictionary\n", name,
                  (unsigned long long)f.text_bytes, (unsigned long long)f.entries,
                  (unsigned long long)f.dictionary_bytes);

    std::printf("\nchecks, one untimed run each\n");
    bool ok = check_summary("check", main, path("main.txt"), false);
    ok = check_summary("check --single-kanji", kanji, path("kanji.txt"), true) && ok;
    ok = check_sort("main-shuffled.txt") && ok;
    ok = check_sort("kanji-shuffled.txt") && ok;
    ok = check_build("main-shuffled.txt", "dicmake", false) && ok;
    ok = check_build("kanji-shuffled.txt", "skjmake", true) && ok;
    if (!ok) return 1;

    release_free_memory();
    std::vector<Row> rows;
    rows.push_back(pair("roqdic check main.txt", {tool("roqdic"), "check", path("main.txt")},
                        "dicmake main.txt out.dic",
                        Command({tool("dicmake"), path("main.txt"), path("out.dic")}, "/dev/null",
                                path("out.dic")),
                        path("main.txt")));
    rows.push_back(pair("roqdic check --single-kanji kanji.txt",
                        {tool("roqdic"), "check", "--single-kanji", path("kanji.txt")},
                        "skjmake kanji.txt out.dic",
                        Command({tool("skjmake"), path("kanji.txt"), path("out.dic")}, "/dev/null",
                                path("out.dic")),
                        path("kanji.txt")));
    for (const char* name : {"main-shuffled.txt", "kanji-shuffled.txt"}) {
      const std::string text = path(name);
      rows.push_back(pair(std::string("roqdic sort ") + name, {tool("roqdic"), "sort", text},
                          "LC_ALL=C sort -s -t ' ' -k1,1",
                          Command({"env", "LC_ALL=C", "sort", "-s", "-t", " ", "-k1,1", text}),
                          text));
      rows.push_back(pair(
          std::string("roqdic sort ") + name, {tool("roqdic"), "sort", text},
          "  the same, --parallel=1",
          Command({"env", "LC_ALL=C", "sort", "--parallel=1", "-s", "-t", " ", "-k1,1", text}),
          text));
    }
    // build against sort then the builder, each writing its files.
    for (const auto& [name, builder] : {std::pair<const char*, const char*>{"main-shuffled.txt", "dicmake"},
                                        {"kanji-shuffled.txt", "skjmake"}}) {
      const std::string text = path(name);
      std::vector<std::string> build = {tool("roqdic"), "build", text, "-o", path("built.dic")};
      if (std::string(builder) == "skjmake") build.insert(build.begin() + 2, "--single-kanji");
      Command built(build, "/dev/null", path("built.dic"));
      built.input_path = text;
      Command sorted_then_built({"sh", "-c",
                                 "\"$1\" sort \"$2\" -o \"$3\" && \"$4\" \"$3\" \"$5\" > /dev/null", "sh",
                                 tool("roqdic"), text, path("sorted.txt"), tool(builder),
                                 path("sorted.dic")},
                                "/dev/null", path("sorted.dic"));
      sorted_then_built.input_path = text;
      Row row{std::string("roqdic build ") + name + " -o built.dic",
              std::string("roqdic sort -o s.txt, ") + builder + " s.txt", {}, {}};
      std::vector<Samples> samples;
      measure_in_turns({built, sorted_then_built}, options_.runs, samples);
      row.subject_samples = samples[0];
      row.floor_samples = samples[1];
      rows.push_back(row);
    }
    print_rows(rows);
    for (const Row& r : rows)
      if (r.subject_samples.failed || r.floor_samples.failed) {
        std::printf("\n%s failed in a timed run\n", r.subject.c_str());
        return 1;
      }
    return 0;
  }

 private:
  std::string path(const std::string& name) const { return work_.path(name); }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }

  // Both commands read `input`.
  Row pair(const std::string& subject_name, std::vector<std::string> subject,
           const std::string& floor_name, Command floor, const std::string& input) {
    Row row{subject_name, floor_name, {}, {}};
    // The check's status is 0 on these texts; the sort's output goes to /dev/null.
    Command measured(std::move(subject));
    measured.input_path = input;
    floor.input_path = input;
    std::vector<Samples> samples;
    measure_in_turns({measured, floor}, options_.runs, samples);
    row.subject_samples = samples[0];
    row.floor_samples = samples[1];
    return row;
  }

  // The check's summary gives the builder's figures for a text it takes.
  bool check_summary(const char* what, const SourceFacts& f, const std::string& text,
                     bool single_kanji) {
    std::vector<std::string> argv = {tool("roqdic"), "check"};
    if (single_kanji) argv.push_back("--single-kanji");
    argv.push_back(text);
    const RunResult result = run_command(Command(argv, path("console.txt")));
    const std::string want = text + ": " + std::to_string(f.entries) +
                             " entries, 0 errors, 0 warnings; dictionary of " +
                             std::to_string(f.dictionary_bytes) + " bytes, longest block " +
                             std::to_string(f.max_block_length) + " bytes\n";
    const bool ok = result.status == 0 && read_all(path("console.txt")) == want;
    std::printf("  %s %s  %s\n", ok ? "ok    " : "FAILED", what, text.c_str());
    return ok;
  }

  // On texts without a final small tsu the sort gives what the byte sort gives.
  bool check_sort(const char* name) {
    const std::string text = path(name);
    const RunResult ours = run_command(Command({tool("roqdic"), "sort", text}, path("sorted.txt")));
    const RunResult gnu = run_command(Command(
        {"env", "LC_ALL=C", "sort", "-s", "-t", " ", "-k1,1", text}, path("gnu-sorted.txt")));
    const bool ok = ours.status == 0 && gnu.status == 0 &&
                    read_all(path("sorted.txt")) == read_all(path("gnu-sorted.txt"));
    std::printf("  %s sort %s: the same bytes as the byte sort\n", ok ? "ok    " : "FAILED", name);
    return ok;
  }

  // build writes the bytes that sort then the builder write.
  bool check_build(const char* name, const char* builder, bool single_kanji) {
    const std::string text = path(name);
    std::vector<std::string> build = {tool("roqdic"), "build", text, "-o", path("built.dic")};
    if (single_kanji) build.insert(build.begin() + 2, "--single-kanji");
    const RunResult built = run_command(Command(build));
    const RunResult sorted =
        run_command(Command({tool("roqdic"), "sort", text}, path("sorted.txt")));
    const RunResult made =
        run_command(Command({tool(builder), path("sorted.txt"), path("sorted.dic")}));
    const bool ok = built.status == 0 && sorted.status == 0 && made.status == 0 &&
                    read_all(path("built.dic")) == read_all(path("sorted.dic"));
    std::printf("  %s build %s: the bytes of sort then %s\n", ok ? "ok    " : "FAILED", name,
                builder);
    return ok;
  }

  Options options_;
  WorkDir work_;
};

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  using namespace roq::bench;
  const Options options =
      parse_options(argc, argv, "text_bench", DEFAULT_RUNS, {"dicmake", "skjmake", "roqdic"});
  try {
    return Bench(options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "text_bench: %s\n", e.what());
  }
  return 1;
}
