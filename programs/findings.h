// The check's and the sort's findings in English, one line each in the form that editors and
// compilers use: "FILE:LINE:COLUMN: error: TEXT" or "FILE:LINE:COLUMN: warning: TEXT".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/finding.h"
#include "programs/roqdic_support.h"
#include "programs/source_texts.h"

namespace roq {
class SortedEntries;
}

namespace roq::cli {

// The line for `finding` in `file`, line end included. Readings and bytes are shown through
// `display`. `builder` ("dicmake", "skjmake") names the builder whose entry number is added where
// it differs from the line; empty for none.
// `as_error` prints a warning as an error.
[[nodiscard]] std::string finding_line(const Finding& finding, std::string_view file,
                                       std::string_view builder, Display& display,
                                       bool as_error = false);

// The text after "error: " or "warning: ".
[[nodiscard]] std::string describe(const Finding& finding, std::string_view builder,
                                   Display& display);

// `finding` with its columns as `text` counts them (the byte columns of its Shift_JIS form
// become display columns, or byte columns of its UTF-8). A conversion's own findings are
// counted so already.
[[nodiscard]] Finding with_columns_of(const SourceText& text, const Finding& finding);

// Writes each finding's line to `stream` as it is found, and counts the errors among them.
// With `refuse_losses` (a procedure that writes the text again), text after a 0x1A is an error
// too: it would be lost.
class PrintedFindings : public FindingSink {
 public:
  PrintedFindings(std::FILE* stream, std::string_view file, std::string_view builder,
                  Display& display, bool refuse_losses = false)
      : stream_(stream), file_(file), builder_(builder), display_(display),
        refuse_losses_(refuse_losses) {}
  // The findings of a conversion, which come before the text is read, wait for their place
  // among the others: finish() prints those still waiting.
  ~PrintedFindings() override { finish(); }
  // Columns from then on are told as `text` counts them.
  void count_columns_in(const SourceText* text) { text_ = text; }
  void found(const Finding& finding) override;
  void finish();
  [[nodiscard]] std::uint64_t errors() const { return errors_; }
  [[nodiscard]] std::uint64_t warnings() const { return warnings_; }

 private:
  std::FILE* stream_;
  std::string_view file_;
  std::string_view builder_;
  Display& display_;
  bool refuse_losses_;
  void print(const Finding& finding);

  const SourceText* text_ = nullptr;
  std::vector<Finding> waiting_;  // a conversion's, in text order
  std::size_t printed_waiting_ = 0;
  std::uint64_t errors_ = 0;
  std::uint64_t warnings_ = 0;
};

// Loads the text `name` into `source` and adds its entries to `entries`, each problem to
// `findings` (which then counts columns in the text), and finishes the findings. False, after a
// diagnostic, when the text cannot be read or memory runs out.
[[nodiscard]] bool sort_in_text(const Context& context, std::string_view name, ColumnUnit unit,
                                SourceText& source, PrintedFindings& findings,
                                SortedEntries& entries);

}  // namespace roq::cli
