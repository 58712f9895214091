#include "skjdump/single_kanji_dump.h"

#include "common/byte_reader.h"
#include "common/text_stream.h"

namespace roq {
namespace {

// A block is its reading tail and exactly two payload bytes, whatever its length byte says.
void put_kanji_line(ByteReader& dict, std::uint64_t, unsigned, const ReadingText& reading,
                    TextSink& text) {
  put_reading(reading, text);
  text.put(get_byte_checked(dict));
  text.put(get_byte_checked(dict));
  text.put('\n');
}

}  // namespace

const DumpKind SINGLE_KANJI_DUMP = {
    Message::usage_skjdump,
    SINGLE_KANJI_MAGIC,
    Message::not_single_kanji_dictionary,
    put_kanji_line,
};

}  // namespace roq
