#include "fuzz/checks.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/build/build.h"
#include "common/streams/byte_reader.h"
#include "common/streams/byte_writer.h"
#include "common/dump/dump.h"
#include "common/format/format.h"
#include "common/kinds/kinds.h"
#include "common/text/source_reader.h"
#include "common/streams/text_stream.h"
#include "testkit/bytes.h"
#include "testkit/procedures.h"

namespace roq::fuzz {
namespace {

std::string hex_head(const std::string& bytes) { return testkit::hex(bytes, 512); }

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

using Built = testkit::ProcedureRun;
using Dumped = testkit::ProcedureRun;

// A build as a real run makes it: text and dictionary in files, with buffers so small that even
// a short text crosses chunk boundaries and the writer patches the file, and too small for the
// builder's runs of usual entries, so that every entry is taken on its own. It must give the
// bytes, messages, fault and counts of the build in memory, which takes the runs.
Built build(const BuildKind& kind, const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Built on_files = testkit::build(kind, text, testkit::SMALL_FILE_STREAMS);
  const Built in_memory = testkit::build(kind, text);
  if (on_files.output != in_memory.output || on_files.console != in_memory.console ||
      on_files.status.code() != in_memory.status.code() ||
      on_files.status.line() != in_memory.status.line() ||
      on_files.summary.entries != in_memory.summary.entries ||
      on_files.summary.max_block_length != in_memory.summary.max_block_length)
    fail("a build on files differs from the build in memory",
         hex_head(on_files.output) + "\n" + hex_head(in_memory.output));
  return on_files;
}

// A dump as a real run makes it, from a file read in small chunks.
Dumped dump(const DumpKind& kind, const std::uint8_t* data, std::size_t size) {
  return testkit::dump(kind, std::string_view(reinterpret_cast<const char*>(data), size),
                       testkit::SMALL_FILE_STREAMS);
}

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// How many times a notice or warning was printed: its text up to the line number, counted.
std::size_t count_printed(const std::string& console, Message message) {
  std::string text = format_message(message);
  text.resize(text.find("%d"));
  std::size_t count = 0;
  for (std::size_t at = console.find(text); at != std::string::npos;
       at = console.find(text, at + text.size()))
    ++count;
  return count;
}

bool is_kana_pair_at(const std::string& text, std::size_t at) {
  return at + 1 < text.size() && std::uint8_t(text[at]) == KANA_LEAD_BYTE &&
         is_kana_second_byte(std::uint8_t(text[at + 1]));
}

struct Line {
  std::string reading;  // kana pairs
  std::string word;
};

// The entry lines of a dumped text whose words hold no whitespace, each checked for its shape:
// one or more kana pairs, a space, a word without whitespace, 0x0D 0x0A.
std::vector<Line> entry_lines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    Line line;
    while (is_kana_pair_at(text, at)) {
      line.reading += text.substr(at, 2);
      at += 2;
    }
    if (line.reading.empty() || at == text.size() || text[at] != ' ')
      fail("a dumped line does not begin with kana pairs and a space", hex_head(text.substr(at)));
    const std::size_t end = text.find("\r\n", ++at);
    if (end == std::string::npos) fail("the last dumped line has no line end");
    line.word = text.substr(at, end - at);
    for (char c : line.word)
      if (is_whitespace(std::uint8_t(c))) fail("a built word holds whitespace", hex_head(text));
    at = end + 2;
    lines.push_back(line);
  }
  return lines;
}

// A finished dictionary: the magic area, an index whose groups lie in the file and whose slot 83
// is the end marker, and the last group closed.
void check_complete(const std::string& dict, const BuildKind& kind) {
  if (dict.size() <= DATA_OFFSET) fail("a built dictionary is shorter than its head");
  std::string area(kind.magic);
  area.resize(MAGIC_AREA_SIZE, '\0');
  if (dict.compare(0, MAGIC_AREA_SIZE, area) != 0)
    fail("a built dictionary has the wrong magic area", hex_head(dict));
  for (std::uint32_t slot = 0; slot < END_SLOT; ++slot) {
    const std::uint32_t value = decode_offset24(bytes_of(dict) + slot_offset(slot));
    if (value != NO_GROUP && (value < DATA_OFFSET || value >= dict.size()))
      fail("a built slot leads outside the groups", hex_head(dict));
  }
  if (decode_offset24(bytes_of(dict) + slot_offset(END_SLOT)) != INDEX_END)
    fail("a built dictionary has no end marker", hex_head(dict));
  if (std::uint8_t(dict.back()) != GROUP_END)
    fail("a built dictionary does not end with a group end", hex_head(dict));
}

// Dumps `data` and holds the dump against reference_dump; returns the dump.
Dumped checked_dump(const DumpKind& kind, PayloadShape shape, const std::uint8_t* data,
                    std::size_t size) {
  Dumped real = dump(kind, data, size);
  const ReferenceDump expected = reference_dump(kind.magic, testkit::wrong_magic_of(kind), shape, data, size);
  if (real.error && real.error->message() != Message::read_failed &&
      real.error->message() != testkit::wrong_magic_of(kind))
    fail("a dump ends with a message a dictionary cannot cause");
  const std::optional<Message> ended =
      real.error ? std::optional<Message>(real.error->message()) : std::nullopt;
  if (ended != expected.error) fail("the dump ends otherwise than the reference walk");
  if (real.output != expected.text)
    fail("the dump writes other text than the reference walk",
         hex_head(real.output) + "\n" + hex_head(expected.text));
  // From memory, the whole dictionary is one chunk: blocks with room behind them are decoded in
  // place, which the small chunks of a file never allow.
  const Dumped in_memory = testkit::dump(
      kind, std::string_view(reinterpret_cast<const char*>(data), size), testkit::MEMORY_STREAMS);
  if (in_memory.output != real.output || in_memory.status.code() != real.status.code())
    fail("a dump in memory differs from the dump of a file",
         hex_head(in_memory.output) + "\n" + hex_head(real.output));
  for (const ReferenceDump::Span& reading : expected.readings) {
    for (std::size_t at = reading.offset; at < reading.offset + reading.size; at += 2)
      if (!is_kana_pair_at(real.output, at))
        fail("a dumped reading holds a byte that is no kana", hex_head(real.output));
    if (reading.size == 0 || real.output[reading.offset + reading.size] != ' ')
      fail("a dumped reading is not followed by its space", hex_head(real.output));
  }
  return real;
}

}  // namespace

void check_build(const BuildKind& kind, const DumpKind& dump_kind, PayloadShape shape,
                 const std::uint8_t* data, std::size_t size) {
  const Built built = build(kind, data, size);
  if (built.error) {
    const Message m = built.error->message();
    // In memory nothing can fail to be read or written, and no group starts near 16 MiB.
    if (m != Message::bad_reading_character && m != Message::block_too_long)
      fail("a build ends with a message the text cannot cause", built.console);
    if (built.error->line() == 0) fail("a fault of the text names no line");
    return;
  }
  check_complete(built.output, kind);

  const Dumped dumped = checked_dump(dump_kind, shape, bytes_of(built.output), built.output.size());
  if (dumped.error) fail("a built dictionary does not dump", hex_head(built.output));
  const std::vector<Line> lines = entry_lines(dumped.output);

  std::uint8_t last_first = 0;
  for (const Line& line : lines) {
    const std::uint8_t first = std::uint8_t(line.reading[1]);
    if (first == KANA_LAST) fail("a dumped reading begins with the end slot's kana");
    if (first < last_first) fail("dumped readings are not in slot order", dumped.output);
    last_first = first;
  }
  // Every entry counted is written once, except a refused repeat; a split group's earlier
  // entries are written but no slot leads to them.
  const std::size_t repeats =
      kind.refuse_repeated_reading ? count_printed(built.console, Message::repeated_reading) : 0;
  const std::size_t reachable = std::size_t(built.summary.entries) - repeats;
  const bool split = count_printed(built.console, Message::split_group) > 0;
  if (split ? lines.size() > reachable : lines.size() != reachable)
    fail("the dump does not hold one line per entry written", dumped.output);

  // A word of length 0 (one that starts with 0x00) leaves a line that reads back differently.
  for (const Line& line : lines)
    if (line.word.empty()) return;
  const Built rebuilt = build(kind, bytes_of(dumped.output), dumped.output.size());
  if (rebuilt.error) {
    // Equal readings of one group that were apart now stand together: in a main dictionary
    // their words share one block, which may not fit.
    if (kind.refuse_repeated_reading || rebuilt.error->message() != Message::block_too_long)
      fail("a dumped text does not build again", hex_head(dumped.output));
    return;
  }
  // The same equal readings, in a single-kanji dictionary, are refused the second time.
  if (count_printed(rebuilt.console, Message::repeated_reading) > 0) return;
  const Dumped redumped = dump(dump_kind, bytes_of(rebuilt.output), rebuilt.output.size());
  if (redumped.error || redumped.output != dumped.output)
    fail("a dumped text builds to a dictionary that dumps differently",
         hex_head(dumped.output) + "\n" + hex_head(redumped.output));
}

void check_dump(const DumpKind& kind, PayloadShape shape, const std::uint8_t* data,
                std::size_t size) {
  (void)checked_dump(kind, shape, data, size);
}

}  // namespace roq::fuzz
