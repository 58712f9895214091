/*
 * Reads text in chunks from a file, memory or a producer, and collects written text in a buffer
 * bound for a file or a string. For reading, refill loads a chunk once cursor_ meets end_ and cuts
 * it at the end mark; lines are counted late, from the bytes in the buffer, so marks and lines
 * must be settled before a chunk is overwritten. For writing, text fills the buffer up to
 * capacity_ and drain makes room. LineWriter keeps its own copy of the sink's position, so it
 * calls close before a drain and open after it.
 */
#include "streams/text_stream.h"

#include <algorithm>
#include <cstring>

#include "streams/fault.h"
#include "streams/fd_io.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace roq {
namespace {

// The number of 0x0A bytes in [from, to); `last` is left at the last of them, if any.
std::uint64_t count_line_feeds(const std::uint8_t* from, const std::uint8_t* to,
                               const std::uint8_t*& last) {
  std::uint64_t count = 0;
  const std::uint8_t* p = from;
#if defined(__SSE2__)
  // Each lane counts its hits up to 255 times, then the lanes are summed.
  const __m128i line_feed = _mm_set1_epi8(char(LINE_FEED));
  while (to - p >= 16) {
    __m128i lanes = _mm_setzero_si128();
    for (int round = 0; round < 255 && to - p >= 16; ++round, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // A match compares to 0xFF, which is -1, so subtracting it adds 1; a 256th hit would wrap
      // the lane to 0.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, line_feed));
    }
    // Leaves one sum of eight lanes in each 64-bit half, at most 8 * 255 = 2040, so the low 32
    // bits of a half hold it.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += std::uint64_t(_mm_cvtsi128_si32(sums)) +
             std::uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p < to; ++p) count += *p == LINE_FEED;
  if (count > 0)
    last = static_cast<const std::uint8_t*>(::memrchr(from, LINE_FEED, std::size_t(to - from)));
  return count;
}

}  // namespace

// The buffer starts empty, with cursor_ at end_, so the first next or peek goes to refill. The
// SHORT_COPY bytes behind the chunk keep a short copy from its last byte inside the buffer.
TextSource::TextSource(int fd, std::size_t chunk_size)
    : fd_(fd), memory_(nullptr), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)), cursor_(buffer_.get()),
      end_(buffer_.get()) {}

TextSource::TextSource(const std::uint8_t* data, std::size_t size, std::size_t chunk_size)
    : fd_(-1), memory_(data), memory_left_(size), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)), cursor_(buffer_.get()),
      end_(buffer_.get()) {}

TextSource::TextSource(TextProducer& producer, std::size_t chunk_size)
    : fd_(-1), memory_(nullptr), producer_(&producer),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)), cursor_(buffer_.get()),
      end_(buffer_.get()) {}

bool TextSource::refill() {
  std::uint8_t* chunk = buffer_.get();
  const std::uint64_t chunk_end = base_ + std::uint64_t(end_ - chunk);
  if (tracking_) {  // the bytes leave the buffer: count them first
    // Marks go first: counting runs only forward, so after a count to the chunk's end a mark would
    // get the place of the last line.
    place_marks_to(chunk_end);
    count_lines_to(chunk_end);
    // A chunk of nothing but 0x0D leaves the byte kept earlier in place.
    for (const std::uint8_t* p = end_; p != chunk;)
      if (*--p != CARRIAGE_RETURN) {
        kept_before_ = {base_ + std::uint64_t(p - chunk), *p};
        break;
      }
  }
  base_ = chunk_end;
  while (!ended_) {
    std::size_t got;
    if (producer_ != nullptr) {
      got = producer_->produce(chunk, chunk_size_);
    } else if (fd_ < 0) {
      got = std::min(memory_left_, chunk_size_);
      std::memcpy(chunk, memory_, got);
      memory_ += got;
      memory_left_ -= got;
    } else {
      const long n = read_some(fd_, chunk, chunk_size_);
      if (n < 0) fail(Status::error(BuildCode::text_read_failed));
      got = std::size_t(n);
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    const auto* mark = static_cast<const std::uint8_t*>(std::memchr(chunk, TEXT_END_MARK, got));
    if (mark != nullptr) {
      end_mark_ = base_ + std::uint64_t(mark - chunk);
      // With the mark at index 3 of 10 bytes read, the text gets bytes 0 to 2, and bytes 4 to 9
      // wait here for read_past_end_mark.
      past_mark_begin_ = std::size_t(mark - chunk) + 1;
      past_mark_end_ = got;
      got = std::size_t(mark - chunk);
      ended_ = true;
    }
    // The mark was the chunk's first byte; ended_ is set, so the loop stops and the text is over.
    if (got == 0) continue;
    cursor_ = chunk;
    end_ = chunk + got;
    return true;
  }
  cursor_ = end_ = chunk;
  return false;
}

TextSource::Rest TextSource::read_past_end_mark() {
  Rest rest;
  const auto count = [&rest](const std::uint8_t* from, const std::uint8_t* to) {
    if (from == to) return;
    const std::uint8_t* last = nullptr;
    rest.line_feeds += count_line_feeds(from, to, last);
    rest.bytes += std::uint64_t(to - from);
    rest.last = to[-1];
  };
  if (!ended_at_mark()) return rest;
  std::uint8_t* const chunk = buffer_.get();
  count(chunk + past_mark_begin_, chunk + past_mark_end_);
  // A second call must not count these bytes again.
  past_mark_begin_ = past_mark_end_;
  if (producer_ != nullptr) {
    for (std::size_t n; (n = producer_->produce(chunk, chunk_size_)) > 0;) count(chunk, chunk + n);
    // The buffer now holds bytes from behind the mark, so it is emptied to keep peek and byte_at
    // from showing them.
    cursor_ = end_ = chunk;
    return rest;
  }
  if (fd_ < 0) {
    count(memory_, memory_ + memory_left_);
    memory_ += memory_left_;
    memory_left_ = 0;
    return rest;
  }
  for (;;) {
    const long n = read_some(fd_, chunk, chunk_size_);
    if (n < 0) fail(Status::error(BuildCode::text_read_failed));
    if (n == 0) break;
    count(chunk, chunk + n);
  }
  cursor_ = end_ = chunk;
  return rest;
}

void TextSource::track_lines() {
  tracking_ = true;
  counted_ = line_start_ = offset();
  lines_ = 0;
}

TextSource::Place TextSource::count_lines_to(std::uint64_t offset) {
  if (offset > counted_) {
    const std::uint8_t* const from = buffer_.get() + (counted_ - base_);
    const std::uint8_t* const to = buffer_.get() + (offset - base_);
    const std::uint8_t* last = nullptr;
    lines_ += count_line_feeds(from, to, last);
    if (last != nullptr) line_start_ = base_ + std::uint64_t(last - buffer_.get()) + 1;
    counted_ = offset;
  }
  // A mark before what is counted (set out of order) gets the place of the counted end's line.
  const std::uint64_t at = offset < line_start_ ? line_start_ : offset;
  return {lines_ + 1, at - line_start_ + 1, line_start_};
}

// Takes the lowest pending offset first, since counting cannot go back. Each pass turns one mark
// to placed, which ends the loop.
void TextSource::place_marks_to(std::uint64_t offset) {
  for (;;) {
    Mark* first = nullptr;
    for (Mark& m : marks_)
      if (m.state == MarkState::pending && m.offset <= offset &&
          (first == nullptr || m.offset < first->offset))
        first = &m;
    if (first == nullptr) return;
    first->place = count_lines_to(first->offset);
    first->state = MarkState::placed;
  }
}

TextSource::Place TextSource::place_of_mark(unsigned i) {
  Mark& m = marks_[i];
  if (!tracking_ || m.state == MarkState::none) return {0, 0};
  if (m.state == MarkState::pending) place_marks_to(m.offset);
  return m.place;
}

// The 2 * SHORT_COPY bytes behind capacity_ take what fixed-width moves write past a line's end;
// used_ itself stays within capacity_.
TextSink::TextSink(int fd, std::size_t capacity)
    : fd_(fd), memory_(nullptr), capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(make_io_buffer(capacity_ + 2 * SHORT_COPY)) {}

TextSink::TextSink(std::string* memory, std::size_t capacity)
    : fd_(-1), memory_(memory), capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(make_io_buffer(capacity_ + 2 * SHORT_COPY)) {}

TextSink::~TextSink() { (void)flush(); }

void TextSink::write_lines(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const auto* line_feed = static_cast<const std::uint8_t*>(std::memchr(bytes, LINE_FEED, size));
    const std::size_t plain = line_feed ? std::size_t(line_feed - bytes) : size;
    for (std::size_t done = 0; done < plain;) {
      // drain leaves at least half the capacity free, even after a failed write, so the loop gets
      // on.
      if (used_ == capacity_) drain();
      const std::size_t step = std::min(plain - done, capacity_ - used_);
      std::memcpy(buffer_.get() + used_, bytes + done, step);
      used_ += step;
      done += step;
    }
    if (line_feed == nullptr) return;
    put(LINE_FEED);
    bytes += plain + 1;
    size -= plain + 1;
  }
}

// Only the word can hold a 0x0A, so it alone goes through write_lines.
void TextSink::write_entry_line_slowly(const std::uint8_t* head, std::size_t head_size,
                                       const std::uint8_t* word, std::size_t size) {
  write_plain(head, head_size);
  put(' ');
  write_lines(word, size);
  put(LINE_FEED);
}

// open must follow the drain, which may keep a tail at the buffer's start.
bool LineWriter::make_room() {
  close();
  sink_.drain();
  open();
  return std::size_t(end_ - at_) >= TextSink::MAX_USUAL_LINE;
}

std::size_t LineWriter::claim_after_drain() {
  close();
  sink_.drain();
  open();
  // Rounding down is enough: a word of n bytes uses n + 1 block bytes, and (n + 1) *
  // MOST_TEXT_PER_BYTE covers its line. The result can be 0 for a small buffer.
  return std::size_t(end_ - at_) / MOST_TEXT_PER_BYTE;
}

void TextSink::drain(bool whole) {
  std::size_t size = used_;
  // With written_ 0 and 544 KiB used, step_end is 512 KiB: that much goes out and 32 KiB stay.
  const std::uint64_t step_end = (written_ + used_) / WRITE_STEP * WRITE_STEP;
  // The bytes kept leave at least half the buffer free.
  if (!whole && memory_ == nullptr && step_end > written_ &&
      written_ + used_ - step_end <= capacity_ / 2)
    size = std::size_t(step_end - written_);
  const std::size_t tail = used_ - size;
  written_ += size;
  used_ = 0;
  const std::uint8_t* p = buffer_.get();
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(p), size);
    return;
  }
  if (!failed_) {  // after a failure nothing more reaches the file
    try {
      write_all(fd_, p, size);
    } catch (const Fault&) {
      failed_ = true;
    }
  }
  // The tail can be longer than what was written, so the ranges may overlap.
  std::memmove(buffer_.get(), buffer_.get() + size, tail);
  used_ = tail;
}

bool TextSink::flush() {
  drain(true);
  return !failed_;
}

}  // namespace roq
