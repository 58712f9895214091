#include "build.h"

#include <bitset>
#include <vector>

#include "byte_writer.h"
#include "fault.h"
#include "fd_io.h"
#include "format.h"
#include "scan.h"
#include "short_copy.h"
#include "source_reader.h"
#include "text_stream.h"

namespace roq {
namespace {

void reserve_head(std::string_view magic, ByteWriter& dict) {
  for (std::uint32_t i = 0; i < DATA_OFFSET; ++i) put_byte_checked(0x00, dict);
  dict.patch(0, reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size());
}

//   block head: length u8 (0x00 until the block's entries are in) | reading tail
void put_block_head(const Reading& reading, ByteWriter& dict) {
  const std::size_t tail_size = reading.length < 2 ? 1 : reading.length - 1;
  std::uint8_t* head = dict.claim(1 + tail_size);
  head[0] = 0x00;
  if (reading.length >= 2 && tail_size <= SHORT_COPY)
    encode_short_reading_tail(reading.bytes, reading.length, head + 1);
  else
    encode_reading_tail(reading.bytes, reading.length, head + 1);
}

void build(const BuildKind& kind, TextSource& text, ByteWriter& dict, NoticeSink& notices,
           BuildSummary& summary) {
  std::uint64_t line = 0;
  Reading reading;
  Reading previous;  // reading of the block being written
  Word word;
  std::uint8_t current_first = 0;  // first kana of the group being written; 0 before the first
  std::bitset<SLOT_COUNT> opened;  // first kana codes that have had a group
  std::uint64_t block_start = DATA_OFFSET;

  reserve_head(kind.magic, dict);
  for (;;) {
    if (read_reading(text, reading, line, notices) < 0) break;
    // An empty reading selects no slot, and slot 83 is the end marker's.
    if (reading.length == 0) fail(Status::at_line(Status::Code::empty_reading, line));
    if (reading.bytes[0] == KANA_LAST)
      fail(Status::at_line(Status::Code::unassigned_first_kana, line));
    if (read_word(text, word) < 0) break;  // a reading alone at the end: dropped
    if (word.length > kind.max_word_length)
      fail(Status::at_line(Status::Code::word_too_long, line));
    ++summary.entries;

    const std::uint8_t first = reading.bytes[0];
    if (first != current_first) {
      if (current_first != 0) {
        put_byte_checked(GROUP_END, dict);
        block_start = dict.position();
      }
      // A group start must fit its 24-bit slot and differ from the end marker.
      if (block_start >= INDEX_END)
        fail(Status::at_line(Status::Code::dictionary_too_large, line));
      const std::uint8_t code = kana_code(first);
      if (opened[code]) notices.notice({Notice::Code::split_group, line});
      opened.set(code);
      std::uint8_t slot[SLOT_SIZE];
      encode_offset24(slot, std::uint32_t(block_start));
      dict.patch(slot_offset(code), slot, SLOT_SIZE);
      current_first = first;
    }

    const bool repeated = same_reading(reading, previous);
    const bool unexpected_length =
        kind.expected_word_length != 0 && word.length != kind.expected_word_length;
    if (repeated && kind.refuse_repeated_reading) {
      notices.notice({Notice::Code::repeated_reading, line});
      if (unexpected_length) notices.notice({Notice::Code::not_single_kanji, line});
      continue;
    }
    if (unexpected_length) notices.notice({Notice::Code::not_single_kanji, line});
    if (!repeated) {
      block_start = dict.position();
      put_block_head(reading, dict);
      copy_short(previous.bytes, reading.bytes, reading.length);
      previous.length = reading.length;
    }
    kind.put_payload(word, dict);

    const std::uint64_t block_length = dict.position() - block_start;
    if (block_length > MAX_BLOCK_LENGTH)
      fail(Status::at_line(Status::Code::block_too_long, line));
    if (block_length > summary.max_block_length) summary.max_block_length = block_length;
    dict.patch(block_start, std::uint8_t(block_length));
  }
  put_byte_checked(GROUP_END, dict);
  const std::uint8_t end_marker[SLOT_SIZE] = {0xFF, 0xFF, 0xFF};
  dict.patch(slot_offset(END_SLOT), end_marker, SLOT_SIZE);
  dict.flush();
}

}  // namespace

Status build_dictionary(const BuildKind& kind, TextSource& text, ByteWriter& dict,
                        NoticeSink& notices, BuildSummary& summary) {
  summary = BuildSummary();
  try {
    build(kind, text, dict, notices, summary);
  } catch (const Fault& fault) {
    return fault.status;
  }
  return Status();
}

Status build_dictionary(const BuildKind& kind, int text_fd, int dict_fd, NoticeSink& notices,
                        BuildSummary& summary) {
  TextSource text(text_fd);
  if (can_seek(dict_fd)) {
    ByteWriter dict(dict_fd);  // what is buffered at a fault reaches the file as it goes away
    return build_dictionary(kind, text, dict, notices, summary);
  }
  // A pipe takes no patches: the whole dictionary is built in memory and written out at the end,
  // after a fault too, so that the pipe gets every byte a file would have kept.
  std::vector<std::uint8_t> whole;
  Status status;
  {
    ByteWriter dict(&whole);
    status = build_dictionary(kind, text, dict, notices, summary);
  }
  try {
    write_all(dict_fd, whole.data(), whole.size());
  } catch (const Fault& fault) {
    if (status.ok()) status = fault.status;
  }
  return status;
}

}  // namespace roq
