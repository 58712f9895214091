// The main dictionary: every block holds one or more words, each behind its word length.
#include "byte_writer.h"
#include "format.h"
#include "kinds.h"
#include "short_copy.h"
#include "source_reader.h"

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
    0,  // words, each behind its word length, up to the block length
};

}  // namespace roq
