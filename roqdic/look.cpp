// roqdic look: not built yet.
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

int run_look(Context& context, std::vector<std::string_view>) {
  diagnose(context, "not built yet");
  return EXIT_TROUBLE;
}

}  // namespace

const Subcommand LOOK = {
    "look",
    "roqdic look DICTIONARY READING...\n       roqdic look DICTIONARY -",
    "print the words the input method finds for readings",
    "",
    run_look,
};

}  // namespace roq::cli
