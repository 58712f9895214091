// The check's and the sort's findings in English, one line each in the form that editors and
// compilers use: "FILE:LINE:COLUMN: error: TEXT" or "FILE:LINE:COLUMN: warning: TEXT".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/text/finding.h"
#include "programs/roqdic_support.h"

namespace roq::cli {

// The line for `finding` in `file`, line end included. Readings and bytes are shown through
// `display`. `builder` ("dicmake", "skjmake") names the builder whose entry number is added where
// it differs from the line; empty for none.
[[nodiscard]] std::string finding_line(const Finding& finding, std::string_view file,
                                       std::string_view builder, Display& display);

// The text after "error: " or "warning: ".
[[nodiscard]] std::string describe(const Finding& finding, std::string_view builder,
                                   Display& display);

// Writes each finding's line to `stream` as it is found, and counts the errors among them.
class PrintedFindings : public FindingSink {
 public:
  PrintedFindings(std::FILE* stream, std::string_view file, std::string_view builder,
                  Display& display)
      : stream_(stream), file_(file), builder_(builder), display_(display) {}
  void found(const Finding& finding) override;
  [[nodiscard]] std::uint64_t errors() const { return errors_; }

 private:
  std::FILE* stream_;
  std::string_view file_;
  std::string_view builder_;
  Display& display_;
  std::uint64_t errors_ = 0;
};

}  // namespace roq::cli
