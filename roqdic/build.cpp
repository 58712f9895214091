// roqdic build [--single-kanji] [--no-sort] TEXT... -o DICT: check, sort and build in one run;
// DICT is replaced only by a whole new dictionary.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "common/build/build.h"
#include "common/check/check.h"
#include "common/format/notice.h"
#include "common/kinds/kinds.h"
#include "common/sort/sort.h"
#include "common/streams/byte_writer.h"
#include "common/streams/text_stream.h"
#include "programs/findings.h"
#include "programs/replacing_output.h"
#include "programs/source_texts.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Merges source texts into one dictionary, reporting problems where they stand in the texts.
// run_build takes the options and calls build, which reads each text into one SortedEntries and
// stops after the last text if any error was found. Otherwise the entries are streamed straight
// into the dictionary builder. If the builder stops or gives a notice, the texts are read a second
// time with the places of their entries, and FindingsAtOrigin turns the check's findings on the
// merged text into places in the original ones. The new dictionary is committed last, so each
// earlier return leaves the old one in place.
constexpr const char* SYNOPSIS =
    "roqdic build [--single-kanji] [-e ENC] [--no-sort] [--column-unit=UNIT] TEXT... -o DICT";

struct Options {
  bool single_kanji = false;
  bool no_sort = false;
  // Like texts, a view into the argument strings, which must outlive this struct. Empty means that
  // no -o was seen.
  std::string_view output;
  std::vector<std::string_view> texts;
};

// False after a usage error.
bool parse(const Context& context, const std::vector<std::string_view>& args, Options& options) {
  // Set by "--": each later argument is a text, even one that begins with a dash, so a -o after it
  // no longer names the output.
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" and an empty argument are texts too. The test for empty must stay before arg[0],
    // which may not be read on an empty view.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      options.texts.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--single-kanji") {
      options.single_kanji = true;
    } else if (arg == "--no-sort") {
      options.no_sort = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) {
        usage_error(context, "option " + std::string(arg) + " needs a file name", SYNOPSIS);
        return false;
      }
      // The next argument is taken as it stands, whatever it begins with, and the increment keeps
      // the loop from reading it again as a text. A repeated -o overrides the earlier one.
      options.output = args[++i];
    } else if (arg.substr(0, 2) == "-o") {
      // The joined form: "-owords.dic" gives "words.dic". The bare "-o" was taken by the branch
      // above, so the value here has at least one character.
      options.output = arg.substr(2);
    } else if (arg.substr(0, 9) == "--output=") {
      options.output = arg.substr(9);
    } else {
      usage_error(context, "unknown option '" + std::string(arg) + "'", SYNOPSIS);
      return false;
    }
  }
  if (options.texts.empty()) {
    usage_error(context, "no source text given", SYNOPSIS);
    return false;
  }
  // Unlike a text, the output cannot be "-": the dictionary replaces a named file, so there must
  // be a name to replace. This also refuses "--output=" with nothing behind it.
  if (options.output.empty() || options.output == "-") {
    usage_error(context, "no dictionary given: -o DICT names the file to write", SYNOPSIS);
    return false;
  }
  return true;
}

// Counts the builder's notices; the check of the text built tells them.
class CountedNotices : public NoticeSink {
 public:
  // The notice itself is dropped. Any count above zero makes build run the check that prints it
  // with its place.
  void notice(const Notice&) override { ++count; }
  std::uint64_t count = 0;
};

// The findings of the check of the text built, at the places in the given texts where their
// entries stood. Only what the builder's rules find is reported: the readers' findings were
// reported as the texts were read.
class FindingsAtOrigin : public FindingSink {
 public:
  // Keeps references to all but the flag and the builder's name, so the entries, names, sources
  // and display must outlive this object. The names and sources run in parallel: one index,
  // origin.text, picks from both. The flag must be the one the checked lines were made with, or
  // line numbers would lead to the wrong entries.
  FindingsAtOrigin(const SortedEntries& entries, bool sorted,
                   const std::vector<std::string_view>& names,
                   const std::vector<std::unique_ptr<SourceText>>& sources,
                   std::string_view builder, Display& display)
      : entries_(entries), sorted_(sorted), names_(names), sources_(sources), builder_(builder),
        display_(display) {}

  // Takes a finding whose line and column refer to the merged text, rewrites a copy of it to refer
  // to the source text, then counts and prints it.
  void found(const Finding& finding) override {
    using Code = Finding::Code;
    // Works as an allow list: a code missing here is neither printed nor counted. A new rule of
    // the builder needs its code added, or a build could stop on it without telling why.
    switch (finding.code) {
      case Code::word_too_long:
      case Code::block_too_long:
      case Code::dictionary_too_large:
      case Code::more_past_reach:
      case Code::split_group:
      case Code::repeated_reading:
      case Code::not_single_kanji:
      case Code::zero_length_word:
        break;
      default:
        return;
    }
    // Each line of the text built holds one entry: its reading from column 1, its word behind.
    const SortedEntries::Origin origin = entries_.origin_of_line(finding.line - 1, sorted_);
    const SourceText& source = *sources_[origin.text];
    Finding f = finding;
    const SourceText::Place entry = source.place_of(origin.entry_offset);
    // Column 1 is the start of the reading, so the finding goes to the entry's own place. Any
    // other column goes to the start of the word, which in the source text need not stand where it
    // does in the merged line.
    const SourceText::Place place =
        finding.column == 1 ? entry : source.place_of(origin.word_offset);
    f.line = place.line;
    f.line_offset = place.line_start;
    f.column = place.column;
    f.entry_column = entry.column;
    f.entry = f.line;  // the builder's entry numbers count lines of the text built: left out
    if (finding.code == Code::split_group) {
      // The other line of a split group is a line of the merged text as well, so it is traced
      // through an origin of its own, which may lie in a different text from the first.
      const SortedEntries::Origin other = entries_.origin_of_line(finding.other_line - 1, sorted_);
      f.other_line = sources_[other.text]->place_of(other.entry_offset).line;
    }
    f = with_columns_of(source, f);
    if (is_error(f.code))
      errors += errors_in(f);
    else
      ++warnings;
    const std::string line = finding_line(f, names_[origin.text], builder_, display_);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;

 private:
  const SortedEntries& entries_;
  bool sorted_;
  const std::vector<std::string_view>& names_;
  const std::vector<std::unique_ptr<SourceText>>& sources_;
  std::string_view builder_;
  Display& display_;
};

// Goes to standard error, like the findings before it. A caller with no dictionary to describe
// passes zeros.
void print_summary(std::string_view dict, std::uint64_t entries, std::uint64_t errors,
                   std::uint64_t warnings, std::uint64_t size, std::uint64_t longest) {
  std::fprintf(stderr, "%s: %s, %s, %s; dictionary of %s, longest block %s\n",
               quoted_name(dict).c_str(), plural(entries, "entry", "entries").c_str(),
               plural(errors, "error", "errors").c_str(),
               plural(warnings, "warning", "warnings").c_str(),
               plural(size, "byte", "bytes").c_str(), plural(longest, "byte", "bytes").c_str());
}

int build(const Context& context, const Options& options, ColumnUnit unit, Display& display) {
  const BuildKind& kind = options.single_kanji ? SINGLE_KANJI_BUILD : MAIN_BUILD;
  const std::string_view builder = options.single_kanji ? "skjmake" : "dicmake";
  SortedEntries entries;
  std::uint64_t errors = 0, warnings = 0;
  // Held by pointer, so each SourceText keeps its address while the vector grows. They stay loaded
  // to the end because a second reading may be needed, and standard input could not be read twice.
  std::vector<std::unique_ptr<SourceText>> sources;  // kept for the columns of their places
  for (std::string_view name : options.texts) {
    // Text after a 0x1A would be lost: an error here, as in sort.
    PrintedFindings findings(stderr, name, builder, display, true);
    sources.push_back(std::make_unique<SourceText>());
    SourceText& source = *sources.back();
    // Only trouble, such as a text that cannot be read, ends the run here. Errors in the content
    // are just counted, so one run reports those of all the texts.
    if (!sort_in_text(context, name, unit, source, findings, entries)) return EXIT_TROUBLE;
    errors += findings.errors();
    warnings += findings.warnings();
  }
  // Nothing has been opened for output yet, so the old dictionary is untouched. The zeros say that
  // no build was tried.
  if (errors > 0) {
    print_summary(options.output, 0, errors, warnings, 0, 0);
    return EXIT_PROBLEM;
  }

  // The text the builder reads, made as it reads it: sorted, or in the order of the texts.
  const bool sorted = !options.no_sort;
  if (sorted && !entries.sort(false).ok()) {
    diagnose(context, Status::error(Status::Code::out_of_memory).to_string());
    return EXIT_TROUBLE;
  }

  // From here on, a return without commit leaves the dictionary under its old name as it was.
  ReplacingOutput out;
  if (!out.open(context, options.output)) return EXIT_TROUBLE;
  CountedNotices notices;
  BuildSummary summary;
  Status status;
  std::uint64_t size = 0;
  {
    // The producer is declared before the TextSource that reads from it, so it is destroyed after
    // it.
    const std::unique_ptr<TextProducer> lines = entries.lines(sorted);
    if (lines == nullptr) throw std::bad_alloc();  // roqdic's main says so
    TextSource text(*lines);
    ByteWriter dict(out.fd());
    // Sorting, reading and writing happen together in this call: the merged text is never held
    // whole. The size is copied out next because the writer ends with this block.
    status = build_dictionary(kind, text, dict, notices, summary);
    size = dict.position();
  }
  // A failed write and a lack of memory say nothing about the texts, so they are split off first
  // and exit with trouble. Whatever other failure remains is treated as a problem in the entries.
  if (status.code() == BuildCode::write_failed) {
    diagnose(context, options.output, status.to_string());
    return EXIT_TROUBLE;
  }
  if (status.code() == Status::Code::out_of_memory) {
    diagnose(context, status.to_string());
    return EXIT_TROUBLE;
  }
  // A build that succeeded with notices comes through here too: its warnings are printed, then it
  // goes on to the commit below.
  if (!status.ok() || notices.count > 0) {
    // Only now are the builder's findings needed: the check tells each at its source, which
    // the texts, read again with the places of their entries, give (the same entries in the
    // same order: the sort is stable).
    SortedEntries located(true);
    // What the reader finds was already printed and counted on the first reading; passing it on
    // again would double both.
    struct Ignored : FindingSink {
      void found(const Finding&) override {}
    } ignored;
    // The order must be that of the first reading, since the index of a text here becomes the
    // origin.text that looks up its name and source.
    for (std::size_t i = 0; i < sources.size(); ++i) {
      std::optional<TextSource> again;
      sources[i]->open_source(again);
      const Status read = located.add_text(*again, ignored);
      if (read.code() == Status::Code::out_of_memory) {
        diagnose(context, read.to_string());
        return EXIT_TROUBLE;
      }
      if (!read.ok()) {
        diagnose(context, options.texts[i], read.to_string());
        return EXIT_TROUBLE;
      }
    }
    // Sorted exactly when the first set was, so that line N here is the line N the builder met.
    if (sorted && !located.sort(false).ok()) {
      diagnose(context, Status::error(Status::Code::out_of_memory).to_string());
      return EXIT_TROUBLE;
    }
    const std::unique_ptr<TextProducer> lines = located.lines(sorted);
    if (lines == nullptr) throw std::bad_alloc();  // roqdic's main says so
    TextSource text(*lines);
    FindingsAtOrigin findings(located, sorted, options.texts, sources, builder, display);
    CheckSummary checked;
    (void)check_text(kind, text, findings, checked);
    // Added to the counts from the first reading, which may hold warnings though no errors.
    errors += findings.errors;
    warnings += findings.warnings;
    if (!status.ok()) {
      // The builder stopped part way, so the figures come from the check. The success summary
      // below uses the builder's own.
      print_summary(options.output, checked.entries, errors, warnings, checked.dictionary_size,
                    checked.max_block_length);
      return EXIT_PROBLEM;
    }
  }
  if (!out.commit(context)) return EXIT_TROUBLE;
  print_summary(options.output, summary.entries, errors, warnings, size, summary.max_block_length);
  return EXIT_OK;
}

int run_build(Context& context, std::vector<std::string_view> args) {
  Options options;
  bool byte_columns = false;
  // Must run before parse, which has no case for --column-unit and would refuse it as unknown.
  if (!take_column_unit(context, args, byte_columns, SYNOPSIS)) return EXIT_TROUBLE;
  if (!parse(context, args, options)) return EXIT_TROUBLE;
  Display display(context.encoding);
  const int status =
      build(context, options, byte_columns ? ColumnUnit::byte : ColumnUnit::display, display);
  // Asked once after the whole run, whatever its status, so it covers each text and finding shown.
  display.warn_if_escaped(context);
  return status;
}

}  // namespace

// run_build is local to this file, so the rest of the program reaches it through this entry. The
// help text repeats rules of parse and build, such as the exit statuses, and has to change with
// them.
const Subcommand BUILD = {
    "build",
    SYNOPSIS,
    "check, sort and build source texts into a dictionary, replacing it only when whole",
    "Reads each source text (- for standard input), merges them, puts them in the order the\n"
    "builders need (as roqdic sort does; with --no-sort, in the order given) and builds the\n"
    "dictionary DICT from the result, as dicmake (with --single-kanji: skjmake) builds it from\n"
    "the sorted text: the same bytes.\n"
    "\n"
    "Every problem is reported on standard error as roqdic check reports it, at its place in\n"
    "the text it came from; text after a 0x1A that ends a text before the end of its file is\n"
    "an error here, since no build would read it. The dictionary is written to a new file\n"
    "beside DICT, synced, and renamed onto DICT only when the build succeeded: on any error\n"
    "DICT stays byte for byte as it was (DICT is replaced as roqdic sort -o replaces its\n"
    "output). The last line on standard error is the summary:\n"
    "\n"
    "  DICT: N entries, E errors, W warnings; dictionary of B bytes, longest block L bytes\n"
    "\n"
    "Options:\n"
    "  --single-kanji  a single-kanji dictionary, by the rules of skjmake\n"
    "  --no-sort       build the texts in the order given, as the builders would\n"
    "  -e, --encoding ENC  utf-8 or shift_jis: the texts' encoding, else told by their bytes\n"
    "  --column-unit=UNIT  display (the default) or byte, for the columns of the findings\n"
    "  -o, --output DICT  the dictionary to write (required)\n"
    "\n"
    "The entries are held in memory as roqdic sort holds them; the sorted text is made as\n"
    "the builder reads it.\n"
    "\n"
    "Exit status: 0 the dictionary is written, 1 a problem stopped the build (DICT as it\n"
    "was), 2 a usage error or a file that cannot be read or written.\n",
    run_build,
};

}  // namespace roq::cli
