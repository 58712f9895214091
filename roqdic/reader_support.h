// What look, list and stat share: opening the dictionary with its diagnostic, and a buffer in
// front of standard output.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programs/roqdic_support.h"
#include "roq/dictionary.h"

namespace roq::cli {

// What look, list and stat say of a dictionary that is read whole, in their help (a string
// literal, to join the literal of each help text).
#define READ_WHOLE_HELP                                                                      \
  "DICTIONARY '-' is standard input. A dictionary, a file or a pipe, is read whole into\n"   \
  "memory: it is refused after its first 16 bytes when they spell no magic, and when it\n"  \
  "holds more than --max-bytes N bytes (N may end in K, M or G; 256M unless given, far\n"   \
  "more than the 16 MiB any dictionary can fill).\n"

// Takes --max-bytes N and --max-bytes=N out of `args` (up to a "--"): the most bytes to read of
// a dictionary, N bytes, or KiB, MiB or GiB with K, M or G after it.
// Leaves *limit as it was when the option is not given. False, after the usage error, for a
// missing or malformed N.
[[nodiscard]] bool take_max_bytes(const Context& context, std::vector<std::string_view>& args,
                                  std::uint64_t* limit, std::string_view synopsis);

// Opens `path`, "-" being standard input, reading it whole but no further than `limit` bytes.
// False, after the diagnostic "roqdic: SUB: PATH: why", when it cannot be read or is of neither
// kind.
[[nodiscard]] bool open_dictionary(const Context& context, std::string_view path,
                                   Dictionary& dict,
                                   std::uint64_t limit = Dictionary::DEFAULT_READ_LIMIT);
// How diagnostics name the dictionary `path`.
[[nodiscard]] std::string_view dictionary_name(std::string_view path);

// Collects output and writes it to standard output in large pieces.
class Output {
 public:
  static constexpr std::size_t SHORT = 16;  // what append_short reads

  Output() : buffer_(new char[CAPACITY]) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void append(std::string_view text) {
    if (text.size() > CAPACITY - used_) {
      flush();
      if (text.size() > CAPACITY) return write(text);
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // As append, for text of which SHORT bytes from its start on may be read, however short it is:
  // a short text costs one copy of fixed size.
  void append_short(std::string_view text) {
    if (text.size() > SHORT || CAPACITY - used_ < SHORT) return append(text);
    std::memcpy(buffer_.get() + used_, text.data(), SHORT);
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == CAPACITY) flush();
    buffer_[used_++] = c;
  }
  // Writes out what is collected, so that a diagnostic after it stands in order.
  void flush() {
    write(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }

 private:
  static void write(std::string_view text);

  static constexpr std::size_t CAPACITY = 64 * 1024;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace roq::cli
