// roqdic sort [-u] [-o OUTPUT] TEXT...: source texts, merged and put in the order the builders
// need, one "READING WORD" line with CR LF for each entry.
#include "common/sort/sort.h"

#include "common/codec/codec.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/streams/text_stream.h"
#include "programs/findings.h"
#include "programs/replacing_output.h"
#include "programs/source_texts.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Merges source texts into one list of entries, sorts it and writes it out in one encoding.
// run_sort lets parse fill Options, reads every text into the same SortedEntries while counting
// the errors found, and sorts only when there were none. write_out then sends the result to
// standard output or to a file, by way of lines_to_utf8 when UTF-8 is wanted. The output is not
// opened until all input is read, sorted and converted, so a refused entry leaves an existing file
// untouched.
constexpr const char* SYNOPSIS =
    "roqdic sort [-u] [-e ENC] [--output-encoding=ENC] [--column-unit=UNIT] [-o OUTPUT] TEXT...";

// The views own no characters: they point at the text of the arguments, which has to outlive this
// struct. output_encoding counts only when output_encoding_given is set, as its initial value
// cannot be told from a choice of Shift_JIS.
struct Options {
  bool unique = false;
  bool output_encoding_given = false;
  TextEncoding output_encoding = TextEncoding::shift_jis;
  std::string_view output;  // empty: standard output
  std::vector<std::string_view> texts;
};

// False after a usage error, whose status is in `status`.
bool parse(const Context& context, const std::vector<std::string_view>& args, Options& options,
           int& status) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // After "--" each argument is a text. "-" and an empty argument are texts as well, and testing
    // for empty before arg[0] keeps that read in range.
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
    } else if (arg == "--output-encoding" || arg.substr(0, 18) == "--output-encoding=") {
      std::string_view name;
      // "--output-encoding" alone has 17 characters, so a longer argument has its value after the
      // '=', from character 18 on. With nothing after the '=', or with no further argument, name
      // stays empty and ends in the unknown encoding error below.
      if (arg.size() > 17) {
        name = arg.substr(18);
      } else if (i + 1 < args.size()) {
        name = args[++i];
      }
      if (name == "utf-8" || name == "utf8" || name == "UTF-8") {
        options.output_encoding = TextEncoding::utf8;
      } else if (name == "shift_jis" || name == "sjis" || name == "cp932" || name == "Shift_JIS") {
        options.output_encoding = TextEncoding::shift_jis;
      } else {
        status = usage_error(context, "unknown output encoding '" + std::string(name) +
                                          "' (use utf-8 or shift_jis)", SYNOPSIS);
        return false;
      }
      options.output_encoding_given = true;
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

// The sorted text in UTF-8: each line's reading through the codec of readings, its word through
// that of words. False, with the word, when a word has no UTF-8 form.
bool lines_to_utf8(std::string_view text, std::string& out, std::string& bad_word) {
  // Half as much again suits double-byte characters, which mostly grow from two bytes to three. It
  // is only a first reservation: out still grows when more is needed.
  out.reserve(text.size() + text.size() / 2);
  CodecFault fault;
  for (std::size_t at = 0; at < text.size();) {
    // Each line has to hold a space and end in CR LF, as the entries are written; there is no test
    // for a line without them. For "ab cd" with CR LF, at is 0, space 2 and end 5: the reading is
    // 2 bytes from 0, the word 5 - 2 - 1 = 2 bytes from 3, and the next line starts at 7.
    const std::size_t space = text.find(' ', at);
    const std::size_t end = text.find("\r\n", space);
    if (!reading_to_utf8(text.substr(at, space - at), out, fault)) return false;
    out += ' ';
    const std::string_view word = text.substr(space + 1, end - space - 1);
    if (!word_to_utf8(word, out, fault)) {
      bad_word = std::string(word);
      return false;
    }
    out += '\n';  // the sink writes it as CR LF
    at = end + 2;
  }
  return true;
}

// Writes the sorted entries to the output, in `encoding`; returns the exit status.
int write_out(const Context& context, const SortedEntries& entries, std::string_view output,
               TextEncoding encoding, Display& display) {
  std::string utf8;
  // The whole conversion is done before any output is opened, so that a word with no UTF-8 form
  // can stop the run with nothing written. It costs memory: the sorted text and its UTF-8 form are
  // held at the same time.
  if (encoding == TextEncoding::utf8) {
    std::string sorted;
    {
      TextSink memory(&sorted);
      const Status written = entries.write(memory);
      if (!written.ok()) {
        diagnose(context, written.to_string());
        return EXIT_TROUBLE;
      }
      (void)memory.flush();  // memory takes every byte
    }
    std::string bad_word;
    if (!lines_to_utf8(sorted, utf8, bad_word)) {
      diagnose(context, "the word '" + display.show(bad_word) +
                            "' has no UTF-8 form: nothing written (write it in Shift_JIS with "
                            "--output-encoding=shift_jis)");
      // A word that cannot be converted is a matter of the content, hence the status for problems;
      // failures of memory or of writing return EXIT_TROUBLE.
      return EXIT_PROBLEM;
    }
  }
  // False, after a diagnostic, when memory ran out.
  const auto write = [&](TextSink& out) {
    // This branch reports success without looking at the sink: a failed write shows when the
    // caller flushes. Both output paths below must therefore flush and test the result.
    if (encoding == TextEncoding::utf8) {
      out.write(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
      return true;
    }
    const Status written = entries.write(out);
    if (!written.ok()) diagnose(context, written.to_string());
    return written.ok();
  };
  if (output.empty() || output == "-") {
    TextSink out(STDOUT_FILENO);
    if (!write(out)) return EXIT_TROUBLE;
    if (out.flush()) return EXIT_OK;
    diagnose(context, "standard output: cannot be written");
    return EXIT_TROUBLE;
  }
  ReplacingOutput file;
  if (!file.open(context, output)) return EXIT_TROUBLE;
  {
    // The sink lives in a block of its own, so it is flushed and gone before the file is
    // committed.
    TextSink out(file.fd());
    if (!write(out)) return EXIT_TROUBLE;
    if (!out.flush()) {
      diagnose(context, output, "cannot be written");
      return EXIT_TROUBLE;
    }
  }
  // Every failure above returns before this call, so a text that was written only in part is never
  // committed.
  return file.commit(context) ? EXIT_OK : EXIT_TROUBLE;
}

// The exit status tells the cases apart: EXIT_PROBLEM for entries that are refused or cannot be
// converted, EXIT_TROUBLE for files, memory and the column unit option.
int run_sort(Context& context, std::vector<std::string_view> args) {
  Options options;
  int usage_status = EXIT_TROUBLE;
  bool byte_columns = false;
  // This takes --column-unit out of args before parse sees them; parse does not know the option
  // and would refuse it.
  if (!take_column_unit(context, args, byte_columns, SYNOPSIS)) return EXIT_TROUBLE;
  if (!parse(context, args, options, usage_status)) return usage_status;
  Display display(context.encoding);
  SortedEntries entries;
  std::uint64_t errors = 0;
  TextEncoding read_in = TextEncoding::shift_jis;
  // A text with errors does not end the loop, so one run reports the findings of all texts. Only a
  // text that sort_in_text fails on stops it at once.
  for (std::size_t i = 0; i < options.texts.size(); ++i) {
    const std::string_view name = options.texts[i];
    // On standard error, where the findings do not mix with the sorted text.
    PrintedFindings findings(stderr, name, "", display, true);
    SourceText source;
    if (!sort_in_text(context, name, byte_columns ? ColumnUnit::byte : ColumnUnit::display,
                      source, findings, entries))
      return EXIT_TROUBLE;
    // The first text alone sets the default output encoding: a UTF-8 text followed by a Shift_JIS
    // one gives UTF-8. It is copied because source ends with each round of the loop.
    if (i == 0) read_in = source.encoding();
    errors += findings.errors();
  }
  display.warn_if_escaped(context);
  if (errors > 0) {
    diagnose(context, plural(errors, "error", "errors") + ": nothing written");
    return EXIT_PROBLEM;
  }
  // Nothing is written unless every entry is in its place.
  const Status sorted = entries.sort(options.unique);
  if (!sorted.ok()) {
    diagnose(context, sorted.to_string());
    return EXIT_TROUBLE;
  }
  const TextEncoding encoding = options.output_encoding_given ? options.output_encoding : read_in;
  return write_out(context, entries, options.output, encoding, display);
}

}  // namespace

// The help says that OUTPUT may be one of the texts. That holds only as long as run_sort reads all
// of them before write_out opens the output.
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
    "  -e, --encoding ENC   utf-8 or shift_jis: the texts' encoding, else told by their bytes\n"
    "                       as roqdic check tells it\n"
    "  --output-encoding=ENC  the encoding written (default: that of the first text)\n"
    "  --column-unit=UNIT   display (the default) or byte, for the columns of the findings\n"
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
