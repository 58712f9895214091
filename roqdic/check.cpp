// roqdic check [--single-kanji] TEXT...: every problem a builder would meet in source texts, in
// the form an editor's error list reads, then a summary line for each text.
#include "common/check/check.h"

#include <cstdio>
#include <string>

#include "common/kinds/kinds.h"
#include "common/streams/text_stream.h"
#include "programs/findings.h"
#include "programs/source_texts.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Runs the builder's rules over each text without writing a dictionary. run_check settles the
// options and rules once, then hands the texts one by one to check_file, which loads a text,
// checks it and prints its findings and summary on standard output. Each text is checked by
// itself, with counts of its own; the Display is shared. The exit status is the worst that any
// text gave.
constexpr const char* SYNOPSIS =
    "roqdic check [--single-kanji] [-e ENC] [--column-unit=display|byte] TEXT...";

// Checks one text; returns its exit status.
int check_file(const Context& context, std::string_view name, const BuildKind& kind,
               std::string_view builder, Display& display, ColumnUnit unit) {
  // Findings are this command's result, so they go to standard output, where build sends its own
  // to standard error.
  PrintedFindings findings(stdout, name, builder, display);
  SourceText source;
  // Loading can report findings of its own, from converting the encoding, so the sink has to exist
  // before the source is filled.
  if (!source.load(context, name, text_choice(context), unit, findings))
    return EXIT_TROUBLE;
  // Comes after the load, since columns are counted in the loaded text. The sink is given the
  // address of source, not a copy.
  findings.count_columns_in(&source);
  std::optional<TextSource> text;
  source.open_source(text);
  CheckSummary summary;
  // Problems in the text arrive through findings and leave the status ok. A status that is not ok
  // means the check itself could not be carried through.
  const Status status = check_text(kind, *text, findings, summary);
  // Lack of memory is reported without the text's name, as it is no fault of that text. Other
  // failures name it.
  if (status.code() == Status::Code::out_of_memory) {
    diagnose(context, status.to_string());
    return EXIT_TROUBLE;
  }
  if (!status.ok()) {
    diagnose(context, name, status.to_string());
    return EXIT_TROUBLE;
  }
  // Must come before the summary, which reads the counts and has to be the last line for this
  // text.
  findings.finish();  // the findings printed hold the conversion's too
  std::printf("%s: %s, %s, %s; dictionary of %s, longest block %s\n", quoted_name(name).c_str(),
              plural(summary.entries, "entry", "entries").c_str(),
              plural(findings.errors(), "error", "errors").c_str(),
              plural(findings.warnings(), "warning", "warnings").c_str(),
              plural(summary.dictionary_size, "byte", "bytes").c_str(),
              plural(summary.max_block_length, "byte", "bytes").c_str());
  // Warnings alone still give success, as the builder would go on past them.
  return findings.errors() == 0 ? EXIT_OK : EXIT_PROBLEM;
}

int run_check(Context& context, std::vector<std::string_view> args) {
  bool single_kanji = false;
  bool byte_columns = false;
  // Both calls take their options out of args, so what is left afterwards is the list of texts.
  // That is why the test for an empty list has to follow them.
  if (!take_column_unit(context, args, byte_columns, SYNOPSIS)) return EXIT_TROUBLE;
  if (!take_options(context, args, {{"--single-kanji", &single_kanji}}, SYNOPSIS))
    return EXIT_TROUBLE;
  if (args.empty()) return usage_error(context, "no source text given", SYNOPSIS);
  const BuildKind& kind = single_kanji ? SINGLE_KANJI_BUILD : MAIN_BUILD;
  const std::string_view builder = single_kanji ? "skjmake" : "dicmake";

  // One Display serves all the texts, so the note about escaped characters is asked for once,
  // after the last of them.
  Display display(context.encoding);
  int status = EXIT_OK;
  for (std::string_view name : args) {
    const int file_status = check_file(context, name, kind, builder, display,
                                       byte_columns ? ColumnUnit::byte : ColumnUnit::display);
    // Relies on the statuses growing with their gravity: 0 ok, 1 problem, 2 trouble. Texts giving
    // 1, 2 and 0 end in 2, and a text that cannot be read does not keep the later ones from being
    // checked.
    if (file_status > status) status = file_status;  // trouble outweighs a problem
  }
  display.warn_if_escaped(context);
  return status;
}

}  // namespace

// The help's promises on exit status rest on check_file and the comparison in run_check; a change
// there belongs here too.
const Subcommand CHECK = {
    "check",
    SYNOPSIS,
    "report every problem a builder would meet in source texts",
    "Reads each source text (- for standard input) with the builders' own readers and rules,\n"
    "and prints every problem that dicmake (with --single-kanji: skjmake) would meet, one line\n"
    "each, in the form editors and compilers use:\n"
    "\n"
    "  FILE:LINE:COLUMN: error: ...    the builder would stop here\n"
    "  FILE:LINE:COLUMN: warning: ...  the builder notes it and goes on, or loses something\n"
    "\n"
    "Warnings also tell of what a build loses without a message: text after a 0x1A before the\n"
    "end of the file, the bytes after a 0x00 inside a word, a word taken from a later line, a\n"
    "text cut inside a two-byte character, and entries dropped at the end.\n"
    "\n"
    "LINE counts line feeds. COLUMN counts as compilers count display columns: a kana or kanji\n"
    "2, a tab to the next multiple of 8, any other character 1; --column-unit=byte gives the\n"
    "byte column in the file. Where the builder's own entry number differs from LINE, it\n"
    "follows as (dicmake: entry N). After an error the check goes on at the next line as if\n"
    "the entry were not there. The last line for each text is its summary:\n"
    "\n"
    "  FILE: N entries, E errors, W warnings; dictionary of B bytes, longest block L bytes\n"
    "\n"
    "where N, B and L are what the builder reports and writes once the errors are fixed.\n"
    "\n"
    "A text may be Shift_JIS or UTF-8: -e names the encoding; without it a text is UTF-8 when\n"
    "it starts with a byte-order mark, or is valid UTF-8 and not valid Shift_JIS of kana and\n"
    "kanji. A character with no Shift_JIS form is an error at its place.\n"
    "\n"
    "Options:\n"
    "  --single-kanji        the rules of skjmake, not those of dicmake\n"
    "  -e, --encoding ENC    utf-8 or shift_jis: the texts' encoding (and the one printed)\n"
    "  --column-unit=UNIT    display (the default) or byte\n"
    "\n"
    "Exit status: 0 when the builder would take every text (warnings allowed), 1 when it would\n"
    "stop, 2 on a usage error or a text that cannot be opened or read.\n"
    "\n"
    "Example, with the columns as vim counts them (%v):\n"
    "  roqdic check words.txt > errors.txt\n"
    "  vim -c 'set errorformat=%f:%l:%v:\\ %t%*[^:]:\\ %m' -c 'cfile errors.txt'\n",
    run_check,
};

}  // namespace roq::cli
