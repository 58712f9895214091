/*
 * Turns a dictionary's bytes into dump text with one cursor that every step shares: first the
 * magic, then slot after slot of the index, and for a slot with a group, its blocks in file order.
 * Text is appended as bytes are read, so when Damaged is thrown, what was written before the fault
 * stays in the result. The throw is caught once, in the outermost function, and becomes
 * read_failed.
 */
#include "fuzz/reference_dump.h"

#include "common/format/format.h"

namespace roq::fuzz {
namespace {

struct Damaged {};  // the file ends early or holds bytes no dumper can explain

class Walk {
 public:
  Walk(const std::uint8_t* dict, std::size_t size, ReferenceDump& out)
      : dict_(dict), size_(size), out_(out) {}

  std::uint8_t next() {
    if (pos_ >= size_) throw Damaged{};
    return dict_[pos_++];
  }
  // Takes an offset unchecked; one past the end throws at the next read.
  void go_to(std::uint64_t offset) { pos_ = offset; }
  [[nodiscard]] std::uint64_t pos() const { return pos_; }

  void write(std::uint8_t byte) {
    if (byte == '\n') out_.text += '\r';  // the text stream's line end
    out_.text += char(byte);
  }
  void write_reading(const std::string& reading) {
    // The span is taken before the append, so its offset counts the 0x0D bytes added so far.
    out_.readings.push_back({out_.text.size(), reading.size()});
    out_.text += reading;
    out_.text += ' ';
  }

 private:
  const std::uint8_t* dict_;
  std::size_t size_;
  ReferenceDump& out_;
  std::uint64_t pos_ = 0;
};

std::string kana_pair(unsigned code) {
  return std::string{char(KANA_LEAD_BYTE), char(KANA_FIRST + code)};
}

// The reading of a block: the slot's kana, then one kana per tail byte up to the flagged one.
std::string read_reading(Walk& walk, unsigned slot) {
  std::string reading = kana_pair(slot);
  std::uint8_t t = walk.next();
  if (t == SINGLE_KANA_TAIL) return reading;
  for (unsigned tail_bytes = 1;; ++tail_bytes) {
    const unsigned code = t & ~LAST_KANA_FLAG & 0xFF;
    if (code > KANA_CODE_LAST) throw Damaged{};  // no kana has this code
    reading += kana_pair(code);
    if (t & LAST_KANA_FLAG) return reading;
    // Tested after the flag, so a tail of exactly MAX_READING_TAIL bytes passes when its last byte
    // is flagged.
    if (tail_bytes == MAX_READING_TAIL) throw Damaged{};  // no block holds a longer tail
    t = walk.next();
  }
}

void walk_group(Walk& walk, unsigned slot, PayloadShape shape) {
  for (;;) {
    const std::uint64_t block_start = walk.pos();
    const unsigned length = walk.next();
    if (length == GROUP_END) return;
    const std::string reading = read_reading(walk, slot);
    if (shape == PayloadShape::kanji) {
      walk.write_reading(reading);
      walk.write(walk.next());
      walk.write(walk.next());
      walk.write('\n');
      continue;
    }
    // The length counts its own byte. With length 7 and a one-byte tail, 2 bytes are gone, and a
    // 4-byte word with its length byte reaches 7. The test falls only between words, so a word may
    // overrun the length.
    while (walk.pos() - block_start < length) {
      walk.write_reading(reading);
      const unsigned word_length = walk.next();
      for (unsigned i = 0; i < word_length; ++i) walk.write(walk.next());
      walk.write('\n');
    }
  }
}

}  // namespace

ReferenceDump reference_dump(std::string_view magic, Message wrong_magic, PayloadShape shape,
                             const std::uint8_t* dict, std::size_t size) {
  ReferenceDump out;
  Walk walk(dict, size, out);
  try {
    std::string spelled;
    for (std::size_t i = 0; i < MAGIC_AREA_SIZE; ++i) {
      const std::uint8_t b = walk.next();
      if (b != 0x00) spelled += char(b);
    }
    if (spelled != magic) {
      out.error = wrong_magic;
      return out;
    }
    for (unsigned slot = 0;; ++slot) {
      // Set anew for each slot, since walking a group leaves the cursor inside it.
      walk.go_to(INDEX_OFFSET + SLOT_SIZE * slot);
      const std::uint32_t b0 = walk.next(), b1 = walk.next(), b2 = walk.next();
      const std::uint32_t value = b0 | b1 << 8 | b2 << 16;
      if (value == INDEX_END && slot == END_SLOT) return out;
      if (value == INDEX_END) throw Damaged{};  // only damage ends the index early
      if (slot == END_SLOT) throw Damaged{};    // the index has no end marker
      if (value == NO_GROUP) continue;
      walk.go_to(value);
      walk_group(walk, slot, shape);
    }
  } catch (const Damaged&) {
    out.error = Message::read_failed;
  }
  return out;
}

}  // namespace roq::fuzz
