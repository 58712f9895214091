// roqdic SUBCOMMAND ...: looks up, lists, inspects, checks and sorts the dictionaries of the
// ROQ input method and their source texts.
#include <signal.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "programs/roqdic_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// find() searches this table and print_overview() prints it in this order. A subcommand must stand
// here to be run or to have its help shown.
const Subcommand* const SUBCOMMANDS[] = {&LOOK, &LIST, &STAT, &CHECK, &SORT, &BUILD, &IMPORT, &EXPORT,
                                            &SERVE};

// The subcommands whose -e names the encoding of what they write or speak (export's file,
// serve's protocol), not the terminal's: they take it themselves.
const Subcommand* const OWN_ENCODING[] = {&EXPORT, &SERVE};

// Compares addresses, not names, so it must be given the entry that the tables point to; a copy of
// it would not match.
bool takes_own_encoding(const Subcommand& s) {
  for (const Subcommand* own : OWN_ENCODING)
    if (own == &s) return true;
  return false;
}

// Matches the whole name exactly: a shortened name gives null, which the callers must check.
// "help" is not in the table either, so run() handles that word before it searches.
const Subcommand* find(std::string_view name) {
  for (const Subcommand* s : SUBCOMMANDS)
    if (name == s->name) return s;
  return nullptr;
}

// The stream is the caller's choice: standard output when the text was asked for, standard error
// when no subcommand was given.
void print_overview(std::FILE* to) {
  std::fputs(
      "usage: roqdic [-e ENCODING] SUBCOMMAND [ARGUMENT...]\n"
      "\n"
      "Looks up, lists, inspects, checks, sorts, builds and serves ROQ dictionaries and their source\n"
      "texts.\n"
      "\n"
      "Subcommands:\n",
      to);
  // Names are padded to seven columns so that the summaries line up: "list" gets three spaces of
  // padding and then the separating one. A longer name would push its own summary to the right.
  for (const Subcommand* s : SUBCOMMANDS) std::fprintf(to, "  %-7s %s\n", s->name, s->summary);
  std::fputs(
      "\n"
      "Options:\n"
      "  -e, --encoding ENC  utf-8 or shift_jis: how readings are given and results printed\n"
      "                      (default: utf-8 when the locale's character set is UTF-8);\n"
      "                      for check, sort and build also the texts' encoding\n"
      "                      (default: told by their bytes)\n"
      "  -h, --help          this text; 'roqdic help SUBCOMMAND' tells of one subcommand\n"
      "      --version       the version\n"
      "\n"
      "Exit status: 0 success, 1 a negative answer (not found, damaged, would not build),\n"
      "2 a usage error or a file that cannot be read.\n",
      to);
}

const char* const HELP_HELP =
    "usage: roqdic help [SUBCOMMAND]\n"
    "\n"
    "Prints the overview of roqdic and its subcommands, or what SUBCOMMAND does and takes\n"
    "('roqdic SUBCOMMAND --help' prints the same).\n";

// Adds no line feed after the help, so each help text must end with its own.
void print_help(const Subcommand& s) {
  std::printf("usage: %s\n\n%s", s.synopsis, s.help);
}

// Handles the options before the name, then "help", then the subcommand itself, and returns the
// exit status of the process. Paths that print to standard output end in finish_output(), whose
// failure turns the status into EXIT_TROUBLE.
int run(int argc, char** argv) {
  // An output past the file-size limit (ulimit -f) is a failed write, with its diagnostic and
  // status, not the end of the process.
  ::signal(SIGXFSZ, SIG_IGN);
  // A program starts in the "C" locale. The user's locale must be set before locale_encoding() is
  // asked for the default on the next line.
  std::setlocale(LC_ALL, "");
  Context context{"", locale_encoding()};
  // The views point into argv, which lasts as long as the process, so they can be passed on
  // without copying the text.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Options before the subcommand's name; the subcommands take -e as well.
  while (!args.empty() && !args.front().empty() && args.front()[0] == '-') {
    const std::string_view arg = args.front();
    if (arg == "-h" || arg == "--help") {
      print_overview(stdout);
      return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
    }
    if (arg == "--version") {
      std::printf("roqdic %s\n", ROQ_VERSION);
      return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
    }
    // The option is handed over in a vector of its own, so that the parser cannot take an -e that
    // stands after the subcommand's name. For "-e utf-8 list FILE" it holds "-e" and "utf-8", and
    // used is 2.
    std::vector<std::string_view> option(args.begin(), args.begin() + 1);
    std::size_t used = 1;
    if ((arg == "-e" || arg == "--encoding") && args.size() > 1) {
      option.push_back(args[1]);
      used = 2;
    }
    if (!take_encoding_option(context, option)) return EXIT_TROUBLE;
    // An encoding option that was accepted has been removed from the vector; whatever is left in
    // it was not recognised.
    if (!option.empty()) {
      diagnose(context, "unknown option '" + std::string(arg) + "'; try 'roqdic --help'");
      return EXIT_TROUBLE;
    }
    // Counts with used, because option is empty by now and its size no longer tells how many
    // arguments it took.
    args.erase(args.begin(), args.begin() + long(used));
  }
  if (args.empty()) {
    print_overview(stderr);
    return EXIT_TROUBLE;
  }
  if (args.front() == "help") {
    if (args.size() == 1) {
      print_overview(stdout);
      return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
    }
    // Answered here because find("help") would return null and report an unknown subcommand.
    if (args[1] == "help" && args.size() == 2) {
      std::fputs(HELP_HELP, stdout);
      return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
    }
    const Subcommand* s = find(args[1]);
    if (s == nullptr || args.size() > 2) {
      diagnose(context, "help: no subcommand '" + std::string(args[1]) + "'; try 'roqdic --help'");
      return EXIT_TROUBLE;
    }
    print_help(*s);
    return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
  }
  const Subcommand* s = find(args.front());
  if (s == nullptr) {
    diagnose(context, "no subcommand '" + std::string(args.front()) + "'; try 'roqdic --help'");
    return EXIT_TROUBLE;
  }
  context.subcommand = s->name;
  args.erase(args.begin());
  // Looks for a help request before the subcommand checks its arguments, so help is printed even
  // when the others are wrong or missing. After "--" the arguments are left alone.
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      print_help(*s);
      return finish_output(context) ? EXIT_OK : EXIT_TROUBLE;
    }
  }
  // The order of the test matters: for a subcommand in OWN_ENCODING the parser is not called, and
  // its -e stays in args for it to read.
  if (!takes_own_encoding(*s) && !take_encoding_option(context, args)) return EXIT_TROUBLE;
  int status;
  try {
    status = s->run(context, args);
  } catch (const std::bad_alloc&) {  // memory that the subcommand itself needed
    diagnose(context, "out of memory");
    status = EXIT_TROUBLE;
  }
  // Runs after an out-of-memory failure too, and outranks the subcommand's own status: results
  // that could not be written must not end in success.
  if (!finish_output(context)) return EXIT_TROUBLE;
  return status;
}

}  // namespace
}  // namespace roq::cli

int main(int argc, char** argv) {
  try {
    return roq::cli::run(argc, argv);
  } catch (const std::bad_alloc&) {  // before a subcommand is named, or in its diagnostics
    // Writes a fixed string without building a message, since memory has just run out.
    std::fputs("roqdic: out of memory\n", stderr);
    return roq::cli::EXIT_TROUBLE;
  }
}
