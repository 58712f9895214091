// roqdic import [-f FORMAT] [options] INPUT... [-o TEXT]: word lists in the formats people have
// (SKK dictionaries, MeCab and Mozc sources, texts) merged into one source text that builds.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/codec/codec.h"
#include "common/import/word_list.h"
#include "programs/text_files.h"
#include "programs/whole_files.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Merges word lists of several formats into one source text. run_import parses the options,
// expands folders into files, and reads each file whole into a shared list of entries, passing
// what does not fit to Drops. Once all files are in, settle_entries works on the whole list, and
// only then are the report, the summary and the text made, in that order. A file's index in the
// expanded list marks its entries and drops, and later gives the report its file name.
constexpr const char* SYNOPSIS =
    "roqdic import [-f FORMAT] [--single-kanji] [--long-vowel=vowel] [--katakana]\n"
    "              [--input-encoding ENC] [--output-encoding ENC] [--report FILE] [--strict]\n"
    "              INPUT... [-o TEXT]";

struct Options {
  // Needed beside format, whose initial value is a real format: without this flag an explicit "-f
  // text" would look the same as no -f, which means detection for each file.
  bool format_given = false;
  ListFormat format = ListFormat::text;
  // detect means that each file's encoding is found from its bytes; naming one applies it to all
  // the inputs.
  ListEncoding input_encoding = ListEncoding::detect;
  bool output_utf8 = false;
  ImportRules rules;
  // Empty means no report, and then the dropped entries are counted but not kept.
  std::string_view report;
  bool strict = false;
  std::string_view output;  // empty: standard output
  std::vector<std::string_view> inputs;
};

// The name of a drop reason, as the summary and the report give it.
const char* reason_text(DropReason reason) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // reason added without a text. The texts appear both in the summary and in the report.
  switch (reason) {
    case DropReason::malformed_line: return "not an entry of the format";
    case DropReason::okuri_ari: return "okuri-ari entry";
    case DropReason::lisp_candidate: return "Lisp candidate";
    case DropReason::reading_not_kana: return "reading not hiragana";
    case DropReason::reading_first_vu: return "reading begins with vu";
    case DropReason::word_empty: return "empty word";
    case DropReason::word_whitespace: return "white space in the word";
    case DropReason::word_no_form: return "word with no CP932 form";
    case DropReason::duplicate: return "repeated word";
    case DropReason::block_full: return "block full (254 bytes)";
    case DropReason::reading_taken: return "reading has its kanji already";
    case DropReason::not_single_kanji: return "not a single kanji";
  }
  return "?";
}

bool parse_format(std::string_view name, ListFormat& format) {
  // An unknown name returns false and leaves format as it was; the caller makes the message.
  if (name == "text") format = ListFormat::text;
  else if (name == "skk") format = ListFormat::skk;
  else if (name == "mecab") format = ListFormat::mecab;
  else if (name == "mozc") format = ListFormat::mozc;
  else return false;
  return true;
}

bool parse_input_encoding(std::string_view name, ListEncoding& encoding) {
  // Several spellings lead to one encoding. The list is wider than that for the output, which
  // knows just UTF-8 and Shift_JIS.
  if (name == "utf-8" || name == "utf8") encoding = ListEncoding::utf8;
  else if (name == "shift_jis" || name == "sjis" || name == "cp932") encoding = ListEncoding::shift_jis;
  else if (name == "euc-jp") encoding = ListEncoding::euc_jp;
  else if (name == "euc-jis-2004") encoding = ListEncoding::euc_jis_2004;
  else return false;
  return true;
}

// An option's value: "--name VALUE", "--name=VALUE", and for a short option "-fVALUE".
bool take_value(const std::vector<std::string_view>& args, std::size_t& i, std::string_view name,
                std::string_view short_name, std::string_view& value, bool& missing) {
  // True means that this argument is the option in question, even when its value is absent: the
  // caller must look at missing before it uses value. Copied before i moves on, so the tests below
  // see the option itself.
  const std::string_view arg = args[i];
  missing = false;
  // An option with no short form passes an empty short_name, which the guard keeps out of the
  // comparison.
  if (arg == name || (!short_name.empty() && arg == short_name)) {
    if (i + 1 == args.size()) {
      missing = true;
      return true;
    }
    // The next argument is taken as it stands, even with a leading dash, and i moves on to it so
    // that parse does not see it as an input.
    value = args[++i];
    return true;
  }
  // The character right after the name must be '=', which tells options with a common beginning
  // apart: in "--output-encoding=utf-8" the character after "--output" is '-', so it is not taken
  // for --output. The length test comes first to keep the index in range.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (!short_name.empty() && arg.size() > 2 && arg.substr(0, 2) == short_name) {
    value = arg.substr(2);
    return true;
  }
  return false;
}

bool parse(const Context& context, const std::vector<std::string_view>& args, Options& options,
           int& status) {
  bool options_done = false;
  auto fail = [&](const std::string& text) {
    status = usage_error(context, text, SYNOPSIS);
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::string_view value;
    bool missing = false;
    // Everything after "--" is an input, as are "-" and an empty argument. The test for empty has
    // to precede arg[0].
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--single-kanji") {
      options.rules.single_kanji = true;
    } else if (arg == "--katakana") {
      options.rules.katakana_as_hiragana = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (take_value(args, i, "--long-vowel", "", value, missing)) {
      if (missing) return fail("option --long-vowel needs a value");
      // Only these two values are known. drop is the state that a later option can use to undo an
      // earlier "--long-vowel=vowel".
      if (value == "vowel") options.rules.long_vowel_as_vowel = true;
      else if (value == "drop") options.rules.long_vowel_as_vowel = false;
      else return fail("--long-vowel takes vowel or drop, not '" + std::string(value) + "'");
    } else if (take_value(args, i, "--format", "-f", value, missing)) {
      if (missing) return fail("option " + std::string(arg) + " needs a format");
      if (!parse_format(value, options.format))
        return fail("unknown format '" + std::string(value) + "' (text, skk, mecab or mozc)");
      // Set only after the name was accepted, and it turns off detection for all the files.
      options.format_given = true;
    } else if (take_value(args, i, "--input-encoding", "", value, missing)) {
      if (missing) return fail("option --input-encoding needs an encoding");
      if (!parse_input_encoding(value, options.input_encoding))
        return fail("unknown input encoding '" + std::string(value) +
                    "' (utf-8, shift_jis, euc-jp or euc-jis-2004)");
    } else if (take_value(args, i, "--output-encoding", "", value, missing)) {
      if (missing) return fail("option --output-encoding needs an encoding");
      if (value == "utf-8" || value == "utf8") options.output_utf8 = true;
      else if (value == "shift_jis" || value == "sjis") options.output_utf8 = false;
      else return fail("unknown output encoding '" + std::string(value) + "' (utf-8 or shift_jis)");
    } else if (take_value(args, i, "--report", "", value, missing)) {
      if (missing) return fail("option --report needs a file name");
      options.report = value;
    } else if (take_value(args, i, "--output", "-o", value, missing)) {
      if (missing) return fail("option " + std::string(arg) + " needs a file name");
      options.output = value;
    } else {
      return fail("unknown option '" + std::string(arg) + "'");
    }
  }
  if (options.inputs.empty()) return fail("no word list given");
  return true;
}

// The files an input names: itself, or for a folder the *.csv files in it, in name order.
bool input_files(const Context& context, std::string_view input, std::vector<std::string>& files) {
  const std::string name(input);
  struct stat st {};
  // A name that stat cannot find is not refused here but passed on as a file, so opening it later
  // reports the error. "-" is kept from stat, so it stays standard input even beside a folder of
  // that name.
  if (name != "-" && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    DIR* dir = ::opendir(name.c_str());
    if (dir == nullptr) {
      diagnose(context, input, std::strerror(errno));
      return false;
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view n = e->d_name;
      // Longer than 4 leaves out a file named just ".csv", and the comparison minds upper and
      // lower case. The name is copied into a new string because the next readdir may overwrite
      // the entry.
      if (n.size() > 4 && n.substr(n.size() - 4) == ".csv") found.push_back(name + "/" + std::string(n));
    }
    ::closedir(dir);
    // readdir gives names in no set order. Sorting them makes the file indexes, and with them the
    // order of the entries, the same from run to run.
    std::sort(found.begin(), found.end());
    // A folder that yields nothing is a failure, so that a wrong path does not pass as an empty
    // word list.
    if (found.empty()) {
      diagnose(context, input, "a folder without *.csv files");
      return false;
    }
    // Added behind the files of earlier inputs, which keeps the order of the command line.
    files.insert(files.end(), found.begin(), found.end());
    return true;
  }
  files.push_back(name);
  return true;
}

// Counts the drops by reason, and keeps them for the report when there is one.
class Drops : public DropSink {
 public:
  explicit Drops(bool keep) : keep_(keep) {}
  void dropped(const Drop& drop) override {
    // The reason serves as index, so each DropReason value must be below DROP_REASONS, the length
    // of the array.
    ++counts_[std::size_t(drop.reason)];
    ++total_;
    // With no report asked for, large inputs with many drops cost only the counters.
    if (keep_) kept_.push_back(drop);
  }
  // Tells whoever reports a drop whether its text will be used; the report is the one place here
  // that reads it.
  [[nodiscard]] bool wants_text() const override { return keep_; }
  [[nodiscard]] std::uint64_t total() const { return total_; }
  [[nodiscard]] std::uint64_t count(std::size_t reason) const { return counts_[reason]; }
  // Writes the report, in the order of the inputs and their lines: "FILE:LINE: warning: ...".
  [[nodiscard]] bool write_report(std::FILE* to, const std::vector<std::string>& names) {
    // Drops come in two rounds, from reading the files and then from settling all entries, so they
    // do not arrive in line order. The stable sort keeps drops on the same line in the order they
    // came.
    std::stable_sort(kept_.begin(), kept_.end(), [](const Drop& a, const Drop& b) {
      return a.input != b.input ? a.input < b.input : a.line < b.line;
    });
    for (const Drop& d : kept_)
      std::fprintf(to, "%s:%llu: warning: %s: %s\n", names[d.input].c_str(),
                   static_cast<unsigned long long>(d.line), reason_text(d.reason), d.what.c_str());
    // Tells only of errors met so far. Bytes still in the stream's buffer can fail later, so the
    // caller must check fclose as well.
    return std::ferror(to) == 0;
  }

 private:
  bool keep_;
  std::vector<Drop> kept_;
  std::uint64_t counts_[DROP_REASONS] = {};
  std::uint64_t total_ = 0;
};

// The text: one "READING WORD" line with CR LF for each entry.
bool make_text(const std::vector<ListEntry>& entries, bool utf8, std::string& text) {
  std::size_t size = 0;
  // Each line takes two bytes per stored reading byte, the word, and 3 more for the space, CR and
  // LF. A 3-byte reading with a 4-byte word needs 6 + 4 + 3 = 13.
  for (const ListEntry& e : entries) size += 2 * e.reading.size() + e.word.size() + 3;
  // UTF-8 gets half as much again, as a two-byte kana or kanji becomes three bytes: 13 gives 19.
  // This only saves reallocations; the string still grows if it needs more.
  text.reserve(utf8 ? size + size / 2 : size);
  std::string pairs;
  CodecFault fault;
  for (const ListEntry& e : entries) {
    // An entry's reading holds one byte per kana, the second byte of its Shift_JIS code. The loop
    // puts the common lead byte back: A0 A2 becomes 82 A0 82 A2, which is あい.
    pairs.resize(2 * e.reading.size());
    for (std::size_t i = 0; i < e.reading.size(); ++i) {
      pairs[2 * i] = char(0x82);
      pairs[2 * i + 1] = e.reading[i];
    }
    if (utf8) {
      // Both conversions append to text, so a failure leaves part of a text behind, and the caller
      // must not write it. The Shift_JIS branch copies bytes and cannot fail this way.
      if (!reading_to_utf8(pairs, text, fault)) return false;
      text += ' ';
      if (!word_to_utf8(e.word, text, fault)) return false;
    } else {
      text += pairs;
      text += ' ';
      text += e.word;
    }
    text += "\r\n";
  }
  return true;
}

int run_import(Context& context, std::vector<std::string_view> args) {
  Options options;
  int usage_status = EXIT_TROUBLE;
  if (!parse(context, args, options, usage_status)) return usage_status;
  std::vector<std::string> files;
  // Done for all inputs before the report is opened, so an empty or unreadable folder does not
  // cost the user an earlier report.
  for (std::string_view input : options.inputs)
    if (!input_files(context, input, files)) return EXIT_TROUBLE;

  // Closed on every way out; the last close, checked, is the report's own below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> report_file(nullptr, std::fclose);
  std::FILE* report = nullptr;
  if (!options.report.empty()) {
    // The copy into a string gives fopen the final null that a view does not promise. Mode "w"
    // empties an existing report at once, even if a later step fails.
    report_file.reset(std::fopen(std::string(options.report).c_str(), "w"));
    report = report_file.get();
    if (report == nullptr) {
      diagnose(context, options.report, std::strerror(errno));
      return EXIT_TROUBLE;
    }
  }
  // Keeps the dropped entries only when there is a report to list them in.
  Drops drops(report != nullptr);
  std::vector<ListEntry> entries;
  std::uint64_t read = 0;
  std::string bytes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TextInput input;
    if (!open_text(context, files[i], input)) return EXIT_TROUBLE;
    if (!read_whole(input.fd(), bytes)) {
      // errno must be read right after the failed call, before another one can change it.
      diagnose(context, files[i], std::strerror(errno));
      return EXIT_TROUBLE;
    }
    // Decided anew for each file, so one run can mix formats. The encoding comes second because
    // its detection is told the format.
    const ListFormat format = options.format_given ? options.format : detect_format(bytes);
    const ListEncoding encoding = options.input_encoding != ListEncoding::detect
                                      ? options.input_encoding
                                      : detect_encoding(bytes, format);
    // Entries, drops and the count of those read pile up over the files. The index passed here
    // must match files, which write_report uses to look up the names.
    read_word_list(bytes, format, encoding, options.rules, std::uint32_t(i), entries, drops,
                   read);
  }
  // Has to wait for the last file, since repeated words and full blocks can come from different
  // inputs. It can drop more entries, so the counts and the report are final only after it.
  settle_entries(entries, options.rules, drops);
  // Comes before the --strict test, so a run that fails for its drops still leaves the list of
  // them.
  if (report != nullptr) {
    const bool written = drops.write_report(report, files);
    // fclose stands first so that it runs even when writing had failed, and it catches errors from
    // the last flush. release gives up ownership, or the deleter would close the file a second
    // time.
    if (std::fclose(report_file.release()) != 0 || !written) {
      diagnose(context, options.report, "cannot be written");
      return EXIT_TROUBLE;
    }
  }

  std::string summary = plural(read, "entry", "entries") + " read, " +
                        std::to_string(entries.size()) + " written, " +
                        std::to_string(drops.total()) + " dropped";
  // Opens the bracket before the first reason and becomes a comma after it, giving "3 dropped
  // (REASON: 2, REASON: 1)". Reasons with no drops are passed over.
  const char* separator = " (";
  for (std::size_t r = 0; r < DROP_REASONS; ++r) {
    if (drops.count(r) == 0) continue;
    summary += separator + std::string(reason_text(DropReason(r))) + ": " +
               std::to_string(drops.count(r));
    separator = ", ";
  }
  // Closes the bracket exactly when one was opened, because dropped raises the total together with
  // the count of a reason.
  if (drops.total() > 0) summary += ")";
  diagnose(context, summary);
  // The summary is already out at this point, so the user sees which reasons made the strict run
  // fail.
  if (options.strict && drops.total() > 0) {
    diagnose(context, "--strict: entries were dropped: nothing written");
    return EXIT_PROBLEM;
  }

  const bool utf8 = options.output_utf8;
  std::string text;
  // The whole text is made before the output is opened, so a failed conversion leaves an existing
  // file alone.
  if (!make_text(entries, utf8, text)) {
    diagnose(context, "an entry has no UTF-8 form: nothing written");
    return EXIT_PROBLEM;
  }
  return write_output(context, options.output, text) ? EXIT_OK : EXIT_TROUBLE;
}

}  // namespace

// The limits and drop reasons described here are those that reason_text names, and the option list
// follows parse; a change to either belongs in this text too.
const Subcommand IMPORT = {
    "import",
    SYNOPSIS,
    "turn SKK, MeCab, Mozc and text word lists into a source text that builds",
    "Reads each word list (- for standard input; for MeCab, a folder of *.csv files too) and\n"
    "writes one source text, in the order the builders need, that builds without an error:\n"
    "one line READING WORD with CR LF per entry, earlier inputs first within a reading.\n"
    "\n"
    "Formats (-f; found from the content when not given):\n"
    "  text   READING WORD lines, UTF-8 or Shift_JIS\n"
    "  skk    SKK dictionary files (EUC-JP, EUC-JIS-2004 or UTF-8, from the coding: cookie or\n"
    "         the content): the okuri-nasi entries, candidates in order, annotations dropped,\n"
    "         (concat \"...\") decoded\n"
    "  mecab  MeCab sources in the IPADIC column layout (EUC-JP or UTF-8): the surface form as\n"
    "         the word, the katakana reading as hiragana, words of a reading by cost\n"
    "  mozc   Mozc's dictionary TSV (words by cost) and user-dictionary exports (UTF-8)\n"
    "\n"
    "What does not fit is dropped, each drop counted by its reason in the summary on standard\n"
    "error: readings with characters no reading may hold (ー, katakana, digits, Latin), words\n"
    "with white space or no CP932 form, repeated words of a reading, and words past the\n"
    "254-byte block of their reading (words are taken in priority order: input order for skk\n"
    "and text, cost for mecab and mozc; a later, shorter word that still fits is kept).\n"
    "\n"
    "Options:\n"
    "  -f, --format FORMAT     text, skk, mecab or mozc\n"
    "      --input-encoding ENC  utf-8, shift_jis, euc-jp or euc-jis-2004 for every input\n"
    "      --output-encoding ENC shift_jis (the default, what dicmake reads) or utf-8\n"
    "      --single-kanji      entries for skjmake: one two-byte kanji per reading\n"
    "      --long-vowel=vowel  spell a ー in a reading as the vowel before it (かー as かあ)\n"
    "      --katakana          take katakana in readings as hiragana (mecab always does)\n"
    "      --report FILE       list every dropped entry as FILE:LINE: warning: REASON: ENTRY\n"
    "      --strict            any drop is an error: nothing written, status 1\n"
    "  -o, --output TEXT       write to TEXT, replaced only once the whole text is written\n"
    "\n"
    "Exit status: 0 success, 1 entries dropped under --strict, 2 a usage error or a file that\n"
    "cannot be read or written.\n",
    run_import,
};

}  // namespace roq::cli
