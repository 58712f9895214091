// The main dictionary: every block holds one or more words, each behind its word length.
#include "format/format.h"
#include "kinds/kinds.h"
#include "text/source_reader.h"

namespace roq {

const BuildKind MAIN_BUILD = {
    MAIN_MAGIC,
    MAX_STORED_WORD,  // a word length is one byte; a longer word overflows its block anyway
    false,
    0,  // payload: word length u8 | word bytes
};

const DumpKind MAIN_DUMP = {
    MAIN_MAGIC,
    0,  // words, each behind its word length, up to the block length
};

}  // namespace roq
