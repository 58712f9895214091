#include "text/source_reader.h"

#include <cstring>

#include "format/format.h"
#include "streams/fault.h"
#include "format/scan.h"
#include "format/short_copy.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

// The kana read before the fault stay in `reading`, for a caller that reports where it stands.
[[noreturn]] void refuse_reading(Status::Code code, std::uint64_t line, Reading& reading,
                                 std::size_t length) {
  reading.bytes[length] = 0x00;
  reading.length = length;
  fail(Status::at_line(code, line));
}

}  // namespace

int read_reading(TextSource& text, Reading& reading, std::uint64_t& line, NoticeSink& notices) {
  ++line;
  std::size_t length = 0;  // kept apart from the storage so that stores to it need no reload
  int c;
  for (;;) {
    // Whole kana pairs within the ready bytes are taken in place; anything else, one byte at a
    // time below.
    const TextSource::Span ready = text.peek();
    const std::size_t taken = take_kana_pairs(ready.begin, std::size_t(ready.end - ready.begin),
                                              MAX_READING_LENGTH - length, reading.bytes + length);
    length += taken;
    const std::uint8_t* p = ready.begin + 2 * taken;
    if (p < ready.end && *p == SEPARATOR) {
      text.skip_to(p + 1);
      c = SEPARATOR;
      break;
    }
    text.skip_to(p);
    c = text.next();
    if (c == TextSource::END || c == SEPARATOR) break;
    if (c != KANA_LEAD_BYTE)
      refuse_reading(Status::Code::bad_reading_character, line, reading, length);
    const int second = text.next();
    if (!is_kana_second_byte(second))
      refuse_reading(Status::Code::bad_reading_character, line, reading, length);
    // No block holds a reading this long; refusing it here keeps the storage from overrunning.
    if (length == MAX_READING_LENGTH)
      refuse_reading(BuildCode::reading_too_long, line, reading, length);
    reading.bytes[length++] = std::uint8_t(second);
  }
  reading.bytes[length] = 0x00;
  reading.length = length;
  if (length > 0 && reading.bytes[length - 1] == SMALL_TSU) {
    reading.bytes[length - 1] = TSU;
    notices.notice({Notice::Code::small_tsu_converted, line});
  }
  return c == TextSource::END ? -1 : int(length);
}

bool read_usual_entry(TextSource& text, Reading& reading, Word& word, std::uint64_t& line) {
  const TextSource::Span ready = text.peek();
  const auto size = std::size_t(ready.end - ready.begin);
  ShortEntry entry;
  if (size >= 2 * SHORT_COPY &&
      scan_short_entry(ready.begin, SMALL_TSU, reading.bytes, word.bytes, entry)) {
    reading.length = entry.kana;
    word.length = entry.word_length;
    text.skip_to(ready.begin + entry.end);
    ++line;
    return true;
  }
  const std::size_t kana = take_kana_pairs(ready.begin, size, MAX_READING_LENGTH, reading.bytes);
  const std::uint8_t* const space = ready.begin + 2 * kana;
  // The last kana is tested in the text, not in the storage just written.
  if (kana == 0 || space >= ready.end - 1 || *space != SEPARATOR || space[-1] == SMALL_TSU)
    return false;
  const std::uint8_t* const start = space + 1;
  const std::uint8_t* const stop = start + find_word_stop(start, std::size_t(ready.end - start));
  const auto length = std::size_t(stop - start);
  // An empty word here is whitespace or 0x00 right behind the space: read_word's to settle.
  if (length - 1 >= MAX_STORED_WORD || stop == ready.end || *stop == 0x00) return false;
  const std::uint8_t* next = stop + 1;
  if (*stop == CARRIAGE_RETURN) {  // dropped; only a 0x0A behind it ends the word here
    if (next == ready.end || *next != LINE_FEED) return false;
    ++next;
  }
  copy_short(word.bytes, start, length);
  word.bytes[length] = 0x00;
  word.length = length;
  reading.bytes[kana] = 0x00;
  reading.length = kana;
  text.skip_to(next);
  ++line;
  return true;
}

void skip_line(TextSource& text) {
  for (;;) {
    const TextSource::Span ready = text.peek();
    if (ready.begin == ready.end) return;
    const auto* line_feed = static_cast<const std::uint8_t*>(
        std::memchr(ready.begin, LINE_FEED, std::size_t(ready.end - ready.begin)));
    if (line_feed != nullptr) {
      text.skip_to(line_feed + 1);
      return;
    }
    text.skip_to(ready.end);
  }
}

long read_word(TextSource& text, Word& word) {
  if (!skip_to_word(text)) return -1;
  return read_word_here(text, word);
}

long read_word_here(TextSource& text, Word& word) {
  TextSource::Span ready = text.peek();  // begins with the word's first byte
  std::uint8_t* out = word.bytes;
  std::uint8_t* const out_end = word.bytes + MAX_STORED_WORD;
  std::size_t length = 0;
  bool cut = false;  // a 0x00 has ended the word as used; the bytes after it are kept, as read
  std::size_t lost = 0;
  for (; ready.begin != ready.end; ready = text.peek()) {
    const std::uint8_t* p = ready.begin;
    for (;;) {
      const std::uint8_t* const run = p;
      p += find_word_stop(p, std::size_t(ready.end - p));
      const auto size = std::size_t(p - run);
      const auto room = std::size_t(out_end - out);
      if (size <= room && room >= SHORT_COPY) {
        copy_short(out, run, size);
        out += size;
      } else {
        const std::size_t keep = size < room ? size : room;
        std::memcpy(out, run, keep);
        out += keep;
      }
      if (!cut)
        length += size;
      else
        lost += size;
      if (p == ready.end) break;
      if (*p == CARRIAGE_RETURN) {
        ++p;
        if (p < ready.end && *p == LINE_FEED) {  // the usual line end: the 0x0A ends the word
          text.skip_to(p + 1);
          break;
        }
      } else if (*p == 0x00) {
        if (out < out_end) *out++ = 0x00;
        lost += cut;
        cut = true;
        ++p;
      } else {  // the whitespace byte that ends the word is consumed, and no more
        text.skip_to(p + 1);
        break;
      }
    }
    if (p == ready.end) {
      text.skip_to(p);
      continue;  // the word may go on in the next chunk
    }
    break;
  }
  *out = 0x00;
  word.length = length;
  word.cut = cut;
  word.lost = lost;
  return long(length);
}

}  // namespace roq
