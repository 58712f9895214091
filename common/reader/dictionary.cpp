#include "roq/dictionary.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "format/format.h"
#include "format/reading_tail.h"
#include "reader/block_decode.h"
#include "reader/generation.h"
#include "streams/fault.h"
#include "streams/fd_io.h"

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

namespace {

// What tells one file from another at a path: a rebuilt file has another inode, size or
// modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  bool regular = false;  // only a regular file is read again

  static FileIdentity of(const struct stat& st) {
    return {st.st_dev,   st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec),
            st.st_mtim.tv_nsec, S_ISREG(st.st_mode)};
  }
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           mtime_seconds == o.mtime_seconds && mtime_nanoseconds == o.mtime_nanoseconds;
  }
};

using Generation = Dictionary::Generation;

const Generation& empty_generation() {
  static const Generation empty;
  return empty;
}

// The bytes of the file at `path`, read whole, with its identity as it was before the read.
// *settled is false when the file changed while it was read (its bytes may then be torn).
Status read_file(const std::string& path, std::uint64_t limit, std::shared_ptr<Generation>* out,
                 FileIdentity* identity, bool* settled) {
  const int fd = open_to_read(path.c_str());
  if (fd < 0) return Status::from_errno(Status::Code::cannot_open, errno);
  struct stat st;
  if (!file_status(fd, &st)) {
    const int error = errno;
    close_input(fd);
    return Status::from_errno(Status::Code::cannot_open, error);
  }
  if (S_ISDIR(st.st_mode)) {
    close_input(fd);
    return Status::from_errno(Status::Code::cannot_open, EISDIR);
  }
  const bool regular = S_ISREG(st.st_mode);
  if (regular && std::uint64_t(st.st_size) > limit) {
    close_input(fd);
    return Status::at_offset(Status::Code::too_large, limit);
  }
  std::shared_ptr<Generation> g;
  // Room for a file of the size it has and one byte more, so that one read takes it and the
  // next finds its end. The magic area comes first, and the rest only when it spells a magic;
  // one byte past the limit tells a file of exactly `limit` bytes from a longer one.
  Status s;
  const Status unmade = run_guarded([&] {
    g = std::make_shared<Generation>();
    if (regular) g->heap.reserve(std::size_t(st.st_size) + 1);
    int error = read_all(fd, g->heap, MAGIC_AREA_SIZE);
    DictionaryKind kind;
    if (error == 0 && identify_kind(g->heap.data(), g->heap.size(), &kind).ok()) {
      error = read_all(fd, g->heap, limit < SIZE_MAX ? std::size_t(limit) + 1 : SIZE_MAX);
      if (error == 0 && g->heap.size() > limit)
        s = Status::at_offset(Status::Code::too_large, limit);
    }
    if (error != 0) s = Status::from_errno(Status::Code::read_failed, error);
  });
  if (!unmade.ok()) s = unmade;
  const std::size_t size = g != nullptr ? g->heap.size() : 0;
  struct stat after;
  *settled = !regular || (file_status(fd, &after) &&
                          FileIdentity::of(after) == FileIdentity::of(st) &&
                          off_t(size) == st.st_size);
  close_input(fd);
  if (!s.ok()) return s;
  g->data = g->heap.data();
  g->size = size;
  const Status kind = identify_kind(g->data, size, &g->kind);
  if (!kind.ok()) return kind;
  *identity = FileIdentity::of(st);
  *out = std::move(g);
  return Status();
}

}  // namespace

struct Dictionary::Source {
  std::string path;
  std::uint64_t read_limit = Dictionary::DEFAULT_READ_LIMIT;
  std::mutex reopening;   // one reopen_if_changed at a time
  FileIdentity identity;  // of the file whose bytes are current
  bool refused = false;   // a file that was checked and refused, and why
  FileIdentity refused_identity;
  Status refused_status;
};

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

std::shared_ptr<const Dictionary::Generation> Dictionary::current() const {
  // Only reopen_if_changed stores into current_, and only where there is a source.
  return source_ ? std::atomic_load(&current_) : current_;
}


Status Dictionary::from_memory(const void* data, std::size_t size, Dictionary* dict) {
  DictionaryKind kind;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const Status s = identify_kind(bytes, size, &kind);
  if (!s.ok()) return s;
  Dictionary d;
  try {
    auto g = std::make_shared<Generation>();
    g->data = bytes;
    g->size = size;
    g->kind = kind;
    d.current_ = std::move(g);
  } catch (const std::bad_alloc&) {
    return Status::error(Status::Code::out_of_memory);
  }
  *dict = std::move(d);
  return Status();
}

Status Dictionary::open(const std::string& path, Dictionary* dict) {
  return open(path, DEFAULT_READ_LIMIT, dict);
}

Status Dictionary::open(const std::string& path, std::uint64_t read_limit, Dictionary* dict) {
  std::shared_ptr<Generation> g;
  FileIdentity identity;
  bool settled = false;
  // A file that changes while it is read is read again, a few times.
  Status s;
  for (int attempt = 0; attempt < 3; ++attempt) {
    s = read_file(path, read_limit, &g, &identity, &settled);
    if (!s.ok() || settled) break;
  }
  if (!s.ok()) return s;
  Dictionary d;
  d.current_ = std::move(g);
  if (!identity.regular) {  // a pipe or a device: nothing to read again
    *dict = std::move(d);
    return Status();
  }
  try {
    d.source_ = std::make_shared<Source>();
    d.source_->path = path;
    d.source_->read_limit = read_limit;
  } catch (const std::bad_alloc&) {
    return Status::error(Status::Code::out_of_memory);
  }
  // A file that would not settle counts as changed: the next reopen_if_changed reads it again.
  if (settled) d.source_->identity = identity;
  *dict = std::move(d);
  return Status();
}

Status Dictionary::reopen_if_changed(bool* switched) {
  if (switched != nullptr) *switched = false;
  if (!source_) return Status();
  Source& source = *source_;
  std::lock_guard<std::mutex> lock(source.reopening);
  struct stat st;
  if (!file_status(source.path.c_str(), &st))
    return Status::from_errno(Status::Code::cannot_open, errno);
  const FileIdentity now = FileIdentity::of(st);
  if (now == source.identity) return Status();
  // Reading a pipe or a device put at the path could wait for ever, or never end.
  if (!now.regular)
    return Status::from_errno(Status::Code::cannot_open, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (source.refused && now == source.refused_identity) return source.refused_status;

  std::shared_ptr<Generation> g;
  FileIdentity identity = now;
  bool settled = false;
  Status s = read_file(source.path, source.read_limit, &g, &identity, &settled);
  if (s.ok() && !settled) return Status();  // still being written: taken up at a later call
  if (s.ok()) {
    Dictionary read;
    s = from_memory(g->data, g->size, &read);
    if (s.ok()) s = dictionary_stats(read).health();
  }
  if (!s.ok()) {
    if (!s.is_io_error() && s.code() != Status::Code::out_of_memory) {
      source.refused = true;
      source.refused_identity = identity;
      source.refused_status = s;
    }
    return s;
  }
  std::atomic_store(&current_, std::shared_ptr<const Generation>(std::move(g)));
  source.identity = identity;
  source.refused = false;
  if (switched != nullptr) *switched = true;
  return Status();
}

Dictionary Dictionary::snapshot() const {
  Dictionary d;
  d.current_ = current();
  return d;
}

// Each call holds the bytes it reads while it reads them, where a reopen on another thread
// may free them as soon as it returns; without a file to reopen, they stay.
template <typename Read>
auto read_current(const std::shared_ptr<const Generation>& current, bool reopens, Read read) {
  if (!reopens) return read(current ? *current : empty_generation());
  const std::shared_ptr<const Generation> held = std::atomic_load(&current);
  return read(held ? *held : empty_generation());
}

DictionaryKind Dictionary::kind() const {
  return read_current(current_, source_ != nullptr, [](const Generation& g) { return g.kind; });
}
const std::uint8_t* Dictionary::data() const {
  return read_current(current_, source_ != nullptr, [](const Generation& g) { return g.data; });
}
std::uint64_t Dictionary::size() const {
  return read_current(current_, source_ != nullptr, [](const Generation& g) { return g.size; });
}

bool Dictionary::complete() const { return end_marker_status().ok(); }

Status Dictionary::end_marker_status() const {
  return read_current(current_, source_ != nullptr, [](const Generation& g) {
    const std::uint64_t at = slot_offset(END_SLOT);
    if (g.size < at + SLOT_SIZE) return cut_short(g.size);
    if (decode_offset24(g.data + at) != INDEX_END)
      return damaged(at, Status::Damage::no_end_marker);
    return Status();
  });
}

Status Dictionary::group_start(std::uint8_t code, std::uint64_t* start) const {
  return read_current(current_, source_ != nullptr, [&](const Generation& g) {
    return detail::slot_start(g.data, g.size, code, start);
  });
}

Status DictionaryStats::health() const {
  if (!damage.ok()) return damage;
  if (!complete)
    return Status::at_offset(Status::Code::damaged, slot_offset(END_SLOT),
                             Status::Damage::no_end_marker);
  if (unreachable_bytes != 0)
    return Status::at_offset(Status::Code::damaged, first_unreachable,
                             Status::Damage::unreachable_bytes);
  return Status();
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

Status slot_start(const std::uint8_t* data, std::uint64_t size, std::uint8_t code,
                  std::uint64_t* start) {
  *start = NO_GROUP;
  if (code >= END_SLOT) return Status();  // slot 83 is the end marker's: no group lies behind it
  const std::uint64_t at = slot_offset(code);
  if (size < at + SLOT_SIZE) return cut_short(size);
  const std::uint32_t value = decode_offset24(data + at);
  if (value == INDEX_END) return damaged(at, Status::Damage::end_marker_before_end_slot);
  if (value == NO_GROUP) return Status();
  if (value < DATA_OFFSET || value >= size) return damaged(at, Status::Damage::slot_outside_groups);
  *start = value;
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
    : first_code_(first_code), position_(start) {
  std::shared_ptr<const Generation> g = dict.current();
  const Generation& bytes = g ? *g : empty_generation();
  data_ = bytes.data;
  size_ = bytes.size;
  kind_ = bytes.kind;
  owner_ = std::move(g);
}

bool GroupReader::next(Block* block) {
  if (done_) return false;
  if (position_ >= size_) {
    done_ = true;
    status_ = cut_short(size_);
    return false;
  }
  if (data_[position_] == GROUP_END) {
    done_ = true;
    ++position_;
    return false;
  }
  if (block->owner) block->owner.reset();  // a walker's Blocks live by the walker
  status_ = detail::read_block(data_, size_, kind_, first_code_, position_, block);
  if (!status_.ok()) {
    done_ = true;
    return false;
  }
  position_ += block->length;
  return true;
}

IndexWalker::IndexWalker(const Dictionary& dict) : dict_(dict.snapshot()), group_(dict_, 0, 0) {}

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
      status_ = dict_.end_marker_status();
      return false;
    }
    std::uint64_t start;
    status_ = dict_.group_start(std::uint8_t(slot_), &start);
    if (!status_.ok()) {
      done_ = true;
      return false;
    }
    if (start == NO_GROUP) {
      ++slot_;
      continue;
    }
    group_ = GroupReader(dict_, std::uint8_t(slot_), start);
    in_group_ = true;
  }
  return false;
}

}  // namespace roq
