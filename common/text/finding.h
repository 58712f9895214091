// What the check and the sort find in a source text, with where it stands: a value for each
// problem, and no text. The program layer words them.
#pragma once

#include <cstdint>

#include "format/notice.h"
#include "roq/status.h"

namespace roq {

struct Reading;
struct Word;

struct Finding {
  enum class Code : std::uint8_t {
    // Errors: a builder stops at the first of them.
    bad_reading_character,  // bytes: the offending bytes (none: the text ends after a 0x82)
    empty_reading,          // a 0x20 where a reading must start
    unassigned_first_kana,  // a reading that begins with 0x82 0xF2
    reading_too_long,       // more than 255 kana
    word_too_long,          // value: the word's length, above the builder's limit
    block_too_long,         // value: the block length the entry would make
    dictionary_too_large,   // value: the offset at which the entry's group would start
    // Errors of a text read in UTF-8, met while it is converted; their column is counted in the
    // UTF-8 text already.
    no_shift_jis_form,  // value: the code point of a character that has no form in Shift_JIS
    not_utf8,           // bytes: the first bytes (up to 2) of a sequence that is no UTF-8
    more_past_reach,        // value: the entries after the first past the index's reach, which
                            // are each an error too and are counted here, not reported one by one
    // Warnings that a builder prints too, and goes on after.
    small_tsu_converted,  // the final small tsu of the reading is stored as tsu
    split_group,          // value: entries of the earlier group cut off; other_line: its first
    repeated_reading,     // single-kanji: the reading repeats the one before; nothing is stored
    not_single_kanji,     // single-kanji: value: the word's length, not 2
    // Warnings of these procedures alone: a builder says nothing.
    zero_length_word,      // the word begins with 0x00 and is stored with length 0
    reading_cut_off,       // the text ends inside a reading, before its 0x20: dropped
    reading_without_word,  // the text ends after a reading and its 0x20: dropped
    zero_inside_word,      // value: the bytes of the word after its 0x00, which are lost
    word_from_later_line,  // the reading's line has no word; other_line: the line it is taken from
    text_after_end_mark,   // a 0x1A ends the text; value: the bytes after it, other_line: their lines
    text_cut_in_character, // the text ends after a lead byte: bytes[0], with no second byte
  };

  Code code = Code::bad_reading_character;
  std::uint64_t entry = 0;         // the builder's number for the entry: the readers' line number
  std::uint64_t line = 0;          // physical line, 1-based, counting 0x0A bytes
  std::uint64_t column = 0;        // byte column of the offending byte, 1-based
  std::uint64_t line_offset = 0;   // offset in the text of the first byte of `line`
  std::uint64_t entry_column = 0;  // byte column at which the entry starts, on its first line
  std::uint64_t value = 0;
  std::uint64_t other_line = 0;
  // The entry's reading as the builder stores it; for a fault inside the reading, the kana
  // before the offending byte. Valid while the finding is handled.
  const Reading* reading = nullptr;
  const Word* word = nullptr;  // once the word is read
  // bad_reading_character: the offending byte, the byte after it where it starts a two-byte
  // character, or a 0x82 and the byte after it that is no kana.
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t byte_count = 0;
};

[[nodiscard]] constexpr bool is_error(Finding::Code code) {
  return code <= Finding::Code::more_past_reach;
}

// The errors that a finding stands for: more_past_reach counts many.
[[nodiscard]] constexpr std::uint64_t errors_in(const Finding& finding) {
  if (finding.code == Finding::Code::more_past_reach) return finding.value;
  return is_error(finding.code) ? 1 : 0;
}

// The finding for a fault of the builder's readers or rules.
[[nodiscard]] Finding::Code fault_finding(Status::Code fault);
// The builder's fault for an error, and its notice for a warning that it prints too. False for
// a finding of another kind.
[[nodiscard]] bool builder_fault(Finding::Code code, Status::Code& fault);
[[nodiscard]] bool builder_notice(Finding::Code code, Notice::Code& notice);

// Receives findings in the order of the text.
class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void found(const Finding& finding) = 0;
};

}  // namespace roq
