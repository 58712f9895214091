// The entries of source texts, held in memory and put in the order the builders need: by the
// reading as the builders store it, byte for byte (the order of the index's slots), keeping the
// order of the texts for equal readings.
//
// An entry costs its reading and word bytes, two length bytes and a 12-byte index item; the
// index is gathered in chunks and made one array only to be sorted, so memory stays below twice
// the size of the texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "text/finding.h"
#include "roq/status.h"

namespace roq {

class TextSource;
class TextSink;
class TextProducer;

class SortedEntries {
 public:
  // Where an entry stood in the text it was read from, for a procedure that reports the faults
  // of the sorted text at their source: the offsets in that text of its first byte and of its
  // word's.
  struct Origin {
    std::size_t text = 0;  // the texts counted in the order added, from 0
    std::uint64_t entry_offset = 0;
    std::uint64_t word_offset = 0;
  };

  // With `keep_origins`, each entry costs 16 bytes more, and origin_of_line answers.
  explicit SortedEntries(bool keep_origins = false);
  ~SortedEntries();
  SortedEntries(const SortedEntries&) = delete;
  SortedEntries& operator=(const SortedEntries&) = delete;

  // Reads every entry of `text`, which must not have been read from, with the builders' readers.
  // What a builder refuses before a block is built (a byte that cannot stand in a reading, an
  // empty reading, a first kana 0x82 0xF2, a reading of more than 255 kana) goes to `findings`
  // as an error, and so does a word of more than 255 bytes, which no builder takes and which is
  // not kept; the entries the builder drops at the end of a text, a 0x00 inside a word and a
  // 0x1A before the end of the file go as warnings (the caller may refuse to write a text that
  // loses bytes after a 0x1A). Returns a fault only for a text that cannot be read
  // (BuildCode::text_read_failed) and for memory that runs out (Status::Code::out_of_memory).
  [[nodiscard]] Status add_text(TextSource& text, FindingSink& findings);

  // Puts the entries in order; with `unique`, an entry equal in reading and word to an earlier
  // one is dropped. The entries of each first kana are sorted apart, on as many threads as the
  // process has CPUs to run them on (usable_cpus), at most eight; with one CPU, on this thread
  // alone. Returns Status::Code::out_of_memory when memory runs out on any of them, once all
  // are done; the entries are then in no useful order.
  [[nodiscard]] Status sort(bool unique);

  // Writes every entry as one line, the reading as stored, one space, the word, a line end.
  // The word is written so that a builder reads it back as it read it here: its bytes up to
  // its first 0x00, and for a word that begins with 0x00 that byte and the byte after it.
  // Whether the lines reached the file, `out` tells; the returned fault is only
  // Status::Code::out_of_memory.
  [[nodiscard]] Status write(TextSink& out) const;
  // The lines of write (`sorted`), or the same in the order read without sort(), made a chunk
  // at a time as a TextSource reads them: no text of the whole is held. The entries must
  // outlive it, and the source's chunks must hold the longest line (768 bytes). Null when
  // memory runs out.
  [[nodiscard]] std::unique_ptr<TextProducer> lines(bool sorted) const;

  // The origin of the `n`-th line (from 0) of lines(`sorted`).
  [[nodiscard]] Origin origin_of_line(std::uint64_t n, bool sorted) const;

 private:
  struct Item;
  class Store;
  class Lines;
  bool keep_origins_;
  std::unique_ptr<Store> store_;  // made by the first add_text
};

}  // namespace roq
