// The build procedure that both builders run: source text in, dictionary out, in one pass.
//
// It holds no table of entries. It reserves the magic area and the index, appends groups and
// blocks behind them, and patches a slot whenever a group begins and a block's length after every
// entry. The order of the text decides the layout: entries of one first kana must stand together,
// and entries of one reading form one block only on consecutive lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/format.h"
#include "format/notice.h"
#include "roq/status.h"

namespace roq {

class ByteWriter;
class TextSource;
struct Word;

// What one kind of dictionary does differently when it is built.
struct BuildKind {
  std::string_view magic;
  // A longer word stops the run with BuildCode::word_too_long before anything of its entry is
  // written.
  std::size_t max_word_length;
  // False: an entry whose reading equals the one just before adds its word to that block.
  // True: it gets Notice::Code::repeated_reading and nothing of it is written.
  bool refuse_repeated_reading;
  // An entry's payload, behind the block's reading tail or the entries before it. 0: the word's
  // length byte, then the word. Else exactly this many bytes, the word's first ones as stored, and
  // a word of another length gets Notice::Code::not_single_kanji (also a refused repeat's word).
  std::size_t payload_size;
};

struct BuildSummary {
  std::uint64_t entries = 0;           // entries read, whether written or not
  std::uint64_t max_block_length = 0;  // 0 when no block was written
};

// The room to reserve for the dictionary built from a text of `size` bytes: a little less than
// the 0.46 to 0.47 bytes for each byte of text that usual entries give, so that the dictionary
// fills it and no room is left to give back, and never more than the offset that no group may
// start at.
[[nodiscard]] constexpr std::uint64_t room_for_dictionary(std::uint64_t size) {
  return size / 20 * 9 < INDEX_END ? size / 20 * 9 : INDEX_END;
}

// Builds a whole dictionary from `text` into `dict`, which starts empty, and flushes it; notices
// go to `notices` as they arise. Returns the first fault, leaving in `dict` what was written
// before it. `summary` holds the counts so far either way.
Status build_dictionary(const BuildKind& kind, TextSource& text, ByteWriter& dict,
                        NoticeSink& notices, BuildSummary& summary);

// The same from the file descriptor `text_fd` (read from its current offset) to `dict_fd`
// (written from its current offset), neither of which it closes. Every byte written before a
// fault reaches the dictionary file. A dictionary that cannot be seeked (a pipe) is held in
// memory and written out whole at the end.
Status build_dictionary(const BuildKind& kind, int text_fd, int dict_fd, NoticeSink& notices,
                        BuildSummary& summary);

}  // namespace roq
