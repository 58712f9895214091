// roqdic list: not built yet.
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

int run_list(Context& context, std::vector<std::string_view>) {
  diagnose(context, "not built yet");
  return EXIT_TROUBLE;
}

}  // namespace

const Subcommand LIST = {
    "list",
    "roqdic list DICTIONARY",
    "list every reading reachable through the index, with its count",
    "",
    run_list,
};

}  // namespace roq::cli
