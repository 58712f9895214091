// What look, list and stat share: opening the dictionary with its diagnostic, and a buffer in
// front of standard output.
#pragma once

#include <string>
#include <string_view>

#include "programs/roqdic_support.h"
#include "roq/dictionary.h"

namespace roq::cli {

// Opens `path` (a pipe such as /dev/stdin is read to its end). False, after the diagnostic
// "roqdic: SUB: PATH: why", when it cannot be read or is of neither kind.
[[nodiscard]] bool open_dictionary(const Context& context, std::string_view path,
                                   Dictionary& dict);

// Collects output and writes it to standard output in large pieces.
class Output {
 public:
  Output() { text_.reserve(CAPACITY + 1024); }
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The text to append to; call done() after each line.
  [[nodiscard]] std::string& text() { return text_; }
  void done() {
    if (text_.size() >= CAPACITY) flush();
  }
  // Writes out what is collected, so that a diagnostic after it stands in order.
  void flush();

 private:
  static constexpr std::size_t CAPACITY = 64 * 1024;
  std::string text_;
};

}  // namespace roq::cli
