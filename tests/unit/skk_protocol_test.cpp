// The SKK server protocol: requests parsed from the bytes a client sends, and answers made from
// a list of main and single-kanji dictionaries, in EUC-JP and in UTF-8.
#include "common/serve/skk_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/codec/codec.h"
#include "tests/support.h"

namespace roq {
namespace {

using skk::Command;
using skk::Parse;

// UTF-8 text in the protocol's encoding; fails the test on text with no such form.
std::string encoded(const std::string& utf8, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) return utf8;
  std::string out;
  CodecFault fault;
  std::string stored;
  EXPECT_TRUE(word_from_utf8(utf8, stored, fault)) << utf8;
  EXPECT_TRUE(word_to_euc_jp(stored, out, fault)) << utf8;
  return out;
}

const char* command_name(Command c) {
  switch (c) {
    case Command::end: return "end";
    case Command::lookup: return "lookup";
    case Command::version: return "version";
    case Command::host: return "host";
    case Command::complete: return "complete";
    case Command::unknown: return "unknown";
  }
  return "?";
}

// Test that requests are cut where the protocol ends them, line ends between them pass, and a
// key with no terminator waits for more bytes up to the length limit.
TEST(SkkProtocol, ParseRequests) {
  struct Case {
    std::string input;
    Parse want;
    const char* command;  // for Parse::request
    std::string key;
    std::size_t used;
  };
  constexpr std::size_t LIMIT = 16;
  const Case cases[] = {
      // input                      result            command     key          used
      {"0",                         Parse::request,   "end",      "",          1},
      {"0\n1ab \n",                 Parse::request,   "end",      "",          1},
      {"1abc \n",                   Parse::request,   "lookup",   "abc",       5},  // LF left
      {"1abc\n",                    Parse::request,   "lookup",   "abc",       5},
      {"1abc x\n",                  Parse::request,   "lookup",   "abc",       5},
      {"1 \n",                      Parse::request,   "lookup",   "",          2},
      {"\n\r\n1ab ",                Parse::request,   "lookup",   "ab",        7},
      {"1ab\r\n",                   Parse::request,   "lookup",   "ab\r",      5},
      {"4ab ",                      Parse::request,   "complete", "ab",        4},
      {"2",                         Parse::request,   "version",  "",          1},
      {"22",                        Parse::request,   "version",  "",          1},
      {"3\n",                       Parse::request,   "host",     "",          1},
      // Anything else takes the rest of its line, or all that is at hand.
      {"5x \n1ab ",                 Parse::request,   "unknown",  "",          4},
      {" 1ab \n",                   Parse::request,   "unknown",  "",          6},
      {"x",                         Parse::request,   "unknown",  "",          1},
      {"\x80\xFF",                  Parse::request,   "unknown",  "",          2},
      // Not yet whole: line ends may go, the rest waits.
      {"",                          Parse::more,      "",         "",          0},
      {"\n\n",                      Parse::more,      "",         "",          2},
      {"1abc",                      Parse::more,      "",         "",          0},
      {"\n1abc",                    Parse::more,      "",         "",          1},
      {"1",                         Parse::more,      "",         "",          0},
      // The limit: command, key and terminator in 16 bytes.
      {"1" + std::string(14, 'a') + " ",  Parse::request, "lookup", std::string(14, 'a'), 16},
      {"1" + std::string(15, 'a'),        Parse::more,    "",       "",                    0},
      {"1" + std::string(15, 'a') + " ",  Parse::too_long, "",      "",                    0},
      {"4" + std::string(16, 'a'),        Parse::too_long, "",      "",                    0},
      {"\n\n1" + std::string(15, 'a'),    Parse::more,    "",       "",                    2},
  };
  for (const Case& c : cases) {
    skk::Request request;
    std::size_t used = 99;
    const Parse got = skk::parse_request(c.input, LIMIT, &request, &used);
    EXPECT_EQ(int(got), int(c.want)) << "input " << test::hex(c.input);
    if (got == Parse::request) {
      EXPECT_STREQ(command_name(request.command), c.command) << "input " << test::hex(c.input);
      EXPECT_EQ(request.key, c.key) << "input " << test::hex(c.input);
    }
    if (got != Parse::too_long) {
      EXPECT_EQ(used, c.used) << "input " << test::hex(c.input);
    }
  }
}

// CP932 words and kana readings through the codec ("READING WORD" lines with CR LF).
std::string source_text(const std::string& utf8_text) {
  std::string out;
  std::size_t at = 0;
  while (at < utf8_text.size()) {
    const std::size_t space = utf8_text.find(' ', at), end = utf8_text.find("\r\n", at);
    CodecFault fault;
    EXPECT_TRUE(reading_from_utf8(utf8_text.substr(at, space - at), out, fault)) << utf8_text;
    out += ' ';
    EXPECT_TRUE(word_from_utf8(utf8_text.substr(space + 1, end - space - 1), out, fault));
    out += "\r\n";
    at = end + 2;
  }
  return out;
}

std::shared_ptr<const Dictionary> built(const BuildKind& kind, const std::string& utf8_text) {
  const test::InMemoryRun run = test::build_in_memory(kind, source_text(utf8_text));
  EXPECT_TRUE(run.status.ok()) << utf8_text;
  auto bytes = std::make_shared<std::string>(run.output);
  auto dict = std::make_shared<Dictionary>();
  EXPECT_TRUE(Dictionary::from_memory(bytes->data(), bytes->size(), dict.get()).ok());
  // The bytes live as long as the dictionary that borrows them.
  return std::shared_ptr<const Dictionary>(dict.get(), [dict, bytes](const Dictionary*) {});
}

// Two main dictionaries and a single-kanji one, in the order a server lists them.
skk::DictionaryList fixture_list() {
  return {
      built(MAIN_BUILD,
            "あい 愛\r\nあい 哀\r\nあいさつ 挨拶\r\nかんじ 漢字\r\nかんじ 感じ\r\n"
            "すら a/b\r\nせみ x;y\r\nまる ①\r\nまる 丸\r\nゆき ①\r\n"),
      built(MAIN_BUILD, "あい 藍\r\nあい 愛\r\nあいて 相手\r\nかんじ 幹事\r\n"),
      built(SINGLE_KANJI_BUILD, "あい 娃\r\nあい 愛\r\nかん 缶\r\n"),
  };
}

// Test the answer to each kind of request, in both encodings: words of every dictionary in
// list order and each once, keys that no reading can be, words that need (concat), words with
// no form, completions, and what is not a request.
TEST(SkkProtocol, Answers) {
  const skk::DictionaryList list = fixture_list();
  struct Case {
    std::string request;  // UTF-8 text, in the encoding under test
    std::string want;
  };
  const Case cases[] = {
      // Found: the main dictionaries in order, then the single-kanji one, each word once.
      {"1あい ",        "1/愛/哀/藍/娃/\n"},
      {"1あい\n",       "1/愛/哀/藍/娃/\n"},
      {"1かんじ ",      "1/漢字/感じ/幹事/\n"},
      {"1かん ",        "1/缶/\n"},
      // A word holding / or ; is written as SKK dictionaries write it.
      {"1すら ",        "1/(concat \"a\\057b\")/\n"},
      {"1せみ ",        "1/(concat \"x\\073y\")/\n"},
      // Not found: the key and its terminator come back.
      {"1なし ",        "4なし \n"},
      {"1なし\n",       "4なし\n"},
      {"1 ",            "4 \n"},
      // Keys that no reading can be.
      {"1あいs ",       "4あいs \n"},  // okuri-ari
      {"1アイ ",        "4アイ \n"},   // katakana
      {"1ai ",          "4ai \n"},
      {"1あい\r\n",     "4あい\r\n"},
      // Completion: readings in kana order, each once.
      {"4あい ",        "1/あい/あいさつ/あいて/\n"},
      {"4かん ",        "1/かん/かんじ/\n"},
      {"4ぬ ",          "4ぬ \n"},
      {"4a ",           "4a \n"},
      // The others.
      {"2",             "roqdic-9.9.9 "},
      {"3",             "host:127.0.0.1: "},
      {"5",             "0\n"},
  };
  for (const TextEncoding encoding : {TextEncoding::euc_jp, TextEncoding::utf8}) {
    const char* const name = encoding == TextEncoding::utf8 ? "utf-8" : "euc-jp";
    skk::Answerer answerer(encoding, 10);
    for (const Case& c : cases) {
      const std::string request = encoded(c.request, encoding);
      skk::Request parsed;
      std::size_t used = 0;
      ASSERT_EQ(int(skk::parse_request(request, 1024, &parsed, &used)), int(Parse::request))
          << name << " " << c.request;
      std::string out = "<";  // answers append
      EXPECT_TRUE(answerer.answer(list, parsed, "roqdic-9.9.9", "host:127.0.0.1:", out));
      EXPECT_EQ(test::hex(out), test::hex("<" + encoded(c.want, encoding)))
          << name << " " << c.request;
    }
    // A word with no form in EUC-JP is left out; with nothing left, the reading is not found.
    const bool utf8 = encoding == TextEncoding::utf8;
    std::string out;
    answerer.lookup(list, encoded("まる", encoding), ' ', out);
    EXPECT_EQ(out, utf8 ? "1/①/丸/\n" : encoded("1/丸/\n", encoding)) << name;
    out.clear();
    answerer.lookup(list, encoded("ゆき", encoding), ' ', out);
    EXPECT_EQ(out, utf8 ? "1/①/\n" : encoded("4ゆき \n", encoding)) << name;
  }
}

// Test that 0 has no answer and asks for the end of the connection.
TEST(SkkProtocol, EndHasNoAnswer) {
  skk::Answerer answerer(TextEncoding::euc_jp, 10);
  skk::Request request;
  request.command = Command::end;
  std::string out;
  EXPECT_FALSE(answerer.answer({}, request, "v", "h", out));
  EXPECT_EQ(out, "");
}

// Test that a completion gives at most its limit of readings, the first in kana order, however
// many blocks one reading fills.
TEST(SkkProtocol, CompletionLimit) {
  // Blocks of one reading, 30 words each, between other readings.
  std::string text;
  for (int block = 0; block < 10; ++block) {
    for (int i = 0; i < 30; ++i) text += "あか 語" + std::to_string(block * 30 + i) + "\r\n";
    text += block == 4 ? "あかり 明かり\r\nあかね 茜\r\n" : "あき 秋\r\n";
  }
  text += "あかい 赤い\r\nあかるい 明るい\r\n";
  const skk::DictionaryList list = {built(MAIN_BUILD, text)};
  skk::Answerer answerer(TextEncoding::utf8, 3);
  std::string out;
  answerer.complete(list, "あか", ' ', out);
  EXPECT_EQ(out, "1/あか/あかい/あかね/\n");
}

// Test the count of words and readings with no EUC-JP form.
TEST(SkkProtocol, CountsUnencodable) {
  const auto dict = built(MAIN_BUILD, "あゔ 何\r\nあゔ 其\r\nまる ①\r\nまる 丸\r\nゆき ①\r\n");
  const skk::Unencodable euc = skk::count_unencodable(*dict, TextEncoding::euc_jp);
  EXPECT_EQ(euc.words, 2u);
  EXPECT_EQ(euc.readings, 1u);
  const skk::Unencodable utf8 = skk::count_unencodable(*dict, TextEncoding::utf8);
  EXPECT_EQ(utf8.words, 0u);
  EXPECT_EQ(utf8.readings, 0u);
}

}  // namespace
}  // namespace roq
