// The single-kanji dictionary: every block holds one two-byte kanji.
#include <cstddef>
#include <cstdint>

#include "format/format.h"
#include "kinds/kinds.h"

namespace roq {

constexpr std::size_t KANJI_SIZE = 2;  // one Shift_JIS double-byte character

const BuildKind SINGLE_KANJI_BUILD = {
    SINGLE_KANJI_MAGIC,
    SIZE_MAX,  // a word of any length gives its first two bytes
    true,
    // payload: word bytes 0 and 1 as stored (a one-byte word gives that byte and 0x00); only the
    // word's length is tested, so any two word bytes pass
    KANJI_SIZE,
};

const DumpKind SINGLE_KANJI_DUMP = {
    SINGLE_KANJI_MAGIC,
    KANJI_SIZE,  // one kanji, whatever the block's length byte says
};

}  // namespace roq
