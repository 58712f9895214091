// Columns as editors count them: display columns, in which a wide character (kana, kanji,
// full-width forms) takes two, a tab moves to the next multiple of 8 and a combining mark takes
// none, as compilers report them and editors read them.
#pragma once

#include <cstdint>

namespace roq {

enum class ColumnUnit {
  display,  // 1-based display columns
  byte,     // 1-based byte columns of the file
};

constexpr unsigned TAB_STOP = 8;

// The columns one character takes: 2 for East Asian wide and full-width characters, 0 for
// combining marks, 1 for everything else (the ambiguous ones included).
[[nodiscard]] constexpr unsigned display_width(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) || (c >= 0x20D0 && c <= 0x20FF) ||
      (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B)
    return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
      (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
      (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

// The display column (0-based) after a character of width `width`, or a tab, at `column`.
[[nodiscard]] constexpr std::uint64_t advance_column(std::uint64_t column, char32_t c) {
  if (c == U'\t') return (column / TAB_STOP + 1) * TAB_STOP;
  return column + display_width(c);
}

}  // namespace roq
