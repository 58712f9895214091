// roqdic look [--prefix] DICTIONARY READING... | roqdic look [--prefix] DICTIONARY -: the words
// the input method finds for each reading, one entry line each; with --prefix, those of the first
// blocks whose reading begins with it, as the input method completes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/text/source_reader.h"
#include "roqdic/reader_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

const char* const SYNOPSIS =
    "roqdic look [--prefix] [--max-bytes N] DICTIONARY READING...\n"
    "       roqdic look [--prefix] [--max-bytes N] DICTIONARY -";

// How many blocks a completion prints.
constexpr std::size_t COMPLETIONS = 10;

// The longest line of standard input that can hold a reading some block holds: its kana in
// UTF-8, three bytes each, and a CR. A longer line is passed over without being held.
constexpr std::size_t LONGEST_LINE = MAX_READING_KANA * 3 + 1;

// UTF-8 hiragana U+3041..U+3093 are Shift_JIS 0x82 0x9F..0xF1 in the same order: a reading in
// UTF-8 needs no converter. False for anything else.
bool hiragana_to_stored(std::string_view text, std::string& stored) {
  stored.clear();
  for (std::size_t i = 0; i < text.size(); i += 3) {
    if (text.size() - i < 3) return false;
    const auto b0 = std::uint8_t(text[i]), b1 = std::uint8_t(text[i + 1]),
               b2 = std::uint8_t(text[i + 2]);
    if (b0 != 0xE3 || (b1 != 0x81 && b1 != 0x82) || b2 < 0x80 || b2 > 0xBF) return false;
    const unsigned code_point = 0x3000u + ((b1 & 0x3Fu) << 6) + (b2 & 0x3Fu);
    if (code_point < 0x3041 || code_point > 0x3093) return false;
    stored += char(0x82);
    stored += char(0x9F + (code_point - 0x3041));
  }
  return true;
}

// The stored form of a reading as given; false when it is no reading of hiragana.
bool stored_reading(const Context& context, std::string_view given, std::string& stored) {
  if (context.encoding == Encoding::utf8) {
    if (!hiragana_to_stored(given, stored)) return false;
  } else {
    stored.assign(given);
  }
  // Kana pairs 0x82 0x9F..0xF2, at least one, as the library takes them.
  for (std::size_t i = 0; i < stored.size(); i += 2) {
    if (std::uint8_t(stored[i]) != 0x82 || i + 1 == stored.size()) return false;
    const auto second = std::uint8_t(stored[i + 1]);
    if (second < 0x9F || second > 0xF2) return false;
  }
  return !stored.empty();
}

// The lines of standard input, read in large pieces, none held longer than `longest` bytes.
class LineReader {
 public:
  enum class Got {
    line,      // a line, without its line feed
    too_long,  // a line of more than `longest` bytes, passed over to its line feed
    end,       // the end of the input, or a failure to read it
  };

  explicit LineReader(std::size_t longest) : longest_(longest) {}

  Got next(std::string_view& line) {
    bool too_long = false;
    for (;;) {
      const char* begin = buffer_.data() + start_;
      const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
      if (feed != nullptr) {
        line = std::string_view(begin, std::size_t(feed - begin));
        start_ += line.size() + 1;
        return too_long || line.size() > longest_ ? Got::too_long : Got::line;
      }
      if (end_ - start_ > longest_) {
        too_long = true;  // what is read of it goes
        start_ = end_;
      }
      if (done_) {
        if (start_ == end_) return too_long ? Got::too_long : Got::end;
        line = std::string_view(begin, end_ - start_);  // the last line, without a line feed
        start_ = end_;
        return Got::line;
      }
      refill();
    }
  }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  void refill() {
    // Keep the start of a line that goes on; make room for a long one.
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    if (buffer_.size() - end_ < CHUNK) buffer_.resize(end_ + CHUNK);
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, stdin);
    end_ += got;
    if (got == 0) {
      done_ = true;
      failed_ = std::ferror(stdin) != 0;
    }
  }

  static constexpr std::size_t CHUNK = 64 * 1024;
  std::size_t longest_;
  std::vector<char> buffer_ = std::vector<char>(CHUNK);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

constexpr int NOT_A_READING = -1;

class Looker {
 public:
  Looker(const Context& context, std::string_view path, const Dictionary& dict, bool batch,
         bool prefix)
      : context_(context),
        path_(path),
        dict_(dict),
        index_(dict),
        batch_(batch),
        prefix_(prefix),
        display_(context.encoding),
        dict_end_(reinterpret_cast<const char*>(dict.data()) + dict.size()) {
    line_start_.reserve(1024);  // a reading of 253 kana as UTF-8, a space, and a short copy
  }

  // Looks up one reading, stored form. Returns the exit status of one reading, or NOT_A_READING,
  // before anything is printed.
  int look(std::string_view given, std::string_view reading) {
    const Status s = prefix_  ? dict_.complete(reading, COMPLETIONS, &found_)
                     : batch_ ? index_.lookup(reading, &found_)
                              : dict_.lookup(reading, &found_);
    if (s.code() == Status::Code::bad_reading_character || s.code() == Status::Code::empty_reading)
      return NOT_A_READING;
    if (!s.ok()) {
      out_.flush();
      diagnose(context_, path_, s.to_string());
      return EXIT_TROUBLE;
    }
    if (found_.empty()) {
      out_.flush();
      diagnose(context_, path_,
               std::string(given) +
                   (prefix_ ? ": no reading begins with it" : ": not found" + small_tsu_hint(reading)));
      return EXIT_PROBLEM;
    }
    start_line(reading);
    for (const Block& block : found_) {
      if (prefix_) {
        block_reading_.clear();
        block.append_reading(block_reading_);
        start_line(block_reading_);
      }
      for (std::string_view word : block.words()) {
        out_.append_short(line_start_);  // its capacity reaches past a short copy
        if (context_.encoding == Encoding::utf8) {
          shown_.clear();
          display_.append(shown_, word);
          out_.append(shown_);
        } else if (word.data() + Output::SHORT <= dict_end_) {
          out_.append_short(word);  // bytes as stored
        } else {
          out_.append(word);
        }
        out_.put('\n');
      }
    }
    return EXIT_OK;
  }

  // Writes out what is collected, so that a diagnostic after it stands in order.
  void flush() { out_.flush(); }

  void finish() {
    out_.flush();
    display_.warn_if_escaped(context_);
  }

 private:
  void start_line(std::string_view reading) {
    line_start_.clear();
    display_.append(line_start_, reading);
    line_start_ += ' ';
  }

  // The builders store a reading's final small tsu as tsu: a reading given with one is never
  // found as it is. Says under which reading it is stored; "" for any other reading.
  std::string small_tsu_hint(std::string_view reading) {
    if (reading.size() < 2 || std::uint8_t(reading.back()) != SMALL_TSU) return "";
    std::string stored(reading);
    stored.back() = char(TSU);
    const std::string small_tsu = display_.show(reading.substr(reading.size() - 2));
    const std::string tsu = display_.show(std::string_view(stored).substr(stored.size() - 2));
    return " (a final '" + small_tsu + "' is stored as '" + tsu + "': it would be " +
           display_.show(stored) + ")";
  }

  const Context& context_;
  std::string_view path_;
  const Dictionary& dict_;
  LookupIndex index_;
  bool batch_;
  bool prefix_;
  Display display_;
  Output out_;
  std::vector<Block> found_;
  const char* dict_end_;
  std::string line_start_;  // the reading and a space, as shown
  std::string block_reading_;
  std::string shown_;
};

int run_look(Context& context, std::vector<std::string_view> args) {
  std::uint64_t max_bytes = Dictionary::DEFAULT_READ_LIMIT;
  if (!take_max_bytes(context, args, &max_bytes, SYNOPSIS)) return EXIT_TROUBLE;
  bool prefix = false;
  if (!take_options(context, args, {{"--prefix", &prefix}}, SYNOPSIS)) return EXIT_TROUBLE;
  if (args.size() < 2)
    return usage_error(context, "a dictionary and readings are needed", SYNOPSIS);
  const std::string_view path = args[0];
  const bool from_input = args.size() == 2 && args[1] == "-";
  if (from_input && path == "-")
    return usage_error(context, "the dictionary and the readings cannot both be standard input",
                       SYNOPSIS);
  std::vector<std::string> readings;
  if (!from_input) {
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::string stored;
      if (!stored_reading(context, args[i], stored))
        return usage_error(context, "'" + std::string(args[i]) + "' is not a reading of hiragana",
                           SYNOPSIS);
      readings.push_back(std::move(stored));
    }
  }
  Dictionary dict;
  if (!open_dictionary(context, path, dict, max_bytes)) return EXIT_TROUBLE;
  const Status whole = dict.end_marker_status();
  if (!whole.ok())
    diagnose(context, dictionary_name(path),
             "warning: incomplete, " +
                 (whole.code() == Status::Code::damaged ? Status::to_string(whole.damage())
                                                        : whole.to_string()) +
                 " (a build that stopped leaves it so); readings of the groups it lacks are "
                 "not found");

  int status = EXIT_OK;
  Looker looker(context, dictionary_name(path), dict, from_input || readings.size() > 1, prefix);
  if (!from_input) {
    for (std::size_t i = 0; i < readings.size() && status != EXIT_TROUBLE; ++i)
      status = std::max(status, looker.look(args[i + 1], readings[i]));
    looker.finish();
    return status;
  }
  // One reading a line; a CR before the line end and empty lines are passed over. A line that
  // is no reading is reported and passed over too; damage in the dictionary ends the run.
  LineReader lines(LONGEST_LINE);
  std::string stored;
  std::string_view given;
  const bool utf8 = context.encoding == Encoding::utf8;
  bool damaged = false;
  unsigned long number = 0;
  // Names the line on standard error, after the lines printed before it, and passes it over.
  const auto pass_over = [&](const std::string& why) {
    looker.flush();
    diagnose(context, "standard input: line " + std::to_string(number) + ": " + why +
                          "; passed over");
    status = EXIT_TROUBLE;
  };
  while (!damaged) {
    const LineReader::Got got = lines.next(given);
    if (got == LineReader::Got::end) break;
    ++number;
    if (got == LineReader::Got::too_long) {
      pass_over("longer than any reading (" + std::to_string(MAX_READING_KANA) +
                " kana) that a dictionary holds");
      continue;
    }
    if (!given.empty() && given.back() == '\r') given.remove_suffix(1);
    if (given.empty()) continue;
    // Bytes as stored go to the lookup as they are, which tells a reading from anything else.
    const int looked = utf8 && !hiragana_to_stored(given, stored)
                           ? NOT_A_READING
                           : looker.look(given, utf8 ? stored : given);
    if (looked == NOT_A_READING) {
      pass_over("'" + std::string(given) + "' is not a reading of hiragana");
      continue;
    }
    damaged = looked == EXIT_TROUBLE;
    status = std::max(status, looked);
  }
  looker.finish();
  if (lines.failed()) {
    diagnose(context, "standard input: cannot be read");
    return EXIT_TROUBLE;
  }
  return status;
}

}  // namespace

const Subcommand LOOK = {
    "look",
    SYNOPSIS,
    "print the words the input method finds for readings",
    "Prints, for each READING, every word that the input method finds for it in DICTIONARY,\n"
    "one line each in the form of the source text: the reading, a space, the word (for a\n"
    "single-kanji dictionary, its kanji), and a line feed, so that the output builds again.\n"
    "The words come in the order the dictionary stores them: of every block of the group of\n"
    "the reading's first kana whose reading is the one given.\n"
    "\n"
    "With '-' in place of the readings, they are read from standard input, one a line (a\n"
    "CR before the line feed and empty lines are passed over); the dictionary is then read\n"
    "once per group, not once per reading. A line that is no reading of hiragana, or longer\n"
    "than any reading a block holds (253 kana), is named on standard error and passed over\n"
    "(a long line without being held).\n"
    "\n"
    "Readings are hiragana, in UTF-8 when the locale's character set is UTF-8, else as\n"
    "Shift_JIS bytes; -e utf-8 or -e shift_jis overrides. A word with no UTF-8 form is shown\n"
    "as \\xNN escapes, with one warning. The builders store a reading's final small tsu as\n"
    "tsu: a reading given with one is not found, and the message names the stored reading.\n"
    "A dictionary without the end marker that a finished build leaves in slot 83 is\n"
    "answered as it is, after one warning.\n"
    "\n"
    READ_WHOLE_HELP
    "\n"
    "Exit status: 0 every reading was found; 1 some reading was not (each is named on\n"
    "standard error); 2 a usage error, a reading that is not hiragana, a file that cannot be\n"
    "read or is no ROQ dictionary, or damage met on the way (with its offset).\n"
    "\n"
    "With --prefix, each READING is a prefix: the lines are those of the first 10 blocks of\n"
    "its first kana's group, in stored order, whose reading begins with it (the reading\n"
    "itself included), each line with its block's own reading, as the input method\n"
    "completes what is typed. Exit status 1 when no reading begins with some prefix.\n",
    run_look,
};

}  // namespace roq::cli
