// roqdic export [-f text|skk] [-e ENC] [--skip] DICTIONARY [-o OUTPUT]: a dictionary of either
// kind as a source text or as an SKK dictionary file.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/codec/codec.h"
#include "common/export/export.h"
#include "programs/text_files.h"
#include "programs/whole_files.h"
#include "roqdic/reader_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Turns a dictionary back into a word list. run_export parses the options, opens the dictionary
// and has export_dictionary build the whole output in one string. Only when that ends without
// damage or an unencodable word is the string handed to write_output, so a failed export writes
// nothing. Two encodings are in play: the one of the output, set by -e, and the terminal's in the
// context, which is used only to show words in messages.
constexpr const char* SYNOPSIS =
    "roqdic export [-f text|skk] [-e ENC] [--skip] DICTIONARY [-o OUTPUT]";

struct Options {
  ExportOptions export_options;
  // Kept as text until all arguments are read, because the names allowed depend on the format, and
  // -f may come after -e.
  std::string_view encoding;  // as given with -e; empty: the format's default
  std::string_view output;    // empty: standard output
  std::vector<std::string_view> operands;
};

// On false, status holds what the usage error returned; on true it is left alone.
bool parse(const Context& context, const std::vector<std::string_view>& args, Options& options,
           int& status) {
  bool options_done = false;
  // Returns false so that a caller can report and leave in one statement, "return fail(...)".
  auto fail = [&](const std::string& text) {
    status = usage_error(context, text, SYNOPSIS);
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Tries one option in its three spellings: 1 when it matched and value is set, -1 when it
    // matched but no argument follows, 0 when arg is something else. Since i is captured by
    // reference, a separate value is skipped by the outer loop.
    auto value_of = [&](std::string_view name, std::string_view short_name,
                        std::string_view& value) {
      if (arg == name || arg == short_name) {
        if (i + 1 == args.size()) return -1;
        // arg is a view made before this step, so messages still name the option and not its
        // value.
        value = args[++i];
        return 1;
      }
      // For "--format=skk" the first 9 characters are compared with "--format=", and the value
      // starts at index 9.
      if (arg.substr(0, name.size() + 1) == std::string(name) + "=") {
        value = arg.substr(name.size() + 1);
        return 1;
      }
      // The joined short form: "-fskk" gives "skk". The length test leaves a bare "-f" to the
      // exact match above.
      if (arg.size() > 2 && arg.substr(0, 2) == short_name) {
        value = arg.substr(2);
        return 1;
      }
      return 0;
    };
    std::string_view value;
    int taken = 0;
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      options.operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--skip") {
      // Only sets the flag; skipping happens in export_dictionary, which then leaves problem.found
      // unset for such words.
      options.export_options.skip_unencodable = true;
    } else if ((taken = value_of("--format", "-f", value)) != 0) {
      if (taken < 0) return fail("option " + std::string(arg) + " needs a format");
      if (value == "text") options.export_options.format = ExportFormat::text;
      else if (value == "skk") options.export_options.format = ExportFormat::skk;
      else return fail("unknown format '" + std::string(value) + "' (text or skk)");
    } else if ((taken = value_of("--encoding", "-e", value)) != 0) {
      if (taken < 0) return fail("option " + std::string(arg) + " needs an encoding");
      options.encoding = value;
    } else if ((taken = value_of("--output", "-o", value)) != 0) {
      if (taken < 0) return fail("option " + std::string(arg) + " needs a file name");
      options.output = value;
    } else {
      return fail("unknown option '" + std::string(arg) + "'");
    }
  }
  // Checked before the encoding, so a missing dictionary is reported first when both are wrong.
  if (options.operands.size() != 1)
    return fail(options.operands.empty() ? "no dictionary given" : "one dictionary is needed");
  const bool skk = options.export_options.format == ExportFormat::skk;
  TextEncoding& encoding = options.export_options.encoding;
  const std::string_view e = options.encoding;
  // With no -e, the default follows the format: EUC-JP for skk, Shift_JIS for text. UTF-8 is open
  // to both, but each format refuses the other's default, so "-f text -e euc-jp" is a usage error.
  if (e.empty()) encoding = skk ? TextEncoding::euc_jp : TextEncoding::shift_jis;
  else if (e == "utf-8" || e == "utf8") encoding = TextEncoding::utf8;
  else if (skk && e == "euc-jp") encoding = TextEncoding::euc_jp;
  else if (!skk && (e == "shift_jis" || e == "sjis")) encoding = TextEncoding::shift_jis;
  else
    return fail("unknown encoding '" + std::string(e) + "' for " + (skk ? "skk" : "text") +
                (skk ? " (euc-jp or utf-8)" : " (shift_jis or utf-8)"));
  return true;
}

std::string code_point_text(char32_t c) {
  char buffer[16];
  // Pads to at least four hex digits: 0xA5 gives "U+00A5" and 0x2460 gives "U+2460". Even eight
  // digits need only 11 bytes with the prefix and the final null.
  std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
  return buffer;
}

int run_export(Context& context, std::vector<std::string_view> args) {
  // -e belongs to this subcommand: it names the file's encoding, not the terminal's.
  Options options;
  int usage_status = EXIT_TROUBLE;
  if (!parse(context, args, options, usage_status)) return usage_status;
  Dictionary dict;
  if (!open_dictionary(context, options.operands[0], dict)) return EXIT_TROUBLE;
  // Holds the complete output before any file is opened for it, so the error returns below leave
  // an existing output file alone.
  std::string out;
  ExportCounts counts;
  Unencodable problem;
  const Status status = export_dictionary(dict, options.export_options, out, counts, problem);
  // A dictionary that opened but cannot be walked is a problem, status 1; one that cannot be
  // opened was trouble, status 2.
  if (!status.ok()) {
    diagnose(context, options.operands[0], status.to_string() + ": nothing written");
    return EXIT_PROBLEM;
  }
  Display display(context.encoding);
  // An unencodable word comes back through problem with an ok status, so it needs this test of its
  // own.
  if (problem.found) {
    // An empty word means that the reading itself has no form. Otherwise the message names both,
    // as "the word W of the reading R".
    std::string what = "the reading " + display.show(problem.reading);
    if (!problem.word.empty()) what = "the word " + display.show(problem.word) + " of " + what;
    diagnose(context, options.operands[0],
             what + " has no form in the encoding (" + code_point_text(problem.code_point) +
                 "): nothing written; --skip leaves such words out");
    return EXIT_PROBLEM;
  }
  if (!write_output(context, options.output, out)) return EXIT_TROUBLE;
  // Made after the write, so "written" is said only once the output is in place. It goes out as a
  // diagnostic, which keeps it apart from a list sent to standard output.
  std::string summary = plural(counts.readings, "reading", "readings") + ", " +
                        plural(counts.words, "word", "words") + " written";
  // The clauses below appear only for counts above zero, so a plain export reports just its
  // readings and words.
  if (counts.repeated > 0)
    summary += "; " + std::to_string(counts.repeated) + " repeated in their reading, left out";
  if (counts.skipped > 0)
    summary += "; " + std::to_string(counts.skipped) + " without a form, skipped";
  if (counts.concat > 0) summary += "; " + std::to_string(counts.concat) + " as (concat \"...\")";
  diagnose(context, summary);
  return EXIT_OK;
}

}  // namespace

// The encodings and defaults told here are decided in parse, so the two must agree.
const Subcommand EXPORT = {
    "export",
    SYNOPSIS,
    "write a dictionary as a source text or an SKK dictionary file",
    "Writes every word of every block that the dictionary's index reaches, each reading once\n"
    "in the index's (kana) order, its words once each in stored order of first appearance.\n"
    "\n"
    "  -f skk   (the default) an SKK dictionary file: a coding: line, the two section lines\n"
    "           ';; okuri-ari entries.' (empty) and ';; okuri-nasi entries.', then one line\n"
    "           'reading /word/word/.../' per reading, LF line ends. A word that holds '/' or\n"
    "           ';' or begins with '(' is written as (concat \"...\") with octal escapes.\n"
    "           -e euc-jp (the default) or -e utf-8.\n"
    "  -f text  READING WORD lines with CR LF, as the dumpers write them: -e shift_jis (the\n"
    "           default: the stored bytes) or -e utf-8.\n"
    "\n"
    "A word with no form in the encoding (CP932's ① in EUC-JP, say) stops the export with an\n"
    "error naming it, and nothing is written, unless --skip is given: then such words are left\n"
    "out and counted. UTF-8 has a form for every word of CP932. A word stored with length 0\n"
    "has a form in no list and is always left out and counted.\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT  skk or text\n"
    "  -e, --encoding ENC   the output's encoding, as above\n"
    "      --skip           leave out words with no form in the encoding\n"
    "  -o, --output OUTPUT  write to OUTPUT, replaced only once the whole list is written\n"
    "\n"
    "The counts go to standard error. Exit status: 0 success, 1 a damaged dictionary or a word\n"
    "with no form, 2 a usage error or a file that cannot be read or written.\n",
    run_export,
};

}  // namespace roq::cli
