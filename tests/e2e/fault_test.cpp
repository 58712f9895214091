// Faults met by the programs on real files: a disk that fills long before the run ends, a fatal
// error after several buffers' worth of dictionary, a dictionary cut at every offset, and one
// whose reads fail.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/streams/byte_writer.h"
#include "common/format/format.h"
#include "common/kinds/kinds.h"
#include "tests/e2e/spawn_tool.h"
#include "tests/support.h"

namespace roq::test {
namespace {

std::string kana(std::uint8_t second, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += std::string{char(KANA_LEAD_BYTE), char(second)};
  return out;
}

// Larger than the writer's buffer, several times over.
constexpr std::size_t LONG_DICTIONARY = 2 * ByteWriter::CAPACITY;

// A text whose dictionary is larger than LONG_DICTIONARY, its groups ぁ to ん in slot order;
// another entry of ん, or one of ぁ before it, continues a group.
std::string long_text(const Kind& k) {
  return testkit::SourceGenerator(5).plain(k.text, DATA_OFFSET + LONG_DICTIONARY).text;
}

std::size_t lines_of(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Test that a builder whose dictionary fills the disk long before the end of its text stops at
// the write that fails: the notice printed before it, then the write-failure message, status 1,
// and neither the fault of the last line nor a summary.
TEST(Faults, BuilderStopsWhenTheDiskFillsMidRun) {
  for (const Kind& k : KINDS) {
    TempDir dir;
    dir.write("in.txt", sjis("ぁっ 亜\n") + long_text(k) + sjis("ア 亜\n"));
    const ToolRun run = run_tool(k.builder, {"in.txt", "/dev/full"}, "", dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::small_tsu_converted, {1}) +
                                printed(Message::write_failed)))
        << k.builder;
    EXPECT_EQ(run.status, 1) << k.builder;
  }
}

// Test that a fatal error after several buffers' worth of dictionary leaves in the file
// exactly the bytes the run had written, patched slots and block lengths included, and no end
// marker.
TEST(Faults, BuilderFatalErrorLeavesEveryByteWrittenBeforeIt) {
  struct Row {
    const char* what;
    std::string last_line;  // after the long text
    Message message;
  };
  const Row rows[] = {
      {"a byte that cannot stand in a reading", sjis("ア 亜\n"), Message::bad_reading_character},
      // Its block is written whole before the limit is tested.
      {"a reading of 253 kana", kana(0xF1, 253) + sjis(" 亜\n"), Message::block_too_long},
  };
  for (const Kind& k : KINDS) {
    for (const Row& r : rows) {
      const std::string row = std::string(k.builder) + ", " + r.what;
      const std::string text = long_text(k) + r.last_line;
      const InMemoryRun want = build_in_memory(k.build, text);
      ASSERT_TRUE(want.error) << row;
      ASSERT_GT(want.output.size(), LONG_DICTIONARY) << row;

      TempDir dir;
      dir.write("in.txt", text);
      const ToolRun run = run_tool(k.builder, {"in.txt", "out.dic"}, "", dir.path(""));
      EXPECT_EQ(hex(run.out), hex(printed(r.message, {lines_of(text)}))) << row;
      EXPECT_EQ(run.status, 1) << row;
      const std::string dict = dir.read("out.dic").value_or("");
      EXPECT_TRUE(dict == want.output) << row << ": " << dict.size() << " bytes, want "
                                       << want.output.size();
      EXPECT_EQ(hex(dict.substr(slot_offset(END_SLOT), SLOT_SIZE)), "00 00 00") << row;
    }
  }
}

// Test that a dumper given its dictionary cut at any offset, through the program and with "-" as
// the text, exits with status 1 and prints a prefix of the full dump, exactly what it had
// written before the missing byte, followed by the read-failure message.
TEST(Faults, DumperOnADictionaryCutAtEveryOffset) {
  constexpr std::size_t RUNS_AT_ONCE = 8;
  const std::string source = sjis("あい 愛\nあお 青\nかぜ 風\nき 木\nさくら 桜\n");
  for (const Kind& k : KINDS) {
    const std::string dict = build_in_memory(k.build, source).output;
    const std::string full = dump_in_memory(k.dump, dict).output;
    ASSERT_FALSE(full.empty()) << k.dumper;
    TempDir dir;
    for (std::size_t first = 0; first < dict.size(); first += RUNS_AT_ONCE) {
      std::vector<pid_t> runs;
      for (std::size_t kept = first; kept < first + RUNS_AT_ONCE && kept < dict.size(); ++kept) {
        const std::string name = std::to_string(kept);
        const std::string cut = dir.write(name + ".dic", dict.substr(0, kept));
        runs.push_back(start_tool(k.dumper, {cut, "-"}, dir.path(name + ".out")));
      }
      for (std::size_t kept = first; kept < first + runs.size(); ++kept) {
        const std::string row = std::string(k.dumper) + ", " + std::to_string(kept) + " bytes";
        const int status = wait_for_tool(runs[kept - first]);
        const std::string text = dump_in_memory(k.dump, dict.substr(0, kept)).output;
        const std::string out = dir.read(std::to_string(kept) + ".out").value_or("(none)");
        EXPECT_EQ(status, 1) << row;
        EXPECT_EQ(hex(out), hex(text + printed(Message::read_failed))) << row;
        EXPECT_EQ(full.compare(0, text.size(), text), 0) << row << ": not a prefix of the dump";
      }
    }
  }
}

// Test that a dictionary which opens but whose reads fail stops a dumper with the read-failure
// message and status 1, leaving the text file created and empty.
TEST(Faults, DumperOnADictionaryWhoseReadsFail) {
  // Reading the process's own memory at offset 0 fails: nothing is mapped there.
  const int probe = ::open("/proc/self/mem", O_RDONLY);
  if (probe < 0) GTEST_SKIP() << "no /proc/self/mem";
  ::close(probe);
  for (const Kind& k : KINDS) {
    TempDir dir;
    const ToolRun run = run_tool(k.dumper, {"/proc/self/mem", "out.txt"}, "", dir.path(""));
    EXPECT_EQ(hex(run.out), hex(printed(Message::read_failed))) << k.dumper;
    EXPECT_EQ(run.status, 1) << k.dumper;
    EXPECT_EQ(dir.read("out.txt"), "") << k.dumper;
  }
}

}  // namespace
}  // namespace roq::test
