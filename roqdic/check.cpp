// roqdic check: not built yet.
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

int run_check(Context& context, std::vector<std::string_view>) {
  diagnose(context, "not built yet");
  return EXIT_TROUBLE;
}

}  // namespace

const Subcommand CHECK = {
    "check",
    "roqdic check [--single-kanji] TEXT...",
    "report every problem a builder would meet in source texts",
    "",
    run_check,
};

}  // namespace roq::cli
