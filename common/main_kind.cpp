// The main dictionary: every block holds one or more words, each behind its word length.
#include "byte_reader.h"
#include "byte_writer.h"
#include "format.h"
#include "kinds.h"
#include "short_copy.h"
#include "source_reader.h"
#include "text_stream.h"

namespace roq {
namespace {

//   payload of one entry: word length u8 | word bytes
void put_word(const Word& word, ByteWriter& dict) {
  std::uint8_t* p = dict.claim(1 + word.length);
  p[0] = std::uint8_t(word.length);
  copy_short(p + 1, word.bytes, word.length);
}

// One byte of word length, then the word.
std::size_t word_size(const Word& word) { return 1 + word.length; }

// Words follow as long as fewer than the block length bytes have been read since the block start;
// the last word is copied whole even where it runs past that length.
void put_word_lines(ByteReader& dict, std::uint64_t block_start, unsigned block_length,
                    const ReadingText& reading, TextSink& text) {
  while (dict.position() - block_start < block_length) {
    const std::uint8_t* const p = dict.cursor();
    // The word lies whole in the chunk, with room for a short copy of it.
    if (dict.available() >= 1 + SHORT_COPY && dict.available() > p[0]) {
      text.write_entry_line(reading.bytes, reading.size, p + 1, p[0]);
      dict.skip(1 + std::size_t(p[0]));
      continue;
    }
    put_reading(reading, text);
    const std::uint8_t word_length = get_byte_checked(dict);
    dict.copy_to(text, word_length);
    text.put('\n');
  }
}

const std::uint8_t* put_word_lines_in_place(const std::uint8_t* block, const std::uint8_t* payload,
                                            const ReadingText& reading, TextSink& text) {
  const unsigned block_length = block[0];
  const std::uint8_t* p = payload;
  while (std::size_t(p - block) < block_length) {
    text.write_entry_line(reading.bytes, reading.size, p + 1, p[0]);
    p += 1 + std::size_t(p[0]);
  }
  return p;
}

}  // namespace

const BuildKind MAIN_BUILD = {
    MAIN_MAGIC,
    MAX_STORED_WORD,  // a word length is one byte; a longer word overflows its block anyway
    false,
    0,
    put_word,
    word_size,
};

const DumpKind MAIN_DUMP = {
    MAIN_MAGIC,
    put_word_lines,
    put_word_lines_in_place,
};

}  // namespace roq
