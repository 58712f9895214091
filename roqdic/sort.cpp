// roqdic sort [-u] [-o OUTPUT] TEXT...: source texts, merged and put in the order the builders
// need, one "READING WORD" line with CR LF for each entry.
#include "common/sort/sort.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "common/streams/text_stream.h"
#include "programs/findings.h"
#include "programs/replacing_output.h"
#include "programs/text_files.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

constexpr const char* SYNOPSIS = "roqdic sort [-u] [-o OUTPUT] TEXT...";

struct Options {
  bool unique = false;
  std::string_view output;  // empty: standard output
  std::vector<std::string_view> texts;
};

// False after a usage error, whose status is in `status`.
bool parse(const Context& context, const std::vector<std::string_view>& args, Options& options,
           int& status) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      options.texts.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-u" || arg == "--unique") {
      options.unique = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) {
        status =
            usage_error(context, "option " + std::string(arg) + " needs a file name", SYNOPSIS);
        return false;
      }
      options.output = args[++i];
    } else if (arg.substr(0, 2) == "-o") {
      options.output = arg.substr(2);
    } else if (arg.substr(0, 9) == "--output=") {
      options.output = arg.substr(9);
    } else {
      status = usage_error(context, "unknown option '" + std::string(arg) + "'", SYNOPSIS);
      return false;
    }
  }
  if (options.texts.empty()) {
    status = usage_error(context, "no source text given", SYNOPSIS);
    return false;
  }
  return true;
}

// Writes the sorted entries to the output; false after a diagnostic.
bool write_out(const Context& context, const SortedEntries& entries, std::string_view output) {
  if (output.empty() || output == "-") {
    TextSink out(STDOUT_FILENO);
    entries.write(out);
    if (out.flush()) return true;
    diagnose(context, "standard output: cannot be written");
    return false;
  }
  ReplacingOutput file;
  if (!file.open(context, output)) return false;
  {
    TextSink out(file.fd());
    entries.write(out);
    if (!out.flush()) {
      diagnose(context, output, "cannot be written");
      return false;
    }
  }
  return file.commit(context);
}

int run_sort(Context& context, std::vector<std::string_view> args) {
  Options options;
  int usage_status = EXIT_TROUBLE;
  if (!parse(context, args, options, usage_status)) return usage_status;
  Display display(context.encoding);
  try {
    SortedEntries entries;
    std::uint64_t errors = 0;
    for (std::string_view name : options.texts) {
      TextInput input;
      if (!open_text(context, name, input)) return EXIT_TROUBLE;
      TextSource text(input.fd());
      // On standard error, where the findings do not mix with the sorted text.
      PrintedFindings findings(stderr, name, "", display, true);
      const Status status = entries.add_text(text, findings);
      if (!status.ok()) {
        diagnose(context, name, status.to_string());
        return EXIT_TROUBLE;
      }
      errors += findings.errors();
    }
    display.warn_if_escaped(context);
    if (errors > 0) {
      diagnose(context, plural(errors, "error", "errors") + ": nothing written");
      return EXIT_PROBLEM;
    }
    entries.sort(options.unique);
    return write_out(context, entries, options.output) ? EXIT_OK : EXIT_TROUBLE;
  } catch (const std::bad_alloc&) {
    diagnose(context, "out of memory");
    return EXIT_TROUBLE;
  }
}

}  // namespace

const Subcommand SORT = {
    "sort",
    SYNOPSIS,
    "merge source texts and put them in the order the builders need",
    "Reads each source text (- for standard input) with the builders' own readers, and writes\n"
    "every entry as one line READING WORD with CR LF, the reading as the builders store it\n"
    "(a final small tsu as tsu), ordered by that reading byte for byte, which is the order of\n"
    "the dictionary's index. Entries with equal readings keep their order, the texts in the\n"
    "order given. dicmake or skjmake then build the result without the split-group notice.\n"
    "\n"
    "An entry that the builders refuse (a byte that cannot stand in a reading, an empty\n"
    "reading, a first kana 0x82 0xF2), a word of more than 255 bytes, and text after a 0x1A\n"
    "that ends the text before the end of its file (which no build reads) are reported on\n"
    "standard error in the form of roqdic check, and then nothing is written: no byte of a text\n"
    "is lost without a word. Blocks over 254 bytes are left to roqdic check.\n"
    "\n"
    "Options:\n"
    "  -u, --unique         drop an entry equal in reading and word to an earlier one\n"
    "  -o, --output OUTPUT  write to OUTPUT (which may be one of the texts) in place of\n"
    "                       standard output, once all input is read: a new file beside it,\n"
    "                       synced and renamed onto it when whole (mode and owner kept); a\n"
    "                       device, FIFO, file with other links or in a directory that cannot\n"
    "                       be written is written in place, a symbolic link through\n"
    "\n"
    "The entries are held in memory: at most about twice the size of the texts.\n"
    "\n"
    "Exit status: 0 success, 1 an entry the builders refuse, 2 a usage error or a file that\n"
    "cannot be read or written.\n",
    run_sort,
};

}  // namespace roq::cli
