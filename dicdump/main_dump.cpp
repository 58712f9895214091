#include "dicdump/main_dump.h"

#include "common/byte_reader.h"
#include "common/text_stream.h"

namespace roq {
namespace {

// Words follow as long as fewer than the block length bytes have been read since the block start;
// the last word is copied whole even where it runs past that length.
void put_word_lines(ByteReader& dict, std::uint64_t block_start, unsigned block_length,
                    const ReadingText& reading, TextSink& text) {
  while (dict.position() - block_start < block_length) {
    put_reading(reading, text);
    const std::uint8_t word_length = get_byte_checked(dict);
    dict.copy_to(text, word_length);
    text.put('\n');
  }
}

}  // namespace

const DumpKind MAIN_DUMP = {
    Message::usage_dicdump,
    MAIN_MAGIC,
    Message::not_main_dictionary,
    put_word_lines,
};

}  // namespace roq
