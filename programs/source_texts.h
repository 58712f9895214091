// A source text as roqdic's check, sort and build read it: the whole text at once, in Shift_JIS
// or UTF-8, and the columns of its places as editors count them.
//
// A regular file is mapped, anything else read into memory. A text in UTF-8 is converted to the
// Shift_JIS that the builders' readers read, character by character, so that its lines stay
// its lines: hiragana at the start of a line (its reading) as kana pairs, ゔ included, and every
// other character through the codec of words. A character that has no form there, and bytes
// that are no UTF-8, are errors at their place, and the conversion goes on past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec/codec.h"
#include "common/streams/text_stream.h"
#include "common/text/columns.h"
#include "common/text/finding.h"
#include "programs/roqdic_support.h"

namespace roq::cli {

enum class TextChoice { automatic, shift_jis, utf8 };

// The encoding -e names for the texts, or none.
[[nodiscard]] inline TextChoice text_choice(const Context& context) {
  if (!context.encoding_given) return TextChoice::automatic;
  return context.encoding == Encoding::utf8 ? TextChoice::utf8 : TextChoice::shift_jis;
}

// The encoding a text is in, when it is not named: UTF-8 when it starts with a byte-order mark,
// or when it is valid UTF-8 and not valid Shift_JIS of kana and kanji (it is not valid Shift_JIS,
// or as Shift_JIS it holds a two-byte character that is neither kana nor kanji). Anything else,
// ASCII alone included, is Shift_JIS.
[[nodiscard]] TextEncoding detect_encoding(std::string_view bytes);

class SourceText {
 public:
  SourceText() = default;
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;
  ~SourceText();

  // Reads `name` ("-": standard input), as `choice` says. The errors of a conversion from
  // UTF-8 go to `conversion`, their columns in `unit`. A regular file in Shift_JIS is read as it
  // is taken (open_source reads it chunk by chunk, in the memory of a few); any other text is
  // held whole (data() gives it). False, after a diagnostic, when the text cannot be opened or
  // read.
  [[nodiscard]] bool load(const Context& context, std::string_view name, TextChoice choice,
                          ColumnUnit unit, FindingSink& conversion);

  [[nodiscard]] TextEncoding encoding() const { return encoding_; }
  // The text in Shift_JIS, as the readers read it, when it is held whole; else null.
  [[nodiscard]] const std::uint8_t* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  // Makes `source` the readers' source of the text, from its start.
  void open_source(std::optional<TextSource>& source) const;

  // The line, the 1-based byte column and the line's start of the byte at `offset` of the
  // Shift_JIS text (a file read as it is taken is read again to tell it).
  struct Place {
    std::uint64_t line;
    std::uint64_t column;
    std::uint64_t line_start;
  };
  [[nodiscard]] Place place_of(std::uint64_t offset) const;

  // The column, in the unit asked for at load, of the byte at the 1-based byte column `column`
  // of line `line` of the Shift_JIS text, which starts at offset `line_start`.
  [[nodiscard]] std::uint64_t column(std::uint64_t line, std::uint64_t line_start,
                                     std::uint64_t column) const;

 private:
  void convert_from_utf8(std::string_view utf8, FindingSink& conversion);
  void find_checkpoints() const;
  // Calls each(bytes, count, offset) on the Shift_JIS text from `from` to `to`, in memory or
  // read again from the file a window at a time.
  template <typename Each>
  void scan(std::uint64_t from, std::uint64_t to, Each each) const;

  TextEncoding encoding_ = TextEncoding::shift_jis;
  ColumnUnit unit_ = ColumnUnit::display;
  bool byte_order_mark_ = false;  // of a UTF-8 text: three bytes before line 1 that are dropped
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapped_ = nullptr;  // the file's mapping, if it is mapped
  std::size_t mapped_size_ = 0;
  std::string held_;  // the text, when it is not mapped: read, or converted
  int fd_ = -1;  // a file read as it is taken, else -1
  // One line start for every CHECKPOINT_LINES lines, found at the first place_of: a place is
  // counted from the nearest before it.
  static constexpr std::uint64_t CHECKPOINT_LINES = 1024;
  mutable std::vector<std::uint64_t> checkpoints_;
};

}  // namespace roq::cli
