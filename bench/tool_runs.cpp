/*
 * Runs commands as child processes through testkit and reduces their wall time, CPU time and peak
 * memory to medians. measure_in_turns sends each timed run through run_measured, which prepares
 * the files and then calls run_command, and add collects the results per command in turn order,
 * which median_ratio relies on to pair them.
 */
#include "bench/tool_runs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "testkit/runner.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace roq::bench {
namespace {

void read_through(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // the command itself then reports it
  // A mapping of its own, unmapped at once: memory that this process kept would count in every
  // child's peak (see release_free_memory).
  constexpr std::size_t SIZE = 1 << 20;
  void* const buffer =
      ::mmap(nullptr, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffer != MAP_FAILED) {
    // An error ends the loop just as end of file does.
    while (::read(fd, buffer, SIZE) > 0) {
    }
    ::munmap(buffer, SIZE);
  }
  ::close(fd);
}

// Both steps come before run_command takes its start time, so neither counts in the figures.
RunResult run_measured(const Command& command) {
  if (!command.output_path.empty()) ::unlink(command.output_path.c_str());
  if (!command.input_path.empty()) read_through(command.input_path);
  return run_command(command);
}

// A failed run still adds its times, so index i stays turn i in every command's samples.
void add(Samples& samples, const RunResult& run) {
  samples.seconds.push_back(run.seconds);
  samples.cpu_seconds.push_back(run.cpu_seconds);
  samples.peak_rss_kib = std::max(samples.peak_rss_kib, run.peak_rss_kib);
  if (run.status != 0) samples.failed = true;
}

}  // namespace

void release_free_memory() { testkit::release_free_memory(); }

// Takes only argv and stdout_path from the command; input_path and output_path matter to
// run_measured alone.
RunResult run_command(const Command& command) {
  testkit::Command child;
  child.argv = command.argv;
  child.stdout_path = command.stdout_path;
  child.measured = true;  // fork, so that the peak memory is the tool's own
  const double started_at = testkit::now();
  const pid_t pid = testkit::start(child);
  if (pid < 0) throw std::runtime_error("fork failed");
  const testkit::Outcome outcome = testkit::wait_for(pid, started_at);
  RunResult result;
  result.seconds = outcome.seconds;
  result.cpu_seconds = outcome.cpu_seconds;
  result.peak_rss_kib = outcome.peak_rss_kib;
  result.status = outcome.status;
  return result;
}

void measure_in_turns(const std::vector<Command>& commands, int runs, std::vector<Samples>& samples) {
  samples.assign(commands.size(), Samples{});
  for (int i = 0; i < runs; ++i)
    for (std::size_t c = 0; c < commands.size(); ++c) add(samples[c], run_measured(commands[c]));
}

// Sorts its own copy, so the caller's samples keep their turn order. {4, 1, 3, 2} gives (2 + 3) /
// 2 = 2.5; no values give 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// For a = {2, 6, 3} and b = {1, 2, 3} the ratios 2, 3, 1 give 2, where the medians alone would
// give 3 / 2. Turns without a partner or with a zero in b are left out.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  return median(std::move(ratios));
}

}  // namespace roq::bench
