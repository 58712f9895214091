// Damaged inputs derived from good ones: every run ends normally or with one of the messages that
// such an input can cause, never in anything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/streams/byte_reader.h"
#include "common/kinds/kinds.h"
#include "tests/support.h"

namespace roq::test {
namespace {

constexpr std::uint32_t GOOD_INPUTS_PER_KIND = 20;
constexpr std::uint32_t DAMAGES_PER_INPUT = 25;
constexpr std::uint32_t TOOL_RUNS_PER_KIND = 8;

struct Damaged {
  std::string bytes;
  std::string what;         // for failure messages
  bool magic_hit = false;   // a byte of the magic area changed
};

// One of the faults a dictionary on disk may suffer, chosen by `generator`.
Damaged damage(const std::string& good, testkit::SourceGenerator& generator) {
  Damaged d{good, "", false};
  const std::size_t size = good.size();
  const std::size_t data_size = size - DATA_OFFSET;
  switch (generator.below(5)) {
    case 0: {  // a few bytes anywhere flipped
      const std::size_t flips = 1 + generator.below(4);
      for (std::size_t i = 0; i < flips; ++i) {
        const std::size_t at = generator.below(size);
        d.bytes[at] = char(std::uint8_t(d.bytes[at]) ^ std::uint8_t(1 + generator.below(255)));
        d.magic_hit |= at < MAGIC_AREA_SIZE;
        d.what += "flipped " + std::to_string(at) + " ";
      }
      break;
    }
    case 1: {  // a slot, the end slot too, leading anywhere
      const std::uint32_t slot = std::uint32_t(generator.below(SLOT_COUNT));
      const std::uint32_t values[] = {
          std::uint32_t(generator.below(INDEX_END + 1)),           // anything
          std::uint32_t(size + generator.below(100)),               // past the end
          std::uint32_t(generator.below(DATA_OFFSET)),              // into the head
          std::uint32_t(DATA_OFFSET + generator.below(data_size)),  // into the groups
          INDEX_END,
          NO_GROUP,
      };
      const std::uint32_t value = values[generator.below(std::size(values))];
      set_slot(d.bytes, slot, value);
      d.what = "slot " + std::to_string(slot) + " = " + std::to_string(value);
      break;
    }
    case 2: {  // cut short
      d.bytes.resize(generator.below(size));
      d.what = "cut at " + std::to_string(d.bytes.size());
      break;
    }
    case 3: {  // a byte of the groups made a code beyond the last kana, a group end or 0x00
      const std::size_t at = DATA_OFFSET + generator.below(data_size);
      const std::uint8_t values[] = {
          std::uint8_t(KANA_CODE_LAST + 1 + generator.below(LAST_KANA_FLAG - KANA_CODE_LAST - 1)),
          std::uint8_t((KANA_CODE_LAST | LAST_KANA_FLAG) + 1 +
                       generator.below(GROUP_END - (KANA_CODE_LAST | LAST_KANA_FLAG) - 1)),
          GROUP_END,
          0x00,
      };
      const std::uint8_t value = values[generator.below(std::size(values))];
      d.bytes[at] = char(value);
      d.what = "byte " + std::to_string(at) + " = " + hex(std::string(1, char(value)));
      break;
    }
    default: {  // the end marker gone
      set_slot(d.bytes, END_SLOT, std::uint32_t(generator.below(INDEX_END)));
      d.what = "no end marker";
      break;
    }
  }
  return d;
}

// Good dictionaries built from generated texts, and for each a few of its damaged copies.
std::vector<Damaged> damaged_dictionaries(const Kind& kind) {
  std::vector<Damaged> out;
  for (std::uint32_t seed = 1; seed <= GOOD_INPUTS_PER_KIND; ++seed) {
    testkit::SourceGenerator generator(seed);
    const testkit::GeneratedText t = generator.rough(kind.text, 1 + generator.below(12), seed % 2 == 0);
    const InMemoryRun built = build_in_memory(kind.build, t.text);
    if (built.error) ADD_FAILURE() << kind.name << ": seed " << seed << " does not build";
    for (std::uint32_t i = 0; i < DAMAGES_PER_INPUT; ++i) {
      Damaged d = damage(built.output, generator);
      d.what = std::string(kind.name) + ", seed " + std::to_string(seed) + ": " + d.what;
      out.push_back(d);
    }
  }
  return out;
}

bool allowed_end(const InMemoryRun& run, const Kind& kind, const Damaged& d) {
  if (!run.error) return true;
  const Message m = run.error->message();
  return m == Message::read_failed || (d.magic_hit && m == kind.wrong_magic);
}

// Test that a damaged dictionary dumps in full or stops with the read-failure message, and with
// the wrong-magic message only when its magic area was hit; both outcomes occur. The dump on a
// file read in small chunks, back and forth across them, writes the same text as in memory.
TEST(Damage, DamagedDictionariesDumpOrStopAsDamaged) {
  for (const Kind& kind : KINDS) {
    std::size_t stopped = 0;
    const std::vector<Damaged> all = damaged_dictionaries(kind);
    for (const Damaged& d : all) {
      const InMemoryRun run = testkit::dump(kind.dump, d.bytes, testkit::SMALL_FILE_STREAMS);
      EXPECT_TRUE(allowed_end(run, kind, d))
          << d.what << ": ends with " << printed(run.error->message());
      const InMemoryRun in_memory = dump_in_memory(kind.dump, d.bytes);
      EXPECT_EQ(difference(run.output, in_memory.output), "") << d.what << ": from a file";
      EXPECT_EQ(run.error.has_value(), in_memory.error.has_value()) << d.what << ": from a file";
      stopped += run.error.has_value();
    }
    EXPECT_GT(stopped, 0u) << kind.name;
    EXPECT_LT(stopped, all.size()) << kind.name;
  }
}

// Test that the dumpers as programs, on damaged files, exit with status 0 or 1, never by a
// signal, print nothing or the one message the run in memory ends with, and leave the same text.
TEST(Damage, DamagedDictionariesThroughTheDumpers) {
  for (const Kind& kind : KINDS) {
    const std::vector<Damaged> all = damaged_dictionaries(kind);
    for (std::uint32_t i = 0; i < TOOL_RUNS_PER_KIND; ++i) {
      const Damaged& d = all[i * (all.size() / TOOL_RUNS_PER_KIND)];
      const InMemoryRun want = dump_in_memory(kind.dump, d.bytes);
      TempDir dir;
      dir.write("in.dic", d.bytes);
      const ToolRun run = run_tool(kind.dumper, {"in.dic", "out.txt"}, "", dir.path(""));
      EXPECT_EQ(run.status, want.error ? 1 : 0) << d.what;
      EXPECT_EQ(hex(run.out), want.error ? hex(printed(want.error->message())) : "") << d.what;
      EXPECT_EQ(hex(dir.read("out.txt").value_or("(none)")), hex(want.output)) << d.what;
    }
  }
}

// Test the same on dictionaries many times the dumpers' read chunk, with the groups in any order,
// so that slots, good and damaged, send the reader back and forth across the file.
TEST(Damage, LargeDamagedDictionariesThroughTheDumpers) {
  for (const Kind& kind : KINDS) {
    testkit::SourceGenerator generator(77);
    const testkit::GeneratedText t =
        generator.rough(kind.text, END_SLOT, false, kind.text == testkit::TextKind::main ? 120 : 300);
    const InMemoryRun built = build_in_memory(kind.build, t.text);
    ASSERT_FALSE(built.error) << kind.name;
    ASSERT_GT(built.output.size(), 4 * ByteReader::CHUNK_SIZE) << kind.name;
    TempDir dir;
    for (std::uint32_t i = 0; i < TOOL_RUNS_PER_KIND; ++i) {
      Damaged d = damage(built.output, generator);
      d.what = std::string(kind.name) + ", large: " + d.what;
      const InMemoryRun want = dump_in_memory(kind.dump, d.bytes);
      dir.write("in.dic", d.bytes);
      const ToolRun run = run_tool(kind.dumper, {"in.dic", "out.txt"}, "", dir.path(""));
      EXPECT_EQ(run.status, want.error ? 1 : 0) << d.what;
      EXPECT_EQ(hex(run.out), want.error ? hex(printed(want.error->message())) : "") << d.what;
      EXPECT_TRUE(dir.read("out.txt") == want.output) << d.what << ": the text differs";
    }
  }
}

// Test that a damaged source text builds, to a dictionary that dumps without error, or stops
// with a fault of the text that names its line.
TEST(Damage, DamagedTextsBuildOrStopWithAFaultOfTheText) {
  for (const Kind& kind : KINDS) {
    std::size_t stopped = 0;
    for (std::uint32_t seed = 1; seed <= GOOD_INPUTS_PER_KIND * DAMAGES_PER_INPUT; ++seed) {
      testkit::SourceGenerator generator(seed);
      std::string text = generator.rough(kind.text, 1 + generator.below(6), false).text;
      const std::size_t changes = 1 + generator.below(3);
      for (std::size_t i = 0; i < changes && !text.empty(); ++i) {
        const std::size_t at = generator.below(text.size());
        switch (generator.below(3)) {
          case 0: text[at] = char(generator.below(256)); break;
          case 1: text.insert(at, 1, char(generator.below(256))); break;
          default: text.erase(at, 1); break;
        }
      }
      const std::string row = std::string(kind.name) + ", seed " + std::to_string(seed);
      const InMemoryRun built = testkit::build(kind.build, text, testkit::SMALL_FILE_STREAMS);
      if (built.error) {
        ++stopped;
        const Message m = built.error->message();
        EXPECT_TRUE(m == Message::bad_reading_character || m == Message::block_too_long)
            << row << ": ends with " << printed(m);
        EXPECT_GT(built.error->line(), 0u) << row;
        continue;
      }
      const InMemoryRun dumped = dump_in_memory(kind.dump, built.output);
      EXPECT_FALSE(dumped.error) << row << ": the dictionary built does not dump";
    }
    EXPECT_GT(stopped, 0u) << kind.name;
  }
}

}  // namespace
}  // namespace roq::test
