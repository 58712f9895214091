#include "sort/sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "text/entry_reader.h"
#include "streams/fault.h"
#include "streams/fd_io.h"
#include "format/format.h"
#include "format/short_copy.h"
#include "text/source_reader.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

// Records: reading length u8 | word length u8 | reading (stored second bytes) | word. They are
// packed into blocks and named by a 32-bit reference, block << BLOCK_BITS | offset, which grows
// in the order the entries were read.
constexpr unsigned BLOCK_BITS = 20;
constexpr std::size_t BLOCK_SIZE = std::size_t(1) << BLOCK_BITS;
constexpr std::size_t MAX_BLOCKS = std::size_t(1) << (32 - BLOCK_BITS);
// Index items of one first kana per allocation: large enough for the allocator to map each
// apart, so that one freed gives its memory back at once, and only the pages written count.
constexpr std::size_t ITEM_CHUNK = 16 * 1024;
constexpr std::size_t MAX_HELPERS = 7;  // threads that sort beside the caller's
// A key holds the first KEY_KANA bytes of the stored reading, big-endian, and 0x00 (which no
// reading byte is) past its end, so that keys compare as readings do.
constexpr std::size_t KEY_KANA = 8;
constexpr unsigned KANA_BITS = 8;
constexpr std::uint64_t KANA_MASK = (1u << KANA_BITS) - 1;

// The bytes a builder reads back as it read `word`: those before its first 0x00, at most the
// 255 it keeps; a word that begins with 0x00 keeps that byte and the one after it, which the
// single-kanji builder stores.
std::size_t kept_word_size(const Word& word) {
  if (word.length > 0) return std::min(word.length, MAX_STORED_WORD);
  return word.bytes[1] != 0x00 ? 2 : 1;
}

// Where an entry stood: the offsets of its first byte and of its word's.
struct Place {
  std::uint64_t entry_offset;
  std::uint32_t word_distance;  // from the entry's first byte; saturates at 2^32 - 1
};

// Passes on what sort reports: everything but the small-tsu notice, since the entry is written
// with the reading as stored.
class SortFindings : public FindingSink {
 public:
  explicit SortFindings(FindingSink& to) : to_(to) {}
  void found(const Finding& finding) override {
    if (finding.code != Finding::Code::small_tsu_converted) to_.found(finding);
  }

 private:
  FindingSink& to_;
};

}  // namespace

// The key of the stored reading, and the record.
struct SortedEntries::Item {
  std::uint32_t key_high;
  std::uint32_t key_low;
  std::uint32_t ref;

  [[nodiscard]] std::uint64_t key() const { return std::uint64_t(key_high) << 32 | key_low; }
};

class SortedEntries::Store {
 public:
  explicit Store(bool keep_origins) : keep_origins_(keep_origins) {}

  // With origins kept, a record is followed by its number in the order read, 4 bytes, and
  // `origin` is kept under that number.
  void add(const Reading& reading, const std::uint8_t* word, std::size_t word_size,
           const Place* origin = nullptr) {
    const std::size_t size = 2 + reading.length + word_size + (keep_origins_ ? ORDINAL_SIZE : 0);
    if (used_ + size > BLOCK_SIZE) {
      if (blocks_.size() == MAX_BLOCKS) throw std::bad_alloc();
      if (!blocks_.empty()) block_ends_.push_back(used_);
      // Owned before the list grows, which may fail too. Room for a short copy.
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[BLOCK_SIZE + SHORT_COPY]);
      blocks_.push_back(std::move(block));
      used_ = 0;
    }
    std::uint8_t* record = blocks_.back().get() + used_;
    record[0] = std::uint8_t(reading.length);
    record[1] = std::uint8_t(word_size);
    copy_short(record + 2, reading.bytes, reading.length);
    copy_short(record + 2 + reading.length, word, word_size);
    if (keep_origins_) {
      const auto ordinal = std::uint32_t(origins_.size());
      std::memcpy(record + 2 + reading.length + word_size, &ordinal, ORDINAL_SIZE);
      origins_.push_back(*origin);
    }
    const auto ref = std::uint32_t((blocks_.size() - 1) << BLOCK_BITS | used_);
    used_ += size;

    // The storage holds more than KEY_KANA bytes, whatever the reading's length.
    std::uint64_t key;
    std::memcpy(&key, reading.bytes, sizeof key);
    key = __builtin_bswap64(key);
    if (reading.length < KEY_KANA)
      key &= ~std::uint64_t(0) << (KANA_BITS * (KEY_KANA - reading.length));
    // Each first kana gathers its own items, in the order of the texts.
    Bucket& bucket = buckets_[kana_code(reading.bytes[0])];
    if (bucket.in_chunk == ITEM_CHUNK) {
      std::unique_ptr<Item[]> chunk(new Item[ITEM_CHUNK]);
      bucket.chunks.push_back(std::move(chunk));
      bucket.in_chunk = 0;
    }
    bucket.chunks.back()[bucket.in_chunk++] = {std::uint32_t(key >> 32), std::uint32_t(key), ref};
    ++bucket.count;
  }

  // The buckets are independent: once each is one array, the threads sort them, one at a time
  // and the largest first, each with no more memory of its own than a bucket's copy. A thread
  // that runs out of memory stops them all, and the fault is returned once every one is done.
  Status sort(bool unique) {
    std::vector<Bucket*> order;
    for (Bucket& bucket : buckets_) {
      gather(bucket);
      if (bucket.count > 0) order.push_back(&bucket);
    }
    std::sort(order.begin(), order.end(),
              [](const Bucket* a, const Bucket* b) { return a->count > b->count; });
    const std::size_t threads =
        std::min<std::size_t>({order.size(), usable_cpus(), MAX_HELPERS + 1});
    std::atomic<std::size_t> next{0};
    std::vector<Status> faults(std::max<std::size_t>(threads, 1));
    const auto work = [&](std::size_t thread) {
      faults[thread] = run_guarded([&] {
        std::vector<Item> scratch;
        for (std::size_t i; (i = next.fetch_add(1)) < order.size();)
          sort(*order[i], unique, scratch);
      });
      if (!faults[thread].ok()) next = order.size();  // the others take no more buckets
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work, t);
      } catch (const std::system_error&) {  // fewer threads, then
        break;
      } catch (const std::bad_alloc&) {  // no memory for the thread's state: fewer threads too
        break;
      }
    }
    work(0);
    for (std::thread& t : helpers) t.join();
    for (const Status& fault : faults)
      if (!fault.ok()) return fault;
    return Status();
  }

  void write(TextSink& out) const {
    for (const Bucket& bucket : buckets_) {
      const std::vector<Item>& items = bucket.items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Records are scattered: fetch them ahead of their turn.
        if (i + PREFETCH_AHEAD < items.size())
          __builtin_prefetch(record(items[i + PREFETCH_AHEAD].ref));
        write_line(out, record(items[i].ref));
      }
    }
  }

  // Whole lines from the one at `cursor` on into `to`, as many as `room` holds; returns their
  // bytes and moves the cursor past them.
  struct Cursor {
    std::size_t bucket = 0, item = 0;  // sorted: in the buckets' items
    std::size_t block = 0, at = 0;     // in the order read: in the blocks' records
  };
  std::size_t put_lines(Cursor& cursor, bool sorted, std::uint8_t* to, std::size_t room) const {
    std::uint8_t* p = to;
    std::uint8_t* const end = to + room;
    while (std::size_t(end - p) >= MAX_LINE) {
      const std::uint8_t* r;
      if (sorted) {
        while (cursor.bucket < SLOT_COUNT && cursor.item == buckets_[cursor.bucket].items.size()) {
          ++cursor.bucket;
          cursor.item = 0;
        }
        if (cursor.bucket == SLOT_COUNT) break;
        const std::vector<Item>& items = buckets_[cursor.bucket].items;
        // Records are scattered: fetch them ahead of their turn.
        if (cursor.item + PREFETCH_AHEAD < items.size())
          __builtin_prefetch(record(items[cursor.item + PREFETCH_AHEAD].ref));
        r = record(items[cursor.item++].ref);
      } else {
        while (cursor.block < blocks_.size() &&
               cursor.at == (cursor.block < block_ends_.size() ? block_ends_[cursor.block] : used_)) {
          ++cursor.block;
          cursor.at = 0;
        }
        if (cursor.block == blocks_.size()) break;
        r = blocks_[cursor.block].get() + cursor.at;
        cursor.at += record_size(r);
      }
      const std::size_t reading_length = r[0], word_size = r[1];
      for (std::size_t k = 0; k < reading_length; ++k) {
        *p++ = KANA_LEAD_BYTE;
        *p++ = r[2 + k];
      }
      *p++ = SEPARATOR;
      std::memcpy(p, r + 2 + reading_length, word_size);
      p += word_size;
      *p++ = CARRIAGE_RETURN;
      *p++ = LINE_FEED;
    }
    return std::size_t(p - to);
  }

  [[nodiscard]] std::uint32_t ordinal_of_line(std::uint64_t n, bool sorted) const {
    if (!sorted) return std::uint32_t(n);
    for (const Bucket& bucket : buckets_) {
      if (n < bucket.items.size()) {
        const std::uint8_t* r = record(bucket.items[n].ref);
        std::uint32_t ordinal;
        std::memcpy(&ordinal, r + 2 + r[0] + r[1], ORDINAL_SIZE);
        return ordinal;
      }
      n -= bucket.items.size();
    }
    return 0;
  }
  [[nodiscard]] const Place& origin(std::uint32_t ordinal) const { return origins_[ordinal]; }
  [[nodiscard]] bool keeps_origins() const { return keep_origins_; }
  void start_text() { text_starts_.push_back(std::uint32_t(origins_.size())); }
  // The text that the entry numbered `ordinal` came from.
  [[nodiscard]] std::size_t text_of(std::uint32_t ordinal) const {
    return std::size_t(std::upper_bound(text_starts_.begin(), text_starts_.end(), ordinal) -
                       text_starts_.begin()) - 1;
  }

 private:
  static constexpr std::size_t ORDINAL_SIZE = 4;
  static constexpr std::size_t PREFETCH_AHEAD = 16;
  static constexpr std::size_t MAX_LINE = 2 * MAX_READING_LENGTH + 1 + MAX_STORED_WORD + 2;

  [[nodiscard]] std::size_t record_size(const std::uint8_t* r) const {
    return 2 + r[0] + r[1] + (keep_origins_ ? ORDINAL_SIZE : 0);
  }

  // One line: the reading's kana pairs, a space, the word, a line end.
  static void write_line(TextSink& out, const std::uint8_t* r) {
    std::uint8_t line[2 * MAX_READING_LENGTH + 1 + MAX_STORED_WORD + SHORT_COPY];
    const std::size_t reading_length = r[0], word_size = r[1];
    std::uint8_t* p = line;
    for (std::size_t k = 0; k < reading_length; ++k) {
      *p++ = KANA_LEAD_BYTE;
      *p++ = r[2 + k];
    }
    *p++ = SEPARATOR;
    std::memcpy(p, r + 2 + reading_length, word_size);
    p += word_size;
    out.write_plain(line, std::size_t(p - line));
    out.put(LINE_FEED);
  }

  struct Bucket {
    std::vector<std::unique_ptr<Item[]>> chunks;
    std::size_t in_chunk = ITEM_CHUNK;  // items in the last chunk
    std::size_t count = 0;
    std::vector<Item> items;  // once sorted
  };

  [[nodiscard]] const std::uint8_t* record(std::uint32_t ref) const {
    return blocks_[ref >> BLOCK_BITS].get() + (ref & (BLOCK_SIZE - 1));
  }

  // Compares the readings of two items whose keys are equal.
  [[nodiscard]] int compare_rest(const Item& a, const Item& b) const {
    if ((a.key_low & KANA_MASK) == 0) return 0;  // both readings end within the key
    const std::uint8_t* ra = record(a.ref);
    const std::uint8_t* rb = record(b.ref);
    const std::size_t la = ra[0], lb = rb[0];
    const int c = std::memcmp(ra + 2 + KEY_KANA, rb + 2 + KEY_KANA, std::min(la, lb) - KEY_KANA);
    if (c != 0) return c;
    return la < lb ? -1 : la > lb ? 1 : 0;
  }

  [[nodiscard]] std::string_view word_of(const Item& item) const {
    const std::uint8_t* r = record(item.ref);
    return {reinterpret_cast<const char*>(r + 2 + r[0]), r[1]};
  }

  // One array of exactly the bucket's items, each chunk freed as soon as it is copied.
  static void gather(Bucket& bucket) {
    bucket.items.reserve(bucket.count);
    for (std::size_t c = 0; c < bucket.chunks.size(); ++c) {
      const std::size_t n = c + 1 == bucket.chunks.size() ? bucket.in_chunk : ITEM_CHUNK;
      bucket.items.insert(bucket.items.end(), bucket.chunks[c].get(), bucket.chunks[c].get() + n);
      bucket.chunks[c].reset();
    }
    bucket.chunks.clear();
    bucket.in_chunk = ITEM_CHUNK;
  }

  void sort(Bucket& bucket, bool unique, std::vector<Item>& scratch) const {
    sort_bucket(bucket.items, scratch);
    if (unique) drop_repeats(bucket.items);
  }

  // Sorts the items of one first kana, which stand in the order of the texts, by reading and
  // stably: a radix sort on the key's bytes after the first, the last first, then the readings
  // longer than the key among equal keys by the rest of their bytes.
  void sort_bucket(std::vector<Item>& items, std::vector<Item>& scratch) const {
    if (items.size() < 2) return;
    constexpr unsigned DIGITS = KEY_KANA - 1;  // key bytes 7 down to 1
    constexpr std::size_t VALUES = std::size_t(1) << KANA_BITS;
    std::uint32_t count[DIGITS * VALUES] = {};
    const auto digit = [](std::uint64_t key, unsigned d) {
      return unsigned(key >> (d * KANA_BITS)) & KANA_MASK;
    };
    for (const Item& item : items) {
      const std::uint64_t key = item.key();
      for (unsigned d = 0; d < DIGITS; ++d) ++count[d * VALUES + digit(key, d)];
    }
    scratch.resize(items.size());
    for (unsigned d = 0; d < DIGITS; ++d) {
      std::uint32_t* at = count + d * VALUES;
      std::uint32_t sum = 0;
      bool one_value = false;
      for (std::size_t v = 0; v < VALUES; ++v) {
        const std::uint32_t n = at[v];
        if (n == items.size()) one_value = true;
        at[v] = sum;
        sum += n;
      }
      if (one_value) continue;  // every item has the same byte here
      for (const Item& item : items) scratch[at[digit(item.key(), d)]++] = item;
      items.swap(scratch);
    }
    for (std::size_t start = 0; start < items.size();) {
      std::size_t end = start + 1;
      while (end < items.size() && items[end].key() == items[start].key()) ++end;
      if (end - start > 1 && (items[start].key_low & KANA_MASK) != 0)
        std::stable_sort(items.begin() + long(start), items.begin() + long(end),
                         [this](const Item& a, const Item& b) { return compare_rest(a, b) < 0; });
      start = end;
    }
  }

  // Within each run of equal readings, keeps the first entry of each word.
  void drop_repeats(std::vector<Item>& items) const {
    constexpr std::size_t SMALL_RUN = 32;  // compared pairwise; longer runs through a set
    std::size_t kept = 0;
    std::unordered_set<std::string_view> seen;
    for (std::size_t start = 0; start < items.size();) {
      std::size_t end = start + 1;
      while (end < items.size() && items[end].key() == items[start].key() &&
             compare_rest(items[end], items[start]) == 0)
        ++end;
      const std::size_t run_kept = kept;
      seen.clear();
      for (std::size_t i = start; i < end; ++i) {
        const std::string_view word = word_of(items[i]);
        bool repeat = false;
        if (end - start <= SMALL_RUN) {
          for (std::size_t k = run_kept; k < kept && !repeat; ++k)
            repeat = word_of(items[k]) == word;
        } else {
          repeat = !seen.insert(word).second;
        }
        if (!repeat) items[kept++] = items[i];
      }
      start = end;
    }
    items.resize(kept);
    items.shrink_to_fit();
  }

  bool keep_origins_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::size_t> block_ends_;  // bytes used in each block but the last
  std::size_t used_ = BLOCK_SIZE;  // bytes used in the last block
  std::vector<Place> origins_;
  std::vector<std::uint32_t> text_starts_;  // the number of the first entry of each text
  Bucket buckets_[SLOT_COUNT];
};

SortedEntries::SortedEntries(bool keep_origins) : keep_origins_(keep_origins) {}
SortedEntries::~SortedEntries() = default;

Status SortedEntries::add_text(TextSource& text, FindingSink& findings) {
  SortFindings reported(findings);
  return run_guarded([&] {
    if (store_ == nullptr) store_ = std::make_unique<Store>(keep_origins_);
    store_->start_text();
    EntryReader entries(text, reported);
    while (entries.next()) {
      const Word& word = entries.word();
      if (word.length > MAX_STORED_WORD) {  // no builder takes it, and no cut would keep it whole
        Finding f = entries.at_word(Finding::Code::word_too_long);
        f.value = word.length;
        reported.found(f);
        entries.drop_entry();
        continue;
      }
      if (store_->keeps_origins()) {
        const std::uint64_t distance = entries.word_offset() - entries.entry_offset();
        const Place origin = {entries.entry_offset(),
                              distance < UINT32_MAX ? std::uint32_t(distance) : UINT32_MAX};
        store_->add(entries.reading(), word.bytes, kept_word_size(word), &origin);
      } else {
        store_->add(entries.reading(), word.bytes, kept_word_size(word));
      }
    }
    entries.report_end_mark();
  });
}

Status SortedEntries::sort(bool unique) {
  if (store_ == nullptr) return Status();
  Status status;
  const Status unmade = run_guarded([&] { status = store_->sort(unique); });
  return unmade.ok() ? status : unmade;
}

Status SortedEntries::write(TextSink& out) const {
  if (store_ == nullptr) return Status();
  return run_guarded([&] { store_->write(out); });
}

class SortedEntries::Lines : public TextProducer {
 public:
  Lines(const SortedEntries::Store& store, bool sorted) : store_(store), sorted_(sorted) {}
  std::size_t produce(std::uint8_t* to, std::size_t room) override {
    return store_.put_lines(cursor_, sorted_, to, room);
  }

 private:
  const SortedEntries::Store& store_;
  bool sorted_;
  SortedEntries::Store::Cursor cursor_;
};

std::unique_ptr<TextProducer> SortedEntries::lines(bool sorted) const {
  static const Store none(false);  // before any text: no lines
  try {
    return std::make_unique<Lines>(store_ != nullptr ? *store_ : none, sorted);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

SortedEntries::Origin SortedEntries::origin_of_line(std::uint64_t n, bool sorted) const {
  const std::uint32_t ordinal = store_->ordinal_of_line(n, sorted);
  const Place& place = store_->origin(ordinal);
  Origin origin;
  origin.text = store_->text_of(ordinal);
  origin.entry_offset = place.entry_offset;
  origin.word_offset = place.entry_offset + place.word_distance;
  return origin;
}

}  // namespace roq
