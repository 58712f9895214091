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

#include "messages.h"

namespace roq {

class ByteWriter;
class TextSink;
class TextSource;
struct Word;

// What one builder does differently.
struct BuildKind {
  Message usage;
  std::string_view magic;
  // A longer word stops the run with Message::block_too_long before anything of its entry is
  // written.
  std::size_t max_word_length;
  // False: an entry whose reading equals the one just before adds its word to that block.
  // True: it is refused with Message::repeated_reading and nothing of it is written.
  bool refuse_repeated_reading;
  // Checks an entry's word once its reading is settled (also for a refused repeat); may print a
  // warning with the entry's line.
  void (*check_word)(const Word& word, std::uint64_t line, TextSink& console);
  // Writes one entry's payload behind the block's reading tail or the entries before it.
  void (*put_payload)(const Word& word, ByteWriter& dict);
};

struct BuildSummary {
  std::uint64_t entries = 0;           // entries read, whether written or not
  std::uint64_t max_block_length = 0;  // 0 when no block was written
};

// Builds a whole dictionary from `text` into `dict`, which starts empty; notices go to `console`.
// Throws FatalError at the first fault, leaving in `dict` what was written before it.
BuildSummary build_dictionary(const BuildKind& kind, TextSource& text, ByteWriter& dict,
                              TextSink& console);

// A builder's run: opens both files (the text first), builds, closes both, prints the summary.
// Throws FatalError; every byte written before the fault stays in the dictionary file.
void run_build(const BuildKind& kind, const char* text_name, const char* dict_name,
               TextSink& console);

}  // namespace roq
