#include "runs_ahead.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "fd_io.h"
#include "helper_thread.h"
#include "io_buffer.h"
#include "scan.h"

namespace roq {
namespace {

class NoNotices : public NoticeSink {
 public:
  void notice(const Notice&) override {}
};

}  // namespace

namespace {

// The run of usual entries that opens behind the entry at `before` (a line start) and any that
// repeat its reading, as run_ahead takes it: false when there is none.
bool run_behind(const BuildKind& kind, const std::uint8_t* chunk, const std::uint8_t* before,
                const std::uint8_t* end, std::uint64_t offset, std::uint8_t* buffer,
                std::size_t room, RunAhead& run) {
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

}  // namespace

std::size_t run_ahead(const BuildKind& kind, const std::uint8_t* chunk, std::size_t size,
                      std::uint64_t offset, std::uint8_t* buffer, std::size_t room,
                      RunAhead* runs, std::size_t most) {
  const std::uint8_t* const end = chunk + size;
  const auto* line_feed = static_cast<const std::uint8_t*>(std::memchr(chunk, LINE_FEED, size));
  std::size_t found = 0;
  std::size_t used = 0;  // of the buffer
  // A run ends where the chunk ends, or at an entry it does not take: a new group, say. The
  // next opens behind that entry, or behind the next line when that entry is not usual.
  while (line_feed != nullptr && found < most) {
    const std::uint8_t* const before = line_feed + 1;
    RunAhead& run = runs[found];
    if (run_behind(kind, chunk, before, end, offset, buffer + used, room - used, run)) {
      used += run.size + 1;
      ++found;
      const std::uint8_t* const stop = chunk + (run.stop - offset);
      if (end - stop < std::ptrdiff_t(2 * USUAL_ENTRY_SPAN)) break;
      // The entry at stop is the next run's before: its line starts there.
      line_feed = stop - 1;
      continue;
    }
    line_feed = static_cast<const std::uint8_t*>(
        std::memchr(before, LINE_FEED, std::size_t(end - before)));
  }
  return found;
}

// One thread of runs ahead: it takes every `step`th chunk of a text file from `first_chunk`
// on, reading each itself with pread, and holds the runs of `runs` chunks at most, the last of
// which it may be taking.
class RunsAheadThread {
 public:
  static constexpr std::uint64_t NO_STOP = RunsAhead::NO_STOP;
  // Runs a chunk holds at most: one for each group that starts in it, mostly.
  static constexpr std::size_t RUNS_PER_CHUNK = 8;

  RunsAheadThread(const BuildKind& kind, const TextSource::FileView& file, std::size_t chunk_size,
                  std::size_t first_chunk, std::size_t step, std::size_t runs, bool keep_bytes)
      : kind_(kind), fd_(file.fd), file_start_(file.start), chunk_size_(chunk_size),
        first_chunk_(first_chunk), step_(step), room_(chunk_size_ + 2 * USUAL_ENTRY_SPAN),
        slots_(runs) {
    // Bytes not kept go to one scratch buffer, the same for every run.
    if (!keep_bytes) scratch_ = make_io_buffer(room_);
    for (Slot& slot : slots_) {
      slot.text = make_io_buffer(chunk_size_ + SHORT_COPY, true);
      if (keep_bytes) slot.bytes = make_io_buffer(room_);
    }
    thread_ = std::thread([this] { work(); });
  }
  RunsAheadThread(const RunsAheadThread&) = delete;
  RunsAheadThread& operator=(const RunsAheadThread&) = delete;
  ~RunsAheadThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
      for_worker_.notify();
    }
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
        for_builder_.wait(lock);
        continue;
      }
      while (slot.next < slot.found && slot.runs[slot.next].start < offset) ++slot.next;
      if (slot.next < slot.found) return slot.runs[slot.next].start;
      pop();
    }
    return NO_STOP;
  }
  // The run whose start next_start gave, until drop().
  [[nodiscard]] const RunAhead& run() const {
    const Slot& slot = slots_[first_];
    return slot.runs[slot.next];
  }
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[first_];
    if (++slot.next == slot.found) pop();
  }

 private:
  struct Slot {
    IoBuffer text;   // the chunk, SHORT_COPY bytes more
    IoBuffer bytes;  // the run's dictionary bytes, when kept
    std::uint64_t chunk_start = 0;  // offset of the chunk in the text
    bool done = false;
    std::size_t found = 0;  // runs, in text order
    std::size_t next = 0;   // the first of them the builder has not passed
    RunAhead runs[RUNS_PER_CHUNK];
  };

  // The thread, once it holds all the runs it may, spins a little first and takes up each slot as
  // it comes free; once it sleeps, it is woken only when all of them have been taken: it is then
  // still a run ahead of the builder, and each waking costs the builder a system call (with the
  // interrupt to the other CPU, a sixth of the builder's time went to them).
  void pop() {
    first_ = (first_ + 1) % slots_.size();
    --count_;
    if (count_ == 0)
      for_worker_.notify();
    else
      for_worker_.note();
  }

  void work() {
    std::uint64_t chunk_start = first_chunk_ * chunk_size_;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      for_worker_.wait(lock, [&] { return ending_ || (!ended_ && count_ < slots_.size()); });
      if (ending_) return;
      Slot& slot = slots_[(first_ + count_) % slots_.size()];
      slot.chunk_start = chunk_start;
      slot.done = false;
      ++count_;
      lock.unlock();  // the slot is this thread's alone until it is done
      const long got = pread_some(fd_, slot.text.get(), chunk_size_, file_start_ + chunk_start);
      std::uint8_t* const bytes = slot.bytes != nullptr ? slot.bytes.get() : scratch_.get();
      const std::size_t found =
          got > 0 ? run_ahead(kind_, slot.text.get(), std::size_t(got), chunk_start, bytes, room_,
                              slot.runs, RUNS_PER_CHUNK)
                  : 0;
      lock.lock();
      slot.done = true;
      slot.found = found;
      slot.next = 0;
      if (got < std::ptrdiff_t(chunk_size_)) ended_ = true;  // the end of the file, or a failure
      chunk_start += step_ * chunk_size_;
      for_builder_.notify();
    }
  }

  const BuildKind& kind_;
  int fd_;
  std::uint64_t file_start_;
  std::size_t chunk_size_;
  std::size_t first_chunk_;
  std::size_t step_;
  std::size_t room_;   // of each buffer for a run's bytes
  IoBuffer scratch_;   // for the bytes not kept
  std::mutex mutex_;
  Signal for_worker_;        // a slot came free, or the end
  Signal for_builder_;       // a run was taken ahead
  std::vector<Slot> slots_;  // in text order from first_, count_ of them in use
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;  // the thread has read the file's last chunk
  bool ending_ = false;
  std::thread thread_;
};


RunsAhead::RunsAhead(const BuildKind& kind, const TextSource& text, std::size_t threads,
                     std::size_t runs, bool keep_bytes) {
  // Each thread takes whole chunks of the text source: with half chunks, in half the memory,
  // the main text took 1.35 times as long.
  constexpr std::size_t LEAST_CHUNK = 16 * USUAL_ENTRY_SPAN;
  const std::size_t chunk = text.chunk_size();
  const TextSource::FileView file = text.file_view();
  if (file.fd < 0 || chunk < LEAST_CHUNK || file.size - file.start < 4 * chunk) return;
  for (std::size_t i = 0; i < threads; ++i) {
    auto thread =
        start_helper<RunsAheadThread>(kind, file, chunk, i + 1, threads + 1, runs, keep_bytes);
    if (thread == nullptr) break;  // the builder takes the chunks of the threads it lacks
    threads_.push_back(std::move(thread));
  }
}

RunsAhead::~RunsAhead() = default;

std::uint64_t RunsAhead::next_start(std::uint64_t offset) {
  std::uint64_t stop = NO_STOP;
  next_ = nullptr;
  for (const auto& thread : threads_) {
    const std::uint64_t start = thread->next_start(offset);
    if (start < stop) {
      stop = start;
      next_ = thread.get();
    }
  }
  return stop;
}

const RunAhead& RunsAhead::run() const { return next_->run(); }

void RunsAhead::drop() {
  next_->drop();
  next_ = nullptr;
}

}  // namespace roq
