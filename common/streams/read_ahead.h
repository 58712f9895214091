// Reading ahead of the caller: while the caller works on the chunk of a file it read last, a
// thread of its own reads the chunks behind it into a ring of buffers, so that the next reads,
// when they ask for those chunks, cost no wait for the kernel's copying.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "streams/helper_thread.h"
#include "streams/io_buffer.h"

namespace roq {

class ReadAhead {
 public:
  // Reads `fd` (a regular file; pread, so the file's offset stays) in chunks of up to
  // `chunk_size` bytes into `ring` buffers (2 or more) of `buffer_size` bytes, made as
  // make_io_buffer(buffer_size, true) makes them. With a `mark` (a byte value), the thread also
  // finds where the first such byte stands in each chunk.
  ReadAhead(int fd, std::size_t chunk_size, std::size_t buffer_size, std::size_t ring,
            int mark = NO_MARK);
  static constexpr int NO_MARK = -1;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // As pread of up to chunk_size bytes at `offset` into `buffer` (one of the caller's, of
  // buffer_size bytes): the number of bytes read, 0 at the end of the file, or -1 with errno
  // set. The caller's buffer comes back exchanged for one of the ring's, which holds the bytes
  // read; the bytes past them mean nothing. The chunks behind are read ahead meanwhile. With a
  // mark, `*mark_at` gets the offset in the chunk of its first mark byte, or the bytes read.
  ssize_t read(IoBuffer& buffer, std::uint64_t offset, std::size_t* mark_at = nullptr);

 private:
  struct Slot {
    IoBuffer buffer;
    std::uint64_t offset = 0;
    bool done = false;
    ssize_t result = 0;
    int error = 0;
    std::size_t mark_at = 0;
  };
  void work();

  int fd_;
  std::size_t chunk_size_;
  int mark_;
  std::mutex mutex_;
  std::condition_variable for_reader_;  // slots came free, or the reads start anew, or the end
  Signal for_caller_;  // a slot was read, or the read under way ended
  // The ring: slots first_ .. first_ + count_ - 1 hold chunks in file order, read (done) or, the
  // last of them while in_progress_, being read by the thread. It reads on from next_offset_
  // until the ring is full, or a read gives the end of the file or fails (stopped_).
  std::vector<Slot> ring_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool in_progress_ = false;
  bool stopped_ = false;
  bool reader_waits_ = false;
  bool ending_ = false;
  std::uint64_t next_offset_ = 0;
  std::thread thread_;            // last: it starts once the rest is ready
};

}  // namespace roq
