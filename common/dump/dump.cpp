#include "dump/dump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "streams/byte_reader.h"
#include "streams/fault.h"
#include "streams/fd_io.h"
#include "format/reading_tail.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

// Writes the entry line prefix: the reading text and the space after it.
void put_reading(const ReadingText& reading, TextSink& text) {
  text.write_plain(reading.bytes, reading.size);
  text.put(' ');
}

// Reads a reading tail (TailReach::lenient) and rebuilds the block's reading behind the slot's
// first kana.
void read_reading_tail(ByteReader& dict, std::uint8_t first_code, ReadingText& reading) {
  if (dict.available() >= SHORT_COPY) {
    const std::size_t tail = decode_short_reading(dict.cursor(), first_code, reading.bytes);
    if (tail != 0) {
      dict.skip(tail);
      reading.size = 2 + 2 * tail;
      return;
    }
  }
  reading.bytes[0] = KANA_LEAD_BYTE;
  reading.bytes[1] = kana_second_byte(first_code);
  reading.size = 2;
  const std::uint64_t start = dict.position();
  // The end of the file or a failed read throws from the reader: the decoder meets no end.
  const DecodedTail tail = decode_reading_tail(
      [&](std::size_t) { return get_byte_checked(dict); }, SIZE_MAX,
      tail_room(TailReach::lenient, 0), [&](std::uint8_t code) {
        reading.bytes[reading.size++] = KANA_LEAD_BYTE;
        reading.bytes[reading.size++] = kana_second_byte(code);
      });
  if (tail.end == DecodedTail::End::bad_code)
    fail(Status::at_offset(Status::Code::damaged, start + tail.size,
                           Status::Damage::kana_code_out_of_range));
  if (tail.end == DecodedTail::End::too_long)
    fail(Status::at_offset(Status::Code::damaged, start + tail.size,
                           Status::Damage::reading_tail_too_long));
}

// Writes a block's entry lines from its payload, the reader standing just behind its reading
// tail: the reading text, a space, the word, a line end.
void put_block_lines(std::size_t payload_size, ByteReader& dict, std::uint64_t block_start,
                     unsigned block_length, const ReadingText& reading, TextSink& text) {
  if (payload_size != 0) {
    if (dict.available() >= SHORT_COPY) {
      text.write_entry_line(reading.bytes, reading.size, dict.cursor(), payload_size);
      dict.skip(payload_size);
      return;
    }
    put_reading(reading, text);
    for (std::size_t i = 0; i < payload_size; ++i) text.put(get_byte_checked(dict));
    text.put('\n');
    return;
  }
  while (dict.position() - block_start < block_length) {
    const std::uint8_t* const p = dict.cursor();
    // The word lies whole in the chunk, with room for a short copy of it.
    if (dict.available() >= 1 + SHORT_COPY && dict.available() > p[0]) {
      text.write_entry_line(reading.bytes, reading.size, p + 1, p[0]);
      dict.skip(1 + std::size_t(p[0]));
      continue;
    }
    put_reading(reading, text);
    const std::uint8_t word_length = get_byte_checked(dict);
    dict.copy_to(text, word_length);
    text.put('\n');
  }
}

// The most bytes that a block decoded in place reads from its start while every line it gives is
// usual: a block of MAX_BLOCK_LENGTH bytes whose last word starts on its last byte and has
// SHORT_COPY bytes (a single-kanji block reads fewer).
constexpr std::size_t MOST_USUAL_BLOCK_READ = MAX_BLOCK_LENGTH + SHORT_COPY;
// The fewest bytes of blocks worth a claim of room in the text; with less room the text is
// written out first.
constexpr std::size_t LEAST_CLAIM = MOST_USUAL_BLOCK_READ + 256;

// How a run of blocks decoded in place stopped.
enum class RunEnd {
  claim_used,  // the next block starts past the bytes whose lines have room
  again,       // a word was written the long way, or ran past its block's length: claim again
  group_end,   // the group's GROUP_END has been read
  left,        // the next block is left to the byte-by-byte path
};

// How many blocks of words put_word_blocks takes at a time, at most.
constexpr std::size_t WORD_BATCH = 256;
// The fewest bytes of a block that it takes: a length byte, a tail byte and one word's length
// byte. So blocks that start within WORD_BATCH_SPAN bytes of a batch's first are WORD_BATCH at
// most, and the batch needs no count of them.
constexpr std::size_t LEAST_WORD_BLOCK = 3;
constexpr std::size_t WORD_BATCH_SPAN = LEAST_WORD_BLOCK * WORD_BATCH;

// A block of such a batch: its reading text and where its words lie.
struct alignas(64) WordBlock {
  std::uint8_t head[2 * SHORT_COPY];  // the reading text, decoded in one step
  std::size_t head_size;
  const std::uint8_t* first;  // the first word's length byte
  const std::uint8_t* end;  // the block's end by its length byte: no word starts there or behind
};

// Writes the lines of the blocks of words from `block` on as long as they start at or before
// `stop`, a batch of blocks at a time: first each block's reading text and the place of its
// words, then the lines of all their words in one loop, which moves on to the next block's first
// word without a branch. A branch on the end of each block's words (1 to many, no pattern) would
// be mispredicted about once a block.
RunEnd put_word_blocks(const std::uint8_t*& block, const std::uint8_t* stop,
                       std::uint8_t first_code, LineWriter& lines) {
  WordBlock blocks[WORD_BATCH + 2];
  for (;;) {
    const std::uint8_t* b = block;
    const std::uint8_t* const batch_stop =
        b + std::min(std::size_t(stop - b), WORD_BATCH_SPAN - 1);  // b <= stop here
    RunEnd end = RunEnd::claim_used;
    WordBlock* w = blocks;
    for (; b <= batch_stop; ++w) {
      if (b[0] == GROUP_END) {
        end = RunEnd::group_end;
        break;
      }
      // Two blocks at a time while both readings are short: the second starts at the first's
      // length, and both tails decode in one step.
      const std::uint8_t* const second = b + b[0];
      std::size_t second_tail = 0;
      if (second <= batch_stop && second[0] != GROUP_END) {
        const std::size_t first_tail = decode_short_reading_pair(b + 1, second + 1, first_code,
                                                                 w[0].head, w[1].head, second_tail);
        w[0].head_size = 2 + 2 * first_tail;
        w[0].first = b + 1 + first_tail;
        w[0].end = second;
        w[1].head_size = 2 + 2 * second_tail;
        w[1].first = second + 1 + second_tail;
        w[1].end = second + second[0];
        if (first_tail != 0 && w[0].first < w[0].end && w[1].first < w[1].end) {
          b = w[1].end;
          ++w;
          continue;
        }
      }
      const std::size_t tail = decode_short_reading(b + 1, first_code, w->head);
      w->head_size = 2 + 2 * tail;
      w->first = b + 1 + tail;
      w->end = b + b[0];
      // A block without words, or whose tail runs past its length, goes the byte-by-byte way;
      // any other is LEAST_WORD_BLOCK bytes at least.
      if (tail == 0 || w->first >= w->end) {
        end = RunEnd::left;
        break;
      }
      b = w->end;
    }
    WordBlock* const batch_end = w;
    if (batch_end != blocks) {
      // Read as the next blocks' words behind the last, never used.
      batch_end[0].first = batch_end[1].first = b;
      batch_end[0].end = batch_end[1].end = b;
      w = blocks;
      const std::uint8_t* p = w->first;
      // The block's end and the next block's words, loaded a line ahead: the move to the next
      // block waits for no load.
      const std::uint8_t* block_end = w->end;
      const std::uint8_t* next_first = w[1].first;
      const std::uint8_t* next_end = w[1].end;
      do {
        const std::size_t size = p[0];  // read once: the line's stores could change it, for all
                                        // the compiler knows
        // The word's place, and the bytes of the block's words from it on, are known before its
        // length is loaded: the test of the block's end is one comparison behind that load.
        const std::uint8_t* const word = p + 1;
        const std::size_t room = std::size_t(block_end - word);
        if (!LineWriter::is_usual_word(word, size)) {
          for (; p < w->end; p += 1 + std::size_t(p[0]))
            lines.write_entry_line(w->head, w->head_size, p + 1, p[0]);
          block = p;
          return RunEnd::again;
        }
        lines.put_claimed_line(w->head, w->head_size, word, size);
        const std::uint8_t* const next = word + size;
        // The last word runs past the block's length: the next block starts behind it.
        if (size > room) {
          block = next;
          return RunEnd::again;
        }
        // Behind the block's last word, on to the next block's first, without a branch: both
        // places are at hand (a conditional move; GCC would make a branch of more conditional
        // expressions on the same test).
        const bool block_done = size == room;
        p = block_done ? next_first : next;
        block_end = block_done ? next_end : block_end;
        w += block_done;
        next_first = w[1].first;
        next_end = w[1].end;
      } while (w != batch_end);
    }
    block = end == RunEnd::group_end ? b + 1 : b;
    if (end != RunEnd::claim_used || b > stop) return end;
  }
}

// The blocks from `block` on, as long as they start at or before `stop`, for a payload of
// tails.payload_size bytes (1 to SHORT_COPY): each gives one line, whose reading text is built
// where the line goes. The run goes on only while each block's tail ends where its length byte
// says, so the next block's start and the payload's place are known one load after the block's
// start.
RunEnd put_payload_blocks(const SizedTails& tails, const std::uint8_t*& block,
                          const std::uint8_t* stop, std::uint8_t first_code, LineWriter& lines) {
  const std::size_t payload_size = tails.payload_size;
  const std::uint8_t* b = block;
  // One block at a time: two decoded in one step were no faster on one CPU.
  while (b <= stop) {
    const std::size_t length = b[0];  // read once: the line's stores could change it, for all
                                      // the compiler knows
    const std::uint8_t* const payload = b + length - payload_size;
    if (!decode_sized_reading(b, tails, first_code, lines.line_start()) ||
        short_run_holds(payload, payload_size, LINE_FEED))
      break;
    lines.put_claimed_line_end(2 * (length - payload_size), payload, payload_size);
    b += length;
  }
  block = b;
  if (b > stop) return RunEnd::claim_used;
  if (b[0] != GROUP_END) return RunEnd::left;
  block = b + 1;
  return RunEnd::group_end;
}

// Writes the entry lines of the blocks at the reader's cursor straight from its chunk, as long as
// each lies there whole with IN_PLACE_ROOM bytes readable from its start and its reading tail
// decodes in one step: no test of the file's end for each byte, both places held in locals, and
// room in the text claimed for many blocks at once. Nothing in such a block can be damage.
// put_run(block, stop, lines) writes the lines of the blocks from `block` on, as long as they
// start at or before `stop`, and returns how it stopped, with `block` where the run goes on.
// Returns true when it has read the group's GROUP_END; otherwise the reader stands at a block
// that is left to the byte-by-byte path.
template <typename PutRun>
bool put_blocks_in_place(ByteReader& dict, TextSink& text, PutRun put_run) {
  const std::uint8_t* const start = dict.cursor();
  const std::uint8_t* const last = start + (dict.available() - IN_PLACE_ROOM);
  const std::uint8_t* block = start;
  RunEnd end = RunEnd::left;
  LineWriter lines(text);
  while (block <= last) {
    const std::size_t claimed = lines.claim_for_blocks(LEAST_CLAIM);
    if (claimed < MOST_USUAL_BLOCK_READ) break;  // a text buffer too small for a claim
    const std::uint8_t* const stop =
        block + std::min(std::size_t(last - block), claimed - MOST_USUAL_BLOCK_READ);
    end = put_run(block, stop, lines);
    if (end == RunEnd::group_end || end == RunEnd::left) break;
  }
  lines.close();
  dict.skip(std::size_t(block - start));
  return end == RunEnd::group_end;
}

// put_blocks_in_place for the kind's payload: words (payload_size 0) or 1 to SHORT_COPY bytes.
bool put_blocks_in_place(const SizedTails& tails, ByteReader& dict, std::uint8_t first_code,
                         TextSink& text) {
  const std::size_t payload_size = tails.payload_size;
  if (payload_size == 0) {
    return put_blocks_in_place(
        dict, text, [&](const std::uint8_t*& block, const std::uint8_t* stop, LineWriter& lines) {
          return put_word_blocks(block, stop, first_code, lines);
        });
  }
  if (payload_size > SHORT_COPY) return false;
  return put_blocks_in_place(
      dict, text, [&](const std::uint8_t*& block, const std::uint8_t* stop, LineWriter& lines) {
        return put_payload_blocks(tails, block, stop, first_code, lines);
      });
}

void walk_group(const SizedTails& tails, ByteReader& dict, std::uint8_t first_code,
                TextSink& text) {
  const std::size_t payload_size = tails.payload_size;
  ReadingText reading;
  for (;;) {
    if (dict.available() >= IN_PLACE_ROOM && put_blocks_in_place(tails, dict, first_code, text))
      return;
    const std::uint64_t block_start = dict.position();
    const std::uint8_t block_length = get_byte_checked(dict);
    if (block_length == GROUP_END) return;
    read_reading_tail(dict, first_code, reading);
    put_block_lines(payload_size, dict, block_start, block_length, reading, text);
  }
}

}  // namespace

std::uint32_t read_index_slot(ByteReader& dict, std::uint32_t slot) {
  dict.seek(slot_offset(slot));
  std::uint8_t bytes[SLOT_SIZE];
  for (std::uint8_t& b : bytes) b = get_byte_checked(dict);
  return decode_offset24(bytes);
}

namespace {

void dump(const DumpKind& kind, ByteReader& dict, TextSink& text) {
  std::uint8_t area[MAGIC_AREA_SIZE];
  for (std::uint8_t& b : area) b = get_byte_checked(dict);
  if (!magic_matches(area, kind.magic)) fail(Status::error(Status::Code::wrong_magic));
  const SizedTails tails(kind.payload_size);

  for (std::uint32_t slot = 0;; ++slot) {
    const std::uint32_t value = read_index_slot(dict, slot);
    if (value == INDEX_END) {
      // No group starts at INDEX_END: only damage puts the end marker before the end slot, and
      // the slots behind it would be lost without a word.
      if (slot < END_SLOT)
        fail(Status::at_offset(Status::Code::damaged, slot_offset(slot),
                               Status::Damage::end_marker_before_end_slot));
      return;
    }
    // Past the last slot lie the groups, not more slots: the end marker is missing.
    if (slot == END_SLOT)
      fail(Status::at_offset(Status::Code::damaged, slot_offset(END_SLOT),
                             Status::Damage::no_end_marker));
    if (value == NO_GROUP) continue;
    dict.seek(value);
    walk_group(tails, dict, std::uint8_t(slot), text);
  }
}

}  // namespace

Status dump_dictionary(const DumpKind& kind, ByteReader& dict, TextSink& text) {
  return run_guarded([&] { dump(kind, dict, text); });
}

Status dump_dictionary(const DumpKind& kind, int dict_fd, TextSink& text) {
  if (can_seek(dict_fd)) {
    Status status;
    const Status unmade = run_guarded([&] {
      ByteReader dict(dict_fd);
      status = dump_dictionary(kind, dict, text);
    });
    return unmade.ok() ? status : unmade;
  }
  // A pipe is read whole first (once its magic area has passed: anything else is refused on
  // those bytes alone), then dumped from memory as the file would be.
  ReadBytes whole;
  int error = 0;
  const Status unmade = run_guarded([&] {
    error = read_all(dict_fd, whole, MAGIC_AREA_SIZE);
    if (error == 0 && whole.size() == MAGIC_AREA_SIZE && magic_matches(whole.data(), kind.magic))
      error = read_all(dict_fd, whole);
  });
  if (!unmade.ok()) return unmade;
  const Status unread =
      error == 0 ? Status() : Status::at_offset(Status::Code::read_failed, whole.size());
  ByteReader dict(whole.data(), whole.size());
  const Status status = dump_dictionary(kind, dict, text);
  // Where the dump ran out of bytes, a failed read is what stopped it, as in a file; where it
  // did not, the read failed all the same, and the dump may lack what came behind.
  const bool stopped_by_read = status.ok() || status.code() == Status::Code::cut_short;
  return !unread.ok() && stopped_by_read ? unread : status;
}

}  // namespace roq
