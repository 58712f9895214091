// Running a program as a child process and measuring it: wall time, CPU time and peak resident
// memory.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace roq::bench {

struct Command {
  explicit Command(std::vector<std::string> args, std::string stdout_to = "/dev/null",
                   std::string output = "")
      : argv(std::move(args)), stdout_path(std::move(stdout_to)), output_path(std::move(output)) {}

  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
  std::string stdout_path;        // created or emptied; standard input is /dev/null
  // The file the command writes, removed before each measured run: a file that is emptied and
  // written again makes some file systems write it out on close, which would blur the times.
  std::string output_path;
  // The file the command reads, read through before each measured run, untimed: a system that
  // takes pages it finds cold out of the page cache (as DAMON's reclaim does) would otherwise
  // time its disk, now for one command of a turn and now for another.
  std::string input_path;
};

struct RunResult {
  double seconds = 0;     // from before fork to after the child has been reaped
  double cpu_seconds = 0; // the child's user and system time
  long peak_rss_kib = 0;  // the child's largest resident set
  int status = -1;        // exit status; -1 when a signal ended it or it could not start
};

// Gives back to the system the memory this process holds but no longer uses. A child's peak
// resident memory counts the pages it shares with this process between fork and exec, so this
// comes before measuring.
void release_free_memory();

// Runs `command` to its end. Throws std::runtime_error when no child can be started.
RunResult run_command(const Command& command);

// The measurements of one command over several runs.
struct Samples {
  std::vector<double> seconds;
  std::vector<double> cpu_seconds;
  long peak_rss_kib = 0;  // the largest of all runs
  bool failed = false;    // some run did not end with status 0
};

// Runs each of `commands` `runs` times, taking turns (the first, the second, ..., the first
// again), so that a change in the machine's load while they run touches all of them alike.
// samples[i] gets the runs of commands[i], in order.
void measure_in_turns(const std::vector<Command>& commands, int runs, std::vector<Samples>& samples);

[[nodiscard]] double median(std::vector<double> values);

// The median of the ratios a[i] / b[i] of runs made in the same turn: a change of load between
// turns cancels out of each ratio.
[[nodiscard]] double median_ratio(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace roq::bench
