// The source texts of roqdic's check, sort and build, opened for reading ("-" is standard
// input). Failures are told in English.
#pragma once

#include <string>
#include <string_view>

#include "programs/roqdic_support.h"

namespace roq::cli {

// A text opened for reading, closed when it goes away (standard input is never closed).
class TextInput {
 public:
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();
  [[nodiscard]] int fd() const { return fd_; }

 private:
  friend bool open_text(const Context&, std::string_view, TextInput&);
  int fd_ = -1;
  bool owned_ = false;
};

// Opens `name` ("-": standard input). False, after a diagnostic, when it cannot be opened or is
// a directory.
[[nodiscard]] bool open_text(const Context& context, std::string_view name, TextInput& input);

}  // namespace roq::cli
