// Places in a text stream: offsets, and lines and columns of marked bytes, for a reader that
// reports where things stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/streams/text_stream.h"

namespace roq {
namespace {

constexpr std::size_t CHUNK = 64 * 1024;  // the source's read size

std::string place_of(TextSource::Place p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// Test that a mark gives the line and column of its byte, 0x0D counted as a byte and 0x0A as the
// end of its line, also once the byte has left the buffer; that offsets count every byte; and
// that a mark not set, or set before lines are counted, has no place.
TEST(TextPlaces, MarksGiveLinesAndColumns) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t skip;  // bytes of the text, 0x0D included, taken before the mark
    std::string place;
  };
  const std::string long_line(CHUNK + 10, 'x');
  const std::vector<Case> cases = {
      {"first byte", "ab\ncd", 0, "1:1"},
      {"a line end is its line's", "ab\ncd", 2, "1:3"},
      {"after a line end", "ab\ncd", 3, "2:1"},
      {"0x0D counted", "a\r\nb\r\nc", 6, "3:1"},
      {"column of a CR LF line", "a\r\nbcd\r\n", 5, "2:3"},
      {"past a chunk", std::string(CHUNK - 1, 'x') + "\n\nyz", CHUNK + 2, "3:2"},
      {"placed once its chunk is gone", "a\nbc" + std::string(CHUNK, 'x') + "\n", 3, "2:2"},
      {"a line longer than a chunk", long_line + "\n", CHUNK + 5, "1:" + std::to_string(CHUNK + 6)},
  };
  for (const Case& c : cases) {
    TextSource text(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(place_of(text.place_of_mark(0)), "0:0") << c.what << ": not tracked";
    text.track_lines();
    for (std::size_t left = c.skip; left > 0;) {
      const TextSource::Span ready = text.peek();
      const std::size_t step = std::min<std::size_t>(left, std::size_t(ready.end - ready.begin));
      text.skip_to(ready.begin + step);
      left -= step;
    }
    const std::uint64_t at = text.offset();
    EXPECT_EQ(at, c.skip) << c.what;
    text.set_mark(0);
    EXPECT_EQ(place_of(text.place_of_mark(1)), "0:0") << c.what << ": mark 1 not set";
    while (text.next() != TextSource::END) {
    }
    EXPECT_EQ(text.offset(), c.text.size()) << c.what;
    EXPECT_EQ(text.mark_offset(0), at) << c.what;
    EXPECT_EQ(place_of(text.place_of_mark(0)), c.place) << c.what;
  }
}

}  // namespace
}  // namespace roq
