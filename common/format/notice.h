// What only the builders report: the Status codes of a source text that cannot be built or a
// dictionary that cannot be written, and the Notices of what they note and go on after. The
// reader's public header leaves these out; to_string() words the codes all the same.
#pragma once

#include <cstdint>

#include "roq/status.h"

namespace roq {

// Status codes of the builders, in the numbers that Status::Code leaves free. Source text:
// line() is the number of the entry being read (1-based, counting entries as the builders do);
// column() the 1-based byte column of the offending byte on its physical line, where one is
// known, else 0. Status::Code::bad_reading_character and Status::Code::empty_reading serve the
// source text too.
struct BuildCode {
  static constexpr Status::Code text_read_failed{1};  // the source text could not be read
  // A reading that begins with 0x82 0xF2: slot 83 is the end marker's.
  static constexpr Status::Code unassigned_first_kana{4};
  static constexpr Status::Code reading_too_long{5};  // more kana than a reading holds (255)
  static constexpr Status::Code word_too_long{6};     // a word longer than the builder's limit
  static constexpr Status::Code block_too_long{7};    // a block longer than MAX_BLOCK_LENGTH
  // The group this entry opens would start at INDEX_END or beyond.
  static constexpr Status::Code dictionary_too_large{8};
  // Dictionary (offset()): it could not be written, patched, flushed or closed.
  static constexpr Status::Code write_failed{9};
};

// A code's number, for a switch over the reader's and the builders' codes at once.
[[nodiscard]] constexpr unsigned code_number(Status::Code code) { return unsigned(code); }

// What a builder notes and goes on after. line is the number of the entry it is about.
struct Notice {
  enum class Code : std::uint8_t {
    small_tsu_converted,  // the reading's final small tsu is stored as tsu
    split_group,          // the entry's first kana came back after other first kana
    repeated_reading,     // single-kanji: the reading repeats the one before; nothing is written
    not_single_kanji,     // single-kanji: the word is not two bytes long
  };
  Code code;
  std::uint64_t line;
};

// Receives the notices of a build in the order they arise.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void notice(const Notice& notice) = 0;
};

}  // namespace roq
