// Opening and closing the two files of a run. "-" as a text file name means standard input for a
// builder and standard output for a dumper; no other name is special.
#pragma once

#include <cstdint>

namespace roq {

// An open file descriptor, closed when it goes away. A standard stream is never closed.
class File {
 public:
  File(int fd, bool owned) : fd_(fd), owned_(owned) {}
  File(File&& other) noexcept
      : fd_(other.fd_), owned_(other.owned_), reserved_(other.reserved_) {
    other.fd_ = -1;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File& operator=(File&&) = delete;
  ~File();

  [[nodiscard]] int fd() const { return fd_; }
  // For an output about to be written: reserves room on the disk for about `size` bytes of it
  // (reserve_room), where it is a regular file of our own. What the writes leave of the room is
  // given back when the file is closed or goes away.
  void reserve(std::uint64_t size);
  // Returns false when closing reports a failure.
  [[nodiscard]] bool close();

 private:
  int fd_;
  bool owned_;
  bool reserved_ = false;
};

[[nodiscard]] bool is_standard_stream_name(const char* name);

// Each throws FatalError(Message::cannot_open_text) or FatalError(Message::cannot_open_dictionary).
// A directory is refused for reading as it is for writing.
File open_text_input(const char* name);    // a builder's source text
File open_text_output(const char* name);   // a dumper's text: created, or emptied
File open_dictionary_input(const char* name);
File open_dictionary_output(const char* name);  // created, or emptied

// True when `name` and the open file `opened` are one and the same existing regular file.
[[nodiscard]] bool same_file(const File& opened, const char* name);
// True when `a` and `b` name one and the same existing regular file.
[[nodiscard]] bool same_file(const char* a, const char* b);
// True when `name` reaches what standard output is: the same regular file, pipe, socket or block
// device, or the same terminal. A device that holds nothing (/dev/null) is not counted.
[[nodiscard]] bool same_as_standard_output(const char* name);

}  // namespace roq
