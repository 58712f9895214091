#include "text/entry_reader.h"

#include "build/build_core.h"
#include "streams/fault.h"
#include "format/format.h"

namespace roq {
namespace {

// Bytes that start a two-byte Shift_JIS character.
[[nodiscard]] constexpr bool is_lead_byte(int byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
[[nodiscard]] constexpr bool is_trail_byte(int byte) {
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

}  // namespace

EntryReader::EntryReader(TextSource& text, FindingSink& findings)
    : text_(text), findings_(findings), notices_(*this) {
  text_.track_lines();
}

void EntryReader::Notices::notice(const Notice&) {
  // The readers' one notice: the final small tsu, on the entry's first line like all its kana.
  Finding f = reader_.at_entry(Finding::Code::small_tsu_converted);
  f.column += 2 * (reader_.reading_.length - 1);
  reader_.findings_.found(f);
}

bool EntryReader::next() {
  for (;;) {
    text_.set_mark(ENTRY_MARK);
    text_.clear_mark(WORD_MARK);
    has_word_ = false;
    try {
      if (read_reading(text_, reading_, line_, notices_) < 0) {
        if (reading_.length > 0) findings_.found(at_entry(Finding::Code::reading_cut_off));
        return false;
      }
      check_reading(reading_, line_);
      const std::uint64_t after_space = text_.offset();
      if (!skip_to_word(text_)) {
        findings_.found(at_entry(Finding::Code::reading_without_word));
        return false;
      }
      text_.set_mark(WORD_MARK);
      const bool skipped = text_.offset() != after_space;
      read_word_here(text_, word_);
      has_word_ = true;
      if (skipped) report_word_from_later_line();
      report_word_faults();
      return true;
    } catch (const Fault& fault) {
      if (fault.status.code() == BuildCode::text_read_failed) throw;
      report_reading_fault(fault.status.code());
    }
  }
}

Finding EntryReader::at_entry(Finding::Code code) {
  Finding f{code};
  f.entry = line_;
  const TextSource::Place place = text_.place_of_mark(ENTRY_MARK);
  f.line = place.line;
  f.line_offset = place.line_start;
  f.column = f.entry_column = place.column;
  f.reading = &reading_;
  if (has_word_) f.word = &word_;
  return f;
}

Finding EntryReader::at_word(Finding::Code code) {
  Finding f = at_entry(code);
  const TextSource::Place place = text_.place_of_mark(WORD_MARK);
  f.line = place.line;
  f.line_offset = place.line_start;
  f.column = place.column;
  return f;
}

std::int64_t EntryReader::last_taken() const {
  const std::uint64_t offset = text_.offset();
  if (offset == 0 || text_.byte_at(offset - 1) < 0) return -1;
  return std::int64_t(offset - 1);
}

void EntryReader::report_reading_fault(Status::Code code) {
  Finding f = at_entry(fault_finding(code));
  // The reading holds no line end, so every byte of it, and the one that ends it, stands on the
  // entry's first line.
  const std::uint64_t start = text_.mark_offset(ENTRY_MARK);
  const std::int64_t last = last_taken();
  const int last_byte = last >= 0 ? text_.byte_at(std::uint64_t(last)) : -1;  // before any refill
  if (code == Status::Code::bad_reading_character) {
    if (last < 0) {  // the text ends after a 0x82
      f.column += text_.offset() - 1 - start;
      f.bytes[0] = KANA_LEAD_BYTE;
      f.byte_count = 1;
    } else {
      const auto at = std::uint64_t(last);
      const int byte = text_.byte_at(at);
      // The byte came where a kana starts, or after a 0x82: the nearest byte before it that the
      // reader did not drop tells which (a 0x0D is dropped; a kana's second byte is no 0x82).
      bool after_lead = false;
      std::uint64_t lead = at;
      for (std::uint64_t k = at; k > start;) {
        const int before = text_.byte_at(--k);
        if (before == CARRIAGE_RETURN) continue;
        if (before < 0) {  // gone from the buffer: the last byte kept before it tells
          const TextSource::Kept kept = text_.kept_before_buffer();
          if (kept.byte >= 0 && kept.offset >= start) {
            after_lead = kept.byte == KANA_LEAD_BYTE;
            lead = kept.offset;
          }
          break;
        }
        after_lead = before == KANA_LEAD_BYTE;
        lead = k;
        break;
      }
      if (after_lead) {
        f.column += lead - start;
        f.bytes[0] = KANA_LEAD_BYTE;
        f.bytes[1] = std::uint8_t(byte);
        f.byte_count = 2;
      } else {
        // A line end stands where an editor shows it: at the first 0x0D of a CR LF, which the
        // reader dropped (so did it any 0x0D, wherever it stands on the line).
        std::uint64_t shown_at = at;
        while (byte == LINE_FEED && shown_at > 0) {
          const int before = text_.byte_at(shown_at - 1);
          if (before == CARRIAGE_RETURN) {
            --shown_at;
            continue;
          }
          if (before < 0) {  // gone from the buffer: all it dropped after the last byte kept
            const TextSource::Kept kept = text_.kept_before_buffer();
            shown_at = kept.byte >= 0 ? kept.offset + 1 : 0;
          }
          break;
        }
        f.column += at - start;
        const std::uint64_t dropped = at - shown_at;
        f.column = f.column > dropped ? f.column - dropped : 1;
        // The entry then starts there too when the 0x0D bytes stood before its mark.
        if (shown_at < start)
          f.entry_column = f.entry_column > start - shown_at ? f.entry_column - (start - shown_at) : 1;
        f.bytes[0] = std::uint8_t(byte);
        f.byte_count = 1;
        int next = text_.byte_at(at + 1);
        if (next < 0 && text_.offset() == at + 1) {  // not read yet: the next chunk's first byte
          const TextSource::Span ready = text_.peek();
          if (ready.begin != ready.end) next = *ready.begin;
        }
        if (is_lead_byte(byte) && is_trail_byte(next)) {
          f.bytes[1] = std::uint8_t(next);
          f.byte_count = 2;
        }
      }
    }
  } else if (code == BuildCode::reading_too_long) {
    f.column += std::uint64_t(last) - 1 - start;  // the kana pair past the limit
  }
  findings_.found(f);
  if (last >= 0 && last_byte != LINE_FEED) skip_line(text_);
}

void EntryReader::report_word_from_later_line() {
  const std::uint64_t word_line = text_.place_of_mark(WORD_MARK).line;
  Finding f = at_entry(Finding::Code::word_from_later_line);
  if (word_line == f.line) return;
  f.column += 2 * reading_.length;  // at the space after the reading
  f.other_line = word_line;
  findings_.found(f);
}

void EntryReader::report_word_faults() {
  if (word_.length == 0) findings_.found(at_word(Finding::Code::zero_length_word));
  if (word_.cut && word_.length > 0) {  // a 0x00 inside: the builders end the word there
    Finding f = at_word(Finding::Code::zero_inside_word);
    f.column += word_.length;
    f.value = word_.lost;
    findings_.found(f);
  }
  if (word_.cut || word_.length > MAX_STORED_WORD || last_taken() >= 0) return;
  // A text cut short: its last word ends in a lead byte whose second byte is missing.
  std::size_t i = 0;
  while (i < word_.length) i += is_lead_byte(word_.bytes[i]) ? 2 : 1;
  if (i == word_.length) return;
  Finding f = at_word(Finding::Code::text_cut_in_character);
  f.column += word_.length - 1;
  f.bytes[0] = word_.bytes[word_.length - 1];
  f.byte_count = 1;
  findings_.found(f);
}

void EntryReader::report_end_mark() {
  if (!text_.ended_at_mark()) return;
  Finding f{Finding::Code::text_after_end_mark};
  const TextSource::Place place = text_.place_here();
  f.entry = line_;  // the entry that read_reading found the end in
  f.line = place.line;
  f.line_offset = place.line_start;
  f.column = f.entry_column = place.column;
  const TextSource::Rest rest = text_.read_past_end_mark();
  if (rest.bytes == 0) return;  // a 0x1A as the last byte of a file loses nothing
  f.value = rest.bytes;
  f.other_line = rest.line_feeds + (rest.last != LINE_FEED ? 1 : 0);
  findings_.found(f);
}

void EntryReader::drop_entry() {
  const std::int64_t last = last_taken();
  if (last >= 0 && text_.byte_at(std::uint64_t(last)) != LINE_FEED) skip_line(text_);
}

}  // namespace roq
