// roqdic check as a program: the GNU form of its findings, columns, the summary, exit statuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/roqdic_run.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Test that every problem of a text is one line FILE:LINE:COLUMN: with error or warning, in
// text order, with the builder's entry number where it differs from the line, and the summary
// last; the exit status is 1 when the builder would stop.
TEST(RoqdicCheck, ReportsEveryProblemThenTheSummary) {
  TempDir dir;
  dir.write("words.txt", sjis("かんじ 漢字\nやま 山\nあい\t愛\nかっ 喝\nいい 言い x\n\n") + "\x82\xF2 x\n" +
                             sjis("あ ") + std::string(252, 'w') + "\n");
  const RoqdicRun run = run_roqdic({"check", "words.txt"}, "C.UTF-8", "", dir.path(""));
  EXPECT_EQ(run.out,
            "words.txt:3:5: error: a tab after the reading 'あい': put one space (0x20) between "
            "the reading and its word\n"
            "words.txt:4:3: warning: the final 'っ' of the reading 'かっ' is stored as 'つ' (the "
            "reading 'かつ'): write it so, or sort the text by its stored readings (roqdic sort)\n"
            "words.txt:4:1: warning: readings that begin with 'か' come back here after other "
            "first kana: the group of them that line 1 began (1 entry) can no longer be looked "
            "up; group the text (roqdic sort)\n"
            "words.txt:5:11: error: 'x' (0x78) cannot stand in a reading: a reading is hiragana "
            "only, 'ぁ' to 'ん'; this entry starts at column 11, after the word before it: "
            "whatever follows a word on its line is read as the next entry (dicmake: entry 6)\n"
            "words.txt:6:1: error: a blank line, which the builders do not take: remove it "
            "(dicmake: entry 7)\n"
            "words.txt:7:1: error: the reading 'ゔ' begins with kana code 83 (0x82 0xF2, U+3094), "
            "with which no reading may begin: its index slot holds the end marker; correct "
            "its first kana (dicmake: entry 8)\n"
            "words.txt:8:4: error: this entry makes the block of the reading 'あ' 255 bytes long, "
            "1 byte over the 254 a block holds: shorten the reading or its words, or drop some of "
            "its words (dicmake: entry 9)\n"
            "words.txt: 4 entries, 5 errors, 2 warnings; dictionary of 297 bytes, longest block "
            "8 bytes\n");
  EXPECT_EQ(run.status, 1);
}

// Test that for a text the builder takes, the summary gives the builder's counts and the size
// of the dictionary it writes, from a file and from standard input, and the status is 0.
TEST(RoqdicCheck, SummaryIsTheBuildersForACleanText) {
  TempDir dir;
  const std::string text = sjis("あ 亜\nかんじ 漢字\nかんじ 感じ\n");
  dir.write("clean.txt", text);
  const ToolRun run = run_tool("roqdic", {"check", "clean.txt", "-"}, text, dir.path(""));
  EXPECT_EQ(run.out,
            "clean.txt: 3 entries, 0 errors, 0 warnings; dictionary of 288 bytes, longest block "
            "13 bytes\n"
            "-: 3 entries, 0 errors, 0 warnings; dictionary of 288 bytes, longest block 13 "
            "bytes\n");
  EXPECT_EQ(run.status, 0);
  const ToolRun built = run_tool("dicmake", {"clean.txt", "clean.dic"}, "", dir.path(""));
  EXPECT_EQ(built.out, printed(Message::summary, {3, 13}));
  EXPECT_EQ(dir.read("clean.dic").value_or("").size(), 288u);
}

// Test skjmake's rules with --single-kanji, and the bytes as stored in Shift_JIS mode: a repeat
// and a word that is no single kanji are warnings, and the status stays 0.
TEST(RoqdicCheck, SingleKanjiRulesInShiftJis) {
  TempDir dir;
  dir.write("kanji.txt", sjis("か 下\nか 化\nき 木材\n"));
  const ToolRun run =
      run_tool("roqdic", {"-e", "sjis", "check", "--single-kanji", "kanji.txt"}, "", dir.path(""));
  EXPECT_EQ(run.out,
            "kanji.txt:2:1: warning: the reading '" + sjis("か") +
                "' repeats the reading of the entry before; skjmake keeps the first kanji of a "
                "reading and drops this one\n"
                "kanji.txt:3:4: warning: the word is 4 bytes long, not a single two-byte kanji; "
                "skjmake stores only its first two bytes\n"
                "kanji.txt: 3 entries, 0 errors, 2 warnings; dictionary of 278 bytes, longest "
                "block 4 bytes\n");
  EXPECT_EQ(run.status, 0);
}

// Test the statuses of trouble: a text that cannot be opened, and a usage error, print nothing
// on standard output and exit 2; the other texts are still checked.
TEST(RoqdicCheck, TroubleIsStatusTwo) {
  TempDir dir;
  dir.write("ok.txt", sjis("あ 亜\n"));
  const ToolRun missing = run_tool("roqdic", {"check", "missing.txt", "ok.txt"}, "", dir.path(""));
  EXPECT_EQ(missing.out,
            "ok.txt: 1 entry, 0 errors, 0 warnings; dictionary of 274 bytes, longest block 5 "
            "bytes\n");
  EXPECT_EQ(missing.status, 2);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check"}, {"check", "--bogus", "ok.txt"}}) {
    const ToolRun usage = run_tool("roqdic", args, "", dir.path(""));
    EXPECT_EQ(usage.out, "") << args.back();
    EXPECT_EQ(usage.status, 2) << args.back();
  }
}

}  // namespace
}  // namespace roq::test
