#include "skjmake/single_kanji_build.h"

#include <cstddef>

#include "common/byte_writer.h"
#include "common/format.h"
#include "common/source_reader.h"

namespace roq {
namespace {

constexpr std::size_t KANJI_SIZE = 2;  // one Shift_JIS double-byte character

// Only the length is tested: any two word bytes pass.
void warn_unless_two_bytes(const Word& word, std::uint64_t line, TextSink& console) {
  if (word.length != KANJI_SIZE) print(console, Message::not_single_kanji, {line});
}

//   payload: word bytes 0 and 1 as stored (a one-byte word gives that byte and 0x00)
void put_kanji(const Word& word, ByteWriter& dict) {
  std::uint8_t* p = dict.claim(KANJI_SIZE);
  p[0] = word.bytes[0];
  p[1] = word.bytes[1];
}

}  // namespace

const BuildKind SINGLE_KANJI_BUILD = {
    Message::usage_skjmake,
    SINGLE_KANJI_MAGIC,
    SIZE_MAX,  // a word of any length gives its first two bytes
    true,
    warn_unless_two_bytes,
    put_kanji,
};

}  // namespace roq
