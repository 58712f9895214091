#include "common/streams/text_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/streams/fault.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::unhex;

constexpr std::size_t CHUNK = TextSource::CHUNK_SIZE;

// Everything a source yields up to its end.
std::string drain(TextSource& source) {
  std::string out;
  for (int c = source.next(); c != TextSource::END; c = source.next()) out += char(c);
  return out;
}

std::string drain_memory(const std::string& text) {
  TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return drain(source);
}

// The input rules spelt out: 0x0D dropped, the first 0x1A ends the text.
std::string filtered(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\x1A') break;
    if (c != '\r') out += c;
  }
  return out;
}

// A text of `size` bytes that crosses several chunks, with 0x0D bytes at and around the chunk
// boundaries, a run of 0x0D longer than a chunk, and bytes that look special but are not.
std::string long_text(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += char(0x20 + i % 0x5F);
  for (std::size_t at : {CHUNK - 1, CHUNK, CHUNK + 1, 2 * CHUNK - 1, 2 * CHUNK}) text[at] = '\r';
  text.replace(2 * CHUNK + 100, CHUNK + 10, std::string(CHUNK + 10, '\r'));
  text[5] = '\x00';
  text[6] = '\x0A';
  text[7] = char(0xFF);
  return text;
}

// Test that 0x0D is dropped anywhere, the first 0x1A ends the text, and nothing else changes.
TEST(TextSource, InputRules) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},                          // empty text
      {"41 0D 0A 42", "41 0A 42"},       // CR LF line end
      {"82 0D A0", "82 A0"},             // 0x0D between the bytes of a kana pair
      {"0D 0D 0D", ""},                  // nothing but 0x0D
      {"41 1A 42", "41"},                // 0x1A ends the text
      {"1A 41 42", ""},                  // 0x1A first
      {"41 0D 1A 0D 42", "41"},          // 0x0D around the end mark
      {"00 09 0A 0B 0C 20 FF 81 40", "00 09 0A 0B 0C 20 FF 81 40"},  // passed unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(hex(drain_memory(unhex(c.in))), c.out) << "input " << c.in;

  // Once ended, a source stays at its end.
  const std::string text = unhex("41 1A 42");
  TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(source.next(), 0x41);
  EXPECT_EQ(source.next(), TextSource::END);
  EXPECT_EQ(source.next(), TextSource::END);
}

// Test that texts of several chunks read the same from memory and from a file, 0x0D and 0x1A too.
TEST(TextSource, LongTextsAcrossChunks) {
  test::TempDir dir;
  std::string ended = long_text(5 * CHUNK);
  ended[4 * CHUNK + 3] = '\x1A';
  for (const std::string& text : {long_text(5 * CHUNK), ended}) {
    const std::string want = filtered(text);
    const std::string from_memory = drain_memory(text);
    EXPECT_EQ(test::difference(from_memory, want), "") << "memory";

    const int fd = ::open(dir.write("long.txt", text).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    TextSource source(fd);
    const std::string from_file = drain(source);
    ::close(fd);
    EXPECT_EQ(test::difference(from_file, want), "") << "file";
  }
}

// Test that a failure to read the file is a fatal text read error, not a quiet end of text.
TEST(TextSource, ReadFailureIsFatal) {
  test::TempDir dir;
  const int fd = ::open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);  // read() fails: EISDIR
  ASSERT_GE(fd, 0);
  TextSource source(fd);
  try {
    (void)source.next();
    ADD_FAILURE() << "no error";
  } catch (const Fault& fault) {
    EXPECT_EQ(int(fault.status.code()), int(BuildCode::text_read_failed));
  }
  ::close(fd);
}

// Test that put and write turn every 0x0A into 0x0D 0x0A and change or add nothing else.
TEST(TextSink, OutputRules) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"41 0A 42 0A", "41 0D 0A 42 0D 0A"},
      {"0A 0A", "0D 0A 0D 0A"},
      {"0D 0A", "0D 0D 0A"},          // a 0x0D of its own is kept
      {"00 1A 0D FF", "00 1A 0D FF"},  // nothing else is touched
  };
  for (const Case& c : cases) {
    const std::string in = unhex(c.in);
    std::string by_write, by_put;
    {
      TextSink write_sink(&by_write);
      TextSink put_sink(&by_put);
      write_sink.write(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
      for (char ch : in) put_sink.put(std::uint8_t(ch));
    }  // written out when the sinks go away
    EXPECT_EQ(hex(by_write), c.out) << "write " << c.in;
    EXPECT_EQ(hex(by_put), c.out) << "put " << c.in;
  }
}

// Test that output of several buffers reaches memory and a file whole, and a full device fails.
TEST(TextSink, LongOutputAndFailure) {
  constexpr std::size_t BUFFER = TextSink::CAPACITY;
  std::string text;
  for (std::size_t i = 0; text.size() < 3 * BUFFER; ++i) text += (i % 97 == 0) ? '\n' : 'a';
  for (std::size_t at : {BUFFER - 2, BUFFER - 1, BUFFER, 2 * BUFFER - 1}) text[at] = '\n';
  std::string want;
  for (char c : text) want += (c == '\n') ? std::string("\r\n") : std::string(1, c);

  std::string memory;
  {
    TextSink sink(&memory);
    sink.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(sink.flush());
  }
  EXPECT_EQ(test::difference(memory, want), "") << "memory";

  test::TempDir dir;
  const std::string path = dir.path("out.txt");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    TextSink sink(fd);
    sink.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(sink.flush());
  }
  ::close(fd);
  const std::string file = test::read_file(path).value_or("");
  EXPECT_EQ(test::difference(file, want), "") << "file";

  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  {
    TextSink sink(full);
    sink.put('a');
    EXPECT_FALSE(sink.flush());
    EXPECT_FALSE(sink.flush()) << "a failure is remembered";
  }
  ::close(full);
}

// Test that a file sink whose buffers fill at no page boundary (entry lines of many lengths)
// gives the file every byte in order: the bytes behind a buffer's last whole page go out with the
// next buffer, and a flush in the middle or at the end writes them all.
TEST(TextSink, EntryLinesAcrossBuffersReachAFileWhole) {
  const std::uint8_t head[2 * SHORT_COPY] = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6,
                                             0x82, 0xA8, 0x82, 0xA9, 0x82, 0xAB, 0x82, 0xAD,
                                             0x82, 0xAF, 0x82, 0xB1, 0x82, 0xB3, 0x82, 0xB5,
                                             0x82, 0xB7, 0x82, 0xB9, 0x82, 0xBB, 0x82, 0xBD};
  std::uint8_t word[2 * SHORT_COPY];
  for (std::size_t i = 0; i < sizeof word; ++i) word[i] = std::uint8_t(0x88 + i);
  const auto write_lines = [&](TextSink& sink, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      sink.write_entry_line(head, 2 + 2 * (i % 8), word, 1 + i % 9);
  };
  constexpr std::size_t LINES = 5 * TextSink::CAPACITY / 16;  // about five buffers
  std::string half, want;
  {
    TextSink half_sink(&half);
    TextSink sink(&want);
    write_lines(half_sink, 0, LINES / 2);
    write_lines(sink, 0, LINES);
  }
  test::TempDir dir;
  const std::string path = dir.path("out.txt");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    TextSink sink(fd);
    write_lines(sink, 0, LINES / 2);
    EXPECT_TRUE(sink.flush());
    EXPECT_EQ(test::difference(test::read_file(path).value_or(""), half), "") << "flushed";
    write_lines(sink, LINES / 2, LINES);
    EXPECT_TRUE(sink.flush());
  }
  ::close(fd);
  EXPECT_EQ(test::difference(test::read_file(path).value_or(""), want), "");
}

}  // namespace
}  // namespace roq
