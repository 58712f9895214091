/*
 * Turns a binary dictionary into text lines by following its index. dump_dictionary takes the
 * slots in order and hands each group to walk_group, which rebuilds a block's reading and leaves
 * the payload to the kind's put_block_lines. They share one reader, whose position carries the
 * state from call to call, so each step must consume exactly its own bytes.
 */
#include "dump.h"

#include <memory>

#include "byte_reader.h"
#include "files.h"
#include "scan.h"
#include "text_stream.h"

namespace roq {
namespace {

// The code may still carry LAST_KANA_FLAG, as the tail loop passes the byte as read. Room is the
// caller's to ensure.
void append_kana(ReadingText& reading, std::uint8_t code) {
  reading.bytes[reading.size++] = KANA_LEAD_BYTE;
  reading.bytes[reading.size++] = kana_second_byte(code);
}

// Reads a reading tail and rebuilds the block's reading behind the slot's first kana.
void read_reading_tail(ByteReader& dict, std::uint8_t first_code, ReadingText& reading) {
  reading.size = 0;
  append_kana(reading, first_code);
  // A result of 0 consumes nothing: size still covers the first kana alone, and the loop below
  // reads the same bytes again.
  if (dict.available() >= SHORT_COPY) {
    const std::size_t tail = decode_short_reading_tail(dict.cursor(), reading.bytes + 2);
    if (tail != 0) {
      dict.skip(tail);
      // Each tail byte stands for one kana of two text bytes: a tail of 3 makes the size 2 + 6 =
      // 8.
      reading.size += 2 * tail;
      return;
    }
  }
  std::uint8_t t = get_byte_checked(dict);
  if (t == SINGLE_KANA_TAIL) return;
  for (std::size_t tail = 1;; ++tail) {
    // A code beyond the last kana names no hiragana, and no block holds a longer tail.
    if ((t & ~LAST_KANA_FLAG) > KANA_CODE_LAST) throw FatalError(Message::read_failed);
    append_kana(reading, t);
    if (t & LAST_KANA_FLAG) return;
    // Tested after the flag, so a tail of exactly MAX_READING_TAIL kana passes if its last one is
    // flagged.
    if (tail == MAX_READING_TAIL) throw FatalError(Message::read_failed);
    t = get_byte_checked(dict);
  }
}

void walk_group(const DumpKind& kind, ByteReader& dict, std::uint8_t first_code,
                TextSink& text) {
  ReadingText reading;
  for (;;) {
    const std::uint64_t block_start = dict.position();
    const std::uint8_t block_length = get_byte_checked(dict);
    if (block_length == GROUP_END) return;
    read_reading_tail(dict, first_code, reading);
    kind.put_block_lines(dict, block_start, block_length, reading, text);
  }
}

}  // namespace

void put_reading(const ReadingText& reading, TextSink& text) {
  text.write_plain(reading.bytes, reading.size);
  text.put(' ');
}

std::uint32_t read_index_slot(ByteReader& dict, std::uint32_t slot) {
  dict.seek(slot_offset(slot));
  std::uint8_t bytes[SLOT_SIZE];
  for (std::uint8_t& b : bytes) b = get_byte_checked(dict);
  return decode_offset24(bytes);
}

void dump_dictionary(const DumpKind& kind, ByteReader& dict, TextSink& text) {
  std::uint8_t area[MAGIC_AREA_SIZE];
  for (std::uint8_t& b : area) b = get_byte_checked(dict);
  if (!magic_matches(area, kind.magic)) throw FatalError(kind.wrong_magic);

  for (std::uint32_t slot = 0;; ++slot) {
    const std::uint32_t value = read_index_slot(dict, slot);
    // Tested before the slot number, so that the marker in END_SLOT itself ends the dump normally.
    if (value == INDEX_END) return;
    // Past the last slot lie the groups, not more slots: the end marker is missing.
    if (slot == END_SLOT) throw FatalError(Message::read_failed);
    if (value == NO_GROUP) continue;
    // The next read_index_slot seeks by itself, so the walk may leave the reader anywhere.
    dict.seek(value);
    walk_group(kind, dict, std::uint8_t(slot), text);
  }
}

int run_dump(const DumpKind& kind, const char* dict_name, const char* text_name,
             TextSink& console) {
  const bool to_console = is_standard_stream_name(text_name);
  // Emptying the text would destroy the dictionary before it is read.
  if (!to_console && same_file(text_name, dict_name)) throw FatalError(Message::cannot_open_text);
  File text_file = open_text_output(text_name);
  // Declared after text_file, so it is destroyed first, while the descriptor's owner still exists.
  std::unique_ptr<TextSink> own_text;
  if (!to_console) own_text = std::make_unique<TextSink>(text_file.fd());
  TextSink& text = to_console ? console : *own_text;
  {
    File dict_file = open_dictionary_input(dict_name);
    ByteReader dict(dict_file.fd());
    dump_dictionary(kind, dict, text);
    (void)dict_file.close();  // the dictionary was only read
  }
  const bool written = text.flush();
  // A statement of its own, so the file is closed even when the flush failed.
  const bool closed = text_file.close();
  return written && closed ? 0 : 255;
}

}  // namespace roq
