// What the library reports instead of printing: a Status for the fault that ends an operation,
// and a Notice for what the builders note and go on after.
//
// Neither holds any text. A program turns them into its own messages and exit statuses.
#pragma once

#include <cstdint>

namespace roq {

class Status {
 public:
  enum class Code : std::uint8_t {
    ok,
    // Source text. line() is the number of the entry being read (1-based, counting entries as
    // the builders do); column() the 1-based byte column of the offending byte on its physical
    // line, where one is known, else 0.
    text_read_failed,       // the source text could not be read
    bad_reading_character,  // a byte that cannot stand in a reading
    empty_reading,          // a 0x20 where a reading must start
    unassigned_first_kana,  // a reading that begins with 0x82 0xF2: slot 83 is the end marker's
    reading_too_long,       // more kana than a reading's storage holds (255)
    word_too_long,          // a word longer than the builder's limit
    block_too_long,         // the entry makes its block longer than MAX_BLOCK_LENGTH
    dictionary_too_large,   // the group this entry opens would start at INDEX_END or beyond
    // Dictionary. offset() is the byte offset in the dictionary where the fault was met.
    write_failed,  // the dictionary could not be written, patched, flushed or closed
    read_failed,   // the dictionary could not be read (an I/O error, not its contents)
    cut_short,     // the dictionary ends where more bytes must follow
    damaged,       // the dictionary holds bytes that no dictionary holds; see damage()
    wrong_magic,   // the magic area does not spell the expected kind
    // Files opened by the library itself (the reader API).
    cannot_open,  // errno() tells why
    too_large,    // a file read whole holds more bytes than the limit; offset(): the limit
  };

  // Why a dictionary is damaged, for Code::damaged.
  enum class Damage : std::uint8_t {
    none,
    end_marker_before_end_slot,  // INDEX_END in a slot before END_SLOT
    no_end_marker,               // END_SLOT does not hold INDEX_END
    slot_outside_groups,         // a group start inside the head of the file or past its end
    kana_code_out_of_range,      // a reading tail byte that names no kana
    reading_tail_too_long,       // a reading tail with no last kana within a block's reach
    block_overrun,               // a block's contents do not fit its length
    block_without_word,          // a main-dictionary block whose length leaves no room for a word
  };

  Status() = default;
  static Status error(Code code) { return Status(code); }
  static Status at_line(Code code, std::uint64_t line, std::uint32_t column = 0) {
    Status s(code);
    s.line_ = line;
    s.column_ = column;
    return s;
  }
  static Status at_offset(Code code, std::uint64_t offset, Damage damage = Damage::none) {
    Status s(code);
    s.offset_ = offset;
    s.damage_ = damage;
    return s;
  }
  static Status from_errno(Code code, int error) {
    Status s(code);
    s.errno_ = error;
    return s;
  }

  [[nodiscard]] bool ok() const { return code_ == Code::ok; }
  [[nodiscard]] Code code() const { return code_; }
  [[nodiscard]] std::uint64_t line() const { return line_; }      // 0 when none applies
  [[nodiscard]] std::uint32_t column() const { return column_; }  // 0 when not known
  [[nodiscard]] std::uint64_t offset() const { return offset_; }
  [[nodiscard]] Damage damage() const { return damage_; }
  [[nodiscard]] int error_number() const { return errno_; }  // 0 when none applies

 private:
  explicit Status(Code code) : code_(code) {}

  Code code_ = Code::ok;
  Damage damage_ = Damage::none;
  std::uint32_t column_ = 0;
  int errno_ = 0;
  std::uint64_t line_ = 0;
  std::uint64_t offset_ = 0;
};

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
