#include "bench/tool_runs.h"

#include <unistd.h>

#include "testkit/runner.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace roq::bench {
namespace {

RunResult run_measured(const Command& command) {
  if (!command.output_path.empty()) ::unlink(command.output_path.c_str());
  return run_command(command);
}

void add(Samples& samples, const RunResult& run) {
  samples.seconds.push_back(run.seconds);
  samples.cpu_seconds.push_back(run.cpu_seconds);
  samples.peak_rss_kib = std::max(samples.peak_rss_kib, run.peak_rss_kib);
  if (run.status != 0) samples.failed = true;
}

}  // namespace

void release_free_memory() { testkit::release_free_memory(); }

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

void measure_pair(const Command& subject, const Command& floor, int runs, Samples& subject_samples,
                  Samples& floor_samples) {
  for (int i = 0; i < runs; ++i) {
    add(subject_samples, run_measured(subject));
    add(floor_samples, run_measured(floor));
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace roq::bench
