#include "streams/text_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "streams/fault.h"
#include "streams/fd_io.h"
#include "streams/helper_thread.h"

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
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, line_feed));
    }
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

TextSource::TextSource(int fd, std::size_t chunk_size, bool read_ahead)
    : fd_(fd), memory_(nullptr), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)), cursor_(buffer_.get()),
      end_(buffer_.get()), read_ahead_(read_ahead), next_read_(chunk_size_) {}

TextSource::TextSource(const std::uint8_t* data, std::size_t size, std::size_t chunk_size)
    : fd_(-1), memory_(data), memory_left_(size), chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      buffer_(make_io_buffer(chunk_size_ + SHORT_COPY, true)), cursor_(buffer_.get()),
      end_(buffer_.get()), next_read_(chunk_size_) {}

bool TextSource::refill() {
  std::uint8_t* chunk = buffer_.get();
  const std::uint64_t chunk_end = base_ + std::uint64_t(end_ - chunk);
  if (tracking_) {  // the bytes leave the buffer: count them first
    place_marks_to(chunk_end);
    count_lines_to(chunk_end);
    for (const std::uint8_t* p = end_; p != chunk;)
      if (*--p != CARRIAGE_RETURN) {
        kept_before_ = {base_ + std::uint64_t(p - chunk), *p};
        break;
      }
  }
  base_ = chunk_end;
  while (!ended_) {
    std::size_t got;
    std::size_t mark = SIZE_MAX;  // where the end mark stands, once known; SIZE_MAX: look
    if (fd_ < 0) {
      got = std::min(memory_left_, chunk_size_);
      std::memcpy(chunk, memory_, got);
      memory_ += got;
      memory_left_ -= got;
    } else if (ahead_ != nullptr) {
      const ssize_t n = ahead_->read(buffer_, file_offset_, &mark);
      if (n < 0) fail(Status::error(Status::Code::text_read_failed));
      chunk = buffer_.get();  // it may have been exchanged
      got = std::size_t(n);
      file_offset_ += got;
    } else {
      const ssize_t n = at_offsets_ ? ::pread(fd_, chunk, next_read_, off_t(file_offset_))
                                    : ::read(fd_, chunk, next_read_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(Status::error(Status::Code::text_read_failed));
      }
      got = std::size_t(n);
      if (at_offsets_) file_offset_ += got;
      next_read_ = chunk_size_;
      // A file that fills the first chunk is read ahead from then on, when it can be read at
      // any offset.
      if (read_ahead_ && got == chunk_size_ && base_ == 0 && is_regular_file(fd_)) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at >= 0) {
          file_offset_ = std::uint64_t(at);
          ahead_ = start_helper<ReadAhead>(fd_, chunk_size_, chunk_size_ + SHORT_COPY, READ_AHEAD,
                                           TEXT_END_MARK);
        }
      }
    }
    if (got == 0) {
      ended_ = true;
      break;
    }
    if (mark == SIZE_MAX) {
      const auto* at = static_cast<const std::uint8_t*>(std::memchr(chunk, TEXT_END_MARK, got));
      mark = at != nullptr ? std::size_t(at - chunk) : got;
    }
    if (mark < got) {
      end_mark_ = base_ + mark;
      past_mark_begin_ = std::size_t(chunk - buffer_.get()) + mark + 1;
      past_mark_end_ = std::size_t(chunk - buffer_.get()) + got;
      got = mark;
      ended_ = true;
    }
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
  count(buffer_.get() + past_mark_begin_, buffer_.get() + past_mark_end_);
  past_mark_begin_ = past_mark_end_;
  if (fd_ < 0) {
    count(memory_, memory_ + memory_left_);
    memory_ += memory_left_;
    memory_left_ = 0;
    return rest;
  }
  const bool at_offsets = ahead_ != nullptr || at_offsets_;
  ahead_.reset();
  std::uint8_t* const chunk = buffer_.get();
  for (;;) {
    const ssize_t n = at_offsets ? ::pread(fd_, chunk, chunk_size_, off_t(file_offset_))
                                 : ::read(fd_, chunk, chunk_size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(Status::error(Status::Code::text_read_failed));
    }
    if (n == 0) break;
    file_offset_ += std::uint64_t(n);
    count(chunk, chunk + n);
  }
  cursor_ = end_ = chunk;
  return rest;
}

bool TextSource::stop_reading_ahead() {
  read_ahead_ = false;
  if (at_offsets_) return true;
  // From here on the file is read at file_offset_: where the reads ahead have come to, or else
  // the file's own offset.
  if (ahead_ == nullptr) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return false;
    file_offset_ = std::uint64_t(at);
  }
  ahead_.reset();
  at_offsets_ = true;
  return true;
}

bool TextSource::skip_ahead(std::uint64_t offset) {
  std::uint8_t* const chunk = buffer_.get();
  const std::uint64_t chunk_end = base_ + std::uint64_t(end_ - chunk);
  if (offset <= chunk_end) {
    cursor_ = chunk + (offset - base_);
    return true;
  }
  if (tracking_ || ended_) return false;
  const std::uint64_t skipped = offset - chunk_end;  // bytes never read here
  if (fd_ < 0) {
    if (skipped > memory_left_) return false;
    memory_ += skipped;
    memory_left_ -= std::size_t(skipped);
  } else {
    if (!stop_reading_ahead()) return false;
    file_offset_ += skipped;
  }
  next_read_ = chunk_size_;
  base_ = offset;
  cursor_ = end_ = chunk;
  return true;
}

void TextSource::read_up_to(std::uint64_t offset) {
  const std::uint64_t chunk_end = base_ + std::uint64_t(end_ - buffer_.get());
  if (offset <= chunk_end || tracking_ || fd_ < 0 || !stop_reading_ahead()) return;
  next_read_ = std::size_t(std::min<std::uint64_t>(offset - chunk_end, chunk_size_));
}

TextSource::FileView TextSource::file_view() const {
  struct stat st {};
  if (fd_ < 0 || base_ != 0 || end_ != buffer_.get() || ended_ || ::fstat(fd_, &st) != 0 ||
      !S_ISREG(st.st_mode))
    return {-1, 0, 0};
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return {-1, 0, 0};
  return {fd_, std::uint64_t(at), std::uint64_t(st.st_size)};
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
  return {lines_ + 1, at - line_start_ + 1};
}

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

void TextSink::write_entry_line_slowly(const std::uint8_t* head, std::size_t head_size,
                                       const std::uint8_t* word, std::size_t size) {
  write_plain(head, head_size);
  put(' ');
  write_lines(word, size);
  put(LINE_FEED);
}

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
  return std::size_t(end_ - at_) / MOST_TEXT_PER_BYTE;
}

void TextSink::drain(bool whole) {
  if (memory_ == nullptr && behind_ == nullptr && !alone_) {
    behind_ = start_helper<WriteBehind>(fd_);
    alone_ = behind_ == nullptr;
    if (!alone_)
      for (std::size_t i = 1; i < BUFFERS; ++i)
        handed_.push_back({make_io_buffer(capacity_ + 2 * SHORT_COPY), 0});
  }
  if (behind_ == nullptr) return write_out();
  // Whole pages go to the file; the few bytes behind the last go to the next buffer's start. A
  // write that ends inside a page costs the kernel more, once for that write and once for the
  // next, which starts there.
  constexpr std::size_t PAGE = 4096;
  const std::size_t tail = !whole && used_ >= 2 * PAGE ? used_ % PAGE : 0;
  const std::size_t size = used_ - tail;
  used_ = 0;
  if (failed_ || size == 0) return;
  const std::uint64_t ticket = behind_->hand(buffer_.get(), size);
  const std::uint8_t* const held = buffer_.get() + size;
  handed_.push_back({std::move(buffer_), ticket});
  Handed oldest = std::move(handed_.front());
  handed_.pop_front();
  buffer_ = std::move(oldest.buffer);
  // The buffer taken up again may still be on its way to the file.
  if (!behind_->wait_for(oldest.ticket).ok()) failed_ = true;
  std::memcpy(buffer_.get(), held, tail);
  used_ = tail;
}

bool TextSink::flush() {
  if (behind_ == nullptr) {
    write_out();
  } else {
    drain(true);
    if (!behind_->settle().ok()) failed_ = true;
  }
  return !failed_;
}

void TextSink::write_out() {
  const std::uint8_t* p = buffer_.get();
  std::size_t left = used_;
  used_ = 0;
  if (memory_ != nullptr) {
    memory_->append(reinterpret_cast<const char*>(p), left);
    return;
  }
  while (left > 0 && !failed_) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    p += n;
    left -= std::size_t(n);
  }
}

}  // namespace roq
