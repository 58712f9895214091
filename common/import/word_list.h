// Word lists in the formats people keep them in, read into the entries of a source text: a
// reading as the builders store it and a word as CP932 bytes, with where each came from. What
// cannot stand in a dictionary is dropped by a stated rule, and every drop is handed on with
// its reason, so that the counts of a run add up.
//
// The formats:
//   text   READING WORD lines, Shift_JIS or UTF-8 (what roqdic sort reads)
//   skk    SKK dictionary files: "reading /cand/cand;annotation/.../" lines under the markers
//          ";; okuri-ari entries." and ";; okuri-nasi entries."; EUC-JP, EUC-JIS-2004 or UTF-8
//   mecab  MeCab dictionary sources (IPADIC and NAIST-JDIC columns): surface, left id, right id,
//          cost, part-of-speech columns..., reading in katakana as the 12th column; EUC-JP or
//          UTF-8
//   mozc   Mozc's dictionary TSV (reading, left id, right id, cost, word) and its user
//          dictionary export (reading, word, part of speech, comment); UTF-8
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"

namespace roq {

enum class ListFormat : std::uint8_t { text, skk, mecab, mozc };

// Why an input entry does not reach the text. Every dropped entry has exactly one.
enum class DropReason : std::uint8_t {
  malformed_line,     // a line the format cannot read (no reading, no word, too few columns)
  okuri_ari,          // skk: an entry with okurigana, which a dictionary has no place for
  lisp_candidate,     // skk: a Lisp form other than (concat "...")
  reading_not_kana,   // a character no reading may hold (ー, katakana, digits, Latin...)
  reading_first_vu,   // a reading that begins with ゔ, whose index slot is the end marker's
  word_empty,         // nothing left of the word (an annotation only, say)
  word_whitespace,    // a white space or control character in the word
  word_no_form,       // a character of the word has no CP932 form
  duplicate,          // a word its reading already has
  block_full,         // the reading's block has no room left for it (254 bytes in all)
  reading_taken,      // single-kanji: the reading already has its kanji
  not_single_kanji,   // single-kanji: the word is not one two-byte character
};
inline constexpr std::size_t DROP_REASONS = std::size_t(DropReason::not_single_kanji) + 1;

// What turns a reading that the format spells otherwise into kana.
struct ImportRules {
  // ー spelt as the vowel of the kana before it (かー as かあ); otherwise a reading with ー
  // is dropped.
  bool long_vowel_as_vowel = false;
  // Katakana in a reading of text, skk or mozc taken as hiragana (mecab's readings are
  // katakana and always turned).
  bool katakana_as_hiragana = false;
  // Entries for a single-kanji dictionary: one kanji per reading.
  bool single_kanji = false;
};

// One entry on its way to the text.
struct ListEntry {
  std::string reading;  // stored reading: the second bytes of its kana pairs, a final っ as つ
  std::string word;     // CP932 bytes
  std::int64_t cost = 0;     // mecab and mozc: lower comes first; others 0
  std::uint32_t input = 0;   // which input, in the order given
  std::uint64_t line = 0;    // 1-based line of the input
  std::uint32_t order = 0;   // position among the candidates of its line (skk)
};

struct Drop {
  DropReason reason = DropReason::malformed_line;
  std::uint32_t input = 0;
  std::uint64_t line = 0;
  std::string what;  // the entry's text as read (UTF-8), for a report
};

// Receives the dropped entries in the order they are met.
class DropSink {
 public:
  virtual ~DropSink() = default;
  virtual void dropped(const Drop& drop) = 0;
  // Whether the drops need their `what`, which costs a conversion each.
  [[nodiscard]] virtual bool wants_text() const { return true; }
};

// The encodings a word list may come in.
enum class ListEncoding : std::uint8_t { detect, shift_jis, utf8, euc_jp, euc_jis_2004 };

// Finds the format of a word list from its first bytes (the rules are in roqdic(1)): skk when
// a line starts with ";; okuri-" or a line is "READING /.../"; mecab when the first data line
// has 12 or more comma-separated columns whose 2nd to 4th are numbers; mozc when it has tabs;
// text otherwise.
[[nodiscard]] ListFormat detect_format(std::string_view bytes);

// Finds the encoding of a word list: a byte-order mark, an Emacs "coding:" cookie on its first
// line (skk), else UTF-8 when the bytes are valid UTF-8, else the format's legacy encoding
// (Shift_JIS for text, EUC-JP for skk and mecab).
[[nodiscard]] ListEncoding detect_encoding(std::string_view bytes, ListFormat format);

// Reads every entry of `bytes`, a word list of `format` in `encoding` (not detect), as input
// number `input`: each entry that can stand in a text is appended to `entries`, every other one
// goes to `drops`. Counts every entry read into `read` (a candidate of an skk line is one
// entry; a line that is no entry at all, a comment or an empty line, counts nothing).
void read_word_list(std::string_view bytes, ListFormat format, ListEncoding encoding,
                    const ImportRules& rules, std::uint32_t input, std::vector<ListEntry>& entries,
                    DropSink& drops, std::uint64_t& read);

// Puts the entries in the order the builders need (by stored reading, byte for byte), each
// reading's words by input, then cost, then line and order; keeps one of each word of a reading
// and, in that order, every word for which the reading's block still has room. What does not
// stay goes to `drops`.
void settle_entries(std::vector<ListEntry>& entries, const ImportRules& rules, DropSink& drops);

// The block bytes that a reading of `kana` kana takes before its words: the length byte and the
// reading tail.
[[nodiscard]] constexpr std::size_t block_head_bytes(std::size_t kana) {
  return 1 + (kana < 2 ? 1 : kana - 1);
}

}  // namespace roq
