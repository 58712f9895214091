// The source texts of roqdic's check and sort: opened for reading ("-" is standard input), and
// an output that replaces its file only once it is complete. Failures are told in English.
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

// A new file written beside `name` and renamed onto it by commit(), so that `name` may be one of
// the inputs and a failed run leaves it as it was. Removed when it goes away uncommitted.
class ReplacingOutput {
 public:
  ReplacingOutput() = default;
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  ~ReplacingOutput();

  // False, after a diagnostic, when the file cannot be created. It gets the permissions that
  // `name` has, or those of a new file.
  [[nodiscard]] bool open(const Context& context, std::string_view name);
  [[nodiscard]] int fd() const { return fd_; }
  // Closes the file and renames it onto `name`. False, after a diagnostic, on a failure.
  [[nodiscard]] bool commit(const Context& context);

 private:
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace roq::cli
