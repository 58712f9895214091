// Runs of usual entries taken ahead of the builder or the check, on threads of their own: the
// threads take the chunks of a text file in turn, each reading the next chunk itself and taking
// the runs that stand in it (run_ahead); when the builder comes to a run's first entry, the run
// goes into the dictionary whole (BuildCore::take_run_ahead), and the entries between the runs
// it takes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "build/build.h"
#include "build/build_core.h"
#include "streams/helper_thread.h"
#include "streams/io_buffer.h"
#include "streams/text_stream.h"

namespace roq {

class RunsAhead {
 public:
  static constexpr std::uint64_t NO_STOP = BuildCore<DictionaryOutput>::NO_STOP;

  // `threads` threads for `text` when it is a regular file of more than a few chunks, none of it
  // read yet, with chunks that hold many entries; none otherwise, or where no thread starts.
  // The threads take the chunks in text order, each the next that no one has taken, while their
  // runs fit in `slots` slots (1 or more) behind the builder, each in the memory of two chunks.
  // A chunk that the builder comes to before any thread it takes itself. With a `writer`, the
  // runs' dictionary bytes are kept, and the writer may write them from where they are (see
  // ByteWriter::write_held); without, only their size is.
  RunsAhead(const BuildKind& kind, const TextSource& text, std::size_t threads, std::size_t slots,
            ByteWriter* writer);
  RunsAhead(const RunsAhead&) = delete;
  RunsAhead& operator=(const RunsAhead&) = delete;
  // Waits for the writer's writes first, which may hold bytes of the runs.
  ~RunsAhead();

  // The start of the run ahead that the text at `offset` comes to next, in its chunk or the
  // next, or NO_STOP. Waits until those chunks' runs have been taken, when a thread has begun on
  // them; chunks and runs the text has passed are dropped, those whose bytes the writer holds
  // once it is through with them.
  std::uint64_t next_start(std::uint64_t offset);
  // The run whose start next_start gave, until drop(). Its bytes are held until the writer's
  // writes done reach `held` (0: not held).
  [[nodiscard]] const RunAhead& run() const;
  void drop(std::uint64_t held = 0);

 private:
  struct Slot {
    static constexpr std::size_t MOST_RUNS = 8;  // one for each group that starts in it, mostly
    // A slot is taken up by a thread (taking), then by the builder (taken), then freed once
    // the builder has passed it and any write of its bytes is through (held: by the builder, or
    // by a thread that waits for that write to take the slot up); a slot that the builder passes
    // while its thread is still taking it is freed by the thread (passed).
    enum class State : std::uint8_t { free, taking, taken, held, passed };
    IoBuffer bytes;  // its runs' dictionary bytes, when kept
    State state = State::free;
    std::uint64_t held = 0;  // the last write that holds its bytes
    std::size_t found = 0;  // runs, in text order
    std::size_t next = 0;   // the first of them the builder has not passed
    RunAhead runs[MOST_RUNS];
  };
  Slot& slot_of(std::uint64_t chunk) { return slots_[chunk % slots_.size()]; }
  void work();
  // With the mutex held: the slots of the chunks before `chunk` come free, or once the writes
  // that hold their bytes are done, of which `writes_done` are.
  void pass_chunks_before(std::uint64_t chunk, std::uint64_t writes_done);

  const BuildKind& kind_;
  int fd_ = -1;
  std::uint64_t file_start_ = 0;
  std::size_t chunk_size_ = 0;
  std::size_t room_;  // of each buffer for a chunk's runs
  ByteWriter* writer_;
  std::mutex mutex_;
  Signal for_workers_;  // a slot came free, or the end
  Signal for_builder_;  // a chunk's runs were taken
  std::vector<Slot> slots_;        // chunk c in slot c % slots_.size()
  std::uint64_t next_chunk_ = 0;   // the next that no one has taken
  std::uint64_t first_chunk_ = 0;  // the first the builder has not passed
  std::uint64_t end_chunk_ = ~std::uint64_t(0);  // none from here on: the file ended before
  std::size_t freed_since_wake_ = 0;
  bool ending_ = false;
  Slot* current_ = nullptr;  // of the run next_start gave
  std::vector<std::unique_ptr<std::thread>> threads_;
};

// Takes ahead the runs of usual entries that stand in `chunk` (`size` bytes of the text from
// `offset` on, SHORT_COPY more readable), `most` of them at most, into `runs` in text order,
// and returns their number. The first opens behind two lines in the chunk: the line feed that
// ends the line the chunk starts in, the next entry, and any that repeat its reading; each
// further one the same way behind the entry that ended the run before it (a new group, say).
// Their dictionary bytes go to `buffer` (`room` bytes, at least size + USUAL_ENTRY_ROOM), one
// after another.
std::size_t run_ahead(const BuildKind& kind, const std::uint8_t* chunk, std::size_t size,
                      std::uint64_t offset, std::uint8_t* buffer, std::size_t room,
                      RunAhead* runs, std::size_t most);

}  // namespace roq
