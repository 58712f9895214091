/*
 * Starts programs, waits for them and turns their end into an Outcome. start() prepares the
 * arguments and the environment, then reaches the program by posix_spawn or by fork and exec; both
 * ways set up input, output, error and directory in the same order. wait_for() reaps the child and
 * takes its usage from wait4. run() joins the two; run_piped() does so with a pipe at either end,
 * a thread feeding the input while the caller drains the output.
 */
#include "testkit/runner.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

extern char** environ;

namespace roq::testkit {
namespace {

// A shell that cannot find a command exits with 127 too, and wait_for then reports -1.
constexpr int CANNOT_START = 127;
// The umask cuts this down: 0666 under umask 022 makes files 0644.
constexpr mode_t NEW_FILE_MODE = 0666;

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

std::vector<char*> argv_of(const Command& command) {
  std::vector<char*> argv;
  // The pointers reach into `command`, which must outlive the result.
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// This process's environment with the command's own entries before it, and with the command's
// locale in place of every locale variable.
// `storage` holds the strings the result points to.
std::vector<char*> environment_of(const Command& command, std::vector<std::string>& storage) {
  storage.clear();
  if (!command.locale.empty()) storage.push_back("LC_ALL=" + command.locale);
  storage.insert(storage.end(), command.env.begin(), command.env.end());  // found first
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // The prefix LANG takes LANGUAGE along. Entries of command.env were added above and are not
    // filtered.
    if (!command.locale.empty() && (v.substr(0, 3) == "LC_" || v.substr(0, 4) == "LANG"))
      continue;
    storage.emplace_back(v);
  }
  // Pointers are taken only once `storage` is complete: growing it can move the strings, and
  // earlier pointers would dangle.
  std::vector<char*> env;
  for (std::string& s : storage) env.push_back(s.data());
  env.push_back(nullptr);
  return env;
}

// In the child of fork: only async-signal-safe calls until exec.
[[noreturn]] void become(const Command& command, char* const* argv, char* const* env) {
  const int in = command.stdin_fd >= 0 ? command.stdin_fd : ::open(command.stdin_path.c_str(), O_RDONLY);
  const int out = command.stdout_fd >= 0
                      ? command.stdout_fd
                      : ::open(command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
  if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0)
    ::_exit(CANNOT_START);
  if (!command.stderr_path.empty()) {
    const int err =
        ::open(command.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
    if (err < 0 || ::dup2(err, STDERR_FILENO) < 0) ::_exit(CANNOT_START);
  }
  // After the opens, so that relative file paths start from this process's directory, while a
  // relative argv[0] with a slash starts from `cwd`.
  if (!command.cwd.empty() && ::chdir(command.cwd.c_str()) != 0) ::_exit(CANNOT_START);
  ::execvpe(argv[0], argv, env);
  ::_exit(CANNOT_START);
}

pid_t spawn(const Command& command, char* const* argv, char* const* env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, command.stdin_fd, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, command.stdin_path.c_str(), O_RDONLY, 0);
  if (command.stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, command.stdout_fd, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, command.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
  if (!command.stderr_path.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, command.stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, NEW_FILE_MODE);
  if (!command.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.cwd.c_str());
  pid_t pid;
  // A failure comes back as the return value, not through errno; pid is read only after success.
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

}  // namespace

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

pid_t start(const Command& command) {
  // Built before fork: the child must not allocate.
  std::vector<char*> argv = argv_of(command);
  std::vector<std::string> storage;
  std::vector<char*> env = environment_of(command, storage);
  if (!command.measured) return spawn(command, argv.data(), env.data());
  const pid_t pid = ::fork();
  if (pid == 0) become(command, argv.data(), env.data());
  return pid;
}

Outcome wait_for(pid_t pid, double started_at) {
  Outcome outcome;
  // wait4 takes -1 to mean any child, so a failed start must not get that far.
  if (pid < 0) return outcome;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return outcome;
  }
  outcome.seconds = now() - started_at;
  outcome.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  outcome.peak_rss_kib = usage.ru_maxrss;  // KiB on Linux
  // A child of fork that could not start the program says so by this status (posix_spawn says
  // so at once); no program under test exits with it.
  if (WIFEXITED(status) && WEXITSTATUS(status) != CANNOT_START) outcome.status = WEXITSTATUS(status);
  return outcome;
}

Outcome run(const Command& command) {
  // Read before start(), so that the cost of starting counts.
  const double started_at = now();
  return wait_for(start(command), started_at);
}

Outcome run_piped(Command command, const std::string& input, std::string& out) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps this process's ends out of the program: holding a copy of in_pipe[1], it
  // would never see the end of its input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return {};
  }
  command.stdin_fd = in_pipe[0];
  command.stdout_fd = out_pipe[1];
  const double started_at = now();
  // The program's ends are closed here right after the start, even a failed one. With out_pipe[1]
  // still open the read loop would never see the end; with in_pipe[0] open the feeder would never
  // get EPIPE.
  const pid_t pid = start(command);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // A thread of its own, because pipes hold little: a program blocked on writing its output stops
  // reading, and feeding it from here would then wait forever.
  std::thread feeder([fd = in_pipe[1], &input] {
    // A program that stops reading early ends the feeding with EPIPE, not this process with
    // SIGPIPE; the signal, sent to this thread, goes with it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(fd);
  });
  out.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
  }
  ::close(out_pipe[0]);
  feeder.join();
  return wait_for(pid, started_at);
}

}  // namespace roq::testkit
