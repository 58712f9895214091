#include "import/word_list.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "format/format.h"
#include "import/euc_jis_2004.h"
#include "text/source_reader.h"

namespace roq {
namespace {

// ---- lines ----

// Steps through the lines of a list: a line ends at 0x0A, a 0x0D before it is dropped.
class Lines {
 public:
  explicit Lines(std::string_view bytes) : rest_(bytes) {}
  // The next line and its 1-based number; false at the end.
  bool next(std::string_view& line, std::uint64_t& number) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    number = ++number_;
    return true;
  }

 private:
  std::string_view rest_;
  std::uint64_t number_ = 0;
};

[[nodiscard]] bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

[[nodiscard]] std::string_view skip_bom(std::string_view bytes) {
  return starts_with(bytes, "\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

[[nodiscard]] bool is_number(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

[[nodiscard]] std::int64_t to_number(std::string_view s) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  std::int64_t n = 0;
  for (char c : s) {
    if (n > (INT64_MAX - 9) / 10) break;  // a cost that large orders last anyway
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// ---- text in its encoding ----

// A field of a list as UTF-8, whatever the list's encoding; false when its bytes make no text
// of that encoding.
bool to_utf8(std::string_view field, ListEncoding encoding, std::string& out) {
  out.clear();
  CodecFault fault;
  switch (encoding) {
    case ListEncoding::utf8:
      if (!is_valid_utf8(field)) return false;
      out.assign(field);
      return true;
    case ListEncoding::shift_jis:
      return word_to_utf8(field, out, fault);
    case ListEncoding::euc_jp:
    case ListEncoding::detect: {
      std::string cp932;
      if (!word_from_euc_jp(field, cp932, fault)) return false;
      return word_to_utf8(cp932, out, fault);
    }
    case ListEncoding::euc_jis_2004: {
      std::string cp932;
      if (!word_from_euc_jis_2004(field, cp932, fault)) return false;
      return word_to_utf8(cp932, out, fault);
    }
  }
  return false;
}

// The vowel of each kana from ぁ (U+3041) to ゔ (U+3094), '-' for ん.
constexpr char KANA_VOWELS[] =
    "aaiiuueeooaaiiuueeooaaiiuueeooaaiiuuueeooaiueoaaaiiiuuueeeoooaiueoaauuooaiueoaaieo-u";
static_assert(sizeof KANA_VOWELS - 1 == 0x3094 - 0x3041 + 1);

[[nodiscard]] char32_t vowel_kana(char vowel) {
  switch (vowel) {
    case 'a': return 0x3042;
    case 'i': return 0x3044;
    case 'u': return 0x3046;
    case 'e': return 0x3048;
    case 'o': return 0x304A;
  }
  return 0;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

constexpr char32_t HIRAGANA_FIRST = 0x3041;  // ぁ
constexpr char32_t HIRAGANA_LAST = 0x3094;   // ゔ
constexpr char32_t KATAKANA_FIRST = 0x30A1;  // ァ
constexpr char32_t KATAKANA_LAST = 0x30F4;   // ヴ
constexpr char32_t LONG_VOWEL = 0x30FC;      // ー

// The reading `utf8` as hiragana, turned by the rules; false when a character stays that no
// reading may hold.
bool hiragana_reading(std::string_view utf8, bool katakana, bool long_vowel, std::string& out) {
  out.clear();
  char32_t last = 0;
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const Utf8Char c = decode_utf8(p, end);
    if (c.length == 0) return false;
    p += c.length;
    char32_t kana = c.code_point;
    if (katakana && kana >= KATAKANA_FIRST && kana <= KATAKANA_LAST) kana -= 0x60;
    if (kana == LONG_VOWEL && long_vowel && last != 0)
      kana = vowel_kana(KANA_VOWELS[last - HIRAGANA_FIRST]);
    if (kana < HIRAGANA_FIRST || kana > HIRAGANA_LAST) return false;
    append_utf8(out, kana);
    last = kana;
  }
  return true;
}

// ---- the common end of every format ----

class Reader {
 public:
  Reader(ListEncoding encoding, const ImportRules& rules, std::uint32_t input,
         std::vector<ListEntry>& entries, DropSink& drops, std::uint64_t& read)
      : encoding_(encoding), rules_(rules), input_(input), entries_(entries), drops_(drops),
        read_(read) {}

  // `what`: the entry's text in the list's encoding, shown as UTF-8 where it converts and as
  // \xNN escapes where it does not.
  void drop(DropReason reason, std::uint64_t line, std::string_view what) {
    Drop d;
    d.reason = reason;
    d.input = input_;
    d.line = line;
    std::size_t start = drops_.wants_text() ? 0 : what.size() + 1;
    while (start <= what.size()) {
      std::size_t end = what.find(' ', start);
      if (end == std::string_view::npos) end = what.size();
      const std::string_view piece = what.substr(start, end - start);
      std::string text;
      if (start > 0) d.what += ' ';
      d.what += to_utf8(piece, encoding_, text) ? text : printable(piece);
      start = end + 1;
    }
    drops_.dropped(d);
  }

  // One entry of the list: `reading` and `word` in the list's encoding (`word_utf8`: the word
  // is UTF-8 already, as a decoded (concat "...") string is). Counts it as read.
  void take(std::string_view reading, std::string_view word, std::uint64_t line,
            std::int64_t cost, std::uint32_t order, bool katakana, bool word_utf8 = false) {
    ++read_;
    auto drop_entry = [&](DropReason reason) {
      what_.assign(reading);
      what_ += ' ';
      what_ += word;
      drop(reason, line, what_);
    };
    ListEntry entry;
    DropReason reason;
    if (!stored_reading(reading, katakana, entry.reading, reason)) return drop_entry(reason);
    if (word.empty()) return drop_entry(DropReason::word_empty);
    for (unsigned char b : word)
      if (b <= 0x20 || b == 0x7F) return drop_entry(DropReason::word_whitespace);
    if (!cp932_word(word, word_utf8, entry.word)) return drop_entry(DropReason::word_no_form);
    entry.cost = cost;
    entry.input = input_;
    entry.line = line;
    entry.order = order;
    entries_.push_back(std::move(entry));
  }

  // Counts an entry that is dropped before its fields are looked at.
  void take_dropped(DropReason reason, std::uint64_t line, std::string_view what) {
    ++read_;
    drop(reason, line, what);
  }

  [[nodiscard]] ListEncoding encoding() const { return encoding_; }

 private:
  // A list's bytes that are no text, for a report: other bytes as \xNN.
  static std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      if (b >= 0x20 && b < 0x7F) {
        out += char(b);
      } else {
        static const char HEX[] = "0123456789ABCDEF";
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 15];
      }
    }
    return out;
  }

  // The reading as the builders store it, the second bytes of its kana pairs, straight from the
  // list's bytes where they are plain kana (nearly always), else through UTF-8 and the rules.
  bool stored_reading(std::string_view reading, bool katakana, std::string& stored,
                      DropReason& reason) {
    stored.clear();
    if (!plain_kana(reading, katakana || rules_.katakana_as_hiragana, stored)) {
      stored.clear();
      std::string pairs;
      if (!to_utf8(reading, encoding_, utf8_) ||
          !hiragana_reading(utf8_, katakana || rules_.katakana_as_hiragana,
                            rules_.long_vowel_as_vowel, hiragana_)) {
        reason = DropReason::reading_not_kana;
        return false;
      }
      CodecFault fault;
      if (!reading_from_utf8(hiragana_, pairs, fault) || pairs.size() % 2 != 0) {
        reason = DropReason::reading_not_kana;
        return false;
      }
      for (std::size_t i = 0; i < pairs.size(); i += 2) stored += pairs[i + 1];
    }
    if (stored.empty()) {
      reason = DropReason::malformed_line;
      return false;
    }
    if (std::uint8_t(stored[0]) == KANA_LAST) {
      reason = DropReason::reading_first_vu;
      return false;
    }
    if (std::uint8_t(stored.back()) == SMALL_TSU) stored.back() = char(TSU);
    return true;
  }

  // Appends the stored bytes of a reading that is hiragana (or, with `katakana`, katakana up
  // to ヴ) and nothing else in the list's encoding; false for anything else.
  bool plain_kana(std::string_view r, bool katakana, std::string& stored) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.data());
    const auto* const end = p + r.size();
    switch (encoding_) {
      case ListEncoding::shift_jis:
        // Shift_JIS hiragana are 0x82 0x9F..0xF1 (and 0xF2, a reading's ゔ); katakana differ
        // in layout and go the long way.
        for (; p + 1 < end; p += 2) {
          if (p[0] != KANA_LEAD_BYTE || p[1] < KANA_FIRST || p[1] > KANA_LAST) return false;
          stored += char(p[1]);
        }
        return p == end;
      case ListEncoding::utf8:
        // U+3041..U+3094 are E3 81 81..E3 82 94; katakana U+30A1..U+30F4 E3 82 A1..E3 83 B4.
        for (; p + 2 < end; p += 3) {
          if (p[0] != 0xE3) return false;
          unsigned c = (unsigned(p[1] & 0x3F) << 6 | (p[2] & 0x3F)) + 0x3000;
          if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
          if (katakana && c >= 0x30A1 && c <= 0x30F4) c -= 0x60;
          if (c < 0x3041 || c > 0x3094) return false;
          stored += char(KANA_FIRST + (c - 0x3041));
        }
        return p == end;
      case ListEncoding::euc_jp:
      case ListEncoding::euc_jis_2004:
      case ListEncoding::detect:
        // Hiragana are A4 A1..A4 F3 and katakana A5 A1..A5 F6 in EUC-JP; ゔ has no code there.
        for (; p + 1 < end; p += 2) {
          const bool hiragana = p[0] == 0xA4 && p[1] >= 0xA1 && p[1] <= 0xF3;
          const bool kata = katakana && p[0] == 0xA5 && p[1] >= 0xA1 && p[1] <= 0xF4;
          if (!hiragana && !kata) return false;
          stored += char(KANA_FIRST + (p[1] - 0xA1));
        }
        return p == end;
    }
    return false;
  }

  bool cp932_word(std::string_view word, bool word_utf8, std::string& out) {
    CodecFault fault;
    out.clear();
    if (word_utf8) return word_from_utf8(word, out, fault);
    switch (encoding_) {
      case ListEncoding::shift_jis:
        out.assign(word);  // as the builders take it, byte for byte
        return true;
      case ListEncoding::utf8:
        return word_from_utf8(word, out, fault);
      case ListEncoding::euc_jp:
      case ListEncoding::detect:
        return word_from_euc_jp(word, out, fault);
      case ListEncoding::euc_jis_2004:
        return word_from_euc_jis_2004(word, out, fault);
    }
    return false;
  }

  ListEncoding encoding_;
  const ImportRules& rules_;
  std::uint32_t input_;
  std::vector<ListEntry>& entries_;
  DropSink& drops_;
  std::uint64_t& read_;
  std::string what_, utf8_, hiragana_;
};

// ---- text ----

void read_text(std::string_view bytes, Reader& reader) {
  Lines lines(bytes);
  std::string_view line;
  std::uint64_t number = 0;
  while (lines.next(line, number)) {
    if (line.empty()) continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) {
      reader.take_dropped(DropReason::malformed_line, number, line);
      continue;
    }
    reader.take(line.substr(0, space), line.substr(space + 1), number, 0, 0, false);
  }
}

// ---- skk ----

// Decodes the string of a candidate (concat "...") into UTF-8 bytes of the list's encoding:
// octal escapes (\057 for /, \073 for ;), \" and \\. False for any other Lisp form.
bool decode_concat(std::string_view candidate, std::string& out) {
  constexpr std::string_view OPEN = "(concat \"";
  constexpr std::string_view CLOSE = "\")";
  if (!starts_with(candidate, OPEN) || candidate.size() < OPEN.size() + CLOSE.size() ||
      candidate.substr(candidate.size() - CLOSE.size()) != CLOSE)
    return false;
  const std::string_view s =
      candidate.substr(OPEN.size(), candidate.size() - OPEN.size() - CLOSE.size());
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return false;  // more than one string: a form this reader does not take
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return false;
    if (s[i] >= '0' && s[i] <= '7') {
      unsigned value = 0;
      std::size_t digits = 0;
      while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
        value = value * 8 + unsigned(s[i] - '0');
        ++i;
        ++digits;
      }
      --i;
      if (value > 0xFF) return false;
      out += char(value);
    } else {
      out += s[i];
    }
  }
  return true;
}

// Whether an skk key carries okurigana: kana followed by one ASCII letter.
[[nodiscard]] bool okuri_ari_key(std::string_view key) {
  return key.size() >= 2 && key.back() >= 'a' && key.back() <= 'z' &&
         std::uint8_t(key[key.size() - 2]) >= 0x80;
}

void read_skk(std::string_view bytes, Reader& reader) {
  Lines lines(bytes);
  std::string_view line;
  std::uint64_t number = 0;
  bool okuri_ari = false;
  std::string decoded, what;
  while (lines.next(line, number)) {
    if (line.empty()) continue;
    if (line[0] == ';') {
      if (starts_with(line, ";; okuri-ari entries.")) okuri_ari = true;
      if (starts_with(line, ";; okuri-nasi entries.")) okuri_ari = false;
      continue;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 >= line.size() ||
        line[space + 1] != '/') {
      reader.take_dropped(DropReason::malformed_line, number, line);
      continue;
    }
    const std::string_view key = line.substr(0, space);
    std::string_view list = line.substr(space + 2);
    const bool skip = okuri_ari || okuri_ari_key(key);
    std::uint32_t order = 0;
    // Candidates end at '/'; a '/' inside [...] (the okurigana blocks of okuri-ari entries)
    // belongs to the block.
    while (!list.empty()) {
      std::size_t end = 0;
      int depth = 0;
      while (end < list.size() && (list[end] != '/' || depth > 0)) {
        if (list[end] == '[') ++depth;
        if (list[end] == ']' && depth > 0) --depth;
        ++end;
      }
      std::string_view candidate = list.substr(0, end);
      list = end < list.size() ? list.substr(end + 1) : std::string_view();
      if (candidate.empty()) continue;  // the list's end, or "//"
      ++order;
      if (skip) {
        what.assign(key);
        what += " /";
        what += candidate;
        what += '/';
        reader.take_dropped(DropReason::okuri_ari, number, what);
        continue;
      }
      const std::size_t semicolon = candidate.find(';');
      if (semicolon != std::string_view::npos) candidate = candidate.substr(0, semicolon);
      if (!candidate.empty() && candidate[0] == '(') {
        if (!decode_concat(candidate, decoded)) {
          reader.take_dropped(DropReason::lisp_candidate, number, candidate);
          continue;
        }
        // The decoded bytes are in the list's encoding, as the rest of the line.
        reader.take(key, decoded, number, 0, order, false);
        continue;
      }
      reader.take(key, candidate, number, 0, order, false);
    }
  }
}

// ---- mecab ----

// Splits a CSV line: fields separated by ',', a field in double quotes may hold ',' and "".
// A field in quotes is unquoted into `unquoted`, which then owns its bytes: fields stay valid
// while `unquoted` is not touched (a deque: its strings stay where they are as it grows).
void split_csv(std::string_view line, std::vector<std::string_view>& fields,
               std::deque<std::string>& unquoted) {
  fields.clear();
  std::size_t quoted = 0;
  std::size_t i = 0;
  for (;;) {
    if (i < line.size() && line[i] == '"') {
      if (unquoted.size() <= quoted) unquoted.emplace_back();
      std::string& field = unquoted[quoted++];
      field.clear();
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      while (i < line.size() && line[i] != ',') field += line[i++];
      fields.emplace_back(field);
    } else {
      const std::size_t comma = line.find(',', i);
      const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
      fields.push_back(line.substr(i, end - i));
      i = end;
    }
    if (i >= line.size()) break;
    ++i;  // the ','
  }
}

void read_mecab(std::string_view bytes, Reader& reader) {
  Lines lines(bytes);
  std::string_view line;
  std::uint64_t number = 0;
  std::vector<std::string_view> fields;
  std::deque<std::string> unquoted;
  constexpr std::size_t READING_COLUMN = 11;  // the 12th: 読み, in katakana
  while (lines.next(line, number)) {
    if (line.empty()) continue;
    // Without quotes, the fields needed straight from the commas.
    if (line.find('"') == std::string_view::npos) {
      std::string_view surface, cost, reading;
      std::size_t start = 0, column = 0;
      for (;;) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (column == 0) surface = field;
        if (column == 3) cost = field;
        if (column == READING_COLUMN) reading = field;
        ++column;
        if (comma == std::string_view::npos || column > READING_COLUMN) break;
        start = comma + 1;
      }
      if (column <= READING_COLUMN || !is_number(cost) || reading.empty() || reading == "*") {
        reader.take_dropped(DropReason::malformed_line, number, line);
        continue;
      }
      reader.take(reading, surface, number, to_number(cost), 0, true);
      continue;
    }
    split_csv(line, fields, unquoted);
    if (fields.size() <= READING_COLUMN || !is_number(fields[3]) || fields[READING_COLUMN].empty() ||
        fields[READING_COLUMN] == "*") {
      reader.take_dropped(DropReason::malformed_line, number, line);
      continue;
    }
    reader.take(fields[READING_COLUMN], fields[0], number, to_number(fields[3]), 0, true);
  }
}

// ---- mozc ----

void read_mozc(std::string_view bytes, Reader& reader) {
  Lines lines(bytes);
  std::string_view line;
  std::uint64_t number = 0;
  std::vector<std::string_view> fields;
  while (lines.next(line, number)) {
    if (line.empty() || line[0] == '#') continue;
    fields.clear();
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() >= 5 && is_number(fields[1]) && is_number(fields[2]) &&
        is_number(fields[3])) {
      // The dictionary's own TSV: reading, left id, right id, cost, word.
      reader.take(fields[0], fields[4], number, to_number(fields[3]), 0, false);
    } else if (fields.size() >= 2) {
      // The user dictionary's export: reading, word, part of speech, comment. One cost for all.
      reader.take(fields[0], fields[1], number, 0, 0, false);
    } else {
      reader.take_dropped(DropReason::malformed_line, number, line);
    }
  }
}

}  // namespace

ListFormat detect_format(std::string_view bytes) {
  bytes = skip_bom(bytes);
  Lines lines(bytes.substr(0, 1 << 16));
  std::string_view line;
  std::uint64_t number = 0;
  std::vector<std::string_view> fields;
  std::deque<std::string> unquoted;
  while (lines.next(line, number)) {
    if (line.empty()) continue;
    if (starts_with(line, ";; okuri-")) return ListFormat::skk;
    if (line[0] == ';' || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 1 < line.size() && line[space + 1] == '/')
      return ListFormat::skk;
    if (line.find('\t') != std::string_view::npos) return ListFormat::mozc;
    split_csv(line, fields, unquoted);
    if (fields.size() >= 12 && is_number(fields[1]) && is_number(fields[2]) &&
        is_number(fields[3]))
      return ListFormat::mecab;
    return ListFormat::text;
  }
  return ListFormat::text;
}

ListEncoding detect_encoding(std::string_view bytes, ListFormat format) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return ListEncoding::utf8;
  // An Emacs cookie on the first line: "-*- ... coding: NAME -*-".
  const std::string_view first = bytes.substr(0, bytes.find('\n'));
  const std::size_t coding = first.find("coding:");
  if (coding != std::string_view::npos) {
    std::string name;
    for (std::size_t i = coding + 7; i < first.size(); ++i) {
      const char c = first[i];
      if (c == ' ' && name.empty()) continue;
      if (c == ' ' || c == ';' || c == '\r') break;
      name += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (name == "utf-8" || name == "utf-8-unix" || name == "utf8") return ListEncoding::utf8;
    if (name.find("jis-2004") != std::string::npos || name.find("jisx0213") != std::string::npos)
      return ListEncoding::euc_jis_2004;
    if (name.find("euc-jp") != std::string::npos || name.find("euc-japan") != std::string::npos)
      return ListEncoding::euc_jp;
    if (name.find("shift") != std::string::npos || name.find("sjis") != std::string::npos ||
        name.find("cp932") != std::string::npos)
      return ListEncoding::shift_jis;
  }
  if (is_valid_utf8(bytes)) return ListEncoding::utf8;
  return format == ListFormat::text ? ListEncoding::shift_jis : ListEncoding::euc_jp;
}

void read_word_list(std::string_view bytes, ListFormat format, ListEncoding encoding,
                    const ImportRules& rules, std::uint32_t input, std::vector<ListEntry>& entries,
                    DropSink& drops, std::uint64_t& read) {
  if (encoding == ListEncoding::detect) encoding = detect_encoding(bytes, format);
  if (encoding == ListEncoding::utf8) bytes = skip_bom(bytes);
  // About an entry a line: room for them at once, not moved as the vector grows (and growing
  // at least twofold, as it would, when the room of earlier lists runs out).
  std::size_t lines = 1;
  for (const char* p = bytes.data(); (p = static_cast<const char*>(std::memchr(
                                          p, '\n', std::size_t(bytes.data() + bytes.size() - p))));
       ++p)
    ++lines;
  const std::size_t needed = entries.size() + lines;
  if (needed > entries.capacity()) entries.reserve(std::max(needed, 2 * entries.capacity()));
  Reader reader(encoding, rules, input, entries, drops, read);
  switch (format) {
    case ListFormat::text: return read_text(bytes, reader);
    case ListFormat::skk: return read_skk(bytes, reader);
    case ListFormat::mecab: return read_mecab(bytes, reader);
    case ListFormat::mozc: return read_mozc(bytes, reader);
  }
}

void settle_entries(std::vector<ListEntry>& entries, const ImportRules& rules, DropSink& drops) {
  // Within an input the entries stand in the order read, so their index keeps line and
  // candidate order among equal costs. The entries stay where they are: their order is sorted.
  // The first eight bytes of a reading, first byte highest, decide nearly every comparison:
  // readings hold no 0x00, so equal prefixes of readings of at most eight bytes are equal
  // readings, and only longer ones need their entries.
  struct Key {
    std::uint64_t prefix;
    std::int64_t cost;
    std::uint32_t input;
    std::uint32_t index;  // last, so that the sort keeps the order read
  };
  std::vector<Key> keys(entries.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::uint64_t prefix = 0;
    const ListEntry& e = entries[i];
    for (std::size_t k = 0; k < 8; ++k)
      prefix = prefix << 8 | (k < e.reading.size() ? std::uint8_t(e.reading[k]) : 0);
    keys[i] = {prefix, e.cost, e.input, std::uint32_t(i)};
  }
  // First by prefix alone, a cheap comparison; then each run of equal prefixes, short as a
  // rule, by the whole order.
  std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
    return x.prefix != y.prefix ? x.prefix < y.prefix : x.index < y.index;
  });
  const auto before = [&](const Key& x, const Key& y) {
    const std::string& a = entries[x.index].reading;
    const std::string& b = entries[y.index].reading;
    if (a.size() > 8 || b.size() > 8) {
      // std::string compares bytes as unsigned, as the index orders readings.
      const int c = a.compare(b);
      if (c != 0) return c < 0;
    }
    if (x.input != y.input) return x.input < y.input;
    if (x.cost != y.cost) return x.cost < y.cost;
    return x.index < y.index;
  };
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].prefix == keys[i].prefix) ++j;
    if (j - i > 1) std::sort(keys.begin() + long(i), keys.begin() + long(j), before);
    i = j;
  }
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  keys = std::vector<Key>();
  // The entries kept, by index, in their order; then those dropped, so that `kept` is a
  // permutation that puts the entries in place without a second vector of them.
  std::vector<std::uint32_t> kept;
  kept.reserve(entries.size());
  // The words of the reading at hand: a block holds at most 127 of them, and most readings
  // a few, so a look along them costs less than a hash table's upkeep.
  std::vector<std::string_view> words;
  auto has = [&](std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  };
  std::size_t i = 0;
  while (i < order.size()) {
    const std::string& reading = entries[order[i]].reading;
    std::size_t j = i;
    while (j < order.size() && entries[order[j]].reading == reading) ++j;
    words.clear();
    std::size_t room = MAX_BLOCK_LENGTH - block_head_bytes(reading.size());
    bool has_kanji = false;
    for (std::size_t k = i; k < j; ++k) {
      ListEntry& e = entries[order[k]];
      auto drop = [&](DropReason reason) {
        Drop d;
        d.reason = reason;
        d.input = e.input;
        d.line = e.line;
        if (!drops.wants_text()) return drops.dropped(d);
        std::string reading_pairs;
        for (char c : e.reading) {
          reading_pairs += char(KANA_LEAD_BYTE);
          reading_pairs += c;
        }
        CodecFault fault;
        reading_to_utf8(reading_pairs, d.what, fault);
        d.what += ' ';
        std::string word;
        if (word_to_utf8(e.word, word, fault)) d.what += word;
        drops.dropped(d);
      };
      if (rules.single_kanji) {
        if (e.word.size() != 2 || std::uint8_t(e.word[0]) < 0x81) {
          drop(DropReason::not_single_kanji);
          continue;
        }
        if (has_kanji) {
          drop(has(e.word) ? DropReason::duplicate : DropReason::reading_taken);
          continue;
        }
        has_kanji = true;
        kept.push_back(order[k]);
        words.push_back(e.word);
        continue;
      }
      if (has(e.word)) {
        drop(DropReason::duplicate);
        continue;
      }
      if (1 + e.word.size() > room) {
        drop(DropReason::block_full);
        continue;
      }
      room -= 1 + e.word.size();
      kept.push_back(order[k]);
      words.push_back(e.word);
    }
    i = j;
  }
  const std::size_t count = kept.size();
  std::vector<bool> taken(entries.size(), false);
  for (const std::uint32_t i : kept) taken[i] = true;
  for (std::uint32_t i = 0; i < entries.size(); ++i)
    if (!taken[i]) kept.push_back(i);
  // Position p takes the entry at kept[p]: each cycle of the permutation is walked once.
  std::vector<bool> placed(entries.size(), false);
  for (std::size_t p = 0; p < entries.size(); ++p) {
    if (placed[p]) continue;
    ListEntry first = std::move(entries[p]);
    std::size_t q = p;
    for (;;) {
      placed[q] = true;
      const std::size_t from = kept[q];
      if (from == p) {
        entries[q] = std::move(first);
        break;
      }
      entries[q] = std::move(entries[from]);
      q = from;
    }
  }
  entries.resize(count);
}

}  // namespace roq
