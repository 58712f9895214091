// roqdic serve [options] DICTIONARY...: answers SKK input methods over TCP in the SKK server
// protocol, from main and single-kanji dictionaries.
#include <cstdint>
#include <string>
#include <vector>

#include "programs/skk_server.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Turns the arguments of roqdic serve into one ServeOptions and hands it to run_server, whose
// result becomes the exit status. run_serve goes through the arguments once, from left to right:
// operands collect in a list of their own, flags set their field at once, and an option with a
// value first has that value found, then is told by its name. The first argument that does not fit
// ends the run with a usage error, so the server starts only with checked counts and at least one
// dictionary. SERVE ties the function to its name and help.
const char* const SYNOPSIS =
    "roqdic serve [--listen ADDRESS:PORT]... [--encoding euc-jp|utf-8] [--watch] [--verbose]\n"
    "                    [--max-connections N] [--max-request BYTES] [--idle-timeout SECONDS]\n"
    "                    [--completions N] [--threads N] DICTIONARY...";

// More event loops than this would only wait on one another.
constexpr std::uint64_t MAX_THREADS = 256;

// Decimal digits for a count from `least` to 2^31.
bool parse_count(std::string_view text, std::uint64_t least, std::uint64_t* n) {
  // Ten digits at most keep the sum within 64 bits (9999999999 fits easily), so it cannot wrap
  // before the range test below. Leading zeros count as digits: 00000000001 is refused though its
  // value is 1.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint64_t(c - '0');
  }
  // The upper end is included: 2147483648 passes, 2147483649 does not. *n is written only after
  // this test, so a refused text leaves the caller's number as it was.
  if (value < least || value > (std::uint64_t(1) << 31)) return false;
  *n = value;
  return true;
}

// An option given twice keeps its last value, except --listen, whose addresses add up. Options and
// dictionaries may be mixed up to a "--".
int run_serve(Context& context, std::vector<std::string_view> args) {
  ServeOptions options;
  options.version = std::string("roqdic-") + ROQ_VERSION;
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // i is the place of the "--" itself, hence the + 1. All that follows is a dictionary, even a
      // name that begins with '-'.
      operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    // The size is tested first because arg[0] must not be read from an empty argument. A lone "-"
    // is an operand too.
    if (arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--watch") {
      options.watch = true;
      continue;
    }
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    // Options with a value: "--name VALUE" or "--name=VALUE"; -e for --encoding.
    std::string_view name = arg, value;
    const std::size_t equals = arg.find('=');
    // The split is at the first '=', and only for names with two dashes: "--listen=[::1]:1178"
    // gives the name "--listen" and the value "[::1]:1178".
    if (equals != std::string_view::npos && arg.substr(0, 2) == "--") {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, even if it begins with '-'. Moving
      // i on keeps the loop from reading it again as an operand.
      value = args[++i];
    } else {
      return usage_error(context, "option " + std::string(arg) + " needs a value", SYNOPSIS);
    }
    std::uint64_t n = 0;
    const std::string bad = std::string(name) + " " + std::string(value) + ": ";
    if (name == "--listen") {
      options.listen.emplace_back(value);
    } else if (name == "--encoding" || name == "-e") {
      if (value == "euc-jp" || value == "EUC-JP") {
        options.encoding = TextEncoding::euc_jp;
      } else if (value == "utf-8" || value == "UTF-8") {
        options.encoding = TextEncoding::utf8;
      } else {
        return usage_error(context, bad + "not euc-jp or utf-8", SYNOPSIS);
      }
    } else if (name == "--max-connections") {
      if (!parse_count(value, 1, &n)) return usage_error(context, bad + "not a count", SYNOPSIS);
      options.max_connections = n;
    } else if (name == "--max-request") {
      // The shortest request that holds a key: command, one byte, terminator.
      if (!parse_count(value, 3, &n))
        return usage_error(context, bad + "not a count of 3 or more bytes", SYNOPSIS);
      options.max_request = n;
    } else if (name == "--idle-timeout") {
      // The least value is 0 here, where the other counts need 1 or 3, because 0 stands for never
      // closing an idle connection.
      if (!parse_count(value, 0, &n)) return usage_error(context, bad + "not seconds", SYNOPSIS);
      options.idle_timeout = std::chrono::seconds(n);
    } else if (name == "--threads") {
      // parse_count has to come first: n is still 0 until it succeeds, and only then is the
      // comparison with MAX_THREADS about the given value.
      if (!parse_count(value, 1, &n) || n > MAX_THREADS)
        return usage_error(context, bad + "not a count from 1 to " + std::to_string(MAX_THREADS),
                           SYNOPSIS);
      options.threads = n;
    } else if (name == "--completions") {
      if (!parse_count(value, 1, &n)) return usage_error(context, bad + "not a count", SYNOPSIS);
      options.completions = n;
    } else {
      return usage_error(context, "unknown option '" + std::string(arg) + "'", SYNOPSIS);
    }
  }
  if (operands.empty()) return usage_error(context, "a dictionary is needed", SYNOPSIS);
  // The order of the command line is kept, since the help promises the words of the main
  // dictionaries in that order.
  options.dictionaries.assign(operands.begin(), operands.end());
  return run_server(context, options);
}

}  // namespace

const Subcommand SERVE = {
    "serve",
    SYNOPSIS,
    "answer SKK input methods over TCP (the SKK server protocol)",
    "Serves DICTIONARY... to SKK input methods (ibus-skk, fcitx5-skk, uim-skk, ddskk and others)\n"
    "in the SKK server protocol: 1KEY looks up a reading (the words of the main dictionaries in\n"
    "the order given, then those of the single-kanji ones, each word once), 4PREFIX completes,\n"
    "2 tells the version, 3 the host, 0 ends the connection. Keys no reading can be are not\n"
    "found; words with no form in the protocol's encoding are left out (the log counts them).\n"
    "\n"
    "Listens on 127.0.0.1:1178 and [::1]:1178 unless --listen names addresses or the service\n"
    "manager hands over sockets (LISTEN_FDS). Every dictionary must open and be healthy (as\n"
    "roqdic stat says) at start. One line per event on standard error; nothing on standard\n"
    "output.\n"
    "\n"
    "  --listen ADDRESS:PORT   listen there (IPv6 in brackets; port 0 takes a free one; again\n"
    "                          for more addresses)\n"
    "  -e, --encoding ENC      euc-jp (the protocol's, the default) or utf-8\n"
    "  --watch                 reload when a dictionary file is written or renamed over\n"
    "  --max-connections N     connections open at once (4096); the next one is closed at once\n"
    "  --max-request BYTES     the longest request (1024); a longer one closes its connection\n"
    "  --idle-timeout SECONDS  close a connection idle that long (3600; 0: never)\n"
    "  --completions N         readings in a completion answer (64)\n"
    "  --threads N             event loops, each on a thread (default: one for each CPU the\n"
    "                          server may use, by its affinity and CPU quota, at most 8;\n"
    "                          with one CPU, one loop and no thread of its own)\n"
    "  --verbose               a line per connection and request too\n"
    "\n"
    "SIGHUP reloads: the files that changed are read and checked whole, and the server switches\n"
    "only when all are healthy, else it goes on with the old ones and says why. SIGTERM and\n"
    "SIGINT stop it: it answers what it has received, closes, and exits 0. The open-file limit\n"
    "is raised to its hard limit at start.\n"
    "\n"
    "Exit status: 0 after SIGTERM or SIGINT; 2 a usage error, a dictionary that cannot be read\n"
    "or is not healthy, or no address to listen on.\n",
    run_serve,
};

}  // namespace roq::cli
