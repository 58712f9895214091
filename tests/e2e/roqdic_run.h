// Runs of the built roqdic with a locale of the test's choice, standard input given, and its
// standard output and standard error kept apart.
#pragma once

#include <string>
#include <vector>

#include "tests/support.h"
#include "testkit/runner.h"

namespace roq::test {

struct RoqdicRun {
  std::string out;
  std::string err;
  int status = -1;  // -1 when a signal ended it
};

// Runs roqdic with `args` under LC_ALL=`locale` (every other locale variable removed), in `cwd`
// unless it is empty.
inline RoqdicRun run_roqdic(const std::vector<std::string>& args,
                            const std::string& locale = "C.UTF-8", const std::string& in = "",
                            const std::string& cwd = "") {
  TempDir io;
  testkit::Command command;
  command.argv = {tool_path("roqdic")};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.stdin_path = io.write("stdin", in);
  command.stdout_path = io.path("stdout");
  command.stderr_path = io.path("stderr");
  command.locale = locale;
  command.cwd = cwd;
  RoqdicRun run;
  run.status = testkit::run(command).status;
  run.out = read_file(command.stdout_path).value_or("");
  run.err = read_file(command.stderr_path).value_or("");
  return run;
}

}  // namespace roq::test
