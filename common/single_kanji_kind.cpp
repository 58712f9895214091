// The single-kanji dictionary: every block holds one two-byte kanji.
#include <cstddef>
#include <cstdint>

#include "byte_reader.h"
#include "byte_writer.h"
#include "format.h"
#include "kinds.h"
#include "source_reader.h"
#include "text_stream.h"

namespace roq {
namespace {

constexpr std::size_t KANJI_SIZE = 2;  // one Shift_JIS double-byte character

//   payload: word bytes 0 and 1 as stored (a one-byte word gives that byte and 0x00)
void put_kanji(const Word& word, ByteWriter& dict) {
  std::uint8_t* p = dict.claim(KANJI_SIZE);
  p[0] = word.bytes[0];
  p[1] = word.bytes[1];
}

std::size_t kanji_size(const Word&) { return KANJI_SIZE; }

// A block is its reading tail and exactly two payload bytes, whatever its length byte says.
void put_kanji_line(ByteReader& dict, std::uint64_t, unsigned, const ReadingText& reading,
                    TextSink& text) {
  if (dict.available() >= SHORT_COPY) {
    text.write_entry_line(reading.bytes, reading.size, dict.cursor(), KANJI_SIZE);
    dict.skip(KANJI_SIZE);
    return;
  }
  put_reading(reading, text);
  text.put(get_byte_checked(dict));
  text.put(get_byte_checked(dict));
  text.put('\n');
}

const std::uint8_t* put_kanji_line_in_place(const std::uint8_t*, const std::uint8_t* payload,
                                            const ReadingText& reading, TextSink& text) {
  text.write_entry_line(reading.bytes, reading.size, payload, KANJI_SIZE);
  return payload + KANJI_SIZE;
}

}  // namespace

const BuildKind SINGLE_KANJI_BUILD = {
    SINGLE_KANJI_MAGIC,
    SIZE_MAX,  // a word of any length gives its first two bytes
    true,
    KANJI_SIZE,  // only the length is tested: any two word bytes pass
    put_kanji,
    kanji_size,
};

const DumpKind SINGLE_KANJI_DUMP = {
    SINGLE_KANJI_MAGIC,
    put_kanji_line,
    put_kanji_line_in_place,
};

}  // namespace roq
