/*
 * Parses a text source byte by byte into a reading or a word held in storage the caller supplies,
 * consuming the separator that ends the item.
 */
#include "source_reader.h"

#include "format.h"
#include "messages.h"
#include "text_stream.h"

namespace roq {

int read_reading(TextSource& text, Reading& reading, std::uint64_t& line, TextSink& console) {
  ++line;
  reading.length = 0;
  int c = text.next();
  while (c != TextSource::END && c != SEPARATOR) {
    if (c != KANA_LEAD_BYTE) throw FatalError(Message::bad_reading_character, line);
    const int second = text.next();
    if (!is_kana_second_byte(second)) throw FatalError(Message::bad_reading_character, line);
    // No block holds a reading this long; refusing it here keeps the storage from overrunning.
    if (reading.length == MAX_READING_LENGTH) throw FatalError(Message::block_too_long, line);
    reading.bytes[reading.length++] = std::uint8_t(second);
    c = text.next();
  }
  reading.bytes[reading.length] = 0x00;
  if (reading.length > 0 && reading.bytes[reading.length - 1] == SMALL_TSU) {
    reading.bytes[reading.length - 1] = TSU;
    print(console, Message::small_tsu_converted, {line});
  }
  // The end of the text gives -1 even after characters were read, so their count is then only in
  // reading.length.
  return c == TextSource::END ? -1 : int(reading.length);
}

long read_word(TextSource& text, Word& word) {
  int c = text.next();
  while (is_whitespace(c)) c = text.next();
  if (c == TextSource::END) return -1;
  std::size_t stored = 0;
  std::size_t length = 0;
  bool cut = false;  // a 0x00 has ended the word as used
  while (c != TextSource::END && !is_whitespace(c)) {
    // Bytes past MAX_STORED_WORD are dropped, yet length still counts them. For the bytes 41 00
    // 42, three are stored and the length is 1.
    if (stored < MAX_STORED_WORD) word.bytes[stored++] = std::uint8_t(c);
    if (c == 0x00)
      cut = true;
    else if (!cut)
      ++length;
    c = text.next();
  }
  word.bytes[stored] = 0x00;
  word.length = length;
  return long(length);
}

}  // namespace roq
