// The single-kanji dictionary: every block holds one two-byte kanji.
#include <cstddef>
#include <cstdint>

#include "byte_writer.h"
#include "format.h"
#include "kinds.h"
#include "source_reader.h"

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
    KANJI_SIZE,  // one kanji, whatever the block's length byte says
};

}  // namespace roq
