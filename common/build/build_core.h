// The rules of both builders for one entry, written once: what an entry does to the dictionary,
// which notices it gets and which faults stop the run.
//
// The core works on an output that either writes the dictionary (DictionaryOutput, for the
// builders) or only counts its bytes (SizeOutput, for the check). Both are plain classes and
// the core a template over them, so the builders' loop has no call through a table per entry,
// and the check reaches every verdict of the builders without writing a byte.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "build/build.h"
#include "streams/byte_writer.h"
#include "streams/fault.h"
#include "format/format.h"
#include "format/reading_tail.h"
#include "format/scan.h"
#include "format/short_copy.h"
#include "text/source_reader.h"
#include "streams/text_stream.h"
#include "format/notice.h"

namespace roq {

// A fault of the core: the Status, and the figure that broke the limit (the word length for
// word_too_long, the group start for dictionary_too_large, the block length for block_too_long).
struct Refusal : Fault {
  std::uint64_t value;
};

[[noreturn]] inline void refuse(Status::Code code, std::uint64_t line, std::uint64_t value) {
  throw Refusal{{Status::at_line(code, line)}, value};
}

// Bytes of a block's length byte and reading tail.
[[nodiscard]] constexpr std::size_t block_head_size(std::size_t kana) {
  return 1 + reading_tail_size(kana);
}

// Refuses, before its word is read, a reading that selects no slot of its own: an empty one,
// and one that begins with 0x82 0xF2, whose slot 83 is the end marker's.
inline void check_reading(const Reading& reading, std::uint64_t line) {
  if (reading.length == 0) fail(Status::at_line(Status::Code::empty_reading, line));
  if (reading.bytes[0] == KANA_LAST)
    fail(Status::at_line(BuildCode::unassigned_first_kana, line));
}

// The bytes of an entry's payload.
[[nodiscard]] inline std::size_t payload_bytes(const BuildKind& kind, const Word& word) {
  return kind.payload_size == 0 ? 1 + word.length : kind.payload_size;
}

// The dictionary itself, through its writer.
class DictionaryOutput {
 public:
  DictionaryOutput(const BuildKind& kind, ByteWriter& dict) : kind_(kind), dict_(dict) {}

  // The writer's room, for take_usual_entries (ByteWriter::room_begin and the rest).
  [[nodiscard]] std::uint8_t* room_begin() { return dict_.room_begin(); }
  [[nodiscard]] std::uint8_t* room_end() { return dict_.room_end(); }
  [[nodiscard]] std::uint64_t offset_of(const std::uint8_t* p) const { return dict_.offset_of(p); }
  void commit(std::uint8_t* end) { dict_.commit(end); }
  [[nodiscard]] std::uint8_t* place_of(std::uint64_t offset) { return dict_.place_of(offset); }

  [[nodiscard]] std::uint64_t position() const { return dict_.position(); }
  // The magic area and an index of NO_GROUP slots.
  void reserve_head() {
    for (std::uint32_t i = 0; i < DATA_OFFSET; ++i) put_byte_checked(0x00, dict_);
    dict_.patch(0, reinterpret_cast<const std::uint8_t*>(kind_.magic.data()), kind_.magic.size());
  }
  void put_group_end() { put_byte_checked(GROUP_END, dict_); }
  void set_slot(std::uint8_t code, std::uint64_t group_start) {
    std::uint8_t slot[SLOT_SIZE];
    encode_offset24(slot, std::uint32_t(group_start));
    dict_.patch(slot_offset(code), slot, SLOT_SIZE);
  }
  //   block head: length u8 (0x00 until the block's entries are in) | reading tail
  void put_block_head(const Reading& reading) {
    const std::size_t tail_size = block_head_size(reading.length) - 1;
    std::uint8_t* head = dict_.claim(1 + tail_size);
    head[0] = 0x00;
    if (reading.length >= 2 && tail_size <= SHORT_COPY)
      encode_short_reading_tail(reading.bytes, reading.length, head + 1);
    else
      encode_reading_tail(reading.bytes, reading.length, head + 1);
  }
  //   payload: word length u8 | word bytes, or the word's first payload_size bytes as stored
  void put_payload(const Word& word) {
    if (kind_.payload_size == 0) {
      std::uint8_t* p = dict_.claim(1 + word.length);
      p[0] = std::uint8_t(word.length);
      copy_short(p + 1, word.bytes, word.length);
    } else {
      copy_short(dict_.claim(kind_.payload_size), word.bytes, kind_.payload_size);
    }
  }
  void set_block_length(std::uint64_t block_start, std::uint64_t length) {
    dict_.patch(block_start, std::uint8_t(length));
  }
  // The last group's end, the end marker, and every byte out to the file.
  void finish() {
    put_byte_checked(GROUP_END, dict_);
    // The end marker goes last, once every other byte is in the file: a dictionary whose last
    // write failed never looks complete.
    dict_.flush();
    const std::uint8_t end_marker[SLOT_SIZE] = {0xFF, 0xFF, 0xFF};
    dict_.patch(slot_offset(END_SLOT), end_marker, SLOT_SIZE);
  }

 private:
  const BuildKind& kind_;
  ByteWriter& dict_;
};

// Only where the next byte of the dictionary would go.
class SizeOutput {
 public:
  explicit SizeOutput(const BuildKind& kind)
      : kind_(kind), scratch_(new std::uint8_t[SCRATCH_SIZE + SHORT_COPY]) {}

  [[nodiscard]] std::uint64_t position() const { return position_; }
  // Back to an earlier position: the check drops an entry that the builder would stop at.
  void rewind(std::uint64_t position) { position_ = position; }

  void reserve_head() { position_ = DATA_OFFSET; }
  void put_group_end() { ++position_; }
  void set_slot(std::uint8_t, std::uint64_t) {}
  void put_block_head(const Reading& reading) { position_ += block_head_size(reading.length); }
  void put_payload(const Word& word) { position_ += payload_bytes(kind_, word); }
  void set_block_length(std::uint64_t, std::uint64_t) {}
  void finish() { ++position_; }

  // A room as the writer's, for take_usual_entries: what goes there is counted and forgotten.
  [[nodiscard]] std::uint8_t* room_begin() { return scratch_.get(); }
  [[nodiscard]] std::uint8_t* room_end() { return scratch_.get() + SCRATCH_SIZE; }
  [[nodiscard]] std::uint64_t offset_of(const std::uint8_t* p) const {
    return position_ + std::uint64_t(p - scratch_.get());
  }
  void commit(std::uint8_t* end) { position_ = offset_of(end); }
  [[nodiscard]] std::uint8_t* place_of(std::uint64_t) { return nullptr; }

 private:
  static constexpr std::size_t SCRATCH_SIZE = 64 * 1024;
  const BuildKind& kind_;
  std::uint64_t position_ = 0;
  std::unique_ptr<std::uint8_t[]> scratch_;
};

// What an entry that the core took did.
struct EntryOutcome {
  bool opened_group;  // it began a group, a new one or one of a first kana seen before
  bool stored;        // false for a refused repeat: nothing of it is in the dictionary
  bool opened_block;  // it began a block
};

template <class Output>
class BuildCore {
 public:
  BuildCore(const BuildKind& kind, Output& out, NoticeSink& notices, BuildSummary& summary)
      : kind_(kind), out_(out), notices_(notices), summary_(summary) {}

  void start() { out_.reserve_head(); }

  // Takes an entry whose reading passed check_reading. Throws a Refusal for an entry that stops
  // the run; the builders' output then holds what they write before they stop, and the core's
  // own state is as before the entry, but for the entry count.
  EntryOutcome take_entry(const Reading& reading, const Word& word, std::uint64_t line) {
    if (word.length > kind_.max_word_length) refuse(BuildCode::word_too_long, line, word.length);
    ++summary_.entries;

    const std::uint8_t first = reading.bytes[0];
    const bool opens_group = first != current_first_;
    const std::uint8_t code = kana_code(first);
    if (opens_group) {
      if (current_first_ != 0) out_.put_group_end();
      const std::uint64_t group_start = out_.position();
      // A group start must fit its 24-bit slot and differ from the end marker.
      if (group_start >= INDEX_END) refuse(BuildCode::dictionary_too_large, line, group_start);
      if (opened_[code]) notices_.notice({Notice::Code::split_group, line});
      out_.set_slot(code, group_start);
    }

    const bool repeated = same_reading(reading, previous_);
    const bool unexpected_length =
        kind_.payload_size != 0 && word.length != kind_.payload_size;
    if (repeated && kind_.refuse_repeated_reading) {
      notices_.notice({Notice::Code::repeated_reading, line});
      if (unexpected_length) notices_.notice({Notice::Code::not_single_kanji, line});
      if (opens_group) enter_group(first, code);
      return {opens_group, false, false};
    }
    if (unexpected_length) notices_.notice({Notice::Code::not_single_kanji, line});
    std::uint64_t block_start = block_start_;
    if (!repeated) {
      block_start = out_.position();
      out_.put_block_head(reading);
    }
    out_.put_payload(word);

    const std::uint64_t block_length = out_.position() - block_start;
    if (block_length > MAX_BLOCK_LENGTH) refuse(BuildCode::block_too_long, line, block_length);
    if (block_length > summary_.max_block_length) summary_.max_block_length = block_length;
    out_.set_block_length(block_start, block_length);
    if (opens_group) enter_group(first, code);
    if (!repeated) {
      block_start_ = block_start;
      copy_short(previous_.bytes, reading.bytes, reading.length);
      previous_.length = reading.length;
    }
    return {opens_group, true, !repeated};
  }

  // Takes the entries that stand next in the text's ready bytes, as long as each is in the form
  // of UsualEntry and only adds to the group being written: no new group, no notice, no fault,
  // nothing that take_entry would do otherwise. It stops before the first entry that is anything
  // else, or that stands too near the end of the ready bytes or of the writer's room, and leaves
  // it to take_entry. Meanwhile the places in text and dictionary are held in locals, and a
  // block's length byte is written when the block is done or the run ends rather than after each
  // of its entries. Returns the number of entries taken, which `line` has counted too.
  std::uint64_t take_usual_entries(TextSource& text, std::uint64_t& line) {
    const TextSource::Span ready = text.peek();
    const std::uint8_t* p = ready.begin;
    // The loop is made for each form of payload, so that it tests neither form per entry.
    const bool words = kind_.payload_size == 0;
    const bool repeats = !kind_.refuse_repeated_reading;
    const std::uint64_t taken =
        words ? (repeats ? take_usual_run<true, true>(p, ready.end)
                         : take_usual_run<true, false>(p, ready.end))
              : (repeats ? take_usual_run<false, true>(p, ready.end)
                         : take_usual_run<false, false>(p, ready.end));
    if (taken == 0) return 0;
    text.skip_to(p);
    line += taken;
    return taken;
  }

  // Second byte of the first kana of the group being written; 0 before the first.
  [[nodiscard]] std::uint8_t current_first() const { return current_first_; }

  void finish() { out_.finish(); }

 private:
  // take_usual_entries for a kind whose payload is a word behind its length (WORDS) or else
  // exactly payload_size bytes, and that takes repeats of a reading into its block (REPEATS) or
  // refuses them, so that every entry of a run opens a block.
  template <bool WORDS, bool REPEATS>
  [[gnu::noinline]] std::uint64_t take_usual_run(const std::uint8_t*& from, const std::uint8_t* end) {
    const std::uint8_t first = current_first_;
    Output& out = out_;
    std::uint8_t* at = out.room_begin();
    // A word of the usual entry never breaks the kind's limit, which the loop then need not test.
    constexpr std::size_t SPAN = WORDS ? USUAL_ENTRY_SPAN : WINDOW_SPAN;
    if (first == 0 || kind_.max_word_length < USUAL_ENTRY_MAX_WORD ||
        std::size_t(end - from) < SPAN || std::size_t(out.room_end() - at) < USUAL_ENTRY_ROOM)
      return 0;
    const std::uint8_t* p = from;
    const std::uint8_t* const p_last = end - USUAL_ENTRY_SPAN;  // with words
    const std::uint8_t* window = from;                          // without
    std::uint64_t feeds = WORDS ? 0 : line_feed_mask(window);
    const std::uint8_t* const window_last = end - SPAN;
    std::uint8_t* const at_last = out.room_end() - USUAL_ENTRY_ROOM;
    const std::size_t payload_size = kind_.payload_size;
    const FixedLine fixed(payload_size);  // without words: the one length of a word

    // The block's length byte. One that the writer no longer holds gets its patch at the end,
    // from `spare`, which stands in for it meanwhile.
    std::uint8_t spare = 0;
    std::uint8_t* const held = out.place_of(block_start_);
    std::uint8_t* const run_head = held != nullptr ? held : &spare;
    std::uint8_t* head = run_head;
    std::uint64_t block_length = out.offset_of(at) - block_start_;
    std::uint64_t max_length = summary_.max_block_length;
    // The block's reading as the text has it, with the space behind it, so that one comparison
    // of an entry's reading and its space tells a repeat: first rebuilt from the reading taken
    // before (no entry here can equal one that is longer, whose stand-in keeps only the group's
    // first kana), then in the text, where the run found it.
    alignas(SHORT_COPY) std::uint8_t rebuilt[2 * SHORT_COPY] = {};
    const std::uint8_t* previous = rebuilt;
    const std::size_t block_kana = previous_.length;
    if (block_kana <= USUAL_ENTRY_MAX_KANA) {
      for (std::size_t i = 0; i < block_kana; ++i) {
        rebuilt[2 * i] = KANA_LEAD_BYTE;
        rebuilt[2 * i + 1] = previous_.bytes[i];
      }
      rebuilt[2 * block_kana] = SEPARATOR;
    } else {
      rebuilt[1] = first;
    }
    // The bytes of the block's reading and space that an entry's are compared with, as the mask
    // of UsualEntry::reading; a block of a reading too long for a run compares all 16, which no
    // entry here equals.
    std::uint64_t compared = block_kana <= USUAL_ENTRY_MAX_KANA
                                 ? (std::uint64_t(2) << (2 * block_kana)) - 1
                                 : (std::uint64_t(1) << SHORT_COPY) - 1;
    std::uint64_t taken = 0;
    UsualEntry entry;
    while ((!WORDS || p <= p_last) && at <= at_last) {
      if constexpr (WORDS) {
        if (!scan_usual_entry(p, entry)) break;
      } else {
        if (feeds == 0) {  // the window's line ends are used up: the next window's
          window += LINE_WINDOW;
          if (window > window_last) break;
          feeds = line_feed_mask(window);
          if (feeds == 0) break;  // no line end in the next window: not an entry of a run
        }
        const std::uint8_t* const line_end = window + __builtin_ctzll(feeds);
        if (!scan_fixed_line(p, std::size_t(line_end - p), fixed, entry)) break;
        feeds &= feeds - 1;
      }
      const std::size_t length = entry.word_length;
      const std::size_t payload = WORDS ? 1 + length : payload_size;
      const std::size_t kana = entry.kana;
      // The entry's reading against the one before it, which is the block's. A repeat holds what
      // was tested of that reading. The reading and its space tell readings of other lengths
      // apart (a shorter one has its space where the block's has a kana, a longer one a kana where
      // the block's has its space); the longest reading here fills the 16 bytes compared, and
      // another equals those bytes only when it is as long. So the entry's own length is not
      // waited for. And as the block's reading has the group's first kana, the same comparison
      // tells whether the entry's has it too.
      const unsigned equal = equal_bytes_mask(p, previous);
      const bool same = (~std::uint64_t(equal) & compared & 0xFFFFu) == 0;
      if (!REPEATS && same) break;
      // All ones for a repeat, else 0.
      const std::uint64_t repeat = REPEATS ? std::uint64_t(0) - std::uint64_t(same) : 0;
      const std::uint64_t may_open = usual_reading_holds(p, entry, SMALL_TSU) & (equal >> 1);
      const std::uint64_t may_grow = block_length + payload <= MAX_BLOCK_LENGTH;
      if (((repeat & may_grow) | (~repeat & may_open)) == 0) break;
      // Whether the entry repeats the reading or opens a block is a coin toss to the processor,
      // so both ways do the same work and differ in values only, through the mask: the block's
      // length byte gets its length so far, a new head is written where it would go, and a
      // repeat writes its payload over it. A block's length byte thus has its whole length once
      // the block is done; the new one starts with 0x00 there, as in take_entry.
      *head = std::uint8_t(block_length);
      max_length = block_length > max_length ? block_length : max_length;
      const std::size_t opened = std::size_t(encode_usual_block_head(p, kana, at) & ~repeat);
      head = reinterpret_cast<std::uint8_t*>(
          std::uintptr_t(at) ^ ((std::uintptr_t(at) ^ std::uintptr_t(head)) & std::uintptr_t(repeat)));
      block_length = (block_length & repeat) + opened + payload;
      at += opened;
      previous = p;
      compared = entry.reading;
      const std::uint8_t* const word = p + 2 * kana + 1;
      if (WORDS) {
        at[0] = std::uint8_t(length);
        std::memcpy(at + 1, word, SHORT_COPY);
      } else {
        std::memcpy(at, word, SHORT_COPY);
      }
      at += payload;
      p += entry.end;
      ++taken;
    }
    if (taken == 0) return 0;
    const bool new_block = head != run_head;
    const std::uint64_t run_block_start = block_start_;
    if (new_block) block_start_ = out.offset_of(head);
    *head = std::uint8_t(block_length);
    if (held == nullptr) out.set_block_length(run_block_start, spare);
    out.commit(at);
    if (block_length > max_length) max_length = block_length;
    summary_.max_block_length = max_length;
    summary_.entries += taken;
    if (new_block) {
      // The block's reading is the last entry's, whose mask `compared` tells: 2 * kana + 1 bits.
      const std::size_t previous_length = std::size_t(__builtin_ctzll(~compared)) / 2;
      for (std::size_t i = 0; i < previous_length; ++i) previous_.bytes[i] = previous[2 * i + 1];
      previous_.bytes[previous_length] = 0x00;
      previous_.length = previous_length;
    }
    from = p;
    return taken;
  }

  // The most that take_usual_entries writes for one entry, short copies included: the length byte
  // and reading tail of a block of USUAL_ENTRY_MAX_KANA kana, a word length and SHORT_COPY bytes
  // of word; the head's short copy, which a repeat writes too, reaches less far.
  static constexpr std::size_t USUAL_ENTRY_ROOM = 1 + (USUAL_ENTRY_MAX_KANA - 1) + 1 + SHORT_COPY;
  // The ready bytes that a run needs from its window on: the window, and the span of an entry that
  // starts at its end.
  static constexpr std::size_t WINDOW_SPAN = LINE_WINDOW + USUAL_ENTRY_SPAN;

  void enter_group(std::uint8_t first, std::uint8_t code) {
    current_first_ = first;
    opened_.set(code);
  }

  const BuildKind& kind_;
  Output& out_;
  NoticeSink& notices_;
  BuildSummary& summary_;
  std::uint8_t current_first_ = 0;  // first kana of the group being written; 0 before the first
  std::bitset<SLOT_COUNT> opened_;  // first kana codes that have had a group
  std::uint64_t block_start_ = DATA_OFFSET;
  Reading previous_;  // reading of the block being written
};

}  // namespace roq
