// roqdic list DICTIONARY: every block reachable through the index, in index order, with the
// number of its words.
#include <string>

#include "roqdic/reader_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Passed to each usage check below and used as the synopsis of the LIST entry, so that errors and
// help show the same usage text.
const char* const SYNOPSIS = "roqdic list [--max-bytes N] DICTIONARY";

// The options are taken first, so args must then hold exactly the dictionary's path. Nothing is
// opened until the whole command line has been accepted.
int run_list(Context& context, std::vector<std::string_view> args) {
  std::uint64_t max_bytes = Dictionary::DEFAULT_READ_LIMIT;
  if (!take_max_bytes(context, args, &max_bytes, SYNOPSIS)) return EXIT_TROUBLE;
  if (!take_options(context, args, {}, SYNOPSIS)) return EXIT_TROUBLE;
  if (args.size() != 1) return usage_error(context, "one dictionary is needed", SYNOPSIS);
  Dictionary dict;
  if (!open_dictionary(context, args[0], dict, max_bytes)) return EXIT_TROUBLE;

  Display display(context.encoding);
  Output out;
  IndexWalker walker(dict);
  Block block;
  std::string reading, line;
  while (walker.next(&block)) {
    // append_reading adds to what the string holds, so both strings are emptied for each block.
    // Declared outside the loop, they can reuse their memory.
    reading.clear();
    block.append_reading(reading);
    line.clear();
    display.append(line, reading);
    line += ' ';
    line += std::to_string(block.word_count());
    line += '\n';
    out.append(line);
  }
  // The collected lines go out before any diagnostic, so that an error about damage follows the
  // blocks listed before it.
  out.flush();
  display.warn_if_escaped(context);
  // next() returns false at damage as well as at the end of the index; only the walker's status
  // tells the two apart.
  if (!walker.status().ok()) {
    diagnose(context, dictionary_name(args[0]), walker.status().to_string());
    return EXIT_TROUBLE;
  }
  return EXIT_OK;
}

}  // namespace

const Subcommand LIST = {
    "list",
    SYNOPSIS,
    "list every reading reachable through the index, with its count",
    "Prints every block that the input method can reach through the index of DICTIONARY, in\n"
    "index order: the groups by first kana (slots 0 to 82), and within a group its blocks as\n"
    "stored. One line a block: its reading, a space, and the number of its words (1 for a\n"
    "single-kanji block). A reading that stands apart twice in its group is listed twice.\n"
    "\n"
    READ_WHOLE_HELP "\n"
    "Exit status: 0 the whole index was listed; 2 a usage error, a file that cannot be read\n"
    "or is no ROQ dictionary, or damage met on the way (named with its offset on standard\n"
    "error after the lines before it).\n",
    run_list,
};

}  // namespace roq::cli
