// What the roqdic subcommands share: the encoding option and the conversion of stored Shift_JIS.
#include "programs/roqdic_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace roq::cli {
namespace {

// Test that stored bytes are shown as UTF-8, with an escape for each byte that does not convert,
// and as they are in Shift_JIS mode.
TEST(Display, ConvertsOrEscapes) {
  struct Case {
    const char* what;
    std::string stored;
    std::string utf8;
    bool escaped;
  };
  const std::vector<Case> cases = {
      {"kana and kanji", test::sjis("かんじ 漢字"), "かんじ 漢字", false},
      {"ASCII", "abc", "abc", false},
      {"a lone lead byte in the middle", "\x82" "A\x82\xA0", "\\x82A" "あ", true},
      {"a lead byte at the end", test::sjis("あ") + "\x82", "あ\\x82", true},
      {"0x80 and 0xA0", "\x80\xA0", "\\x80\\xA0", true},
      {"CP932 extension", "\x87\x40", "①", false},
  };
  for (const Case& c : cases) {
    Display display(Encoding::utf8);
    EXPECT_EQ(display.show(c.stored), c.utf8) << c.what;
    EXPECT_EQ(display.escaped(), c.escaped) << c.what;
    Display bytes(Encoding::shift_jis);
    EXPECT_EQ(bytes.show(c.stored), c.stored) << c.what;
    EXPECT_FALSE(bytes.escaped()) << c.what;
  }
}

// Test that -e takes every spelling out of the arguments, up to "--", and refuses unknown names.
TEST(EncodingOption, TakenWherever) {
  struct Case {
    std::vector<std::string_view> args;
    bool ok;
    Encoding encoding;
    std::vector<std::string_view> rest;
  };
  const std::vector<Case> cases = {
      {{"a", "-e", "utf-8", "b"}, true, Encoding::utf8, {"a", "b"}},
      {{"-eSJIS", "a"}, true, Encoding::shift_jis, {"a"}},
      {{"--encoding=UTF8"}, true, Encoding::utf8, {}},
      {{"--encoding", "cp932", "x"}, true, Encoding::shift_jis, {"x"}},
      {{"--", "-e", "utf-8"}, true, Encoding::shift_jis, {"--", "-e", "utf-8"}},
      {{"-e"}, false, Encoding::shift_jis, {}},
      {{"-e", "latin1"}, false, Encoding::shift_jis, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Context context{"test", Encoding::shift_jis};
    std::vector<std::string_view> args = c.args;
    ASSERT_EQ(take_encoding_option(context, args), c.ok) << "row " << i;
    if (!c.ok) continue;
    EXPECT_EQ(context.encoding, c.encoding) << "row " << i;
    EXPECT_EQ(args, c.rest) << "row " << i;
  }
}

// Test that flags are taken anywhere before the first "--", which goes, that any other option
// there is refused, also where a subcommand takes no flag at all.
TEST(Options, FlagsAndOperands) {
  struct Case {
    const char* what;
    std::vector<std::string_view> args;
    bool with_flags;
    bool ok;
    bool a, b;
    std::vector<std::string_view> operands;
  };
  const std::vector<Case> cases = {
      {"flags among operands", {"x", "--a", "-", "--b"}, true, true, true, true, {"x", "-"}},
      {"after --", {"--", "--a", "--", "-z"}, true, true, false, false, {"--a", "--", "-z"}},
      {"unknown option", {"x", "-z", "--a"}, true, false, false, false, {}},
      {"no flags", {"--", "-z", "--"}, false, true, false, false, {"-z", "--"}},
      {"no flags, -- later", {"x", "--"}, false, true, false, false, {"x"}},
      {"no flags, an option", {"--json", "x"}, false, false, false, false, {}},
      {"no flags, - an operand", {"-", "x"}, false, true, false, false, {"-", "x"}},
  };
  for (const Case& c : cases) {
    const Context context{"test", Encoding::shift_jis};
    bool a = false, b = false;
    std::vector<std::string_view> args = c.args;
    const bool ok = c.with_flags ? take_options(context, args, {{"--a", &a}, {"--b", &b}}, "test")
                                 : take_options(context, args, {}, "test");
    ASSERT_EQ(ok, c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(a, c.a) << c.what;
    EXPECT_EQ(b, c.b) << c.what;
    EXPECT_EQ(args, c.operands) << c.what;
  }
}

}  // namespace
}  // namespace roq::cli
