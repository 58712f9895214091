// text_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times roqdic check and roqdic sort on the largest generated source texts: the check against
// the builder of the same text, the sort of the text shuffled against GNU sort's stable byte
// sort on the reading (LC_ALL=C sort -s -t ' ' -k1,1, with its threads and on one). Reports the
// medians and every command's peak resident memory. TOOL_DIR holds dicmake, skjmake and roqdic;
// by default it is the build directory that made this program. Exits 0 after a full run whatever
// the figures, 1 when a tool fails or its output is wrong, 2 on a usage error.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format.h"

namespace roq::bench {
namespace {

constexpr int DEFAULT_RUNS = 7;
constexpr std::uint32_t NEAR_LIMIT = INDEX_END - 1;  // the last group starts at or just below
constexpr std::uint64_t SHUFFLE_SEED = 0x73687566666C65u;
constexpr char USAGE[] = "usage: text_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]\n";

struct Options {
  int runs = DEFAULT_RUNS;
  std::string parent_dir;
  std::string tool_dir;
  bool keep = false;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "text_bench: %s\n%s", why.c_str(), USAGE);
  std::exit(2);
}

// The value of an option that takes one, or a usage error.
const char* value_of(int argc, char** argv, int& i) {
  if (i + 1 >= argc) usage(std::string(argv[i]) + " needs a value");
  return argv[++i];
}

Options parse(int argc, char** argv) {
  Options options;
  const char* tmp = std::getenv("TMPDIR");
  options.parent_dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  options.tool_dir = ROQ_TOOL_DIR;  // the build directory that made this program
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s", USAGE);
      std::exit(0);
    }
    if (arg == "--runs") {
      options.runs = std::atoi(value_of(argc, argv, i));
      if (options.runs < 1) usage("--runs needs a positive count");
    } else if (arg == "--dir") {
      options.parent_dir = value_of(argc, argv, i);
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg[0] == '-' || positional++ > 0) {
      usage("unexpected argument " + arg);
    } else {
      options.tool_dir = arg;
    }
  }
  for (const char* tool : {"dicmake", "skjmake", "roqdic"})
    if (::access((options.tool_dir + "/" + tool).c_str(), X_OK) != 0)
      usage("no " + std::string(tool) + " in " + options.tool_dir);
  return options;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of `from`, in an order of a fixed seed, to `to`.
void write_shuffled(const std::string& from, const std::string& to) {
  const std::string text = read_all(from);
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.emplace_back(text.data() + at, next - at);
    at = next;
  }
  std::mt19937_64 rng(SHUFFLE_SEED);
  std::shuffle(lines.begin(), lines.end(), rng);
  std::ofstream out(to, std::ios::binary);
  for (std::string_view line : lines) out.write(line.data(), std::streamsize(line.size()));
  if (!out) throw std::runtime_error("cannot write " + to);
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

// The texts and outputs, in a fresh directory that goes away with them unless kept.
struct WorkDir {
  std::string root;
  bool keep;
  static constexpr const char* FILES[] = {"main.txt",           "kanji.txt",  "main-shuffled.txt",
                                          "kanji-shuffled.txt", "out.dic",    "sorted.txt",
                                          "gnu-sorted.txt",     "console.txt"};

  WorkDir(const std::string& parent, bool keep_files)
      : root(parent + "/text_bench.XXXXXX"), keep(keep_files) {
    if (::mkdtemp(root.data()) == nullptr) throw std::runtime_error("cannot create " + root);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir() {
    if (keep) {
      std::printf("\nfiles kept in %s\n", root.c_str());
    } else {
      for (const char* name : FILES) ::unlink((root + "/" + name).c_str());
      ::rmdir(root.c_str());
    }
  }
};

class Bench {
 public:
  explicit Bench(const Options& options)
      : options_(options), work_(options.parent_dir, options.keep), dir_(work_.root) {}

  int run() {
    double load[1] = {0};
    (void)::getloadavg(load, 1);
    std::printf(
        "text_bench: tools in %s, work directory %s\n"
        "%d timed runs of each command, %ld CPUs online, load average %.2f\n\n",
        options_.tool_dir.c_str(), dir_.c_str(), options_.runs, ::sysconf(_SC_NPROCESSORS_ONLN),
        load[0]);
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
    if (!ok) return 1;

    release_free_memory();
    std::vector<Row> rows;
    rows.push_back(pair("roqdic check main.txt", {tool("roqdic"), "check", path("main.txt")},
                        "dicmake main.txt out.dic",
                        Command({tool("dicmake"), path("main.txt"), path("out.dic")}, "/dev/null",
                                path("out.dic"))));
    rows.push_back(pair("roqdic check --single-kanji kanji.txt",
                        {tool("roqdic"), "check", "--single-kanji", path("kanji.txt")},
                        "skjmake kanji.txt out.dic",
                        Command({tool("skjmake"), path("kanji.txt"), path("out.dic")}, "/dev/null",
                                path("out.dic"))));
    for (const char* name : {"main-shuffled.txt", "kanji-shuffled.txt"}) {
      const std::string text = path(name);
      rows.push_back(pair(std::string("roqdic sort ") + name, {tool("roqdic"), "sort", text},
                          "LC_ALL=C sort -s -t ' ' -k1,1",
                          Command({"env", "LC_ALL=C", "sort", "-s", "-t", " ", "-k1,1", text})));
      rows.push_back(pair(
          std::string("roqdic sort ") + name, {tool("roqdic"), "sort", text},
          "  the same, --parallel=1",
          Command({"env", "LC_ALL=C", "sort", "--parallel=1", "-s", "-t", " ", "-k1,1", text})));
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
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }

  Row pair(const std::string& subject_name, std::vector<std::string> subject,
           const std::string& floor_name, const Command& floor) {
    Row row{subject_name, floor_name, {}, {}};
    // The check's status is 0 on these texts; the sort's output goes to /dev/null.
    std::vector<Samples> samples;
    measure_in_turns({Command(std::move(subject)), floor}, options_.runs, samples);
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

  Options options_;
  WorkDir work_;
  const std::string& dir_;
};

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  const roq::bench::Options options = roq::bench::parse(argc, argv);  // exits on a usage error
  try {
    return roq::bench::Bench(options).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "text_bench: %s\n", e.what());
  }
  return 1;
}
