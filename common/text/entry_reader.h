// The entries of a source text as the builders read them, with where each stands, for the
// procedures that report every problem of a text at once (check, sort).
//
// It reads with the builders' readers and refuses what they refuse before a word is read. A
// fault becomes a Finding, and reading goes on at the next line as if the entry were not there.
#pragma once

#include <cstdint>

#include "text/finding.h"
#include "format/notice.h"
#include "roq/status.h"
#include "text/source_reader.h"
#include "streams/text_stream.h"

namespace roq {

class EntryReader {
 public:
  // Starts counting the lines of `text`, which must not have been read from yet.
  EntryReader(TextSource& text, FindingSink& findings);
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  // Reads the next entry; false at the end of the text. Findings on the way go to the sink: the
  // faults of the readers, the small-tsu notice and an entry dropped at the end. Throws a Fault
  // (BuildCode::text_read_failed) when the text cannot be read.
  bool next();

  [[nodiscard]] const Reading& reading() const { return reading_; }
  [[nodiscard]] const Word& word() const { return word_; }
  [[nodiscard]] std::uint64_t entry() const { return line_; }

  // The offsets in the text of the first byte of the entry just read, and of its word's.
  [[nodiscard]] std::uint64_t entry_offset() const { return text_.mark_offset(ENTRY_MARK); }
  [[nodiscard]] std::uint64_t word_offset() const { return text_.mark_offset(WORD_MARK); }

  // The line on which the entry just read starts.
  [[nodiscard]] std::uint64_t entry_line() { return text_.place_of_mark(ENTRY_MARK).line; }

  // A finding about the entry just read, placed at its first byte or at its word's.
  [[nodiscard]] Finding at_entry(Finding::Code code);
  [[nodiscard]] Finding at_word(Finding::Code code);

  // Once next() has returned false: the warning about a 0x1A that ended the text before the
  // end of its file, with the bytes and lines after it, which no reader sees. Reads them.
  void report_end_mark();

  // Goes on at the next line, for an entry that a builder stops at once its word is read.
  void drop_entry();

  // Counts `n` entries that were taken from the text past the reader (by a run of the build core).
  void count_taken(std::uint64_t n) { line_ += n; }

 private:
  class Notices : public NoticeSink {
   public:
    explicit Notices(EntryReader& reader) : reader_(reader) {}
    void notice(const Notice& notice) override;

   private:
    EntryReader& reader_;
  };

  static constexpr unsigned ENTRY_MARK = 0;
  static constexpr unsigned WORD_MARK = 1;

  void report_reading_fault(Status::Code code);
  // The warnings about the word just read, which the builders give none of: a word taken from a
  // line after the reading's, a word that begins with 0x00, a 0x00 inside a word, a last word
  // cut inside a two-byte character.
  void report_word_from_later_line();
  void report_word_faults();
  // Offset of the last byte taken from the text, or -1 once its end has been met.
  [[nodiscard]] std::int64_t last_taken() const;

  TextSource& text_;
  FindingSink& findings_;
  Notices notices_;
  std::uint64_t line_ = 0;
  Reading reading_;
  Word word_;
  bool has_word_ = false;  // word_ is the entry's
};

}  // namespace roq
