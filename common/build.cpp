#include "build.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "build_core.h"
#include "byte_writer.h"
#include "fault.h"
#include "fd_io.h"
#include "helper_thread.h"
#include "io_buffer.h"
#include "scan.h"
#include "source_reader.h"
#include "text_stream.h"

namespace roq {
namespace {

// A dictionary writer that writes behind may still have writes on their way when a notice comes:
// had one of them failed, the run would have stopped there, before the notice. So each notice
// waits for them first, and a failure among them stops the run instead.
class NoticesAfterWrites : public NoticeSink {
 public:
  NoticesAfterWrites(NoticeSink& notices, ByteWriter& dict) : notices_(notices), dict_(dict) {}
  void notice(const Notice& notice) override {
    dict_.settle();
    notices_.notice(notice);
  }

 private:
  NoticeSink& notices_;
  ByteWriter& dict_;
};

class NoNotices : public NoticeSink {
 public:
  void notice(const Notice&) override {}
};

// Takes ahead the run of usual entries that stands in `chunk` (`size` bytes of the text from
// `offset` on, SHORT_COPY more readable) from its first block that opens behind two lines in the
// chunk: the line feed that ends the line the chunk starts in, the next entry, and any that
// repeat its reading. Its dictionary bytes go to `buffer` (`room` bytes, at least size +
// USUAL_ENTRY_ROOM). False when there is no such run.
bool run_ahead(const BuildKind& kind, const std::uint8_t* chunk, std::size_t size,
               std::uint64_t offset, std::uint8_t* buffer, std::size_t room, RunAhead& run) {
  const std::uint8_t* const end = chunk + size;
  const auto* line_feed = static_cast<const std::uint8_t*>(std::memchr(chunk, LINE_FEED, size));
  if (line_feed == nullptr) return false;
  const std::uint8_t* before = line_feed + 1;
  UsualEntry entry;
  if (end - before < std::ptrdiff_t(USUAL_ENTRY_SPAN) || !scan_usual_entry(before, entry) ||
      !usual_reading_holds(before, entry.kana, SMALL_TSU))
    return false;
  const std::size_t kana = entry.kana;
  const std::uint8_t* p = before + entry.end;
  for (;;) {  // to the first entry of another reading: its block opens there
    if (end - p < std::ptrdiff_t(USUAL_ENTRY_SPAN) || !scan_usual_entry(p, entry)) return false;
    if (entry.kana != kana || std::memcmp(p, before, 2 * kana) != 0) break;
    p += entry.end;
  }
  run.before = Reading();
  for (std::size_t i = 0; i < kana; ++i) run.before.bytes[i] = before[2 * i + 1];
  run.before.length = kana;
  SpanOutput out(buffer, room);
  NoNotices notices;
  BuildSummary summary;
  BuildCore<SpanOutput> core(kind, out, notices, summary);
  core.resume(before[1], run.before);
  const std::uint8_t* stop = p;
  run.entries = core.take_usual_span(stop, end, nullptr);
  if (run.entries == 0) return false;
  run.start = offset + std::uint64_t(p - chunk);
  run.stop = offset + std::uint64_t(stop - chunk);
  run.first = before[1];
  run.bytes = buffer + 1;  // behind the length byte of the block before
  run.size = out.end() - 1;
  run.last_block = core.block_start() - 1;
  run.last_reading = core.block_reading();
  run.max_block_length = summary.max_block_length;
  return true;
}

// Runs of usual entries taken ahead on a thread of its own, from every `step`th chunk of a text
// file from `first_chunk` on, while the builder takes other chunks: the builder then puts each
// run into the dictionary whole when it gets there. The thread reads its chunks itself, with
// pread; it holds two runs at most, the next of which it may be taking.
class RunsAhead {
 public:
  static constexpr std::uint64_t NO_STOP = BuildCore<DictionaryOutput>::NO_STOP;

  RunsAhead(const BuildKind& kind, const TextSource::FileView& file, std::size_t chunk_size,
            std::size_t first_chunk, std::size_t step)
      : kind_(kind), fd_(file.fd), file_start_(file.start), chunk_size_(chunk_size),
        first_chunk_(first_chunk), step_(step) {
    for (Slot& slot : slots_) {
      slot.text = make_io_buffer(chunk_size_ + SHORT_COPY, true);
      slot.room = chunk_size_ + 2 * USUAL_ENTRY_SPAN;
      slot.bytes = make_io_buffer(slot.room);
    }
    thread_ = std::thread([this] { work(); });
  }
  RunsAhead(const RunsAhead&) = delete;
  RunsAhead& operator=(const RunsAhead&) = delete;
  ~RunsAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    for_worker_.notify_one();
    thread_.join();
  }

  // The start of the run ahead that the text at `offset` comes to next, or NO_STOP. Once the
  // text has reached the chunk of the next run, waits until that run has been taken; runs the
  // text has passed are dropped.
  std::uint64_t next_start(std::uint64_t offset) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ > 0) {
      Slot& slot = slots_[first_];
      if (offset < slot.chunk_start) return NO_STOP;
      if (!slot.done) {
        builder_waits_ = true;
        for_builder_.wait(lock);
        builder_waits_ = false;
        continue;
      }
      if (slot.found && offset <= slot.run.start) return slot.run.start;
      pop();
    }
    return NO_STOP;
  }
  // The run whose start next_start gave, until drop().
  [[nodiscard]] const RunAhead& run() const { return slots_[first_].run; }
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    pop();
  }

 private:
  struct Slot {
    IoBuffer text;   // the chunk, SHORT_COPY bytes more
    IoBuffer bytes;  // the run's dictionary bytes
    std::size_t room = 0;
    std::uint64_t chunk_start = 0;  // offset of the chunk in the text
    bool done = false;
    bool found = false;
    RunAhead run;
  };

  void pop() {
    first_ = (first_ + 1) % SLOTS;
    --count_;
    if (worker_waits_) for_worker_.notify_one();
  }

  void work() {
    std::uint64_t chunk_start = first_chunk_ * chunk_size_;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      worker_waits_ = true;
      for_worker_.wait(lock, [&] { return ending_ || (!ended_ && count_ < SLOTS); });
      worker_waits_ = false;
      if (ending_) return;
      Slot& slot = slots_[(first_ + count_) % SLOTS];
      slot.chunk_start = chunk_start;
      slot.done = false;
      ++count_;
      lock.unlock();  // the slot is this thread's alone until it is done
      ssize_t got;
      do {
        got = ::pread(fd_, slot.text.get(), chunk_size_, off_t(file_start_ + chunk_start));
      } while (got < 0 && errno == EINTR);
      const bool found = got > 0 && run_ahead(kind_, slot.text.get(), std::size_t(got), chunk_start,
                                              slot.bytes.get(), slot.room, slot.run);
      lock.lock();
      slot.done = true;
      slot.found = found;
      if (got < std::ptrdiff_t(chunk_size_)) ended_ = true;  // the end of the file, or a failure
      chunk_start += step_ * chunk_size_;
      if (builder_waits_) for_builder_.notify_one();
    }
  }

  static constexpr std::size_t SLOTS = 2;
  const BuildKind& kind_;
  int fd_;
  std::uint64_t file_start_;
  std::size_t chunk_size_;
  std::size_t first_chunk_;
  std::size_t step_;
  std::mutex mutex_;
  std::condition_variable for_worker_;   // a slot came free, or the end
  std::condition_variable for_builder_;  // a run was taken ahead
  Slot slots_[SLOTS];                    // in text order from first_, count_ of them in use
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;  // the thread has read the file's last chunk
  bool ending_ = false;
  bool worker_waits_ = false;
  bool builder_waits_ = false;
  std::thread thread_;
};

// Runs ahead for a text file of more than a few chunks, with chunks that hold many entries: two
// threads, each taking every third chunk, so that the builder takes a third of them itself.
// With one thread (every other chunk) the main text took 1.2 times as long.
constexpr std::size_t WORKERS = 2;
std::vector<std::unique_ptr<RunsAhead>> runs_ahead_for(const BuildKind& kind,
                                                       const TextSource& text) {
  constexpr std::size_t LEAST_CHUNK = 16 * USUAL_ENTRY_SPAN;
  std::vector<std::unique_ptr<RunsAhead>> out;
  const TextSource::FileView file = text.file_view();
  if (file.fd < 0 || text.chunk_size() < LEAST_CHUNK || file.size - file.start < 4 * text.chunk_size())
    return out;
  for (std::size_t i = 0; i < WORKERS; ++i) {
    auto ahead = start_helper<RunsAhead>(kind, file, text.chunk_size(), i + 1, WORKERS + 1);
    if (ahead == nullptr) break;  // the builder takes the chunks of the threads it lacks
    out.push_back(std::move(ahead));
  }
  return out;
}

void build(const BuildKind& kind, TextSource& text, ByteWriter& dict, NoticeSink& notices,
           BuildSummary& summary) {
  DictionaryOutput out(kind, dict);
  BuildCore<DictionaryOutput> core(kind, out, notices, summary);
  std::uint64_t line = 0;
  Reading reading;
  Word word;
  const std::vector<std::unique_ptr<RunsAhead>> aheads = runs_ahead_for(kind, text);
  core.start();
  for (;;) {
    // Runs of usual entries within a group straight into the dictionary, up to a run taken
    // ahead, which goes in whole when the core is as it supposed; then one entry with every
    // rule.
    std::uint64_t stop = RunsAhead::NO_STOP;
    RunsAhead* ahead = nullptr;
    for (const auto& a : aheads) {
      const std::uint64_t start = a->next_start(text.offset());
      if (start < stop) {
        stop = start;
        ahead = a.get();
      }
    }
    core.take_usual_entries(text, line, stop);
    if (ahead != nullptr && text.offset() == stop) {
      const bool taken = core.take_run_ahead(ahead->run(), text, line);
      ahead->drop();
      if (taken) continue;
    }
    // The usual entry in one step; anything else the two readers settle, with its notices and
    // faults.
    if (read_usual_entry(text, reading, word, line)) {
      check_reading(reading, line);
    } else {
      if (read_reading(text, reading, line, notices) < 0) break;
      check_reading(reading, line);
      if (read_word(text, word) < 0) break;  // a reading alone at the end: dropped
    }
    core.take_entry(reading, word, line);
  }
  core.finish();
}

}  // namespace

Status build_dictionary(const BuildKind& kind, TextSource& text, ByteWriter& dict,
                        NoticeSink& notices, BuildSummary& summary) {
  summary = BuildSummary();
  NoticesAfterWrites settled(notices, dict);
  try {
    build(kind, text, dict, settled, summary);
  } catch (const Fault& fault) {
    // A write behind that failed came before the fault that stopped the run.
    try {
      dict.settle();
    } catch (const Fault& write_fault) {
      return write_fault.status;
    }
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
