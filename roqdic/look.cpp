// roqdic look DICTIONARY READING... | roqdic look DICTIONARY -: the words the input method finds
// for each reading, one entry line each.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "roqdic/reader_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

const char* const SYNOPSIS = "roqdic look DICTIONARY READING...\n       roqdic look DICTIONARY -";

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

// The lines of standard input, read in large pieces.
class LineReader {
 public:
  // The next line without its line feed; false at the end of the input or when reading fails.
  bool next(std::string_view& line) {
    for (;;) {
      const char* begin = buffer_.data() + start_;
      const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
      if (feed != nullptr) {
        line = std::string_view(begin, std::size_t(feed - begin));
        start_ += line.size() + 1;
        return true;
      }
      if (done_) {
        if (start_ == end_) return false;
        line = std::string_view(begin, end_ - start_);  // the last line, without a line feed
        start_ = end_;
        return true;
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
  std::vector<char> buffer_ = std::vector<char>(CHUNK);
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

constexpr int NOT_A_READING = -1;

class Looker {
 public:
  Looker(const Context& context, std::string_view path, const Dictionary& dict, bool batch)
      : context_(context),
        path_(path),
        dict_(dict),
        index_(dict),
        batch_(batch),
        display_(context.encoding),
        dict_end_(reinterpret_cast<const char*>(dict.data()) + dict.size()) {
    line_start_.reserve(1024);  // a reading of 253 kana as UTF-8, a space, and a short copy
  }

  // Looks up one reading, stored form. Returns the exit status of one reading, or NOT_A_READING,
  // before anything is printed.
  int look(std::string_view given, std::string_view reading) {
    const Status s = batch_ ? index_.lookup(reading, &found_) : dict_.lookup(reading, &found_);
    if (s.code() == Status::Code::bad_reading_character || s.code() == Status::Code::empty_reading)
      return NOT_A_READING;
    if (!s.ok()) {
      out_.flush();
      diagnose(context_, path_, s.to_string());
      return EXIT_TROUBLE;
    }
    if (found_.empty()) {
      out_.flush();
      diagnose(context_, path_, std::string(given) + ": not found");
      return EXIT_PROBLEM;
    }
    line_start_.clear();
    display_.append(line_start_, reading);
    line_start_ += ' ';
    for (const Block& block : found_) {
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

  void finish() {
    out_.flush();
    display_.warn_if_escaped(context_);
  }

 private:
  const Context& context_;
  std::string_view path_;
  const Dictionary& dict_;
  LookupIndex index_;
  bool batch_;
  Display display_;
  Output out_;
  std::vector<Block> found_;
  const char* dict_end_;
  std::string line_start_;  // the reading and a space, as shown
  std::string shown_;
};

int run_look(Context& context, std::vector<std::string_view> args) {
  if (!take_options(context, args, {}, SYNOPSIS)) return EXIT_TROUBLE;
  if (args.size() < 2)
    return usage_error(context, "a dictionary and readings are needed", SYNOPSIS);
  const std::string_view path = args[0];
  const bool from_input = args.size() == 2 && args[1] == "-";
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
  if (!open_dictionary(context, path, dict)) return EXIT_TROUBLE;

  int status = EXIT_OK;
  Looker looker(context, path, dict, from_input || readings.size() > 1);
  if (!from_input) {
    for (std::size_t i = 0; i < readings.size() && status != EXIT_TROUBLE; ++i)
      status = std::max(status, looker.look(args[i + 1], readings[i]));
    looker.finish();
    return status;
  }
  // One reading a line; a CR before the line end and empty lines are passed over.
  LineReader lines;
  std::string stored;
  std::string_view given;
  for (unsigned long number = 1; status != EXIT_TROUBLE && lines.next(given); ++number) {
    if (!given.empty() && given.back() == '\r') given.remove_suffix(1);
    if (given.empty()) continue;
    // Bytes as stored go to the lookup as they are, which tells a reading from anything else.
    const bool utf8 = context.encoding == Encoding::utf8;
    const int looked = utf8 && !hiragana_to_stored(given, stored)
                           ? NOT_A_READING
                           : looker.look(given, utf8 ? stored : given);
    if (looked == NOT_A_READING) {
      diagnose(context, "standard input: line " + std::to_string(number) + ": '" +
                            std::string(given) + "' is not a reading of hiragana");
      status = EXIT_TROUBLE;
      break;
    }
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
    "once per group, not once per reading.\n"
    "\n"
    "Readings are hiragana, in UTF-8 when the locale's character set is UTF-8, else as\n"
    "Shift_JIS bytes; -e utf-8 or -e shift_jis overrides. A word with no UTF-8 form is shown\n"
    "as \\xNN escapes, with one warning.\n"
    "\n"
    "Exit status: 0 every reading was found; 1 some reading was not (each is named on\n"
    "standard error); 2 a usage error, a reading that is not hiragana, a file that cannot be\n"
    "read or is no ROQ dictionary, or damage met on the way (with its offset).\n",
    run_look,
};

}  // namespace roq::cli
