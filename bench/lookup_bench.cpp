// lookup_bench [--runs N] [--dir DIR] [--keep] [TOOL_DIR]
//
// Times the reader library in process, call by call, on the largest generated main and
// single-kanji dictionaries and on one that roqdic import makes of the SKK dictionary of
// Debian's skkdic (/usr/share/skk/SKK-JISYO.L; left out, with a note, when it is not there):
//   - Dictionary::open against a read(2) of the whole file into fresh memory, as open does;
//   - Dictionary::lookup of 100 000 random readings (nine in ten found), right after open, each
//     call timed alone, against a find in a std::unordered_map<std::string,
//     std::vector<std::string>> built from a walk of the same dictionary, timed the same way;
//   - Dictionary::complete of 100 000 random prefixes (nine in ten begin some reading) with a
//     limit of 10, right after another open;
//   - the peak resident memory of a process that holds only the reader while it does both
//     (lookup_reader, beside this program), before open and at its peak.
// TOOL_DIR holds dicmake, skjmake and roqdic (default: this program's directory). Exits 0 after
// a full run whatever the figures, 1 when a tool or a lookup fails, 2 on a usage error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_options.h"
#include "bench/source_gen.h"
#include "bench/tool_runs.h"
#include "common/format/format.h"
#include "roq/dictionary.h"

namespace roq::bench {
namespace {

constexpr int DEFAULT_RUNS = 11;
constexpr std::size_t CALLS = 100000;
constexpr std::size_t COMPLETION_LIMIT = 10;
constexpr const char* SKK_FILE = "/usr/share/skk/SKK-JISYO.L";

using Clock = std::chrono::steady_clock;
using Map = std::unordered_map<std::string, std::vector<std::string>>;

double nanoseconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct Row {
  std::string name;
  std::uint64_t bytes = 0;
  std::size_t readings = 0;
  double open_ms = 0, read_ms = 0;
  double lookup_median = 0, lookup_p99 = 0, map_median = 0, map_p99 = 0, lookup_max = 0;
  double complete_median = 0, complete_p99 = 0, complete_max = 0;
  long base_kib = 0, peak_kib = 0;
};

class Bench {
 public:
  Bench(const Options& options, std::string reader)
      : options_(options),
        reader_(std::move(reader)),
        work_(options.parent_dir, "lookup_bench", options.keep) {}
  int run();

 private:
  std::string path(const std::string& name) const { return work_.path(name); }
  std::string tool(const char* name) const { return options_.tool_dir + "/" + name; }
  bool make_generated(const std::string& name, SourceKind kind, const char* builder);
  bool make_skk();
  bool measure(const std::string& name, Row& row);

  Options options_;
  std::string reader_;
  WorkDir work_;
};

bool Bench::make_generated(const std::string& name, SourceKind kind, const char* builder) {
  write_source(path(name + ".txt"), kind, INDEX_END - 1, 0x6C6F6F6B75700000u + std::uint64_t(kind));
  const RunResult built =
      run_command(Command({tool(builder), path(name + ".txt"), path(name + ".dic")}, "/dev/null"));
  return built.status == 0;
}

bool Bench::make_skk() {
  if (::access(SKK_FILE, R_OK) != 0) return false;
  const RunResult imported = run_command(
      Command({tool("roqdic"), "import", "-f", "skk", SKK_FILE, "-o", path("skk.txt")}));
  if (imported.status != 0) return false;
  return run_command(Command({tool("dicmake"), path("skk.txt"), path("skk.dic")}, "/dev/null"))
             .status == 0;
}

// A reading that no entry has, made from one that some entry has.
std::string missing_reading(const Map& map, std::string reading, std::mt19937_64& random) {
  do {
    reading += char(KANA_LEAD_BYTE);
    reading += char(KANA_FIRST + random() % 83);
  } while (map.count(reading) != 0);
  return reading;
}

bool Bench::measure(const std::string& name, Row& row) {
  const std::string dict_path = path(name + ".dic");
  row.name = name;

  // The map, from a walk of the dictionary; the readings in byte order.
  Map map;
  {
    Dictionary dict;
    if (!Dictionary::open(dict_path, &dict).ok()) return false;
    row.bytes = dict.size();
    IndexWalker walker(dict);
    Block block;
    while (walker.next(&block)) {
      std::vector<std::string>& words = map[block.reading()];
      for (std::string_view w : block.words()) words.emplace_back(w);
    }
    if (!walker.status().ok()) return false;
  }
  std::vector<std::string> readings;
  readings.reserve(map.size());
  for (const auto& entry : map) readings.push_back(entry.first);
  std::sort(readings.begin(), readings.end());
  row.readings = readings.size();

  std::mt19937_64 random(0x6C6F6F6B);
  std::vector<std::string> queries, prefixes;
  queries.reserve(CALLS);
  prefixes.reserve(CALLS);
  for (std::size_t i = 0; i < CALLS; ++i) {
    const std::string& r = readings[random() % readings.size()];
    queries.push_back(i % 10 == 9 ? missing_reading(map, r, random) : r);
    if (i % 10 == 9) {
      std::string p = r;  // a prefix that begins no reading
      for (;;) {
        p += char(KANA_LEAD_BYTE);
        p += char(KANA_FIRST + random() % 83);
        const auto at = std::lower_bound(readings.begin(), readings.end(), p);
        if (at == readings.end() || at->compare(0, p.size(), p) != 0) break;
      }
      prefixes.push_back(p);
    } else {
      prefixes.push_back(r.substr(0, 2 * (1 + random() % (r.size() / 2))));
    }
  }
  {
    std::string lines;
    for (const std::string& q : queries) lines += q + "\n";
    write_all(path(name + ".queries"), lines);
  }

  // Open beside a read(2) of the file into fresh memory, in turns.
  std::vector<double> opens, reads;
  for (int run = 0; run < options_.runs; ++run) {
    auto a = Clock::now();
    {
      Dictionary dict;
      if (!Dictionary::open(dict_path, &dict).ok()) return false;
      auto b = Clock::now();
      opens.push_back(nanoseconds(a, b));
    }
    a = Clock::now();
    const int fd = ::open(dict_path.c_str(), O_RDONLY | O_CLOEXEC);
    auto* buffer = static_cast<char*>(std::malloc(row.bytes + 1));
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(fd, buffer + got, row.bytes + 1 - got)) > 0;) got += std::size_t(n);
    ::close(fd);
    auto b = Clock::now();
    std::free(buffer);
    if (got != row.bytes) return false;
    reads.push_back(nanoseconds(a, b));
  }
  row.open_ms = median(opens) / 1e6;
  row.read_ms = median(reads) / 1e6;

  // Lookups right after open, then the map's finds of the same readings.
  std::vector<double> times(CALLS);
  std::size_t found_count = 0, map_found = 0;
  {
    Dictionary dict;
    if (!Dictionary::open(dict_path, &dict).ok()) return false;
    std::vector<Block> found;
    for (std::size_t i = 0; i < CALLS; ++i) {
      const auto a = Clock::now();
      const Status s = dict.lookup(queries[i], &found);
      const auto b = Clock::now();
      if (!s.ok()) return false;
      found_count += !found.empty();
      times[i] = nanoseconds(a, b);
    }
  }
  row.lookup_median = percentile(times, 0.5);
  row.lookup_p99 = percentile(times, 0.99);
  row.lookup_max = percentile(times, 1.0);
  for (std::size_t i = 0; i < CALLS; ++i) {
    const auto a = Clock::now();
    const auto it = map.find(queries[i]);
    const auto b = Clock::now();
    map_found += it != map.end();
    times[i] = nanoseconds(a, b);
  }
  row.map_median = percentile(times, 0.5);
  row.map_p99 = percentile(times, 0.99);
  if (found_count != map_found) {
    std::printf("  %s: lookup found %zu readings, the map %zu\n", name.c_str(), found_count, map_found);
    return false;
  }

  // Completions right after another open.
  {
    Dictionary dict;
    if (!Dictionary::open(dict_path, &dict).ok()) return false;
    std::vector<Block> found;
    for (std::size_t i = 0; i < CALLS; ++i) {
      const auto a = Clock::now();
      const Status s = dict.complete(prefixes[i], COMPLETION_LIMIT, &found);
      const auto b = Clock::now();
      if (!s.ok() || (i % 10 == 9) != found.empty()) return false;
      times[i] = nanoseconds(a, b);
    }
  }
  row.complete_median = percentile(times, 0.5);
  row.complete_p99 = percentile(times, 0.99);
  row.complete_max = percentile(times, 1.0);

  // A process that holds only the reader.
  Map().swap(map);
  release_free_memory();
  const std::string out = path(name + ".rss");
  const RunResult child =
      run_command(Command({reader_, dict_path, path(name + ".queries")}, out));
  if (child.status != 0 ||
      std::sscanf(read_all(out).c_str(), "%ld %ld", &row.base_kib, &row.peak_kib) != 2)
    return false;
  return true;
}

int Bench::run() {
  std::printf("lookup_bench: %zu calls of each kind, %d runs of open and of read(2)\n\n", CALLS,
              options_.runs);
  if (!make_generated("main-large", SourceKind::main, "dicmake") ||
      !make_generated("kanji-large", SourceKind::single_kanji, "skjmake")) {
    std::printf("a builder failed\n");
    return 1;
  }
  std::vector<std::string> names = {"main-large", "kanji-large"};
  if (make_skk())
    names.insert(names.begin(), "skk");
  else
    std::printf("skk: left out (%s and the import need the Debian package skkdic)\n\n", SKK_FILE);

  std::vector<Row> rows;
  for (const std::string& name : names) {
    Row row;
    if (!measure(name, row)) {
      std::printf("%s: a lookup, a completion or the reader-only process failed\n", name.c_str());
      return 1;
    }
    rows.push_back(row);
  }

  std::printf("%-12s %9s %8s | %-19s | %-27s | %-27s | %-20s | %s\n", "dictionary", "bytes",
              "readings", "open ms / read ms", "lookup median ns / map", "lookup p99 ns / map",
              "complete med/p99 us", "reader-only RSS MiB");
  for (const Row& r : rows) {
    std::printf(
        "%-12s %9llu %8zu | %5.2f / %5.2f %5.2fx | %6.0f / %6.0f %5.2fx | %6.0f / %6.0f %5.2fx | "
        "%5.2f / %5.2f | peak %.1f (%.2fx file), reader %.1f (%.2fx)\n",
        r.name.c_str(), (unsigned long long)r.bytes, r.readings, r.open_ms, r.read_ms,
        r.open_ms / r.read_ms, r.lookup_median, r.map_median, r.lookup_median / r.map_median,
        r.lookup_p99, r.map_p99, r.lookup_p99 / r.map_p99, r.complete_median / 1e3,
        r.complete_p99 / 1e3, r.peak_kib / 1024.0, r.peak_kib * 1024.0 / double(r.bytes),
        (r.peak_kib - r.base_kib) / 1024.0, (r.peak_kib - r.base_kib) * 1024.0 / double(r.bytes));
  }
  std::printf("\nslowest single calls (a group's first lookup or completion makes its tables):\n");
  for (const Row& r : rows)
    std::printf("  %-12s lookup %.0f us, complete %.0f us\n", r.name.c_str(), r.lookup_max / 1e3,
                r.complete_max / 1e3);
  return 0;
}

}  // namespace
}  // namespace roq::bench

int main(int argc, char** argv) {
  using namespace roq::bench;
  const Options options =
      parse_options(argc, argv, "lookup_bench", DEFAULT_RUNS, {"dicmake", "skjmake", "roqdic"});
  try {
    Bench bench(options, own_directory() + "/lookup_reader");
    return bench.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lookup_bench: %s\n", e.what());
    return 1;
  }
}
