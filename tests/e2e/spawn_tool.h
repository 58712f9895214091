// Quick runs of a built program, for tests that run it many times: posix_spawn does not copy the
// test process's memory map as fork does, which under the sanitizers costs tens of milliseconds a
// run, and several runs may go on at once.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support.h"

extern char** environ;

namespace roq::test {

// Starts the program `tool` with `args`, standard input /dev/null and standard output the file
// `stdout_path`, created or emptied. Returns its process id, or -1 when it could not be started.
inline pid_t start_tool(const std::string& tool, const std::vector<std::string>& args,
                        const std::string& stdout_path) {
  const std::string exe = tool_path(tool);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return started == 0 ? pid : -1;
}

// Waits for a program that start_tool started. Returns its exit status, or -1 when a signal
// ended it or it had not started.
inline int wait_for_tool(pid_t pid) {
  if (pid < 0) return -1;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace roq::test
