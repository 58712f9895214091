#include "bench/tool_runs.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace roq::bench {
namespace {

constexpr int EXEC_FAILED = 127;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void become(const Command& command, char* const* argv) {
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0)
    ::_exit(EXEC_FAILED);
  ::close(in);
  ::close(out);
  ::execvp(argv[0], argv);
  ::_exit(EXEC_FAILED);
}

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

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

RunResult run_command(const Command& command) {
  // Built before fork: the child must not allocate.
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  RunResult result;
  const double start = now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) become(command, argv.data());
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  result.seconds = now() - start;
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  result.peak_rss_kib = usage.ru_maxrss;  // KiB on Linux
  if (WIFEXITED(status) && WEXITSTATUS(status) != EXEC_FAILED) result.status = WEXITSTATUS(status);
  return result;
}

void measure_in_turns(const std::vector<Command>& commands, int runs, std::vector<Samples>& samples) {
  samples.assign(commands.size(), Samples{});
  for (int i = 0; i < runs; ++i)
    for (std::size_t c = 0; c < commands.size(); ++c) add(samples[c], run_measured(commands[c]));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  return median(std::move(ratios));
}

}  // namespace roq::bench
