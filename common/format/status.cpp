// The words of every Status, as roqdic prints them.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "format/notice.h"
#include "roq/status.h"

namespace roq {
namespace {

// The longest result is "0x", sixteen digits and the closing zero, 19 bytes, so `text` cannot
// overflow; 26 becomes "0x1A".
std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// ": No such file or directory", or nothing without an errno.
std::string why(int error) {
  // Zero means that no errno was recorded, so strerror is not asked about it and the caller can
  // append the result unconditionally.
  return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// " at line 12, column 3", or nothing without a line.
std::string where(std::uint64_t line, std::uint32_t column) {
  if (line == 0) return column == 0 ? "" : " at byte " + std::to_string(column);
  std::string text = " at line " + std::to_string(line);
  if (column != 0) text += ", column " + std::to_string(column);
  return text;
}

}  // namespace

// ENOTDIR counts too: a path that runs through something other than a directory cannot name an
// existing file. Other reasons for a failed open, such as missing permission, answer false.
bool Status::is_not_found() const {
  return code_ == Code::cannot_open && (errno_ == ENOENT || errno_ == ENOTDIR);
}

// A file cut short is shared out between this and is_damaged by `offset_`: below MAGIC_AREA_SIZE
// it counts here, from there on as damage, so one status never answers true to both. Keep the two
// comparisons complementary.
bool Status::is_not_a_dictionary() const {
  return code_ == Code::wrong_magic || (code_ == Code::cut_short && offset_ < MAGIC_AREA_SIZE);
}

bool Status::is_damaged() const {
  return code_ == Code::damaged || (code_ == Code::cut_short && offset_ >= MAGIC_AREA_SIZE);
}

// The switch has no default: `none`, and a value without a case, reach the general sentence at the
// end.
std::string Status::to_string(Damage damage) {
  switch (damage) {
    case Damage::none:
      break;
    case Damage::end_marker_before_end_slot:
      return "an end marker in a slot before slot 83";
    case Damage::no_end_marker:
      return "slot 83 does not hold the end marker";
    case Damage::slot_outside_groups:
      return "a slot points outside the groups";
    case Damage::kana_code_out_of_range:
      return "a reading tail byte names no kana";
    case Damage::reading_tail_too_long:
      return "a reading tail longer than any block holds";
    case Damage::block_overrun:
      return "a block's contents do not fit its length";
    case Damage::block_without_word:
      return "a block without a word";
    case Damage::unreachable_bytes:
      return "bytes that no slot leads to";
  }
  return "bytes that no dictionary holds";
}

std::string Status::to_string() const {
  // Both position texts are built before the code is known; each case appends the one that suits
  // its fault, a file offset or a place in source text. `line` may be empty, `at` never is.
  const std::string at = " at offset " + hex(offset_);
  const std::string line = where(line_, column_);
  // Status::Code leaves the builders' codes out: the switch is on the numbers.
  switch (code_number(code_)) {
    case code_number(Code::ok):
      return "no fault";
    case code_number(BuildCode::text_read_failed):
      return "cannot be read" + line;
    case code_number(Code::bad_reading_character):
      return "a byte that cannot stand in a reading" + line;
    case code_number(Code::empty_reading):
      return "an empty reading" + line;
    case code_number(BuildCode::unassigned_first_kana):
      return "a reading that begins with the unassigned code 0x82 0xF2" + line;
    case code_number(BuildCode::reading_too_long):
      return "a reading longer than 255 kana" + line;
    case code_number(BuildCode::word_too_long):
      return "a word longer than 255 bytes" + line;
    case code_number(BuildCode::block_too_long):
      return "a block longer than 254 bytes" + line;
    case code_number(BuildCode::dictionary_too_large):
      return "a group would start beyond the index's 16 MiB reach" + line;
    case code_number(BuildCode::write_failed):
      return "cannot be written" + why(errno_);
    case code_number(Code::read_failed):
      return "cannot be read" + at + why(errno_);
    case code_number(Code::cut_short):
      // The same boundary as in is_not_a_dictionary, so the message and that test agree.
      if (offset_ < MAGIC_AREA_SIZE)
        return "not a ROQ dictionary: cut short" + at + ", inside the magic area";
      return "cut short" + at;
    case code_number(Code::damaged):
      return "damaged" + at + ": " + to_string(damage_);
    case code_number(Code::wrong_magic):
      return "not a ROQ dictionary (its magic area spells neither ROQDIC_S nor ROQDIC_T)";
    case code_number(Code::cannot_open):
      return "cannot be opened" + why(errno_);
    case code_number(Code::too_large):
      // For this code `offset_` carries the size limit, not a position, so it is printed in
      // decimal and without `at`.
      return "more bytes than the limit of " + std::to_string(offset_) +
             " (no dictionary holds more than 16 MiB)";
    case code_number(Code::out_of_memory):
      return "out of memory";
    default:
      break;
  }
  // A code without a case still yields a message, with its number in decimal.
  return "fault " + std::to_string(code_number(code_));
}

}  // namespace roq
