// The source-text readers that both builders use: one entry is a reading, a space and a word.
//
// They work on the text source and the storage they are given and keep nothing of their own. The
// caller owns the line number: read_reading advances it, and every message carries it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/scan.h"
#include "streams/text_stream.h"
#include "format/notice.h"

namespace roq {

class NoticeSink;

constexpr std::size_t READING_STORAGE_SIZE = 256;
constexpr std::size_t WORD_STORAGE_SIZE = 256;
constexpr std::size_t MAX_READING_LENGTH = READING_STORAGE_SIZE - 1;  // kana pairs
constexpr std::size_t MAX_STORED_WORD = WORD_STORAGE_SIZE - 1;       // bytes

constexpr std::uint8_t SEPARATOR = 0x20;  // ends a reading
constexpr std::uint8_t SMALL_TSU = 0xC1;  // っ, not kept at the end of a reading
constexpr std::uint8_t TSU = 0xC2;        // つ, what a final っ becomes

// 0x09 to 0x0D and 0x20; no byte of 0x80 or above is one.
[[nodiscard]] constexpr bool is_whitespace(int byte) {
  return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

struct Reading {
  std::uint8_t bytes[READING_STORAGE_SIZE] = {};  // second bytes of the kana pairs, in text order
  std::size_t length = 0;                    // kana pairs
};

struct Word {
  std::uint8_t bytes[WORD_STORAGE_SIZE] = {};  // the word's first bytes, then 0x00
  std::size_t length = 0;  // bytes before the first 0x00, which may be more than are kept
  // Set by read_word and read_word_here alone: whether a 0x00 ended the word as used, and the
  // bytes after that 0x00 up to the whitespace, which the builders read and lose.
  bool cut = false;
  std::size_t lost = 0;
};

// Adds one to `line` and reads the next reading up to and including its 0x20. A final っ becomes
// つ, with the small-tsu notice to `notices`. Returns the number of kana pairs (0 for a 0x20
// where a reading should start), or -1 when the text ended before a 0x20: that entry is dropped.
// Throws a Fault with the line for a byte that cannot stand in a reading
// (Status::Code::bad_reading_character) and for a reading of more than MAX_READING_LENGTH kana
// pairs (BuildCode::reading_too_long); `reading` then holds the kana pairs before the
// offending byte, which is the last byte taken from `text` (none at the end of the text).
int read_reading(TextSource& text, Reading& reading, std::uint64_t& line, NoticeSink& notices);

// read_word once skip_to_word has found the word: the next byte is its first.
long read_word_here(TextSource& text, Word& word);

struct WhitespaceTable {
  bool is[256] = {};
  constexpr WhitespaceTable() {
    for (int b = 0; b < 256; ++b) is[b] = is_whitespace(b);
  }
};
inline constexpr WhitespaceTable WHITESPACE;

// Skips the whitespace before a word, line ends included. False when the text ends first.
inline bool skip_to_word(TextSource& text) {
  for (;;) {
    const TextSource::Span ready = text.peek();
    if (ready.begin == ready.end) return false;
    const std::uint8_t* p = ready.begin;
    while (p < ready.end && WHITESPACE.is[*p]) ++p;
    text.skip_to(p);
    if (p < ready.end) return true;
  }
}

// Skips the rest of the line, up to and including its 0x0A, or to the end of the text.
void skip_line(TextSource& text);

// Skips whitespace, then reads one word and the one whitespace byte that ends it. Keeps the first
// MAX_STORED_WORD bytes up to that whitespace, terminated with 0x00. The word as used ends before
// its first 0x00, if any: its length counts the bytes before it, however many. Returns that
// length, or -1 when the text ended before a word byte (the storage is then left as it was).
long read_word(TextSource& text, Word& word);

// Reads a whole entry as read_reading and then read_word would, when it stands in the text's ready
// bytes in its usual form: kana pairs whose last is not っ, one 0x20, a word of 1 to
// MAX_STORED_WORD bytes without 0x00, and behind it 0x0D 0x0A or one other whitespace byte.
// Adds one to `line` and returns true. Otherwise consumes nothing, leaves `line` as it was and
// returns false (the storage of both may have been written): the caller then reads the entry
// with read_reading and read_word, which give its notices and faults.
bool read_usual_entry(TextSource& text, Reading& reading, Word& word, std::uint64_t& line);

[[nodiscard]] inline bool same_reading(const Reading& a, const Reading& b) {
  return a.length == b.length && same_bytes(a.bytes, b.bytes, a.length);
}

}  // namespace roq
