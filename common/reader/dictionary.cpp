#include "roq/dictionary.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reader/block_decode.h"
#include "format/format.h"
#include "format/reading_tail.h"

namespace roq {
namespace {

Status cut_short(std::uint64_t size) { return Status::at_offset(Status::Code::cut_short, size); }

Status damaged(std::uint64_t offset, Status::Damage damage) {
  return Status::at_offset(Status::Code::damaged, offset, damage);
}

// Whether the bytes of `area` other than 0x00 could begin `magic`.
bool could_begin(const std::uint8_t* area, std::size_t size, std::string_view magic) {
  return magic_spelled(area, size, magic) >= 0;
}

}  // namespace

// ---- the bytes ----

struct Dictionary::Storage {
  void* map = MAP_FAILED;  // a mapped file
  std::size_t map_size = 0;
  std::uint8_t* heap = nullptr;  // or bytes read, from malloc

  ~Storage() {
    if (map != MAP_FAILED) ::munmap(map, map_size);
    std::free(heap);
  }
};

namespace {

// Reads `fd` to its end. The buffer grows by at most 4 MiB at a time, so it never holds much
// more than the bytes read.
Status read_all(int fd, std::uint8_t** bytes, std::size_t* size) {
  constexpr std::size_t FIRST = 64 * 1024;
  constexpr std::size_t MAX_STEP = 4 * 1024 * 1024;
  std::uint8_t* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      const std::size_t step = capacity < FIRST ? FIRST : capacity < MAX_STEP ? capacity : MAX_STEP;
      auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer, capacity + step));
      if (grown == nullptr) {
        std::free(buffer);
        return Status::from_errno(Status::Code::read_failed, ENOMEM);
      }
      buffer = grown;
      capacity += step;
    }
    const ssize_t got = ::read(fd, buffer + used, capacity - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      std::free(buffer);
      return Status::from_errno(Status::Code::read_failed, error);
    }
    if (got == 0) break;
    used += std::size_t(got);
  }
  *bytes = buffer;
  *size = used;
  return Status();
}

}  // namespace

Status identify_kind(const std::uint8_t* data, std::size_t size, DictionaryKind* kind) {
  if (size < MAGIC_AREA_SIZE) {
    if (could_begin(data, size, MAIN_MAGIC) || could_begin(data, size, SINGLE_KANJI_MAGIC))
      return cut_short(size);
    return Status::at_offset(Status::Code::wrong_magic, 0);
  }
  if (magic_matches(data, MAIN_MAGIC)) {
    *kind = DictionaryKind::main;
  } else if (magic_matches(data, SINGLE_KANJI_MAGIC)) {
    *kind = DictionaryKind::single_kanji;
  } else {
    return Status::at_offset(Status::Code::wrong_magic, 0);
  }
  return Status();
}

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;
Dictionary::Dictionary(Dictionary&& other) noexcept = default;
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept = default;

Status Dictionary::from_memory(const void* data, std::size_t size, Dictionary* dict) {
  DictionaryKind kind;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const Status s = identify_kind(bytes, size, &kind);
  if (!s.ok()) return s;
  Dictionary d;
  d.data_ = bytes;
  d.size_ = size;
  d.kind_ = kind;
  *dict = std::move(d);
  return Status();
}

Status Dictionary::open(const std::string& path, Dictionary* dict) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::from_errno(Status::Code::cannot_open, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::from_errno(Status::Code::cannot_open, error);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::from_errno(Status::Code::cannot_open, EISDIR);
  }
  auto storage = std::make_unique<Storage>();
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    storage->map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (storage->map != MAP_FAILED) {
      storage->map_size = std::size_t(st.st_size);
      bytes = static_cast<const std::uint8_t*>(storage->map);
      size = storage->map_size;
    }
  }
  if (storage->map == MAP_FAILED) {
    const Status s = read_all(fd, &storage->heap, &size);
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    bytes = storage->heap;
  }
  ::close(fd);
  Dictionary d;
  const Status s = from_memory(bytes, size, &d);
  if (!s.ok()) return s;
  d.storage_ = std::move(storage);
  *dict = std::move(d);
  return Status();
}

bool Dictionary::complete() const { return end_marker_status().ok(); }

Status Dictionary::end_marker_status() const {
  const std::uint64_t at = slot_offset(END_SLOT);
  if (size_ < at + SLOT_SIZE) return cut_short(size_);
  if (decode_offset24(data_ + at) != INDEX_END) return damaged(at, Status::Damage::no_end_marker);
  return Status();
}

Status Dictionary::group_start(std::uint8_t code, std::uint64_t* start) const {
  *start = NO_GROUP;
  if (code >= END_SLOT) return Status();  // slot 83 is the end marker's: no group lies behind it
  const std::uint64_t at = slot_offset(code);
  if (size_ < at + SLOT_SIZE) return cut_short(size_);
  const std::uint32_t value = decode_offset24(data_ + at);
  if (value == INDEX_END) return damaged(at, Status::Damage::end_marker_before_end_slot);
  if (value == NO_GROUP) return Status();
  if (value < DATA_OFFSET || value >= size_)
    return damaged(at, Status::Damage::slot_outside_groups);
  *start = value;
  return Status();
}

Status Dictionary::lookup(std::string_view reading, std::vector<Block>* found) const {
  found->clear();
  detail::ReadingKey key;
  Status s = detail::make_key(reading, &key);
  if (!s.ok()) return s;
  std::uint64_t start;
  s = group_start(key.first_code, &start);
  if (!s.ok() || start == NO_GROUP) return s;
  GroupReader group(*this, key.first_code, start);
  Block block;
  while (group.next(&block)) {
    if (detail::tail_equals(block, key)) found->push_back(block);
  }
  if (!group.status().ok()) found->clear();
  return group.status();
}

// ---- blocks ----

std::size_t Block::reading_kana() const { return roq::reading_kana(tail, tail_size); }

void Block::append_reading(std::string& out) const {
  const std::size_t before = out.size();
  out.resize(before + 2 * reading_kana());
  decode_checked_tail(first_code, tail, tail_size, reinterpret_cast<std::uint8_t*>(&out[before]));
}

std::string Block::reading() const {
  std::string out;
  append_reading(out);
  return out;
}

std::size_t Block::word_count() const {
  std::size_t n = 0;
  for (auto it = words().begin(); it != words().end(); ++it) ++n;
  return n;
}

std::string_view Words::iterator::operator*() const {
  const auto* p = reinterpret_cast<const char*>(at_);
  return single_kanji_ ? std::string_view(p, 2) : std::string_view(p + 1, *at_);
}

Words::iterator& Words::iterator::operator++() {
  at_ += single_kanji_ ? 2 : 1 + *at_;
  return *this;
}

namespace detail {

Status read_block(const std::uint8_t* data, std::uint64_t size, DictionaryKind kind,
                  std::uint8_t first_code, std::uint64_t at, Block* block) {
  const std::uint8_t length = data[at];
  const std::uint64_t end = at + length;
  const std::uint64_t tail_start = at + 1;
  // The length byte lies below `size`: the tail's first byte at `size` at the latest.
  const DecodedTail tail = decode_reading_tail_in(data + tail_start, std::size_t(size - tail_start),
                                                  tail_room(TailReach::strict, length));
  switch (tail.end) {
    case DecodedTail::End::tail:
      break;
    case DecodedTail::End::too_long:
      return damaged(at, Status::Damage::reading_tail_too_long);
    case DecodedTail::End::cut_short:
      return cut_short(size);
    case DecodedTail::End::bad_code:
      return damaged(tail_start + tail.size, Status::Damage::kana_code_out_of_range);
  }
  std::uint64_t q = tail_start + tail.size;
  block->kind = kind;
  block->first_code = first_code;
  block->length = std::uint8_t(length);
  block->offset = at;
  block->tail = data + tail_start;
  block->tail_size = std::size_t(q - tail_start);
  block->payload = data + q;
  block->payload_size = std::size_t(end - q);
  if (kind == DictionaryKind::single_kanji) {
    if (end != q + 2) return damaged(at, Status::Damage::block_overrun);
    if (end > size) return cut_short(size);
    return Status();
  }
  if (q == end) return damaged(at, Status::Damage::block_without_word);
  while (q < end) {
    if (q >= size) return cut_short(size);
    const std::uint64_t next = q + 1 + data[q];
    if (next > end) return damaged(q, Status::Damage::block_overrun);
    if (next > size) return cut_short(size);
    q = next;
  }
  return Status();
}

Block checked_block(const std::uint8_t* data, DictionaryKind kind, std::uint8_t first_code,
                    std::uint64_t at, std::size_t tail_size) {
  Block block;
  block.kind = kind;
  block.first_code = first_code;
  block.length = data[at];
  block.offset = at;
  block.tail = data + at + 1;
  block.tail_size = tail_size;
  block.payload = block.tail + block.tail_size;
  block.payload_size = block.length - 1 - block.tail_size;
  return block;
}

Status make_key(std::string_view reading, ReadingKey* key) {
  if (reading.empty()) return Status::error(Status::Code::empty_reading);
  std::uint8_t seconds[MAX_READING_KANA];  // of the kana pairs, as far as a block holds them
  std::size_t kana = 0;
  for (std::size_t i = 0; i < reading.size(); i += 2, ++kana) {
    if (std::uint8_t(reading[i]) != KANA_LEAD_BYTE)
      return Status::at_line(Status::Code::bad_reading_character, 0, std::uint32_t(i + 1));
    if (i + 1 == reading.size() || !is_kana_second_byte(std::uint8_t(reading[i + 1])))
      return Status::at_line(Status::Code::bad_reading_character, 0, std::uint32_t(i + 2));
    if (kana < MAX_READING_KANA) seconds[kana] = std::uint8_t(reading[i + 1]);
  }
  key->first_code = kana_code(seconds[0]);
  // Beyond MAX_READING_KANA no block holds the reading: the size alone says so.
  key->tail_size = kana <= MAX_READING_KANA ? encode_reading_tail(seconds, kana, key->tail)
                                            : reading_tail_size(kana);
  return Status();
}

}  // namespace detail

// ---- walking ----

GroupReader::GroupReader(const Dictionary& dict, std::uint8_t first_code, std::uint64_t start)
    : dict_(&dict), first_code_(first_code), position_(start) {}

bool GroupReader::next(Block* block) {
  if (done_) return false;
  const std::uint64_t size = dict_->size();
  if (position_ >= size) {
    done_ = true;
    status_ = cut_short(size);
    return false;
  }
  if (dict_->data()[position_] == GROUP_END) {
    done_ = true;
    ++position_;
    return false;
  }
  status_ = detail::read_block(dict_->data(), size, dict_->kind(), first_code_, position_, block);
  if (!status_.ok()) {
    done_ = true;
    return false;
  }
  position_ += block->length;
  return true;
}

IndexWalker::IndexWalker(const Dictionary& dict) : dict_(&dict), group_(dict, 0, 0) {}

bool IndexWalker::next(Block* block) {
  while (!done_) {
    if (in_group_) {
      if (group_.next(block)) return true;
      in_group_ = false;
      if (!group_.status().ok()) {
        status_ = group_.status();
        done_ = true;
        return false;
      }
      ++slot_;
      continue;
    }
    if (slot_ == END_SLOT) {
      done_ = true;
      status_ = dict_->end_marker_status();
      return false;
    }
    std::uint64_t start;
    status_ = dict_->group_start(std::uint8_t(slot_), &start);
    if (!status_.ok()) {
      done_ = true;
      return false;
    }
    if (start == NO_GROUP) {
      ++slot_;
      continue;
    }
    group_ = GroupReader(*dict_, std::uint8_t(slot_), start);
    in_group_ = true;
  }
  return false;
}

}  // namespace roq
