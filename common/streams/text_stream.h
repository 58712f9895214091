// Text streams: the source text as the builders read it, and text as the tools write it.
//
// Reading, every 0x0D is dropped wherever it stands and the first 0x1A ends the text. Writing,
// every 0x0A becomes 0x0D 0x0A and nothing else changes. Both work in large chunks, on a file
// descriptor (which they do not own) or on memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "format/notice.h"
#include "streams/io_buffer.h"
#include "format/short_copy.h"

namespace roq {

constexpr std::uint8_t TEXT_END_MARK = 0x1A;  // nothing after it is read
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::uint8_t LINE_FEED = 0x0A;

// Bytes of a text made as they are read, for a TextSource: a chunk at a time.
class TextProducer {
 public:
  virtual ~TextProducer() = default;
  // Writes up to `room` bytes of the text to `to` and returns how many; 0 at its end.
  virtual std::size_t produce(std::uint8_t* to, std::size_t room) = 0;
};

class TextSource {
 public:
  static constexpr int END = -1;  // what next() returns once the text has ended
  static constexpr std::size_t CHUNK_SIZE = 64 * 1024;  // bytes read at a time

  // Any chunk size of 1 byte or more works; tests take small ones, so that small texts cross
  // chunk boundaries.
  explicit TextSource(int fd, std::size_t chunk_size = CHUNK_SIZE);
  TextSource(const std::uint8_t* data, std::size_t size, std::size_t chunk_size = CHUNK_SIZE);
  // A text that `producer` makes, which must outlive the source.
  explicit TextSource(TextProducer& producer, std::size_t chunk_size = CHUNK_SIZE);
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // The next byte of the text, 0x0D dropped, or END from the end of the text on. A failure to
  // read the file throws Fault (BuildCode::text_read_failed).
  int next() {
    for (;;) {
      if (cursor_ == end_ && !refill()) return END;
      const std::uint8_t c = *cursor_++;
      if (c != CARRIAGE_RETURN) return c;
    }
  }

  // The bytes of the text that are ready; empty only at the end of the text. They end before the
  // end mark, but may hold 0x0D bytes, which a reader scanning them must treat as absent. The
  // readers scan them in place and then move on with skip_to. SHORT_COPY bytes from any of them
  // may be copied at once.
  struct Span {
    const std::uint8_t* begin;
    const std::uint8_t* end;
  };
  Span peek() {
    if (cursor_ == end_) refill();
    return {cursor_, end_};
  }
  // Consumes the bytes of the last peek() before `p`.
  void skip_to(const std::uint8_t* p) { cursor_ = p; }

  // Where the text stands, for a reader that reports places (the check). Offsets count every
  // byte of the text, 0x0D included; lines count 0x0A bytes, and a 0x0A belongs to the line it
  // ends. Nothing of this costs a reader that does not ask.

  // Offset of the next byte to be taken.
  [[nodiscard]] std::uint64_t offset() const {
    return base_ + std::uint64_t(cursor_ - buffer_.get());
  }
  // The byte at `offset` while it is still in the buffer, else -1.
  [[nodiscard]] int byte_at(std::uint64_t offset) const {
    if (offset < base_ || offset >= base_ + std::uint64_t(end_ - buffer_.get())) return -1;
    return buffer_[offset - base_];
  }

  // The last byte before the buffer that the text kept (no 0x0D), with its offset; a byte of -1
  // when there is none, or when lines are not tracked. It tells what came before the first
  // bytes of the buffer once they stand behind a chunk boundary.
  struct Kept {
    std::uint64_t offset;
    int byte;
  };
  [[nodiscard]] Kept kept_before_buffer() const { return kept_before_; }

  struct Place {
    std::uint64_t line;    // 1-based
    std::uint64_t column;  // 1-based, in bytes
    std::uint64_t line_start = 0;  // offset of the line's first byte
  };
  // The place of offset(), once every byte before it has left the buffer or been taken: at the
  // end of the text, where it ended.
  [[nodiscard]] Place place_here() { return count_lines_to(offset()); }

  // Once the text has ended: whether a 0x1A ended it, and at what offset.
  [[nodiscard]] bool ended_at_mark() const { return end_mark_ != NO_END_MARK; }
  [[nodiscard]] std::uint64_t end_mark_offset() const { return end_mark_; }
  // The bytes after that 0x1A, which no reader of the text sees: reads the source to its end
  // and counts them. A failure to read throws Fault (BuildCode::text_read_failed).
  struct Rest {
    std::uint64_t bytes = 0;
    std::uint64_t line_feeds = 0;
    int last = -1;  // the last of them
  };
  [[nodiscard]] Rest read_past_end_mark();

  static constexpr unsigned MARKS = 2;
  // Starts counting lines at the next byte, which starts line 1.
  void track_lines();
  // Marks the next byte as mark `i`; place_of_mark(i) then gives its place, even once the byte
  // has left the buffer. Marks are set in text order: a mark set after another is not before it.
  void set_mark(unsigned i) {
    marks_[i].offset = offset();
    marks_[i].state = MarkState::pending;
  }
  void clear_mark(unsigned i) { marks_[i].state = MarkState::none; }
  [[nodiscard]] std::uint64_t mark_offset(unsigned i) const { return marks_[i].offset; }
  // {0, 0} for a mark that is not set, or when lines are not tracked.
  [[nodiscard]] Place place_of_mark(unsigned i);

 private:
  bool refill();
  // Counts the lines up to `offset`, which lies in the buffer and not before what is counted,
  // and returns its place.
  Place count_lines_to(std::uint64_t offset);
  // Places the pending marks up to `offset`, in text order.
  void place_marks_to(std::uint64_t offset);

  enum class MarkState : std::uint8_t { none, pending, placed };
  struct Mark {
    std::uint64_t offset = 0;
    MarkState state = MarkState::none;
    Place place = {0, 0};
  };

  int fd_;                         // -1 for a memory source or a producer's
  const std::uint8_t* memory_;     // rest of a memory source
  TextProducer* producer_ = nullptr;
  std::size_t memory_left_ = 0;
  bool ended_ = false;             // the end of the file or the end mark has been met
  static constexpr std::uint64_t NO_END_MARK = UINT64_MAX;
  std::uint64_t end_mark_ = NO_END_MARK;  // offset of the 0x1A that ended the text
  // The bytes of the last chunk read after that 0x1A, still in the buffer.
  std::size_t past_mark_begin_ = 0;
  std::size_t past_mark_end_ = 0;
  std::size_t chunk_size_;
  IoBuffer buffer_;
  const std::uint8_t* cursor_;     // next byte of the filtered chunk
  const std::uint8_t* end_;
  std::uint64_t base_ = 0;         // offset of the first byte of the buffer
  // Line counting, when tracked: the 0x0A bytes before counted_ and where the line after the
  // last of them starts.
  bool tracking_ = false;
  Kept kept_before_ = {0, -1};
  std::uint64_t counted_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t line_start_ = 0;
  Mark marks_[MARKS];
};

// A sink on a file writes its buffer out once it has filled, in steps that end where the file
// reaches a multiple of WRITE_STEP: the bytes behind go out with the next buffer.
class TextSink {
 public:
  // A full buffer holds a little more than eight steps, whatever room the writers of lines leave
  // unused when they make room: writes of 512 KiB took the dumpers 0.90 to 0.91 of the time of
  // writes of 192 KiB on one CPU (1 MiB, no less; 2 MiB, 1.04 to 1.06 of the time). Pages never
  // written to stay out of memory, so a console sink that prints a few lines costs little.
  static constexpr std::size_t CAPACITY = 544 * 1024;  // the buffer has 2 * SHORT_COPY bytes more
  // The kernel here copies a file's writes a third faster when each ends at a multiple of 64 KiB
  // of the file than when it ends elsewhere, a page boundary included.
  static constexpr std::size_t WRITE_STEP = 64 * 1024;

  // Any capacity of 1 byte or more works; tests take small ones.
  explicit TextSink(int fd, std::size_t capacity = CAPACITY);
  explicit TextSink(std::string* memory, std::size_t capacity = CAPACITY);
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  // Whatever is still buffered is written out; a failure then goes unreported.
  ~TextSink();

  void put(std::uint8_t byte) {
    if (byte == LINE_FEED) put_raw(CARRIAGE_RETURN);
    put_raw(byte);
  }

  void write(const std::uint8_t* bytes, std::size_t size) { write_lines(bytes, size); }

  // As write, for a run of at most SHORT_COPY bytes with SHORT_COPY bytes readable from `bytes`.
  void write_short(const std::uint8_t* bytes, std::size_t size) {
    if (short_run_holds(bytes, size, LINE_FEED)) return write_lines(bytes, size);
    write_plain(bytes, size);
  }

  // Writes bytes among which there is no 0x0A, such as a reading's kana pairs. SHORT_COPY
  // bytes from `bytes` on may be copied at once.
  void write_plain(const std::uint8_t* bytes, std::size_t size) {
    if (size > capacity_ - used_) drain();
    if (size <= capacity_ - used_) {
      copy_short(buffer_.get() + used_, bytes, size);
      used_ += size;
    } else {
      write_lines(bytes, size);
    }
  }

  // Writes one entry line: `head` (`head_size` bytes without a 0x0A, 2 * SHORT_COPY of them
  // readable), a space, `word` (`size` bytes, SHORT_COPY of them readable) and a line end. The
  // usual line, a head of up to 2 * SHORT_COPY bytes and a short word without a 0x0A, goes in
  // fixed-width moves into room claimed at once.
  void write_entry_line(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* word,
                        std::size_t size) {
    if (is_usual_line(head_size, word, size)) {
      if (MAX_USUAL_LINE > capacity_ - used_) drain();
      if (MAX_USUAL_LINE <= capacity_ - used_) {
        used_ = std::size_t(put_usual_line(buffer_.get() + used_, head, head_size, word, size) -
                            buffer_.get());
        return;
      }
    }
    write_entry_line_slowly(head, head_size, word, size);
  }

  // Writes out the buffer. Returns false when this or any earlier write to the file failed;
  // after a failure nothing more reaches the file.
  [[nodiscard]] bool flush();

 private:
  void put_raw(std::uint8_t byte) {
    if (used_ == capacity_) drain();
    buffer_[used_++] = byte;
  }
  // Writes out the full buffer up to the last multiple of WRITE_STEP of the file in it (the bytes
  // behind move to its start), or all of it when it holds none, when the bytes behind would fill
  // more than half of it (a small buffer) or when it is to be drained `whole`.
  void drain(bool whole = false);
  void write_lines(const std::uint8_t* bytes, std::size_t size);
  void write_entry_line_slowly(const std::uint8_t* head, std::size_t head_size,
                               const std::uint8_t* word, std::size_t size);

  friend class LineWriter;
  // The usual entry line: a head of up to 2 * SHORT_COPY bytes, a space, a word of up to
  // SHORT_COPY bytes without a 0x0A, CR LF.
  static constexpr std::size_t MAX_USUAL_LINE = 2 * SHORT_COPY + 1 + SHORT_COPY + 2;
  [[nodiscard]] static bool is_usual_line(std::size_t head_size, const std::uint8_t* word,
                                          std::size_t size) {
    return head_size <= 2 * SHORT_COPY && is_short_run_without(word, size, LINE_FEED);
  }
  // Writes a usual line at `p` in fixed-width moves (2 * SHORT_COPY bytes may be written past its
  // end) and returns its end.
  static std::uint8_t* put_usual_line(std::uint8_t* p, const std::uint8_t* head,
                                      std::size_t head_size, const std::uint8_t* word,
                                      std::size_t size) {
    // The word is loaded before the first store, which for all the compiler knows could change it.
    std::uint8_t word_bytes[SHORT_COPY];
    std::memcpy(word_bytes, word, SHORT_COPY);
    std::memcpy(p, head, 2 * SHORT_COPY);
    return put_usual_line_end(p + head_size, word_bytes, size);
  }
  // Writes the rest of a usual line at `p`, behind its head: the space, the word and CR LF (up to
  // SHORT_COPY bytes past its end). Returns its end.
  static std::uint8_t* put_usual_line_end(std::uint8_t* p, const std::uint8_t* word,
                                          std::size_t size) {
    std::uint8_t word_bytes[SHORT_COPY];  // loaded before the first store
    std::memcpy(word_bytes, word, SHORT_COPY);
    *p++ = ' ';
    std::memcpy(p, word_bytes, SHORT_COPY);
    p += size;
    p[0] = CARRIAGE_RETURN;
    p[1] = LINE_FEED;
    return p + 2;
  }

  int fd_;                  // -1 for a memory sink
  std::string* memory_;
  std::size_t capacity_;
  bool failed_ = false;
  std::uint64_t written_ = 0;  // bytes that have left the buffer
  std::size_t used_ = 0;
  IoBuffer buffer_;
};

// Entry lines written straight into a TextSink's buffer, for a loop that writes many: the place
// is held here, where it can stay in registers, and not reloaded from the sink (which any byte
// stored to the text might have changed) for each line. Nothing else may write to the sink while
// a LineWriter on it is open; close() hands the place back.
class LineWriter {
 public:
  explicit LineWriter(TextSink& sink) : sink_(sink) { open(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // TextSink::write_entry_line.
  void write_entry_line(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* word,
                        std::size_t size) {
    if (TextSink::is_usual_line(head_size, word, size) &&
        (std::size_t(end_ - at_) >= TextSink::MAX_USUAL_LINE || make_room())) {
      at_ = TextSink::put_usual_line(at_, head, head_size, word, size);
      return;
    }
    close();
    sink_.write_entry_line(head, head_size, word, size);
    open();
  }

  void close() { sink_.used_ = std::size_t(at_ - sink_.buffer_.get()); }

  // The most text that one byte of dictionary blocks gives as usual lines: a word of n bytes
  // takes n + 1 bytes (its length byte) and gives a line of at most 2 * SHORT_COPY + 1 + n + 2.
  static constexpr std::size_t MOST_TEXT_PER_BYTE = 2 * SHORT_COPY + 3;

  // Claims room for the usual lines of the next bytes of blocks, for a loop that writes them with
  // put_claimed_line and no test of room each, and returns how many bytes of blocks that is. Drains
  // the sink first when that would be fewer than `wanted`; a sink whose whole buffer holds fewer
  // returns what it holds.
  [[nodiscard]] std::size_t claim_for_blocks(std::size_t wanted) {
    const std::size_t bytes = std::size_t(end_ - at_) / MOST_TEXT_PER_BYTE;
    return bytes >= wanted ? bytes : claim_after_drain();
  }

  // Whether TextSink::write_entry_line would write this line in fixed-width moves.
  [[nodiscard]] static bool is_usual_line(std::size_t head_size, const std::uint8_t* word,
                                          std::size_t size) {
    return TextSink::is_usual_line(head_size, word, size);
  }
  // The same for a head of at most 2 * SHORT_COPY bytes.
  [[nodiscard]] static bool is_usual_word(const std::uint8_t* word, std::size_t size) {
    return TextSink::is_usual_line(0, word, size);
  }

  // TextSink::write_entry_line for a usual line (is_usual_line) whose room has been
  // claimed: the lines written since the claim come from no more bytes of blocks than it gave.
  void put_claimed_line(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* word,
                        std::size_t size) {
    at_ = TextSink::put_usual_line(at_, head, head_size, word, size);
  }

  // Where the next line starts, for a head built in place: 2 * SHORT_COPY bytes may be written
  // there once room is claimed. put_claimed_line_end then writes the rest of the line behind it.
  [[nodiscard]] std::uint8_t* line_start() const { return at_; }
  void put_claimed_line_end(std::size_t head_size, const std::uint8_t* word, std::size_t size) {
    at_ = TextSink::put_usual_line_end(at_ + head_size, word, size);
  }

 private:
  void open() {
    at_ = sink_.buffer_.get() + sink_.used_;
    end_ = sink_.buffer_.get() + sink_.capacity_;
  }
  // Drains the sink; false when its whole buffer cannot hold a usual line.
  bool make_room();
  // Drains the sink and returns the bytes of blocks whose usual lines its buffer holds.
  std::size_t claim_after_drain();

  TextSink& sink_;
  std::uint8_t* at_;
  std::uint8_t* end_;
};

}  // namespace roq
