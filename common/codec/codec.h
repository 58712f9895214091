#pragma once

// The one text codec of the library: words and readings between the stored Shift_JIS and UTF-8
// or EUC-JP.
//
// Words are CP932 (iconv's name for the Shift_JIS of Windows: ASCII, the half-width katakana
// 0xA1..0xDF, JIS X 0208, NEC row 13, the NEC-selected IBM extensions, the IBM extensions and the
// user-defined area 0xF040..0xF9FC as U+E000..U+E757), converted as glibc's iconv converts them:
//   - to UTF-8, each code gives the code point iconv gives it;
//   - from UTF-8, each code point gives the code iconv's encoder gives it. Where CP932 has
//     several codes for one character (¬ is 0x81 0xCA, 0xEE 0xF9 and 0xFA 0x54; ∵, the roman
//     numerals, the NEC-selected kanji) that is one of them, so a word holding the other codes does
//     not come back byte for byte; and iconv's encoder also takes a few code points that no code
//     gives back: U+00A2 ¢, U+00A3 £, U+00AC ¬, U+2014 —, U+2016 ‖, U+2212 −, U+301C 〜 (as
//     U+FFE0, U+FFE1, U+FFE2, U+2015, U+2225, U+FF0D, U+FF5E do), U+00A5 ¥ as 0x5C and U+203E ‾
//     as 0x7E.
// EUC-JP here is ASCII, JIS X 0208 (pairs 0xA1..0xFE, rows 1-8 and 16-84) and the half-width
// katakana (0x8E 0xA1..0xDF), converted code by code from CP932 (0x81 0x60 is 0xA1 0xC1, whatever
// code points the two encodings give it). A CP932 character outside JIS X 0208 (NEC row 13 ①,
// the IBM extensions, the user-defined area) has no EUC-JP form; JIS X 0212 (0x8F) is none of it.
// Readings are hiragana only: kana pairs 0x82 0x9F..0xF2 <-> U+3041..U+3094, and EUC-JP
// 0xA4 0xA1..0xF3 for the kana that JIS X 0208 has. U+3094 ゔ, 0x82 0xF2, which CP932 leaves
// unassigned, is a kana of readings only: no word function takes it and it has no EUC-JP form.
//
// Tables only: no iconv, no locale, no allocation but the growth of `out`, no state.

#include <cstddef>
#include <string>
#include <string_view>

namespace roq {

enum class TextEncoding { shift_jis, utf8, euc_jp };

// Where a conversion stopped: the byte offset in the input of the character that has no form in
// the target (or that is no character of the source encoding), and its code point when known
// (0 when the input bytes make no character).
struct CodecFault {
  std::size_t offset = 0;
  char32_t code_point = 0;
};

// Words. Each appends to `out` and returns false at the first character that cannot be
// converted, `fault` saying where; `out` then holds the conversion up to it. `fault` is left as it
// was on success.
bool word_to_utf8(std::string_view cp932, std::string& out, CodecFault& fault);
bool word_from_utf8(std::string_view utf8, std::string& out, CodecFault& fault);
bool word_to_euc_jp(std::string_view cp932, std::string& out, CodecFault& fault);
bool word_from_euc_jp(std::string_view euc_jp, std::string& out, CodecFault& fault);

// Readings: kana pairs 0x82 0x9F..0xF2 <-> U+3041..U+3094 (and EUC-JP 0xA4 0xA1..0xF3 for the
// kana that JIS X 0208 has; ゔ has no EUC-JP form). Anything but hiragana stops them, as above.
bool reading_to_utf8(std::string_view kana_pairs, std::string& out, CodecFault& fault);
bool reading_from_utf8(std::string_view utf8, std::string& out, CodecFault& fault);
bool reading_to_euc_jp(std::string_view kana_pairs, std::string& out, CodecFault& fault);
bool reading_from_euc_jp(std::string_view euc_jp, std::string& out, CodecFault& fault);

// One UTF-8 character at p (below end): its code point and length, or length 0 when the bytes
// are no well-formed UTF-8 (overlong forms, surrogates, code points past U+10FFFF and sequences
// cut short included).
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};
Utf8Char decode_utf8(const char* p, const char* end);

// One CP932 character at p (below end): its code point and length (1 or 2), or length 0 when the
// bytes are no CP932 character (a byte that is neither a character nor a lead byte, a lead byte
// last or before a byte that is no trail byte, an unassigned pair).
struct ShiftJisChar {
  char32_t code_point;
  std::size_t length;
};
ShiftJisChar decode_shift_jis(const char* p, const char* end);

// Writes the UTF-8 form of a code point (below U+110000, no surrogate) to `out` (room for 4
// bytes) and returns its length.
std::size_t encode_utf8(char32_t code_point, char* out);

bool is_valid_utf8(std::string_view bytes);
bool is_valid_shift_jis(std::string_view bytes);  // every byte or byte pair a CP932 character
bool is_valid_reading(std::string_view bytes);    // kana pairs 0x82 0x9F..0xF2 only

}  // namespace roq
