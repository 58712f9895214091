// Runs of usual entries taken ahead of the builder or the check, on threads of their own: each
// thread reads some of the chunks of a text file itself and takes the run that stands in each
// (run_ahead), while the builder takes the chunks between; when the builder comes to a run's
// first entry, the run goes into the dictionary whole (BuildCore::take_run_ahead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "build.h"
#include "build_core.h"
#include "text_stream.h"

namespace roq {

class RunsAheadThread;

class RunsAhead {
 public:
  static constexpr std::uint64_t NO_STOP = BuildCore<DictionaryOutput>::NO_STOP;

  // `threads` threads for `text` when it is a regular file of more than a few chunks, none of it
  // read yet, with chunks that hold many entries; none otherwise, or where no thread starts.
  // Each takes every (threads + 1)th chunk, so that the builder takes the rest, and holds the
  // runs of up to `runs` chunks (1 or more), each chunk's in the memory of two chunks. Without
  // `keep_bytes`, the runs' dictionary bytes are not kept, only their size: a chunk's runs then
  // need the memory of one chunk.
  RunsAhead(const BuildKind& kind, const TextSource& text, std::size_t threads, std::size_t runs,
            bool keep_bytes);
  RunsAhead(const RunsAhead&) = delete;
  RunsAhead& operator=(const RunsAhead&) = delete;
  ~RunsAhead();

  // The start of the run ahead that the text at `offset` comes to next, or NO_STOP. Once the
  // text has reached the chunk of that run, waits until the run has been taken; runs the text
  // has passed are dropped.
  std::uint64_t next_start(std::uint64_t offset);
  // The run whose start next_start gave, until drop().
  [[nodiscard]] const RunAhead& run() const;
  void drop();

 private:
  std::vector<std::unique_ptr<RunsAheadThread>> threads_;
  RunsAheadThread* next_ = nullptr;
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
