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
