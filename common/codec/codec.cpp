#include "codec/codec.h"

#include <cstddef>

#include "codec/cp932_tables.h"

namespace roq {
namespace {

// Kana pairs: 0x82 0x9F (ぁ) .. 0x82 0xF2 (ゔ), U+3041 .. U+3094, EUC-JP 0xA4 0xA1 .. 0xA4 0xF3
// for all but the last.
constexpr unsigned KANA_LEAD = 0x82;
constexpr unsigned KANA_TRAIL_FIRST = 0x9F;
constexpr unsigned KANA_TRAIL_LAST = 0xF2;  // ゔ, unassigned in CP932
constexpr char32_t HIRAGANA_FIRST = 0x3041;
constexpr char32_t HIRAGANA_LAST = HIRAGANA_FIRST + (KANA_TRAIL_LAST - KANA_TRAIL_FIRST);
constexpr char32_t HIRAGANA_VU = HIRAGANA_LAST;
static_assert(HIRAGANA_VU == 0x3094);

// EUC-JP: a JIS X 0208 row or cell n (1..94) is the byte 0xA0 + n; 0x8E leads a half-width
// katakana; 0xA4 is the hiragana row.
constexpr unsigned EUC_OFFSET = 0xA0;
constexpr unsigned EUC_FIRST = 0xA1;
constexpr unsigned EUC_LAST = 0xFE;
constexpr unsigned EUC_SINGLE_SHIFT_2 = 0x8E;
constexpr unsigned EUC_HIRAGANA_ROW = 0xA4;
constexpr unsigned EUC_HIRAGANA_CELL_LAST = 0xF3;  // ん
static_assert(EUC_HIRAGANA_CELL_LAST - EUC_FIRST == KANA_TRAIL_LAST - 1 - KANA_TRAIL_FIRST);

// Half-width katakana: single bytes 0xA1..0xDF, U+FF61..U+FF9F.
constexpr unsigned HALF_KANA_FIRST = 0xA1;
constexpr unsigned HALF_KANA_LAST = 0xDF;
constexpr char32_t HALF_KANA_CODE_POINT_FIRST = 0xFF61;

constexpr bool is_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool is_half_kana(unsigned b) { return b >= HALF_KANA_FIRST && b <= HALF_KANA_LAST; }
constexpr bool is_euc_byte(unsigned b) { return b >= EUC_FIRST && b <= EUC_LAST; }
// JIS X 0208 has characters in rows 1-8 and 16-84 of its 94.
constexpr bool is_jis_x0208_row(unsigned row) {
  return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
}

// The code point of a double-byte code, 0 when CP932 has none.
inline char32_t decode_pair(unsigned lead, unsigned trail) {
  if (trail < cp932::TRAIL_FIRST || trail > cp932::TRAIL_LAST) return 0;
  const unsigned row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
  return cp932::DECODE[row * cp932::TRAIL_COUNT + (trail - cp932::TRAIL_FIRST)];
}

// The CP932 code iconv gives a code point: a single byte below 0x100, a pair above; -1 for none.
inline long encode_cp932(char32_t cp) {
  if (cp < 0x80) return long(cp);
  if (cp > 0xFFFF) return -1;
  const unsigned short code = cp932::ENCODE[cp932::ENCODE_PAGE[cp >> 8]][cp & 0xFF];
  return code == 0 ? -1 : long(code);
}

// The JIS X 0208 row and cell (1..94) of a double-byte code, both 0 when the code is no JIS X 0208
// character. CP932 has exactly JIS X 0208's characters in those rows.
struct JisCell {
  unsigned row = 0, cell = 0;
};
inline JisCell jis_cell(unsigned lead, unsigned trail) {
  if (decode_pair(lead, trail) == 0) return {};
  unsigned row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 1;
  unsigned cell;
  if (trail >= 0x9F) {
    ++row;
    cell = trail - 0x9E;
  } else {
    cell = trail < 0x7F ? trail - 0x3F : trail - 0x40;
  }
  if (!is_jis_x0208_row(row)) return {};
  return {row, cell};
}

// The double-byte code of a JIS X 0208 row and cell (1..94).
inline void shift_jis_of(unsigned row, unsigned cell, unsigned& lead, unsigned& trail) {
  lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
  if (row % 2 == 1)
    trail = cell + 0x3F + (cell >= 64 ? 1 : 0);
  else
    trail = cell + 0x9E;
}

// The output of a conversion: `out` grown ahead of the writes, written through a pointer, and cut
// to what was written when done.
class Output {
 public:
  explicit Output(std::string& out) : out_(out), p_(out.data() + out.size()), end_(p_) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { out_.resize(std::size_t(p_ - out_.data())); }

  // Room for `n` more bytes, at least (the string's capacity grows geometrically).
  void make_room(std::size_t n) {
    if (std::size_t(end_ - p_) >= n) return;
    const std::size_t written = std::size_t(p_ - out_.data());
    out_.resize(written + n);
    p_ = &out_[written];
    end_ = out_.data() + out_.size();
  }
  void put(unsigned byte) { *p_++ = char(byte); }
  void put_utf8(char32_t cp) { p_ += encode_utf8(cp, p_); }

 private:
  std::string& out_;
  char* p_;
  char* end_;
};

inline unsigned byte_at(const char* p) { return static_cast<unsigned char>(*p); }

bool fail(CodecFault& fault, std::size_t offset, char32_t code_point) {
  fault.offset = offset;
  fault.code_point = code_point;
  return false;
}

// The code point to name for CP932 bytes that stop a conversion: that of the character, ゔ for
// the kana pair that only readings have, 0 for bytes that make no character.
char32_t cp932_fault_code_point(const char* p, const char* end) {
  const ShiftJisChar c = decode_shift_jis(p, end);
  if (c.length != 0) return c.code_point;
  if (end - p >= 2 && byte_at(p) == KANA_LEAD && byte_at(p + 1) == KANA_TRAIL_LAST)
    return HIRAGANA_VU;
  return 0;
}

// One EUC-JP character at p (below end) as CP932: its code (a byte below 0x100, a pair above)
// and length, or length 0 when the bytes are no EUC-JP character of this codec.
struct EucChar {
  unsigned code;
  std::size_t length;
};
EucChar decode_euc_jp(const char* p, const char* end) {
  const unsigned b0 = byte_at(p);
  if (b0 < 0x80) return {b0, 1};
  if (end - p < 2) return {0, 0};
  const unsigned b1 = byte_at(p + 1);
  if (b0 == EUC_SINGLE_SHIFT_2) return is_half_kana(b1) ? EucChar{b1, 2} : EucChar{0, 0};
  if (!is_euc_byte(b0) || !is_euc_byte(b1)) return {0, 0};
  const unsigned row = b0 - EUC_OFFSET, cell = b1 - EUC_OFFSET;
  if (!is_jis_x0208_row(row)) return {0, 0};
  unsigned lead, trail;
  shift_jis_of(row, cell, lead, trail);
  if (decode_pair(lead, trail) == 0) return {0, 0};
  return {lead << 8 | trail, 2};
}

// The code point to name for EUC-JP bytes that stop a reading: that of the character, 0 for bytes
// that make no character of this codec.
char32_t euc_fault_code_point(const char* p, const char* end) {
  const EucChar c = decode_euc_jp(p, end);
  if (c.length == 0) return 0;
  if (c.code < 0x80) return c.code;
  if (c.code < 0x100) return HALF_KANA_CODE_POINT_FIRST + (c.code - HALF_KANA_FIRST);
  return decode_pair(c.code >> 8, c.code & 0xFF);
}

}  // namespace

std::size_t encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | cp >> 6);
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | cp >> 12);
    out[1] = char(0x80 | (cp >> 6 & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | cp >> 18);
  out[1] = char(0x80 | (cp >> 12 & 0x3F));
  out[2] = char(0x80 | (cp >> 6 & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

Utf8Char decode_utf8(const char* p, const char* end) {
  const Utf8Char none{0, 0};
  if (p >= end) return none;
  const unsigned b0 = byte_at(p);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t cp;
  // The second byte's range: narrower after E0, ED, F0 and F4, which would otherwise begin
  // overlong forms, surrogates or code points past U+10FFFF.
  unsigned low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return none;  // a continuation byte, C0, C1 (overlong) or F5..FF
  }
  if (std::size_t(end - p) < length) return none;
  const unsigned b1 = byte_at(p + 1);
  if (b1 < low || b1 > high) return none;
  cp = cp << 6 | (b1 & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    const unsigned b = byte_at(p + i);
    if ((b & 0xC0) != 0x80) return none;
    cp = cp << 6 | (b & 0x3F);
  }
  return {cp, length};
}

ShiftJisChar decode_shift_jis(const char* p, const char* end) {
  const ShiftJisChar none{0, 0};
  if (p >= end) return none;
  const unsigned b0 = byte_at(p);
  if (b0 < 0x80) return {b0, 1};
  if (is_half_kana(b0)) return {HALF_KANA_CODE_POINT_FIRST + (b0 - HALF_KANA_FIRST), 1};
  if (!is_lead(b0) || end - p < 2) return none;
  const char32_t cp = decode_pair(b0, byte_at(p + 1));
  return cp == 0 ? none : ShiftJisChar{cp, 2};
}

namespace {

// True when `decode` (decode_utf8 or decode_shift_jis) takes the bytes character by character.
template <typename Decode>
bool every_character(std::string_view bytes, Decode decode) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (byte_at(p) < 0x80) {
      ++p;
      continue;
    }
    const std::size_t length = decode(p, end).length;
    if (length == 0) return false;
    p += length;
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return every_character(bytes, decode_utf8); }

bool is_valid_shift_jis(std::string_view bytes) {
  return every_character(bytes, decode_shift_jis);
}

bool is_valid_reading(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned lead = byte_at(&bytes[i]), trail = byte_at(&bytes[i + 1]);
    if (lead != KANA_LEAD || trail < KANA_TRAIL_FIRST || trail > KANA_TRAIL_LAST) return false;
  }
  return true;
}

namespace {

// Runs a conversion over the input, a character a step: `step(p, end, o, code_point)` writes the
// form of the character at p and returns its length, or returns 0 with the code point to name
// (0 for none) where the conversion stops. A character of the input writes at most `growth`
// bytes a byte of it. The output grows a chunk of input at a time, so that a large text costs
// about its output and a chunk, not `growth` times its size.
template <typename Step>
bool convert(std::string_view in, std::string& out, std::size_t growth, CodecFault& fault,
             Step step) {
  constexpr std::size_t CHUNK = 16384;
  constexpr std::size_t CHARACTER_MOST = 4;  // input bytes of one character, at most
  Output o(out);
  const char* const begin = in.data();
  const char* const end = begin + in.size();
  for (const char* p = begin; p < end;) {
    // The last character of the chunk may run past it by less than a character.
    const char* const chunk_end = end - p > std::ptrdiff_t(CHUNK) ? p + CHUNK : end;
    o.make_room((std::size_t(chunk_end - p) + CHARACTER_MOST) * growth);
    while (p < chunk_end) {
      char32_t code_point = 0;
      const std::size_t length = step(p, end, o, code_point);
      if (length == 0) return fail(fault, std::size_t(p - begin), code_point);
      p += length;
    }
  }
  return true;
}

}  // namespace

// A CP932 character gives at most 3 bytes of UTF-8 (a half-width katakana: 1 byte to 3).
bool word_to_utf8(std::string_view cp932, std::string& out, CodecFault& fault) {
  return convert(cp932, out, 3, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const unsigned b0 = byte_at(p);
                   if (b0 < 0x80) {
                     o.put(b0);
                     return 1;
                   }
                   const ShiftJisChar c = decode_shift_jis(p, end);
                   if (c.length == 0) {
                     stop = cp932_fault_code_point(p, end);
                     return 0;
                   }
                   o.put_utf8(c.code_point);
                   return c.length;
                 });
}

// A code point gives at most as many CP932 bytes as its UTF-8 form has.
bool word_from_utf8(std::string_view utf8, std::string& out, CodecFault& fault) {
  return convert(utf8, out, 1, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const unsigned b0 = byte_at(p);
                   if (b0 < 0x80) {
                     o.put(b0);
                     return 1;
                   }
                   const Utf8Char c = decode_utf8(p, end);
                   if (c.length == 0) return 0;
                   const long code = encode_cp932(c.code_point);
                   if (code < 0) {
                     stop = c.code_point;
                     return 0;
                   }
                   if (code >= 0x100) o.put(unsigned(code) >> 8);
                   o.put(unsigned(code) & 0xFF);
                   return c.length;
                 });
}

// A half-width katakana doubles (0x8E before it); nothing else grows.
bool word_to_euc_jp(std::string_view cp932, std::string& out, CodecFault& fault) {
  return convert(cp932, out, 2, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const unsigned b0 = byte_at(p);
                   if (b0 < 0x80) {
                     o.put(b0);
                     return 1;
                   }
                   if (is_half_kana(b0)) {
                     o.put(EUC_SINGLE_SHIFT_2);
                     o.put(b0);
                     return 1;
                   }
                   const JisCell j =
                       end - p >= 2 && is_lead(b0) ? jis_cell(b0, byte_at(p + 1)) : JisCell{};
                   if (j.row == 0) {
                     stop = cp932_fault_code_point(p, end);
                     return 0;
                   }
                   o.put(EUC_OFFSET + j.row);
                   o.put(EUC_OFFSET + j.cell);
                   return 2;
                 });
}

bool word_from_euc_jp(std::string_view euc_jp, std::string& out, CodecFault& fault) {
  return convert(euc_jp, out, 1, fault,
                 [](const char* p, const char* end, Output& o, char32_t&) -> std::size_t {
                   const EucChar c = decode_euc_jp(p, end);
                   if (c.length == 0) return 0;  // no character: no code point to name
                   if (c.code >= 0x100) o.put(c.code >> 8);
                   o.put(c.code & 0xFF);
                   return c.length;
                 });
}

namespace {

// The kana code (0 for ぁ .. 83 for ゔ) of the kana pair at p, -1 when no kana pair is there.
int kana_code_at(const char* p, const char* end) {
  if (end - p < 2 || byte_at(p) != KANA_LEAD) return -1;
  const unsigned trail = byte_at(p + 1);
  if (trail < KANA_TRAIL_FIRST || trail > KANA_TRAIL_LAST) return -1;
  return int(trail - KANA_TRAIL_FIRST);
}

constexpr int KANA_CODE_VU = int(KANA_TRAIL_LAST - KANA_TRAIL_FIRST);

}  // namespace

bool reading_to_utf8(std::string_view kana_pairs, std::string& out, CodecFault& fault) {
  return convert(kana_pairs, out, 2, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const int code = kana_code_at(p, end);
                   if (code < 0) {
                     stop = cp932_fault_code_point(p, end);
                     return 0;
                   }
                   o.put_utf8(HIRAGANA_FIRST + char32_t(code));
                   return 2;
                 });
}

bool reading_from_utf8(std::string_view utf8, std::string& out, CodecFault& fault) {
  return convert(utf8, out, 1, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const Utf8Char c = decode_utf8(p, end);
                   if (c.length == 0) return 0;
                   if (c.code_point < HIRAGANA_FIRST || c.code_point > HIRAGANA_LAST) {
                     stop = c.code_point;
                     return 0;
                   }
                   o.put(KANA_LEAD);
                   o.put(KANA_TRAIL_FIRST + (c.code_point - HIRAGANA_FIRST));
                   return c.length;
                 });
}

bool reading_to_euc_jp(std::string_view kana_pairs, std::string& out, CodecFault& fault) {
  return convert(kana_pairs, out, 1, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const int code = kana_code_at(p, end);
                   if (code < 0 || code == KANA_CODE_VU) {  // ゔ has no EUC-JP form
                     stop = cp932_fault_code_point(p, end);
                     return 0;
                   }
                   o.put(EUC_HIRAGANA_ROW);
                   o.put(EUC_FIRST + unsigned(code));
                   return 2;
                 });
}

bool reading_from_euc_jp(std::string_view euc_jp, std::string& out, CodecFault& fault) {
  return convert(euc_jp, out, 1, fault,
                 [](const char* p, const char* end, Output& o, char32_t& stop) -> std::size_t {
                   const unsigned b1 = end - p >= 2 ? byte_at(p + 1) : 0;
                   if (byte_at(p) != EUC_HIRAGANA_ROW || b1 < EUC_FIRST ||
                       b1 > EUC_HIRAGANA_CELL_LAST) {
                     stop = euc_fault_code_point(p, end);
                     return 0;
                   }
                   o.put(KANA_LEAD);
                   o.put(KANA_TRAIL_FIRST + (b1 - EUC_FIRST));
                   return 2;
                 });
}

}  // namespace roq
