// The one program runner of the tests, the fuzz checks' helpers and the benchmark: starts a
// program with its standard input and output taken from files or pipes, waits for it, and
// measures it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace roq::testkit {

struct Command {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
  std::string stdin_path = "/dev/null";
  std::string stdout_path = "/dev/null";  // created or emptied
  std::string stderr_path;  // created or emptied; empty: this process's standard error
  int stdin_fd = -1;   // when not -1, standard input in place of stdin_path
  int stdout_fd = -1;  // when not -1, standard output in place of stdout_path
  std::string cwd;     // where the program runs; empty: here
  // When not empty, LC_ALL for the program, every other LC_ and LANG variable removed.
  std::string locale;
  std::vector<std::string> env;  // "NAME=VALUE" entries, set for the program over this process's
  // Started by fork rather than posix_spawn. The peak resident memory of a program that
  // posix_spawn started counts this process's own, which it shared until exec; after fork, only
  // the pages still shared (give back free memory first: release_free_memory). Under the
  // sanitizers fork costs tens of milliseconds, posix_spawn next to nothing.
  bool measured = false;
};

struct Outcome {
  int status = -1;         // exit status; -1 when a signal ended it or it could not start
  double seconds = 0;      // from the start to the reaping
  double cpu_seconds = 0;  // user and system time
  long peak_rss_kib = 0;   // largest resident set
};

// Starts `command`. Returns its process id, or -1 when it could not be started.
pid_t start(const Command& command);
// Waits for a program that start() started. Its seconds count from `started_at`, the time
// (now()) at which start() was called; they mean nothing when it is left at 0.
Outcome wait_for(pid_t pid, double started_at = 0);
// Runs `command` to its end.
Outcome run(const Command& command);

// Runs `command` with standard input a pipe fed with `input` and standard output a pipe, which is
// read whole into `out`.
Outcome run_piped(Command command, const std::string& input, std::string& out);

// A monotonic clock, in seconds.
[[nodiscard]] double now();

// Gives back to the system the memory this process holds but no longer uses (see measured).
void release_free_memory();

}  // namespace roq::testkit
