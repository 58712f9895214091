// The dump procedure that both dumpers run: dictionary in, source text out.
//
// It checks the magic area, then walks the index slot by slot: each group that a slot leads to
// gives its blocks in file order, each block its entry lines. Bytes that no slot leads to are
// never read. Anything it cannot explain is a damaged dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format.h"
#include "messages.h"
#include "short_copy.h"

namespace roq {

class ByteReader;
class TextSink;

// A block's reading as it is written to the text: kana pairs of two bytes each.
struct ReadingText {
  std::uint8_t bytes[2 * MAX_READING_KANA + 2 * SHORT_COPY];  // room for short copies
  std::size_t size = 0;  // bytes
};

// What one dumper does differently.
struct DumpKind {
  Message usage;
  std::string_view magic;
  Message wrong_magic;
  // Reads a block's payload, the reader standing just behind its reading tail, and writes the
  // block's entry lines: the reading text, a space, the word, a line end.
  void (*put_block_lines)(ByteReader& dict, std::uint64_t block_start, unsigned block_length,
                          const ReadingText& reading, TextSink& text);
};

// Writes the entry line prefix: the reading text and the space after it.
void put_reading(const ReadingText& reading, TextSink& text);

// Reads slot `slot` of the index as a 24-bit offset; leaves the reader just behind the slot.
// Does not check that the offset lies inside the file.
[[nodiscard]] std::uint32_t read_index_slot(ByteReader& dict, std::uint32_t slot);

// Dumps the dictionary in `dict` as entry lines to `text`. Throws FatalError (wrong magic,
// read_failed) at the first fault, leaving in `text` the lines written before it.
void dump_dictionary(const DumpKind& kind, ByteReader& dict, TextSink& text);

// A dumper's run: opens both files (the text first), dumps, closes both. Returns the exit
// status: 0, or 255 when the text could not be written out and closed. Throws FatalError; the
// text file keeps every byte written before the fault. "-" as the text name is `console`.
[[nodiscard]] int run_dump(const DumpKind& kind, const char* dict_name, const char* text_name,
                           TextSink& console);

}  // namespace roq
