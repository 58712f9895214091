#include "dicmake/main_build.h"

#include "common/byte_writer.h"
#include "common/format.h"
#include "common/short_copy.h"
#include "common/source_reader.h"

namespace roq {
namespace {

void accept_any_word(const Word&, std::uint64_t, TextSink&) {}

//   payload of one entry: word length u8 | word bytes
void put_word(const Word& word, ByteWriter& dict) {
  std::uint8_t* p = dict.claim(1 + word.length);
  p[0] = std::uint8_t(word.length);
  copy_short(p + 1, word.bytes, word.length);
}

}  // namespace

const BuildKind MAIN_BUILD = {
    Message::usage_dicmake,
    MAIN_MAGIC,
    MAX_STORED_WORD,  // a word length is one byte; a longer word overflows its block anyway
    false,
    accept_any_word,
    put_word,
};

}  // namespace roq
