// The subcommands of roqdic. Each lives in a file of its own and is one row of the table in
// main.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "programs/roqdic_support.h"

namespace roq::cli {

struct Subcommand {
  const char* name;      // "look"
  const char* synopsis;  // "roqdic look DICTIONARY READING..."
  const char* summary;   // one line for roqdic --help
  const char* help;      // what roqdic help NAME prints after the synopsis
  // Runs with the arguments after the subcommand's name, -e/--encoding already taken out.
  // Returns the exit status.
  int (*run)(Context& context, std::vector<std::string_view> args);
};

extern const Subcommand LOOK;
extern const Subcommand LIST;
extern const Subcommand STAT;
extern const Subcommand CHECK;
extern const Subcommand SORT;
extern const Subcommand BUILD;
extern const Subcommand IMPORT;
extern const Subcommand EXPORT;
extern const Subcommand SERVE;

}  // namespace roq::cli
