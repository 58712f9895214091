// Runs of the built roqdic with a locale of the test's choice, standard input given, and its
// standard output and standard error kept apart.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support.h"

extern char** environ;

namespace roq::test {

struct RoqdicRun {
  std::string out;
  std::string err;
  int status = -1;  // -1 when a signal ended it
};

// Runs roqdic with `args` under LC_ALL=`locale` (every other locale variable removed).
inline RoqdicRun run_roqdic(const std::vector<std::string>& args,
                            const std::string& locale = "C.UTF-8", const std::string& in = "") {
  TempDir io;
  const std::string in_path = io.write("stdin", in);
  const std::string out_path = io.path("stdout");
  const std::string err_path = io.path("stderr");
  const std::string exe = tool_path("roqdic");
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings{"LC_ALL=" + locale};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)
      env_strings.emplace_back(*e);
  }
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  RoqdicRun run;
  if (started != 0) return run;
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return run;
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = read_file(out_path).value_or("");
  run.err = read_file(err_path).value_or("");
  return run;
}

}  // namespace roq::test
