// The dump procedure that both dumpers run: dictionary in, source text out.
//
// It checks the magic area, then walks the index slot by slot: each group that a slot leads to
// gives its blocks in file order, each block its entry lines. Bytes that no slot leads to are
// never read. Anything it cannot explain is a damaged dictionary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/format.h"
#include "roq/status.h"
#include "format/short_copy.h"

namespace roq {

class ByteReader;
class TextSink;

// A block's reading as it is written to the text: kana pairs of two bytes each.
struct ReadingText {
  std::uint8_t bytes[2 * MAX_READING_KANA + 2 * SHORT_COPY];  // room for short copies
  std::size_t size = 0;  // bytes
};

// Room in the reader's chunk for any block decoded in place: its bytes (at most
// MAX_BLOCK_LENGTH), a last word that runs past them (its length byte and up to 255 bytes), and a
// short copy.
constexpr std::size_t IN_PLACE_ROOM = MAX_BLOCK_LENGTH + 1 + 255 + SHORT_COPY;

// What one kind of dictionary does differently when it is dumped: the layout of a block's
// payload, behind its reading tail, as data that the one dump procedure reads in its inner loop.
struct DumpKind {
  std::string_view magic;
  // 0: words, each behind its word length byte, as long as fewer than the block length bytes
  // have been read since the block start (the last word is copied whole even where it runs past
  // that length). Else exactly this many bytes, one word, whatever the block's length byte says.
  std::size_t payload_size;
};

// The room to reserve for the text that a dump of a dictionary of `size` bytes gives: a little
// less than the 2.1 to 2.2 bytes of text for each byte of the dictionary that usual entries give,
// so that the text fills it and no room is left to give back.
[[nodiscard]] constexpr std::uint64_t room_for_text(std::uint64_t size) { return 2 * size; }

// Reads slot `slot` of the index as a 24-bit offset; leaves the reader just behind the slot.
// Does not check that the offset lies inside the file. Throws a Fault at the end of the file.
[[nodiscard]] std::uint32_t read_index_slot(ByteReader& dict, std::uint32_t slot);

// Dumps the dictionary in `dict` as entry lines to `text`. Returns the first fault
// (Status::Code::wrong_magic, cut_short, read_failed or damaged, with its offset), leaving in
// `text` the lines written before it.
Status dump_dictionary(const DumpKind& kind, ByteReader& dict, TextSink& text);

// The same from the file descriptor `dict_fd`, which it does not close. A dictionary that cannot
// be seeked (a pipe) is read whole into memory first, and dumped from there: a read of it that
// fails is returned (Status::Code::read_failed) unless the dump met damage before the bytes ran
// out, even where the bytes read held a whole dump.
Status dump_dictionary(const DumpKind& kind, int dict_fd, TextSink& text);

}  // namespace roq
