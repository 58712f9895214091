#include "build/runs_ahead.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "streams/fd_io.h"
#include "format/scan.h"

namespace roq {
namespace {

class NoNotices : public NoticeSink {
 public:
  void notice(const Notice&) override {}
};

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

RunsAhead::RunsAhead(const BuildKind& kind, const TextSource& text, std::size_t threads,
                     std::size_t slots, ByteWriter* writer)
    : kind_(kind), room_(text.chunk_size() + 2 * USUAL_ENTRY_SPAN), writer_(writer) {
  // Whole chunks of the text source: with half chunks, in half the memory, the main text took
  // 1.35 times as long.
  constexpr std::size_t LEAST_CHUNK = 16 * USUAL_ENTRY_SPAN;
  chunk_size_ = text.chunk_size();
  const TextSource::FileView file = text.file_view();
  if (threads == 0 || file.fd < 0 || chunk_size_ < LEAST_CHUNK ||
      file.size - file.start < 4 * chunk_size_)
    return;
  fd_ = file.fd;
  file_start_ = file.start;
  end_chunk_ = (file.size - file.start + chunk_size_ - 1) / chunk_size_;
  slots_.resize(std::max<std::size_t>(slots, 1));
  if (writer_ != nullptr)
    for (Slot& slot : slots_) slot.bytes = make_io_buffer(room_);
  for (std::size_t i = 0; i < threads; ++i) {
    // Where no further thread starts, those that did take every chunk; with none, the builder
    // takes them all itself.
    auto thread = start_helper<std::thread>([this] { work(); });
    if (thread == nullptr) break;
    threads_.push_back(std::move(thread));
  }
}

RunsAhead::~RunsAhead() {
  // After a fault, too: the slots' bytes go away with this.
  if (writer_ != nullptr) writer_->wait_for_writes();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    for_workers_.notify_all();
  }
  for (const auto& thread : threads_) thread->join();
}

void RunsAhead::work() {
  // Each thread reads its chunks into a buffer of its own, and puts the bytes not kept into one.
  const IoBuffer text = make_io_buffer(chunk_size_ + SHORT_COPY, true);
  const IoBuffer scratch = writer_ != nullptr ? IoBuffer() : make_io_buffer(room_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The next chunk, once it lies within the slots' reach of the builder and its slot is free,
    // or held only by a write of its bytes.
    for_workers_.wait(lock, [&] {
      if (ending_) return true;
      if (next_chunk_ >= end_chunk_ || next_chunk_ >= first_chunk_ + slots_.size()) return false;
      const Slot::State state = slot_of(next_chunk_).state;
      return state == Slot::State::free || state == Slot::State::held;
    });
    if (ending_) return;
    Slot& next = slot_of(next_chunk_);
    if (next.state == Slot::State::held) {
      // The builder has passed the slot, and the writer still writes its bytes: the thread waits
      // for that write itself (which wakes the writer, when it sleeps on pieces handed over
      // soon), rather than for the builder to come by again and find it through. Waiting so had
      // held up the threads for half their time.
      const std::uint64_t ticket = next.held;
      lock.unlock();
      writer_->wait_for_writes_done(ticket);
      lock.lock();
      if (next.state == Slot::State::held && next.held == ticket) next.state = Slot::State::free;
      continue;
    }
    const std::uint64_t chunk = next_chunk_++;
    Slot& slot = slot_of(chunk);
    slot.state = Slot::State::taking;
    lock.unlock();  // the slot is this thread's alone until it is taken
    const std::uint64_t chunk_start = chunk * chunk_size_;
    const long got = pread_some(fd_, text.get(), chunk_size_, file_start_ + chunk_start);
    // The writer's thread, which wrote the slot's last runs from here, has taken them out of
    // its cache (WriteBehind), so that they are written again without being taken back first.
    std::uint8_t* const bytes = writer_ != nullptr ? slot.bytes.get() : scratch.get();
    const std::size_t found =
        got > 0 ? run_ahead(kind_, text.get(), std::size_t(got), chunk_start, bytes, room_,
                            slot.runs, Slot::MOST_RUNS)
                : 0;
    lock.lock();
    // The end of the file, or a failure: no chunk behind it is taken.
    if (got < long(chunk_size_) && chunk + 1 < end_chunk_) end_chunk_ = chunk + 1;
    if (slot.state == Slot::State::passed) {
      slot.state = Slot::State::free;
      for_workers_.note();
    } else {
      slot.found = found;
      slot.next = 0;
      slot.held = 0;
      slot.state = Slot::State::taken;
      for_builder_.notify();
    }
  }
}

void RunsAhead::pass_chunks_before(std::uint64_t chunk, std::uint64_t writes_done) {
  std::size_t freed = 0;
  for (Slot& slot : slots_)
    if (slot.state == Slot::State::held && slot.held <= writes_done) {
      slot.state = Slot::State::free;
      ++freed;
    }
  for (; first_chunk_ < chunk; ++first_chunk_) {
    if (first_chunk_ >= next_chunk_) {  // no thread came to it: none will
      next_chunk_ = first_chunk_ + 1;
      continue;
    }
    Slot& slot = slot_of(first_chunk_);
    if (slot.state == Slot::State::taking) {
      slot.state = Slot::State::passed;  // its thread frees it
    } else if (slot.held > writes_done) {
      slot.state = Slot::State::held;
    } else {
      slot.state = Slot::State::free;
      ++freed;
    }
  }
  if (freed == 0) return;
  // The threads that sleep are woken once half the slots are free, not for each: every waking
  // costs the builder a system call (with the interrupt to the other CPU, a sixth of its time
  // went to them). Meanwhile a thread that spins takes up each slot as it comes free.
  freed_since_wake_ += freed;
  if (freed_since_wake_ * 2 >= slots_.size()) {
    freed_since_wake_ = 0;
    for_workers_.notify_all();
  } else {
    for_workers_.note();
  }
}

std::uint64_t RunsAhead::next_start(std::uint64_t offset) {
  current_ = nullptr;
  if (threads_.empty()) return NO_STOP;
  const std::uint64_t chunk = offset / chunk_size_;
  const std::uint64_t writes_done = writer_ != nullptr ? writer_->writes_done() : NO_STOP;
  std::unique_lock<std::mutex> lock(mutex_);
  pass_chunks_before(chunk, writes_done);
  if (chunk < first_chunk_ || chunk >= end_chunk_) return NO_STOP;
  if (chunk >= next_chunk_) {
    // No thread has come to it yet: the builder takes it itself, and wakes any that sleep with
    // slots free.
    next_chunk_ = chunk + 1;
    first_chunk_ = chunk + 1;
    for_workers_.notify_all();
    return NO_STOP;
  }
  Slot& slot = slot_of(chunk);
  for_builder_.wait(lock, [&] { return slot.state == Slot::State::taken; });
  while (slot.next < slot.found && slot.runs[slot.next].start < offset) ++slot.next;
  if (slot.next < slot.found) {
    current_ = &slot;
    return slot.runs[slot.next].start;
  }
  // None left in this chunk: the first of the next, when a thread has begun on it, so that the
  // builder knows how far it needs the text (TextSource::read_up_to).
  if (chunk + 1 >= next_chunk_ || chunk + 1 >= end_chunk_) return NO_STOP;
  Slot& next = slot_of(chunk + 1);
  for_builder_.wait(lock, [&] { return next.state == Slot::State::taken; });
  if (next.next == next.found) return NO_STOP;
  current_ = &next;
  return next.runs[next.next].start;
}

const RunAhead& RunsAhead::run() const { return current_->runs[current_->next]; }

void RunsAhead::drop(std::uint64_t held) {
  if (held > current_->held) current_->held = held;
  ++current_->next;
  current_ = nullptr;
}

}  // namespace roq
