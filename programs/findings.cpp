/*
 * Turns findings about a dictionary text into lines of English and keeps count of the errors and
 * warnings. A finding enters through PrintedFindings::found, has its columns recounted once a text
 * is attached, and goes on to print, which has finding_line and describe build the line and then
 * writes it. Kana, words and raw bytes are rendered through the Display, so the same finding can
 * read differently in another encoding. Findings of an encoding conversion come before the others
 * and wait in waiting_ until their place in the text is reached. sort_in_text runs the whole
 * sequence: load, attach the text, add the entries, finish.
 */
#include "programs/findings.h"

#include <cstdio>

#include "common/codec/codec.h"
#include "common/format/format.h"
#include "common/sort/sort.h"
#include "common/text/source_reader.h"
#include "common/streams/text_stream.h"

namespace roq::cli {
namespace {

using Code = Finding::Code;

std::string number(std::uint64_t n) { return std::to_string(n); }

// Two digits at least, so a line feed gives "0x0A". The four characters and the terminating zero
// fit the buffer with room to spare.
std::string hex_byte(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
  return text;
}

// Kana pairs of `length` stored reading bytes, quoted.
std::string quoted_kana(const std::uint8_t* seconds, std::size_t length, Display& display) {
  // A stored reading keeps only the second byte of each kana, so the lead byte is put back before
  // each one to get text that can be converted.
  std::string pairs;
  for (std::size_t i = 0; i < length; ++i) {
    pairs += char(KANA_LEAD_BYTE);
    pairs += char(seconds[i]);
  }
  // For a UTF-8 display the reading's own conversion is tried first. Another encoding, or a
  // reading that this conversion refuses, falls back to what the display makes of the Shift_JIS
  // pairs.
  std::string utf8;
  CodecFault fault;
  if (display.encoding() == Encoding::utf8 && reading_to_utf8(pairs, utf8, fault))
    return "'" + utf8 + "'";  // ゔ too, which words do not hold
  return "'" + display.show(pairs) + "'";
}

std::string quoted_reading(const Reading& reading, Display& display) {
  return quoted_kana(reading.bytes, reading.length, display);
}

std::string quoted_pair(std::uint8_t second, Display& display) {
  return quoted_kana(&second, 1, display);
}

// A byte or a two-byte character: the character where it shows, and always its bytes in hex.
std::string shown_bytes(const std::uint8_t* bytes, std::size_t size, Display& display) {
  std::string hex;
  // The space goes between bytes and not before the first: 0x81 and 0x40 give "0x81 0x40".
  for (std::size_t i = 0; i < size; ++i) hex += (i ? " " : "") + hex_byte(bytes[i]);
  // Control bytes, the space and 0x7F would be invisible or upset the output line, so they are
  // named by their hex alone.
  if (size == 1 && (bytes[0] < 0x21 || bytes[0] == 0x7F)) return "byte " + hex;
  const std::string stored(reinterpret_cast<const char*>(bytes), size);
  const std::string shown = display.show(stored);
  // An escape "\x" in the shown text is taken as the sign that the bytes have no character to
  // show. The hex then stands alone instead of appearing twice.
  if (shown.find("\\x") != std::string::npos) return (size == 1 ? "byte " : "bytes ") + hex;
  return "'" + shown + "' (" + hex + ")";
}

// A word as the builders keep it, quoted, or its bytes where it does not show.
std::string shown_word(const Word& word, Display& display) {
  // The length is capped so that no more than MAX_STORED_WORD bytes are read from the word,
  // whatever its length field says.
  const std::size_t size = word.length < MAX_STORED_WORD ? word.length : MAX_STORED_WORD;
  const std::string stored(reinterpret_cast<const char*>(word.bytes), size);
  const std::string shown = display.show(stored);
  // The limit of 80 counts bytes of the shown text, not characters: in UTF-8, 26 kanji of three
  // bytes (78) are still quoted, while 27 (81) are replaced by their size in bytes.
  if (shown.find("\\x") == std::string::npos && shown.size() <= 80) return "'" + shown + "'";
  return plural(size, "byte", "bytes");
}

// Chooses the wording by what the offending bytes are and whether any kana of the reading came
// before them. A missing reading and an empty one count alike as "no kana before". The particular
// cases are tested first, since the last branch would accept any bytes and give only general
// advice.
std::string bad_character(const Finding& f, Display& display) {
  const bool after_kana = f.reading != nullptr && f.reading->length > 0;
  const std::string reading = after_kana ? quoted_reading(*f.reading, display) : "";
  if (f.byte_count == 1 && f.bytes[0] == KANA_LEAD_BYTE)
    return "the text ends inside a kana: a 0x82 without its second byte; complete or remove it";
  std::string text;
  if (f.bytes[0] == LINE_FEED && !after_kana) {
    // An entry that starts at the beginning of the line has nothing before the line feed, so the
    // line is blank. With a larger entry column a word stands before it, and the fault is the
    // space or tab behind that word.
    if (f.entry_column <= 1) return "a blank line, which the builders do not take: remove it";
    text = "the line ends after a space or tab behind the word: remove it";
  } else if (f.bytes[0] == LINE_FEED) {
    text = "the line ends after the reading " + reading +
           " without a space and a word: add one space and the word, or remove the line";
  } else if (after_kana && f.byte_count == 1 && f.bytes[0] == 0x09) {
    text = "a tab after the reading " + reading +
           ": put one space (0x20) between the reading and its word";
  } else if (after_kana && f.byte_count == 2 && f.bytes[0] == 0x81 && f.bytes[1] == 0x40) {
    text = "a full-width space after the reading " + reading +
           ": put one space (0x20) between the reading and its word";
  } else {
    text = shown_bytes(f.bytes, f.byte_count, display) + " cannot stand in a reading" +
           (after_kana ? " (after " + reading + ")" : "") + ": a reading is hiragana only, " +
           quoted_pair(KANA_FIRST, display) + " to " + quoted_pair(KANA_LAST - 1, display);
  }
  // The lead bytes of hiragana in UTF-8, in a text read as Shift_JIS.
  if (f.byte_count == 2 && f.bytes[0] == 0xE3 && (f.bytes[1] == 0x81 || f.bytes[1] == 0x82))
    text += " (is the text UTF-8 with a byte that is no UTF-8? name it with -e utf-8)";
  // Said only when the entry does not start its line, for then the reported place is easily
  // mistaken for a part of the word. An entry column of 9 adds "this entry starts at column 9"; 1
  // adds nothing.
  if (f.entry_column > 1)
    text += "; this entry starts at column " + number(f.entry_column) +
            ", after the word before it: whatever follows a word on its line is read as the "
            "next entry";
  return text;
}

// Here f.value is the length of the word in bytes, with 0 for a word that begins with 0x00.
// Lengths 0 and 1 have their own wording because what gets stored includes a byte that is not part
// of the word; a length of 4 gets the general sentence about the first two bytes.
std::string not_single_kanji(const Finding& f) {
  if (f.value == 0)
    return "the word is empty (it begins with 0x00), not a single two-byte kanji; skjmake "
           "stores 0x00 and the byte after it";
  if (f.value == 1)
    return "the word is 1 byte long, not a single two-byte kanji; skjmake stores that byte "
           "and 0x00";
  return "the word is " + number(f.value) +
         " bytes long, not a single two-byte kanji; skjmake stores only its first two bytes";
}

}  // namespace

// The meaning of f.value and f.other_line depends on the code: value may be a length, an offset, a
// count or a code point, and other_line is a line number for split_group but a number of lines for
// text_after_end_mark. Whoever reports a finding must fill them to match the case here. The
// reading may be null or empty; its text, or that of its first kana, is then left empty.
std::string describe(const Finding& f, std::string_view builder, Display& display) {
  const std::string reading = f.reading ? quoted_reading(*f.reading, display) : "";
  const std::string first =
      f.reading && f.reading->length > 0 ? quoted_pair(f.reading->bytes[0], display) : "";
  switch (f.code) {
    case Code::bad_reading_character:
      return bad_character(f, display);
    case Code::empty_reading:
      return "an empty reading: a space where the reading must start (a line that starts with "
             "a space, or a second space after a word); remove the space";
    case Code::unassigned_first_kana:
      return "the reading " + reading +
             " begins with kana code 83 (0x82 0xF2, U+3094), with which no "
             "reading may begin: its index slot holds the end marker; correct its first kana";
    case Code::reading_too_long:
      return "the reading is longer than 255 kana, more than any block holds: shorten it";
    case Code::word_too_long:
      return "the word is " + number(f.value) + " bytes long; " +
             (builder.empty() ? std::string("the builders take") : std::string(builder) + " takes") +
             " words of at most 255 bytes: shorten it";
    case Code::block_too_long:
      // The subtraction is unsigned, so this code must be reported only with a length above
      // MAX_BLOCK_LENGTH; otherwise the excess would wrap to a huge number.
      return "this entry makes the block of the reading " + reading + " " + number(f.value) +
             " bytes long, " + plural(f.value - MAX_BLOCK_LENGTH, "byte", "bytes") + " over the " +
             number(MAX_BLOCK_LENGTH) +
             " a block holds: shorten the reading or its words, or drop some of its words";
    case Code::dictionary_too_large:
      // The last offset at which a group may start is INDEX_END - 1, and the excess is counted
      // from there: a start at INDEX_END itself is 1 byte past. As above, a smaller value would
      // wrap.
      return "the group of the readings that begin with " + first + " would start at offset " +
             hex_offset(f.value) + ", " + plural(f.value - INDEX_END + 1, "byte", "bytes") +
             " past the last group start the index can hold (" + hex_offset(INDEX_END - 1) +
             "): the dictionary is too large; remove entries or split the text in two (a text out of "
             "order also spends a byte each time its first kana changes: roqdic sort)";
    // The finding carries the reading as stored, with the final kana already converted. To show
    // what the text says, the small kana is put back at the end of a copy, which leaves the
    // finding's own reading unchanged.
    case Code::small_tsu_converted: {
      std::string written = reading;
      if (f.reading && f.reading->length > 0) {
        Reading as_written = *f.reading;
        as_written.bytes[as_written.length - 1] = SMALL_TSU;
        written = quoted_reading(as_written, display);
      }
      return "the final " + quoted_pair(SMALL_TSU, display) + " of the reading " + written +
             " is stored as " + quoted_pair(TSU, display) + " (the reading " + reading +
             "): write it so, or sort the text by its stored readings (roqdic sort)";
    }
    case Code::split_group:
      return "readings that begin with " + first +
             " come back here after other first kana: the group of them that line " +
             number(f.other_line) + " began (" + plural(f.value, "entry", "entries") +
             ") can no longer be looked up; group the text (roqdic sort)";
    case Code::repeated_reading:
      return "the reading " + reading +
             " repeats the reading of the entry before; skjmake keeps the first kanji of a "
             "reading and drops this one";
    case Code::not_single_kanji:
      return not_single_kanji(f);
    case Code::zero_length_word:
      return "the word begins with the byte 0x00, so the builder stores it with length 0: an "
             "empty word that no dump gives back; remove the 0x00";
    case Code::reading_cut_off:
      return "the text ends inside the reading " + reading +
             ", before its space and word: the builder drops it; complete or remove it";
    case Code::reading_without_word:
      return "the text ends after the reading " + reading +
             " and its space, without a word: the builder drops this entry; add its word";
    case Code::more_past_reach:
      return "and " + plural(f.value, "more entry", "more entries") +
             " from here on past the index's reach, each an error as the one above (not listed)";
    // The part about what is kept appears only when the finding has its word; without it the
    // sentence still reads whole: "end the word here and lose the ...".
    case Code::zero_inside_word: {
      std::string kept;
      if (f.word) kept = " keep " + shown_word(*f.word, display) + " and";
      return "a 0x00 inside the word: the builders end the word here and" + kept + " lose the " +
             plural(f.value, "byte", "bytes") + " after it; remove the 0x00";
    }
    case Code::word_from_later_line:
      return "the reading " + reading + " has no word on its line: the builders take the word " +
             "from line " + number(f.other_line) + (f.word ? " (" + shown_word(*f.word, display) + ")" : "") +
             ", and the entries after it shift; add its word or remove the line";
    case Code::text_after_end_mark:
      return "a 0x1A (end-of-text mark) ends the text here: the " +
             plural(f.value, "byte", "bytes") + " on " + plural(f.other_line, "line", "lines") +
             " after it are read by no build; remove the 0x1A";
    // encode_utf8 gives a length and the string is built from that length, so the four-byte buffer
    // needs no terminating zero. The code point is padded to four digits but not cut: 0x3094 gives
    // U+3094 and 0x1F600 gives U+1F600. On a display that is not UTF-8 the code stands alone, as
    // the character has no Shift_JIS form to print.
    case Code::no_shift_jis_form: {
      char utf8[4];
      const std::size_t n = encode_utf8(char32_t(f.value), utf8);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(f.value));
      const std::string shown = display.encoding() == Encoding::utf8
                                    ? "'" + std::string(utf8, n) + "' (" + code + ")"
                                    : std::string(code);
      // This character gets its own explanation because a reading may hold it although a word may
      // not; the general advice to replace it would mislead.
      if (f.value == 0x3094)
        return shown + " has no form in a word: Shift_JIS (CP932) leaves its code unassigned, " +
               "and only a reading may hold it, after its first kana";
      return shown + " has no form in Shift_JIS (CP932), in which the dictionaries hold their " +
             "words: replace it";
    }
    // The bytes are given in hex alone, since no character can be made of them in the encoding
    // being read.
    case Code::not_utf8: {
      std::string hex;
      for (std::size_t i = 0; i < f.byte_count; ++i) hex += (i ? " " : "") + hex_byte(f.bytes[i]);
      return "the bytes " + hex + " are no UTF-8, in which this text is read; correct them, or " +
             "name the text's encoding with -e";
    }
    case Code::text_cut_in_character:
      return "the text ends inside a two-byte character: its lead byte " + hex_byte(f.bytes[0]) +
             " has no second byte, as in a text cut short; complete or remove the last entry";
  }
  // Reached only by a value outside the cases above. With no default in the switch, compilers can
  // warn when a new code is left without its text.
  return "a problem";
}

std::string finding_line(const Finding& f, std::string_view file, std::string_view builder,
                         Display& display, bool as_error) {
  std::string line = quoted_name(file);
  line += ":" + number(f.line) + ":" + number(f.column) + ": ";
  line += is_error(f.code) || as_error ? "error: " : "warning: ";
  line += describe(f, builder, display);
  if (!builder.empty() && f.entry != f.line)
    line += " (" + std::string(builder) + ": entry " + number(f.entry) + ")";
  line += '\n';
  return line;
}

Finding with_columns_of(const SourceText& text, const Finding& finding) {
  if (finding.code == Finding::Code::no_shift_jis_form || finding.code == Finding::Code::not_utf8)
    return finding;
  Finding f = finding;
  f.column = text.column(f.line, f.line_offset, f.column);
  // An entry column of 0 means that none was given and stays 0, so that describe does not take it
  // for a real place.
  if (f.entry_column > 0) f.entry_column = text.column(f.line, f.line_offset, f.entry_column);
  return f;
}

void PrintedFindings::found(const Finding& given) {
  const bool converting =
      given.code == Finding::Code::no_shift_jis_form || given.code == Finding::Code::not_utf8;
  if (converting) {
    waiting_.push_back(given);
    // The copy outlives this call, while the reading and the word belong to the caller and may be
    // gone when it is printed. The pointers are cleared so that nothing follows them later.
    waiting_.back().reading = nullptr;
    waiting_.back().word = nullptr;
    return;
  }
  const Finding finding = text_ != nullptr ? with_columns_of(*text_, given) : given;
  // Merges the two sequences by place, relying on waiting_ being in text order. With findings
  // waiting at 3:5 and 7:2, one found at 5:1 prints the first of them before itself; one found at
  // 7:2 prints both, as a tie goes to the waiting one. The new finding's columns must be recounted
  // before this comparison, or different units would be compared.
  for (; printed_waiting_ < waiting_.size(); ++printed_waiting_) {
    const Finding& w = waiting_[printed_waiting_];
    if (w.line > finding.line || (w.line == finding.line && w.column > finding.column)) break;
    print(w);
  }
  print(finding);
}

// printed_waiting_ keeps its place between calls, so a second call, such as the destructor's after
// an explicit finish(), repeats nothing.
void PrintedFindings::finish() {
  for (; printed_waiting_ < waiting_.size(); ++printed_waiting_) print(waiting_[printed_waiting_]);
}

// Errors are added through errors_in, because one finding can speak for many entries, as
// more_past_reach does. A warning raised to an error by refuse_losses_ counts as one.
void PrintedFindings::print(const Finding& finding) {
  const bool as_error = refuse_losses_ && finding.code == Finding::Code::text_after_end_mark;
  if (as_error)
    ++errors_;
  else if (is_error(finding.code))
    errors_ += errors_in(finding);
  else
    ++warnings_;
  const std::string line = finding_line(finding, file_, builder_, display_, as_error);
  std::fwrite(line.data(), 1, line.size(), stream_);
}

bool sort_in_text(const Context& context, std::string_view name, ColumnUnit unit,
                  SourceText& source, PrintedFindings& findings, SortedEntries& entries) {
  if (!source.load(context, name, text_choice(context), unit, findings)) return false;
  // This has to come after load, which fills the source, and before add_text, whose findings have
  // byte columns of the Shift_JIS form. The sink keeps the pointer, so the source must stay alive
  // while findings are still being reported.
  findings.count_columns_in(&source);
  std::optional<TextSource> text;
  source.open_source(text);
  const Status status = entries.add_text(*text, findings);
  // Lack of memory is no fault of the text, so its diagnostic does not name the file. On this and
  // the other early returns, conversion findings still waiting are printed when the sink goes
  // away.
  if (status.code() == Status::Code::out_of_memory) {
    diagnose(context, status.to_string());
    return false;
  }
  if (!status.ok()) {
    diagnose(context, name, status.to_string());
    return false;
  }
  findings.finish();
  return true;
}

}  // namespace roq::cli
