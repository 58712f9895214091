// roqdic sort: not built yet.
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

int run_sort(Context& context, std::vector<std::string_view>) {
  diagnose(context, "not built yet");
  return EXIT_TROUBLE;
}

}  // namespace

const Subcommand SORT = {
    "sort",
    "roqdic sort [-u] [-o OUTPUT] TEXT...",
    "put source texts into the order the builders need",
    "",
    run_sort,
};

}  // namespace roq::cli
