// roqdic stat: not built yet.
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

int run_stat(Context& context, std::vector<std::string_view>) {
  diagnose(context, "not built yet");
  return EXIT_TROUBLE;
}

}  // namespace

const Subcommand STAT = {
    "stat",
    "roqdic stat [--json] DICTIONARY",
    "tell a dictionary's kind, size, room left and health",
    "",
    run_stat,
};

}  // namespace roq::cli
