// roqdic build as a program: the bytes of sort then dicmake (skjmake), problems at their place
// in the texts given, and a dictionary replaced only by a whole new one.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/roqdic_run.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Runs roqdic with `args` in `dir`.
RoqdicRun roqdic_in(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> in_dir;
  for (const std::string& a : args) in_dir.push_back(a.find('.') != std::string::npos ? dir.path(a) : a);
  return run_roqdic(in_dir);
}

// Test that build gives the bytes that sort then the builder give, on generated texts of both
// kinds split in two, faults and disorder and all: where sort or the builder stops, build
// stops too and writes nothing; with --no-sort, the builder's own bytes on the texts as given.
TEST(RoqdicBuild, BytesOfSortThenTheBuilder) {
  for (const Kind& kind : KINDS) {
    int built_whole = 0, refused = 0;  // both outcomes must occur for the test to show anything
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
      const std::string row = std::string(kind.name) + ", seed " + std::to_string(seed);
      testkit::SourceGenerator generator(seed);
      const std::string text =
          seed % 3 == 0 ? generator.plain(kind.text, 40000).text
                        : generator.rough(kind.text, 1 + generator.below(20), seed % 2 == 0).text;
      std::size_t half = text.find('\n', text.size() / 2);
      half = half == std::string::npos ? text.size() : half + 1;
      TempDir dir;
      dir.write("a.txt", text.substr(0, half));
      dir.write("b.txt", text.substr(half));
      dir.write("whole.txt", text);
      std::vector<std::string> build = {"build", "a.txt", "b.txt", "-o", "x.dic"};
      if (kind.build.payload_size != 0) build.insert(build.begin() + 1, "--single-kanji");
      const RoqdicRun built = roqdic_in(dir, build);
      const RoqdicRun sorted = roqdic_in(dir, {"sort", "a.txt", "b.txt", "-o", "s.txt"});
      const ToolRun made = sorted.status == 0
                               ? run_tool(kind.builder, {"s.txt", "y.dic"}, "", dir.path(""))
                               : ToolRun{};
      if (sorted.status == 0 && made.status == 0) {
        ++built_whole;
        EXPECT_EQ(built.status, 0) << row << "\n" << built.err;
        EXPECT_EQ(difference(dir.read("x.dic").value_or("none"), dir.read("y.dic").value_or("")), "")
            << row;
      } else {
        ++refused;
        EXPECT_EQ(built.status, 1) << row << "\n" << built.err;
        EXPECT_FALSE(dir.read("x.dic").has_value()) << row;
      }

      build = {"build", "--no-sort", "whole.txt", "-o", "n.dic"};
      if (kind.build.payload_size != 0) build.insert(build.begin() + 1, "--single-kanji");
      const RoqdicRun unsorted = roqdic_in(dir, build);
      const ToolRun direct = run_tool(kind.builder, {"whole.txt", "d.dic"}, "", dir.path(""));
      if (unsorted.status == 0) {
        EXPECT_EQ(direct.status, 0) << row;
        EXPECT_EQ(difference(dir.read("n.dic").value_or("none"), dir.read("d.dic").value_or("")), "")
            << row;
      } else {
        EXPECT_EQ(unsorted.status, 1) << row << "\n" << unsorted.err;
        EXPECT_FALSE(dir.read("n.dic").has_value()) << row;
      }
      if (direct.status != 0) {
        EXPECT_EQ(unsorted.status, 1) << row << "\n" << unsorted.err;
      }
    }
    EXPECT_GT(built_whole, 0) << kind.name;
    EXPECT_GT(refused, 0) << kind.name;
  }
}

// Test the agreement on the SKK corpus: build, and sort then dicmake, write the same bytes.
TEST(RoqdicBuild, BytesOfSortThenDicmakeOnTheCorpus) {
  const auto corpus = read_file(std::string(ROQ_SOURCE_DIR) + "/tests/shell/data/skk-small.sjis");
  ASSERT_TRUE(corpus.has_value());
  TempDir dir;
  dir.write("skk.txt", *corpus);
  const RoqdicRun built = roqdic_in(dir, {"build", "skk.txt", "-o", "x.dic"});
  EXPECT_EQ(built.status, 0) << built.err;
  const RoqdicRun sorted = roqdic_in(dir, {"sort", "skk.txt", "-o", "s.txt"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  const ToolRun made = run_tool("dicmake", {"s.txt", "y.dic"}, "", dir.path(""));
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(hex(dir.read("x.dic").value_or("none")), hex(dir.read("y.dic").value_or("")));
}

// Test that a failed build leaves the live dictionary byte for byte as it was and no new file
// beside it, and that the problem found in the merged text is told at its place in the text it
// came from; the summary is the last line.
TEST(RoqdicBuild, AFailedBuildLeavesTheDictionaryAsItWas) {
  TempDir dir;
  dir.write("a.txt", sjis("か 下\nあ ") + std::string(200, 'w') + "\n");
  dir.write("b.txt", sjis("い 井\nあ ") + std::string(60, 'x') + "\n");
  const RoqdicRun good = roqdic_in(dir, {"build", "a.txt", "-o", "live.dic"});
  ASSERT_EQ(good.status, 0) << good.err;
  const std::string live = dir.read("live.dic").value_or("");
  const RoqdicRun bad = roqdic_in(dir, {"build", "a.txt", "b.txt", "-o", "live.dic"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, dir.path("b.txt") +
                         ":2:4: error: this entry makes the block of the reading 'あ' 264 bytes "
                         "long, 10 bytes over the 254 a block holds: shorten the reading or its "
                         "words, or drop some of its words\n" +
                         dir.path("live.dic") +
                         ": 3 entries, 1 error, 0 warnings; dictionary of 484 bytes, longest "
                         "block 203 bytes\n");
  EXPECT_EQ(hex(dir.read("live.dic").value_or("")), hex(live));
  EXPECT_EQ(names_in(dir.path("")), "a.txt b.txt live.dic ");

  // A fault of the readers: reported as check reports it, and nothing written either.
  dir.write("c.txt", sjis("あ 亜\nカ 下\n"));
  const RoqdicRun refused = roqdic_in(dir, {"build", "c.txt", "-o", "live.dic"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(dir.path("c.txt") + ":2:1: error: "), std::string::npos) << refused.err;
  EXPECT_EQ(hex(dir.read("live.dic").value_or("")), hex(live));
  EXPECT_EQ(names_in(dir.path("")), "a.txt b.txt c.txt live.dic ");
}

// Test the usage errors: no text, no dictionary, an unknown option; each exits 2 and writes
// nothing.
TEST(RoqdicBuild, UsageErrors) {
  TempDir dir;
  dir.write("a.txt", sjis("あ 亜\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "-o", "x.dic"}, {"build", "a.txt"},
        {"build", "--bogus", "a.txt", "-o", "x.dic"}, {"build", "a.txt", "-o"}}) {
    const RoqdicRun run = roqdic_in(dir, args);
    EXPECT_EQ(run.status, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
  }
  EXPECT_EQ(names_in(dir.path("")), "a.txt ");
}

}  // namespace
}  // namespace roq::test

namespace roq::test {
namespace {

// Test that a text in UTF-8 is read as its Shift_JIS twin: check finds the same problems at the
// same display columns, sort gives the same entries (in UTF-8, or in Shift_JIS when asked), and
// build writes the same dictionary; with a byte-order mark, or named with -e, alike.
TEST(RoqdicUtf8, TextsReadAsTheirShiftJisTwins) {
  const std::string utf8 = "かんじ 漢字\nあい\t愛\nいい 言い x\nかっ 喝\nあ ①\n";
  TempDir dir;
  dir.write("u.txt", utf8);
  dir.write("bom.txt", "\xEF\xBB\xBF" + utf8);
  dir.write("s.txt", sjis("かんじ 漢字\nあい\t愛\nいい 言い x\nかっ 喝\nあ ") + "\x87\x40\n");  // ① is CP932's
  const RoqdicRun su = roqdic_in(dir, {"check", "u.txt"});
  const RoqdicRun sb = roqdic_in(dir, {"check", "bom.txt"});
  const RoqdicRun named = roqdic_in(dir, {"-e", "utf-8", "check", "u.txt"});
  const RoqdicRun ss = roqdic_in(dir, {"check", "s.txt"});
  const auto without_names = [&dir](std::string out) {
    for (const char* name : {"u.txt", "bom.txt", "s.txt"})
      for (std::size_t at; (at = out.find(dir.path(name))) != std::string::npos;)
        out.replace(at, dir.path(name).size(), "T");
    return out;
  };
  EXPECT_EQ(without_names(su.out), without_names(ss.out));
  EXPECT_EQ(without_names(sb.out), without_names(ss.out));
  EXPECT_EQ(without_names(named.out), without_names(ss.out));
  EXPECT_EQ(su.status, 1);
  EXPECT_NE(su.out.find(":2:5: error: a tab after the reading 'あい'"), std::string::npos) << su.out;

  // Byte columns count the bytes of each file: the tab is byte 7 in UTF-8, byte 5 in Shift_JIS.
  const RoqdicRun bytes_u = roqdic_in(dir, {"check", "--column-unit=byte", "u.txt"});
  const RoqdicRun bytes_s = roqdic_in(dir, {"check", "--column-unit", "byte", "s.txt"});
  EXPECT_NE(bytes_u.out.find("u.txt:2:7: error: a tab"), std::string::npos) << bytes_u.out;
  EXPECT_NE(bytes_s.out.find("s.txt:2:5: error: a tab"), std::string::npos) << bytes_s.out;

  // The same without its faults: sort in the encoding read, and build the same bytes.
  const std::string clean = "かんじ 漢字\nあい 愛\nいい 言い\nかつ 喝\nあ ①\nあゔ ヴ\n";
  dir.write("cu.txt", clean);
  dir.write("cs.txt", sjis("かんじ 漢字\nあい 愛\nいい 言い\nかつ 喝\nあ ") + "\x87\x40\n\x82\xA0\x82\xF2 " +
                         sjis("ヴ\n"));
  const RoqdicRun sorted_u = roqdic_in(dir, {"sort", "cu.txt", "-o", "su.txt"});
  const RoqdicRun sorted_s = roqdic_in(dir, {"sort", "cs.txt", "-o", "ss.txt"});
  const RoqdicRun sorted_us = roqdic_in(dir, {"sort", "--output-encoding=shift_jis", "cu.txt", "-o", "sus.txt"});
  EXPECT_EQ(sorted_u.status, 0) << sorted_u.err;
  EXPECT_EQ(dir.read("su.txt").value_or(""), "あ ①\r\nあい 愛\r\nあゔ ヴ\r\nいい 言い\r\nかつ 喝\r\nかんじ 漢字\r\n");
  EXPECT_EQ(hex(dir.read("sus.txt").value_or("")), hex(dir.read("ss.txt").value_or("none")));
  const RoqdicRun built_u = roqdic_in(dir, {"build", "cu.txt", "-o", "u.dic"});
  const RoqdicRun built_s = roqdic_in(dir, {"build", "cs.txt", "-o", "s.dic"});
  EXPECT_EQ(built_u.status, 0) << built_u.err;
  EXPECT_EQ(hex(dir.read("u.dic").value_or("")), hex(dir.read("s.dic").value_or("none")));

  // Named Shift_JIS, the UTF-8 text is bytes that cannot stand in a reading.
  const RoqdicRun forced = roqdic_in(dir, {"-e", "shift_jis", "check", "cu.txt"});
  EXPECT_EQ(forced.status, 1);
}

// Test the characters that have no form, each an error at its line and column naming it and
// its code point; build of the UTF-8 text with ゔぃ on line 2 reports line 2 and writes nothing.
TEST(RoqdicUtf8, CharactersWithoutAForm) {
  TempDir dir;
  dir.write("v.txt", "かんじ 漢字😀\nあい ゔ\nあお 青\xFF\n");
  // Not all of it is UTF-8: it is read as Shift_JIS unless named, with a word on why.
  const RoqdicRun guessed = roqdic_in(dir, {"check", "v.txt"});
  EXPECT_NE(guessed.out.find(":1:1: error: '縺' (0xE3 0x81) cannot stand in a reading: a reading is "
                             "hiragana only, 'ぁ' to 'ん' (is the text UTF-8 with a byte that is no "
                             "UTF-8? name it with -e utf-8)\n"),
            std::string::npos)
      << guessed.out;
  const RoqdicRun checked = roqdic_in(dir, {"-e", "utf-8", "check", "v.txt"});
  const std::string v = dir.path("v.txt");
  EXPECT_EQ(checked.out,
            v + ":1:12: error: '😀' (U+1F600) has no form in Shift_JIS (CP932), in which the "
                "dictionaries hold their words: replace it\n" +
                v + ":2:6: error: 'ゔ' (U+3094) has no form in a word: Shift_JIS (CP932) leaves "
                    "its code unassigned, and only a reading may hold it, after its first kana\n" +
                v + ":3:8: error: the bytes 0xFF 0x0A are no UTF-8, in which this text is read; "
                    "correct them, or name the text's encoding with -e\n" +
                v + ": 3 entries, 3 errors, 0 warnings; dictionary of 289 bytes, longest block "
                    "9 bytes\n");
  EXPECT_EQ(checked.status, 1);

  dir.write("r5.txt", "あい 愛\nゔぃ ヴィ\nあお 青\n");
  dir.write("live.dic", "live");
  const RoqdicRun built = roqdic_in(dir, {"build", "r5.txt", "-o", "live.dic"});
  EXPECT_EQ(built.status, 1);
  EXPECT_EQ(built.err.substr(0, built.err.find('\n') + 1),
            dir.path("r5.txt") + ":2:1: error: the reading 'ゔぃ' begins with kana code 83 (0x82 "
                                 "0xF2, U+3094), with which no reading may begin: its index slot "
                                 "holds the end marker; correct its first kana\n");
  EXPECT_EQ(dir.read("live.dic").value_or(""), "live");
  EXPECT_EQ(names_in(dir.path("")), "live.dic r5.txt v.txt ");
}

}  // namespace
}  // namespace roq::test

namespace roq::test {
namespace {

// Test display columns far into a text, past the chunks read first: a file in Shift_JIS, read
// as it is taken, and from standard input, held whole; ① and ② count 1 column each, 2 bytes.
TEST(RoqdicColumns, FarIntoTheText) {
  std::string text;
  // Distinct readings in order, none ending in っ: no finding but the planted one.
  const auto kana = [](int d) { return "\x82" + std::string(1, char(0x9F + d + (d >= 0x22))); };
  for (int i = 0; i < 9000; ++i)
    text += "\x82\xA0" + kana(i / 6400) + kana(i / 80 % 80) + kana(i % 80) + sjis(" 亜\n");
  text += sjis("い ") + "\x87\x40\x87\x41" + sjis(" x\n");  // ① ②, then text after the word
  TempDir dir;
  dir.write("far.txt", text);
  const std::string at = ":9001:7: error: 'x' (0x78) cannot stand in a reading";
  const RoqdicRun file = roqdic_in(dir, {"check", "far.txt"});
  EXPECT_NE(file.out.find(dir.path("far.txt") + at), std::string::npos) << file.out;
  const RoqdicRun piped = run_roqdic({"check", "-"}, "C.UTF-8", text);
  EXPECT_NE(piped.out.find("-" + at), std::string::npos) << piped.out;
  const RoqdicRun bytes = roqdic_in(dir, {"check", "--column-unit=byte", "far.txt"});
  EXPECT_NE(bytes.out.find(":9001:9: error: 'x'"), std::string::npos) << bytes.out;
}

}  // namespace
}  // namespace roq::test
