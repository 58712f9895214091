// What the library reports instead of printing: a Status for the fault that ends an operation.
//
// A Status holds no text; to_string() words it in English, as roqdic prints it. A program may
// also turn it into its own messages and exit statuses from code() and the details.
#pragma once

#include <cstdint>
#include <string>

#include "roq/export.h"

namespace roq {

class ROQDIC_API Status {
 public:
  // The values are stable: a code keeps its number. The numbers missing here (1, 4 to 9) belong
  // to codes that only the library's builders return; to_string() words those too.
  enum class Code : std::uint8_t {
    ok = 0,
    // A reading given to a lookup or a completion. column() is the 1-based byte of the reading
    // that is no part of a kana pair.
    bad_reading_character = 2,  // a byte that cannot stand in a reading
    empty_reading = 3,          // no reading at all
    // Dictionary. offset() is the byte offset in the dictionary where the fault was met.
    read_failed = 10,  // the dictionary could not be read (an I/O error, not its contents)
    cut_short = 11,    // the dictionary ends where more bytes must follow
    damaged = 12,      // the dictionary holds bytes that no dictionary holds; see damage()
    wrong_magic = 13,  // the magic area does not spell the expected kind
    // Files opened by the library itself (the reader API).
    cannot_open = 14,  // errno() tells why
    too_large = 15,    // a file read whole holds more bytes than the limit; offset(): the limit
    // Any procedure.
    out_of_memory = 16,  // memory that the work needed could not be had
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
    unreachable_bytes,           // bytes in no group that a slot leads to (from offset() on)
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

  // The cases callers branch on.
  // The file could not be opened because it is not there (ENOENT, ENOTDIR).
  [[nodiscard]] bool is_not_found() const;
  // The file is there but is no dictionary: its magic area spells neither kind, or it ends
  // inside the magic area.
  [[nodiscard]] bool is_not_a_dictionary() const;
  // The dictionary's bytes are cut short or damaged: a rebuilt or broken file.
  [[nodiscard]] bool is_damaged() const;
  // The file could not be opened or read (the system's errno in error_number()).
  [[nodiscard]] bool is_io_error() const {
    return code_ == Code::cannot_open || code_ == Code::read_failed;
  }
  // A reading given to a lookup or a completion is no reading of kana pairs.
  [[nodiscard]] bool is_bad_reading() const {
    return code_ == Code::bad_reading_character || code_ == Code::empty_reading;
  }

  // An English sentence without a final full stop, the words roqdic prints after the file's
  // name: "damaged at offset 0x1234: a reading tail byte names no kana", "cut short at offset
  // 0x10C", "cannot be opened: No such file or directory", "no fault" for ok.
  [[nodiscard]] std::string to_string() const;
  // Why a dictionary is damaged, in a few words: "a reading tail byte names no kana".
  [[nodiscard]] static std::string to_string(Damage damage);

 private:
  explicit Status(Code code) : code_(code) {}

  Code code_ = Code::ok;
  Damage damage_ = Damage::none;
  std::uint32_t column_ = 0;
  int errno_ = 0;
  std::uint64_t line_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace roq
