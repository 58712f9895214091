// The run that both dumpers share, shown on each program: the arguments, which file is opened
// first and what each refusal leaves on disk, a full disk, and a dictionary cut at every offset.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/streams/text_stream.h"
#include "common/kinds/kinds.h"
#include "tests/e2e/dump_fixtures.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// One dumper with a small dictionary of its kind: three groups, several blocks, laid out in slot
// order so that the dump reads the file front to back.
struct Dumper {
  const char* tool;
  const DumpKind& kind;
  Message usage;
  Message wrong_magic;
  const BuildKind& build;
  const BuildKind& other_build;  // builds the other kind's dictionary
  const char* source;            // UTF-8 source text of the sample
  const char* data;              // hex of the sample from DATA_OFFSET on, as the builder writes it
  std::vector<SlotValue> slots;
  // Cuts of the sample: bytes kept, and how many bytes of the full text were written by then.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
};

const Dumper DICDUMP = {
    "dicdump", MAIN_DUMP, Message::usage_dicdump, Message::not_main_dictionary, MAIN_BUILD, SINGLE_KANJI_BUILD,
    "あ 亜\nかい 会\nかい 回\nかんじ 漢字\nさ 差\n",
    // 0x10C あ 亜 | FF | 0x112 かい 会 回 | 0x11A かんじ 漢字 | FF | 0x123 さ 差 | FF
    "05 FF 02 88 9F FF 08 83 02 89 EF 02 89 F1 08 52 97 04 8A BF 8E 9A FF 05 FF 02 8D B7 FF",
    {{1, 0x10C}, {10, 0x112}, {20, 0x123}},
    {
        {0x10C, 0},   // the index only
        {0x10E, 3},   // before the first word length: the reading and space
        {0x110, 4},   // inside 亜
        {0x112, 7},   // the first group with its GROUP_END
        {0x11A, 25},  // and the block of かい
        {0x128, 45},  // all but the last GROUP_END: every line
    },
};

const Dumper SKJDUMP = {
    "skjdump", SINGLE_KANJI_DUMP, Message::usage_skjdump,
    Message::not_single_kanji_dictionary, SINGLE_KANJI_BUILD, MAIN_BUILD,
    "あ 亜\nか 火\nかさ 傘\nかぜ 風\nき 木\n",
    // 0x10C あ 亜 | FF | 0x111 か 火 | かさ 傘 | かぜ 風 | FF | 0x11E き 木 | FF
    "04 FF 88 9F FF 04 FF 89 CE 04 94 8E 50 04 9B 95 97 FF 04 FF 96 D8 FF",
    {{1, 0x10C}, {10, 0x111}, {12, 0x11E}},
    {
        {0x10C, 0},   // the index only
        {0x10E, 3},   // before the first payload byte: the reading and space
        {0x10F, 4},   // after it
        {0x111, 7},   // the first group with its GROUP_END
        {0x119, 23},  // and the blocks of か and かさ
        {0x122, 39},  // all but the last GROUP_END: every line
    },
};

// Names the dumper in the names of the test cases.
void PrintTo(const Dumper* d, std::ostream* out) { *out << d->tool; }

std::string sample_dictionary(const Dumper& d) {
  return dictionary(std::string(d.kind.magic), d.slots, d.data);
}

// The full text of the sample: its source with CR LF line ends.
std::string sample_text(const Dumper& d) {
  std::string out;
  for (char c : sjis(d.source)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Files and directories under `root`, each with its bytes (a link with its target).
std::map<std::string, std::string> snapshot(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      files[name] = "directory";
    else
      files[name] = read_file(entry.path().string()).value_or("(unreadable)");
  }
  return files;
}

class DumpRun : public ::testing::TestWithParam<const Dumper*> {};

// Test that the sample is what the builder writes for its source, so the cuts below are taken at
// real block boundaries.
TEST_P(DumpRun, SampleIsWhatTheBuilderWrites) {
  const Dumper& d = *GetParam();
  const InMemoryRun built = build_in_memory(d.build, sjis(d.source));
  ASSERT_FALSE(built.error.has_value());
  EXPECT_EQ(hex(built.output), hex(sample_dictionary(d)));
  const InMemoryRun dumped = dump_in_memory(d.kind, sample_dictionary(d));
  EXPECT_FALSE(dumped.error.has_value());
  EXPECT_EQ(hex(dumped.output), hex(sample_text(d)));
}

// Test the opening rules: the argument count is checked before anything is opened, the text is
// created or emptied before the dictionary is opened, a file given as both names is refused before
// either is opened, and "-" is special only as the text name. Every file not named in a row must
// stay as it was.
TEST_P(DumpRun, OpeningRules) {
  const Dumper& d = *GetParam();
  const std::string dict = sample_dictionary(d);
  const std::string full = sample_text(d);
  const std::string other = build_in_memory(d.other_build, sjis(d.source)).output;
  const std::string usage = printed(d.usage);
  const std::string wrong_magic = printed(d.wrong_magic);
  const std::string no_text = printed(Message::cannot_open_text);
  const std::string no_dict = printed(Message::cannot_open_dictionary);
  const std::string read_failed = printed(Message::read_failed);

  struct Row {
    const char* name;
    std::vector<std::string> args;  // names in the directory of the run
    std::string out;                // standard output
    int status;
    std::optional<std::pair<std::string, std::string>> written;  // the one file that changes
  };
  using W = std::pair<std::string, std::string>;
  const Row rows[] = {
      {"one argument", {"dict"}, usage, 1, {}},
      {"three arguments", {"dict", "new", "dict"}, usage, 1, {}},
      {"to a new file", {"dict", "new"}, "", 0, W{"new", full}},
      {"over an old text", {"dict", "old"}, "", 0, W{"old", full}},
      {"to standard output", {"dict", "-"}, full, 0, {}},
      {"a text named --", {"dict", "--"}, "", 0, W{"--", full}},
      {"a dictionary named -", {"-", "new"}, "", 0, W{"new", full}},
      {"cut dictionary: lines, then the message", {"cut", "new"}, read_failed, 1, W{"new", full}},
      {"cut dictionary to standard output: one stream", {"cut", "-"}, full + read_failed, 1, {}},
      {"missing dictionary: the text is created first", {"missing", "new"}, no_dict, 1,
       W{"new", ""}},
      {"missing dictionary: an old text is emptied first", {"missing", "old"}, no_dict, 1,
       W{"old", ""}},
      {"directory as the dictionary", {"dir", "old"}, no_dict, 1, W{"old", ""}},
      {"directory as the text", {"dict", "dir"}, no_text, 1, {}},
      {"text in a missing directory", {"dict", "nowhere/new"}, no_text, 1, {}},
      {"one name twice", {"dict", "dict"}, no_text, 1, {}},
      {"one file by another spelling", {"dict", "./dir/../dict"}, no_text, 1, {}},
      {"one file through a symbolic link", {"dict", "link"}, no_text, 1, {}},
      {"one file through a hard link", {"hard", "dict"}, no_text, 1, {}},
      {"a file that is no dictionary", {"junk", "old"}, wrong_magic, 1, W{"old", ""}},
      {"the other kind's dictionary", {"other", "old"}, wrong_magic, 1, W{"old", ""}},
      {"the other kind's dictionary to standard output", {"other", "-"}, wrong_magic, 1, {}},
  };
  for (const Row& r : rows) {
    TempDir dir;
    dir.write("dict", dict);
    dir.write("-", dict);
    dir.write("cut", dict.substr(0, dict.size() - 1));
    dir.write("other", other);
    dir.write("junk", std::string(300, 'x'));
    dir.write("old", "old text\r\n");
    ASSERT_EQ(::mkdir(dir.path("dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("dict", dir.path("link").c_str()), 0);
    ASSERT_EQ(::link(dir.path("dict").c_str(), dir.path("hard").c_str()), 0);
    std::map<std::string, std::string> want = snapshot(dir.path(""));
    if (r.written) want[r.written->first] = r.written->second;

    const ToolRun run = run_tool(d.tool, r.args, "", dir.path(""));
    EXPECT_EQ(run.status, r.status) << d.tool << ", " << r.name;
    EXPECT_EQ(hex(run.out), hex(r.out)) << d.tool << ", " << r.name;
    const std::map<std::string, std::string> got = snapshot(dir.path(""));
    for (const auto& [name, bytes] : want) {
      const auto it = got.find(name);
      EXPECT_TRUE(it != got.end() && it->second == bytes)
          << d.tool << ", " << r.name << ": file " << name;
    }
    EXPECT_EQ(got.size(), want.size()) << d.tool << ", " << r.name << ": files created";
  }
}

// A source text whose dump is larger than the text writer's buffer.
std::string big_source(const Dumper& d) {
  return testkit::SourceGenerator(3)
      .plain(&d.kind == &MAIN_DUMP ? testkit::TextKind::main : testkit::TextKind::single_kanji,
             DATA_OFFSET + 2 * TextSink::CAPACITY)
      .text;
}

// Test that a text that cannot be written out ends the run with status 255 and no message, from
// the final flush and from a full buffer alike, to a file and to standard output; with nothing to
// write the run succeeds.
TEST_P(DumpRun, FullDiskGivesStatus255) {
  const Dumper& d = *GetParam();
  TempDir dir;
  const std::string dict = dir.write("dict", sample_dictionary(d));
  const std::string empty = dir.write("empty", dictionary(std::string(d.kind.magic), {}, "FF"));
  const InMemoryRun big_built = build_in_memory(d.build, big_source(d));
  ASSERT_FALSE(big_built.error.has_value());
  const std::string big = dir.write("big", big_built.output);
  ASSERT_GT(dump_in_memory(d.kind, big_built.output).output.size(), TextSink::CAPACITY);

  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string stdout_path;
    int status;
  };
  const Row rows[] = {
      {"small text to /dev/full", {dict, "/dev/full"}, dir.path("out"), 255},
      {"large text to /dev/full", {big, "/dev/full"}, dir.path("out"), 255},
      {"nothing to write to /dev/full", {empty, "/dev/full"}, dir.path("out"), 0},
      {"small text to standard output on /dev/full", {dict, "-"}, "/dev/full", 255},
      {"large text to standard output on /dev/full", {big, "-"}, "/dev/full", 255},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(run_tool_with_stdout(d.tool, r.args, r.stdout_path), r.status)
        << d.tool << ", " << r.name;
    if (r.stdout_path != "/dev/full") {
      EXPECT_EQ(hex(read_file(r.stdout_path).value_or("(none)")), "") << d.tool << ", " << r.name;
    }
  }
}

// Test that a dictionary cut at any offset stops with the read-failure error and leaves a prefix
// of the full text, exactly the bytes written before the missing byte was needed; in process for
// every offset, and through the program for a few.
TEST_P(DumpRun, CutAtEveryOffset) {
  const Dumper& d = *GetParam();
  const std::string dict = sample_dictionary(d);
  const std::string full = sample_text(d);
  std::string before;  // the text of the cut one byte shorter
  for (std::size_t kept = 0; kept < dict.size(); ++kept) {
    const InMemoryRun run = dump_in_memory(d.kind, dict.substr(0, kept));
    ASSERT_TRUE(run.error.has_value()) << d.tool << ", kept " << kept;
    EXPECT_EQ(int(run.error->message()), int(Message::read_failed)) << d.tool << ", kept " << kept;
    EXPECT_EQ(full.compare(0, run.output.size(), run.output), 0) << d.tool << ", kept " << kept;
    EXPECT_EQ(run.output.compare(0, before.size(), before), 0) << d.tool << ", kept " << kept;
    before = run.output;
  }
  for (const auto& [kept, written] : d.cuts) {
    EXPECT_EQ(hex(dump_in_memory(d.kind, dict.substr(0, kept)).output),
              hex(full.substr(0, written)))
        << d.tool << ", kept " << kept;
  }

  TempDir dir;
  std::vector<std::size_t> through_program = {0, 15, 16, slot_offset(40) + 1};
  for (const auto& cut : d.cuts) through_program.push_back(cut.first);
  for (std::size_t kept : through_program) {
    const std::string cut = dir.write("cut", dict.substr(0, kept));
    const std::string want = dump_in_memory(d.kind, dict.substr(0, kept)).output;
    const ToolRun to_file = run_tool(d.tool, {cut, dir.path("text")});
    EXPECT_EQ(to_file.status, 1) << d.tool << ", kept " << kept;
    EXPECT_EQ(hex(to_file.out), hex(printed(Message::read_failed))) << d.tool << ", kept " << kept;
    EXPECT_EQ(hex(dir.read("text").value_or("(none)")), hex(want)) << d.tool << ", kept " << kept;
    const ToolRun to_stdout = run_tool(d.tool, {cut, "-"});
    EXPECT_EQ(to_stdout.status, 1) << d.tool << ", kept " << kept << ", to standard output";
    EXPECT_EQ(hex(to_stdout.out), hex(want + printed(Message::read_failed)))
        << d.tool << ", kept " << kept << ", to standard output";
  }
}

// Test that an end marker in a slot before 83, which only damage puts there, stops the dump with
// the read-failure message after the lines of the slots before it, to a file and to standard
// output; the library names the damage and the slot.
TEST_P(DumpRun, EndMarkerBeforeTheEndSlot) {
  const Dumper& d = *GetParam();
  const std::string word = sjis(&d.kind == &MAIN_DUMP ? "語" : "字");
  std::vector<ToolCase> cases;
  for (const std::uint32_t marked : {0u, 1u, 41u, 82u}) {
    // One entry of a two-kana reading in each of the slots 0 to 82.
    std::string source, before;
    for (std::uint8_t code = 0; code < END_SLOT; ++code) {
      const std::string line = std::string{char(KANA_LEAD_BYTE), char(KANA_FIRST + code)} +
                               sjis("あ ") + word + "\n";
      source += line;
      if (code < marked) before += line.substr(0, line.size() - 1) + "\r\n";
    }
    const InMemoryRun built = build_in_memory(d.build, source);
    ASSERT_FALSE(built.error) << d.tool;
    std::string dict = built.output;
    set_slot(dict, marked, INDEX_END);

    const InMemoryRun dumped = dump_in_memory(d.kind, dict);
    const std::string row = std::string(d.tool) + ", end marker in slot " + std::to_string(marked);
    EXPECT_EQ(int(dumped.status.code()), int(Status::Code::damaged)) << row;
    EXPECT_EQ(int(dumped.status.damage()), int(Status::Damage::end_marker_before_end_slot)) << row;
    EXPECT_EQ(dumped.status.offset(), slot_offset(marked)) << row;
    cases.push_back({row, dict, hex(before), Message::read_failed});
  }
  expect_tool_dumps(d.tool, cases);
}

INSTANTIATE_TEST_SUITE_P(BothDumpers, DumpRun, ::testing::Values(&DICDUMP, &SKJDUMP),
                         [](const auto& info) { return std::string(info.param->tool); });

}  // namespace
}  // namespace roq::test
