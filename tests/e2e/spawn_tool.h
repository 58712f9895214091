// Quick runs of a built program, for tests that run it many times and several at once: standard
// input /dev/null, standard output a file.
#pragma once

#include <string>
#include <vector>

#include "testkit/runner.h"
#include "tests/support.h"

namespace roq::test {

// Starts the program `tool` with `args` and standard output the file `stdout_path`, created or
// emptied. Returns its process id, or -1 when it could not be started.
inline pid_t start_tool(const std::string& tool, const std::vector<std::string>& args,
                        const std::string& stdout_path) {
  testkit::Command command = tool_command(tool, args);
  command.stdout_path = stdout_path;
  return testkit::start(command);
}

// Waits for a program that start_tool started. Returns its exit status, or -1 when a signal
// ended it or it had not started.
inline int wait_for_tool(pid_t pid) { return testkit::wait_for(pid).status; }

}  // namespace roq::test
