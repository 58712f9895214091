// roqdic look, list and stat, run as built: standard output and standard error byte for byte,
// exit statuses, the locale's encoding, damaged files, and agreement with the dumpers on
// generated dictionaries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/roqdic_run.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Builds dictionaries with the built builders, in a directory that lives as long as the test.
class Dictionaries {
 public:
  // Builds `text` (UTF-8, converted; a line may hold "\x85\x40", bytes with no UTF-8 form).
  std::string build(const std::string& name, const std::string& builder, const std::string& text) {
    const std::string text_path = dir_.write(name + ".txt", text);
    const std::string dict_path = dir_.path(name + ".dic");
    const ToolRun run = run_tool(builder, {text_path, dict_path});
    EXPECT_EQ(run.status, 0) << name << ": " << run.out;
    return dict_path;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    return dir_.write(name, bytes);
  }

 private:
  TempDir dir_;
};

// In Shift_JIS: あ 亜 | かい (a word with no UTF-8 form) | かん 漢 | かんじ 漢字 感じ | やま 山.
std::string main_text() {
  return sjis("あ 亜\n") + sjis("かい ") + "\x85\x40\n" + sjis("かん 漢\nかんじ 漢字\nかんじ 感じ\nやま 山\n");
}

const char* const USAGE_LOOK =
    "usage: roqdic look [--prefix] [--max-bytes N] DICTIONARY READING...\n"
    "       roqdic look [--prefix] [--max-bytes N] DICTIONARY -\n"
    "Try 'roqdic help look' for more.\n";
const char* const USAGE_LIST =
    "usage: roqdic list [--max-bytes N] DICTIONARY\n"
    "Try 'roqdic help list' for more.\n";

// The single-kanji dictionary of き 木 and やま 山, without its end marker.
std::string incomplete(const std::string& single_kanji_path) {
  std::string bytes = read_file(single_kanji_path).value_or("");
  set_slot(bytes, END_SLOT, NO_GROUP);
  return bytes;
}

// Test each subcommand's output, diagnostics and status for the usual cases and the usual
// mistakes. "D" in an argument stands for the main dictionary, "K" for the single-kanji one,
// "T" for a text file, "M" for a missing file, "I" for the single-kanji one without its end
// marker; "K bytes" as standard input stands for the single-kanji dictionary.
TEST(RoqdicReader, OutputDiagnosticsAndStatus) {
  Dictionaries dicts;
  std::map<std::string, std::string> files = {
      {"D", dicts.build("main", "dicmake", main_text())},
      {"K", dicts.build("kanji", "skjmake", sjis("き 木\nやま 山\n"))},
      {"T", dicts.write("text.txt", sjis("かんじ 漢字\n"))},
      {"M", dicts.write("x", "") + ".missing"},
  };
  const std::string single_kanji = read_file(files.at("K")).value_or("");
  const std::string single_kanji_json =
      "{\"kind\":\"single-kanji\",\"bytes\":278,\"complete\":true,\"groups\":2,\"blocks\":2,"
      "\"readings\":2,\"words\":2,\"max_block_length\":4,\"mean_block_length\":4.0,"
      "\"blocks_at_limit\":0,\"longest_reading\":2,\"room_left\":16776937,"
      "\"unreachable_blocks\":0,\"unreachable_bytes\":0,\"repeated_readings\":0,"
      "\"damage\":null,\"first_kana\":["
      "{\"kana\":\"\\u304D\",\"code\":12,\"group_start\":268,\"group_bytes\":5,\"blocks\":1,"
      "\"readings\":1,\"words\":1},"
      "{\"kana\":\"\\u3084\",\"code\":67,\"group_start\":273,\"group_bytes\":5,\"blocks\":1,"
      "\"readings\":1,\"words\":1}]}\n";
  files["I"] = dicts.write("incomplete.dic", incomplete(files.at("K")));
  const std::string long_line = std::string(761, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> args;  // UTF-8
    const char* locale;
    std::string in;
    std::string out;
    std::string err;  // "FILE" stands for the path of the file named
    int status;
  };
  const std::string escape_warning =
      "roqdic: look: warning: some bytes have no UTF-8 form and are shown as \\xNN escapes\n";
  const Case cases[] = {
      // look
      {"found", {"look", "D", "かんじ", "やま"}, "C.UTF-8", "",
       "かんじ 漢字\nかんじ 感じ\nやま 山\n", "", 0},
      {"one not found", {"look", "D", "かんじ", "かいこ", "あ"}, "C.UTF-8", "",
       "かんじ 漢字\nかんじ 感じ\nあ 亜\n", "roqdic: look: FILE: かいこ: not found\n", 1},
      {"single-kanji", {"look", "K", "やま", "き"}, "C.UTF-8", "", "やま 山\nき 木\n", "", 0},
      {"not hiragana", {"look", "D", "kan"}, "C.UTF-8", "", "",
       "roqdic: look: 'kan' is not a reading of hiragana\n" + std::string(USAGE_LOOK), 2},
      {"katakana", {"look", "D", "かん", "カン"}, "C.UTF-8", "", "",
       "roqdic: look: 'カン' is not a reading of hiragana\n" + std::string(USAGE_LOOK), 2},
      {"no reading", {"look", "D"}, "C.UTF-8", "", "",
       "roqdic: look: a dictionary and readings are needed\n" + std::string(USAGE_LOOK), 2},
      {"from standard input", {"look", "D", "-"}, "C.UTF-8", "やま\nかん\r\n\nあ",
       "やま 山\nかん 漢\nあ 亜\n", "", 0},
      {"bad lines passed over", {"look", "D", "-"}, "C.UTF-8", "やま\nxyz\nあ\n" + long_line + "\nやま",
       "やま 山\nあ 亜\nやま 山\n",
       "roqdic: look: standard input: line 2: 'xyz' is not a reading of hiragana; passed over\n"
       "roqdic: look: standard input: line 4: longer than any reading (253 kana) that a "
       "dictionary holds; passed over\n",
       2},
      {"bad lines passed over, bytes as stored", {"look", "D", "-"}, "C",
       sjis("やま\nカン\nあ\n"), sjis("やま 山\nあ 亜\n"),
       "roqdic: look: standard input: line 2: '" + sjis("カン") +
           "' is not a reading of hiragana; passed over\n",
       2},
      {"a final small tsu", {"look", "D", "あっ", "やま"}, "C.UTF-8", "", "やま 山\n",
       "roqdic: look: FILE: あっ: not found (a final 'っ' is stored as 'つ': it would be あつ)\n",
       1},
      {"no end marker", {"look", "I", "やま"}, "C.UTF-8", "", "やま 山\n",
       "roqdic: look: FILE: warning: incomplete, slot 83 does not hold the end marker (a build "
       "that stopped leaves it so); readings of the groups it lacks are not found\n",
       0},
      {"dictionary from standard input", {"look", "-", "き"}, "C.UTF-8", single_kanji, "き 木\n",
       "", 0},
      {"both from standard input", {"look", "-", "-"}, "C.UTF-8", "", "",
       "roqdic: look: the dictionary and the readings cannot both be standard input\n" +
           std::string(USAGE_LOOK),
       2},
      {"escapes and one warning", {"look", "D", "かい", "かい"}, "C.UTF-8", "",
       "かい \\x85@\nかい \\x85@\n", escape_warning, 0},
      {"-e utf-8 under C", {"look", "-e", "utf-8", "D", "かい"}, "C", "", "かい \\x85@\n",
       escape_warning, 0},
      {"missing file", {"look", "M", "あ"}, "C.UTF-8", "", "",
       "roqdic: look: FILE: cannot be opened: No such file or directory\n", 2},
      {"text file", {"look", "T", "あ"}, "C.UTF-8", "", "",
       "roqdic: look: FILE: not a ROQ dictionary (its magic area spells neither ROQDIC_S nor "
       "ROQDIC_T)\n",
       2},
      // look --prefix: the first blocks whose reading begins with it, each with its reading
      {"prefix", {"look", "--prefix", "D", "かん", "あ"}, "C.UTF-8", "",
       "かん 漢\nかんじ 漢字\nかんじ 感じ\nあ 亜\n", "", 0},
      {"prefix that nothing begins with", {"look", "--prefix", "D", "かんじょ", "や"}, "C.UTF-8",
       "", "やま 山\n", "roqdic: look: FILE: かんじょ: no reading begins with it\n", 1},
      {"prefixes from standard input", {"look", "--prefix", "K", "-"}, "C.UTF-8", "や\nき\n",
       "やま 山\nき 木\n", "", 0},
      // list
      {"list", {"list", "D"}, "C.UTF-8", "", "あ 1\nかい 1\nかん 1\nかんじ 2\nやま 1\n", "", 0},
      {"list single-kanji", {"list", "K"}, "C.UTF-8", "", "き 1\nやま 1\n", "", 0},
      {"list two files", {"list", "D", "K"}, "C.UTF-8", "", "",
       "roqdic: list: one dictionary is needed\n" + std::string(USAGE_LIST), 2},
      {"list --json", {"list", "--json", "D"}, "C.UTF-8", "", "",
       "roqdic: list: unknown option '--json'\n" + std::string(USAGE_LIST), 2},
      {"list -x", {"list", "-x", "D"}, "C.UTF-8", "", "",
       "roqdic: list: unknown option '-x'\n" + std::string(USAGE_LIST), 2},
      {"list a dictionary named -x", {"list", "--", "-x"}, "C.UTF-8", "", "",
       "roqdic: list: -x: cannot be opened: No such file or directory\n", 2},
      // stat
      {"stat --json", {"stat", "--json", "K"}, "C.UTF-8", "", single_kanji_json, "", 0},
      {"stat of standard input", {"stat", "--json", "-"}, "C.UTF-8", single_kanji,
       single_kanji_json, "", 0},
      {"stat unknown option", {"stat", "--yaml", "K"}, "C.UTF-8", "", "",
       "roqdic: stat: unknown option '--yaml'\nusage: roqdic stat [--json] [--max-bytes N] "
       "DICTIONARY\n"
       "Try 'roqdic help stat' for more.\n",
       2},
      {"stat text file", {"stat", "T"}, "C.UTF-8", "", "",
       "roqdic: stat: FILE: not a ROQ dictionary (its magic area spells neither ROQDIC_S nor "
       "ROQDIC_T)\n",
       2},
      {"stat --max-bytes without a number", {"stat", "K", "--max-bytes"}, "C.UTF-8", "", "",
       "roqdic: stat: option --max-bytes needs a number\nusage: roqdic stat [--json] "
       "[--max-bytes N] DICTIONARY\nTry 'roqdic help stat' for more.\n",
       2},
      // help
      {"help help", {"help", "help"}, "C.UTF-8", "",
       "usage: roqdic help [SUBCOMMAND]\n\nPrints the overview of roqdic and its subcommands, "
       "or what SUBCOMMAND does and takes\n('roqdic SUBCOMMAND --help' prints the same).\n",
       "", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string file;
    for (const std::string& a : c.args) {
      if (auto it = files.find(a); it != files.end()) {
        args.push_back(it->second);
        file = it->second;
      } else {
        args.push_back(a);
      }
    }
    std::string err = c.err;
    if (auto at = err.find("FILE"); at != std::string::npos) err.replace(at, 4, file);
    const RoqdicRun run = run_roqdic(args, c.locale, c.in);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, err) << c.name;
  }
}

// Test that with the locale's encoding UTF-8 readings go in and UTF-8 comes out, and under
// LC_ALL=C (or -e shift_jis) the same bytes pass as stored: the two outputs convert into each
// other.
TEST(RoqdicReader, EncodingRoundTrips) {
  Dictionaries dicts;
  const std::string dict = dicts.build(
      "main", "dicmake", sjis("あ 亜\nかん 漢\nかんじ 漢字\nかんじ 感じ\nやま 山\nゆ 湯\n"));
  const std::string readings = "やま\nかんじ\nゆ\nあ\n";
  const RoqdicRun utf8 = run_roqdic({"look", dict, "-"}, "C.UTF-8", readings);
  const RoqdicRun bytes = run_roqdic({"look", dict, "-"}, "C", sjis(readings));
  const RoqdicRun forced = run_roqdic({"-e", "shift_jis", "look", dict, "-"}, "C.UTF-8",
                                      sjis(readings));
  EXPECT_EQ(utf8.status, 0) << utf8.err;
  EXPECT_EQ(bytes.status, 0) << bytes.err;
  EXPECT_EQ(utf8.out, "やま 山\nかんじ 漢字\nかんじ 感じ\nゆ 湯\nあ 亜\n");
  EXPECT_EQ(bytes.out, sjis(utf8.out));
  EXPECT_EQ(forced.out, bytes.out);
  const RoqdicRun list_utf8 = run_roqdic({"list", dict}, "C.UTF-8");
  const RoqdicRun list_bytes = run_roqdic({"list", dict}, "C");
  EXPECT_EQ(list_bytes.out, sjis(list_utf8.out));
  EXPECT_EQ(list_utf8.out, "あ 1\nかん 1\nかんじ 2\nやま 1\nゆ 1\n");
}

// Test that stat tells a healthy dictionary (0) from one with a group cut off by a split (1),
// and names the unreachable bytes and blocks and the repeated reading.
TEST(RoqdicReader, StatGatesOnHealth) {
  Dictionaries dicts;
  const std::string healthy = dicts.build("healthy", "dicmake", main_text());
  const std::string split =
      dicts.build("split", "dicmake", sjis("かん 漢\nあ 亜\nかんじ 漢字\nかん 缶\nかんじ 感じ\n"));
  const RoqdicRun good = run_roqdic({"stat", healthy});
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_NE(good.out.find("unreachable bytes:   0\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("damage:              none\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("\nか          0x112"), std::string::npos) << good.out;

  const RoqdicRun bad = run_roqdic({"stat", split});
  EXPECT_EQ(bad.status, 1) << bad.out;
  // The first group of か (かん 漢, 6 bytes) is cut off; the new one repeats かん apart.
  EXPECT_NE(bad.out.find("unreachable blocks:  1\nunreachable bytes:   6\n"), std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("repeated readings:   1\n"), std::string::npos) << bad.out;
  const RoqdicRun json = run_roqdic({"stat", "--json", split});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"unreachable_blocks\":1,\"unreachable_bytes\":6,"), std::string::npos)
      << json.out;
}

bool names_an_offset(const std::string& err) { return err.find("offset 0x") != std::string::npos; }

// Runs `count` cases at once, a few at a time; case i writes only into results[i].
template <typename Result, typename Run>
std::vector<Result> run_all(std::size_t count, Run run) {
  std::vector<Result> results(count);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) results[i] = run(i);
    });
  }
  for (std::thread& t : threads) t.join();
  return results;
}

// Test that a dictionary cut at every offset, or with any byte flipped, never crashes look, list
// or stat: each reports the fault with its offset, and list and stat agree on whether there is
// one.
TEST(RoqdicReader, CutAndFlippedFiles) {
  Dictionaries dicts;
  const std::string whole =
      read_file(dicts.build("main", "dicmake", sjis("あ 亜\nかん 漢\nかんじ 漢字\nかんじ 感じ\nやま 山\n")))
          .value();
  const std::string readings = "あ\nかん\nかんじ\nやま\n";
  struct Runs {
    RoqdicRun look, list, stat;
  };
  const std::vector<Runs> cuts = run_all<Runs>(whole.size(), [&](std::size_t n) {
    const std::string path = dicts.write("cut" + std::to_string(n) + ".dic", whole.substr(0, n));
    return Runs{run_roqdic({"look", path, "-"}, "C.UTF-8", readings), run_roqdic({"list", path}),
                run_roqdic({"stat", path})};
  });
  for (std::size_t n = 0; n < whole.size(); ++n) {
    const Runs& r = cuts[n];
    const std::string row = "cut at " + std::to_string(n);
    EXPECT_EQ(r.look.status, 2) << row;
    EXPECT_TRUE(names_an_offset(r.look.err)) << row << ": " << r.look.err;
    EXPECT_EQ(r.list.status, 2) << row;
    EXPECT_TRUE(names_an_offset(r.list.err)) << row << ": " << r.list.err;
    EXPECT_EQ(r.stat.status, n < 16 ? 2 : 1) << row;
    EXPECT_TRUE(names_an_offset(n < 16 ? r.stat.err : r.stat.out)) << row;
  }

  const std::vector<Runs> flips = run_all<Runs>(whole.size(), [&](std::size_t at) {
    std::string bytes = whole;
    bytes[at] = char(bytes[at] ^ 0xFF);
    const std::string path = dicts.write("flip" + std::to_string(at) + ".dic", bytes);
    return Runs{RoqdicRun{}, run_roqdic({"list", path}), run_roqdic({"stat", path})};
  });
  for (std::size_t at = 0; at < whole.size(); ++at) {
    const Runs& r = flips[at];
    const std::string row = "byte " + std::to_string(at) + " flipped";
    if (at < 16) {  // the magic area, or one of its zeros
      EXPECT_EQ(r.list.status, 2) << row;
      EXPECT_EQ(r.stat.status, 2) << row;
      continue;
    }
    ASSERT_TRUE(r.list.status == 0 || r.list.status == 2) << row;
    const bool damaged = r.list.status == 2;
    EXPECT_EQ(names_an_offset(r.list.err), damaged) << row << ": " << r.list.err;
    EXPECT_EQ(r.stat.out.find("damage:              none\n") == std::string::npos, damaged)
        << row << ": " << r.stat.out;
    EXPECT_TRUE(r.stat.status == 1 || (!damaged && r.stat.status == 0)) << row;
  }
}

// The dump of a dictionary as blocks: runs of lines with the same reading, each with its count.
std::string blocks_of_dump(const std::string& dump) {
  std::string out, last;
  std::size_t count = 0;
  auto close = [&] {
    if (count != 0) out += last + " " + std::to_string(count) + "\n";
  };
  for (std::size_t at = 0; at < dump.size();) {
    const std::size_t end = dump.find("\r\n", at);
    const std::string line = dump.substr(at, end - at);
    at = end + 2;
    const std::string reading = line.substr(0, line.find(' '));
    if (reading != last) {
      close();
      last = reading;
      count = 0;
    }
    ++count;
  }
  close();
  return out;
}

// Test on generated dictionaries of both kinds that list gives exactly the blocks of the dump,
// and that looking up every listed reading at once gives exactly its dumped lines.
TEST(RoqdicReader, AgreesWithTheDumpers) {
  struct Kind {
    testkit::TextKind text;
    const char* builder;
    const char* dumper;
  };
  for (const Kind& kind : {Kind{testkit::TextKind::main, "dicmake", "dicdump"},
                           Kind{testkit::TextKind::single_kanji, "skjmake", "skjdump"}}) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      const std::string row = std::string(kind.builder) + ", seed " + std::to_string(seed);
      testkit::SourceGenerator generator(seed);
      const testkit::GeneratedText t = generator.rough(kind.text, 1 + generator.below(30), seed % 2);
      Dictionaries dicts;
      const std::string dict = dicts.build("gen", kind.builder, t.text);
      const ToolRun dump = run_tool(kind.dumper, {dict, "-"});
      ASSERT_EQ(dump.status, 0) << row;

      const RoqdicRun list = run_roqdic({"list", dict}, "C");
      EXPECT_EQ(list.status, 0) << row << ": " << list.err;
      EXPECT_EQ(list.out, blocks_of_dump(dump.out)) << row;

      // Every reading once, in list order; its lines are all the dumped lines of that reading.
      std::string readings, wanted;
      std::map<std::string, std::string> lines_of;
      std::vector<std::string> order;
      for (std::size_t at = 0; at < dump.out.size();) {
        const std::size_t end = dump.out.find("\r\n", at);
        const std::string line = dump.out.substr(at, end - at);
        at = end + 2;
        const std::string reading = line.substr(0, line.find(' '));
        if (lines_of.find(reading) == lines_of.end()) order.push_back(reading);
        lines_of[reading] += line + "\n";
      }
      for (const std::string& r : order) {
        readings += r + "\n";
        wanted += lines_of[r];
      }
      const RoqdicRun look = run_roqdic({"look", dict, "-"}, "C", readings);
      EXPECT_EQ(look.status, 0) << row << ": " << look.err;
      EXPECT_EQ(look.out, wanted) << row;
    }
  }
}

}  // namespace
}  // namespace roq::test
