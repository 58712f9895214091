// The C interface: opening from memory and from files, lookups with stored and UTF-8 readings,
// the callback's stop, and every error as a code, a place and a sentence.
#include "roq/roqdic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support.h"

namespace roq {
namespace {

using test::unhex;

// か (slot 10) at 0x10C: かんじ 漢字 感じ | かい with the word 0x85 0x40, which CP932 leaves
// unassigned (at 0x11C).
const std::string MAIN = test::main_dictionary({{10, 0x10C}}, "0D 52 97 04 8ABF 8E9A 04 8AB4 82B6"
                                                              "05 83 02 8540"
                                                              "FF");
// き 木 | きく 菊 | き 気 in slot 12; やま 山 in slot 67.
const std::string SINGLE_KANJI = test::single_kanji_dictionary(
    {{12, 0x10C}, {67, 0x119}}, "04 FF 96D8  04 8E 8B65  04 FF 8B43  FF  04 BD 8E52  FF");

struct Words {
  std::vector<std::string> readings;
  std::vector<std::string> words;
  std::size_t stop_after = 0;  // 0: never stop
};

int take(void* context, const char* reading, size_t reading_size, const char* word,
         size_t word_size) {
  auto* words = static_cast<Words*>(context);
  words->readings.emplace_back(reading, reading_size);
  words->words.emplace_back(word, word_size);
  return words->stop_after != 0 && words->words.size() == words->stop_after;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

std::string text_of(const roq_error& error) {
  char text[256];
  roq_error_text(&error, text, sizeof text);
  return text;
}

// One handle for a test, closed at its end.
struct Open {
  explicit Open(const std::string& bytes) {
    code = roq_dict_open_memory(bytes.data(), bytes.size(), &dict, &error);
  }
  ~Open() { roq_dict_close(dict); }
  roq_dict* dict = nullptr;
  roq_error error{};
  int code = -1;
};

// Test that lookups give the words in stored order, with the reading, as stored bytes and as
// UTF-8, and that a reading that is not there is ROQ_OK without a word.
TEST(CInterface, LooksUpStoredAndUtf8Readings) {
  Open main(MAIN);
  Open single(SINGLE_KANJI);
  ASSERT_EQ(main.code, ROQ_OK);
  ASSERT_EQ(single.code, ROQ_OK);
  EXPECT_EQ(roq_dict_kind(main.dict), ROQ_KIND_MAIN);
  EXPECT_EQ(roq_dict_kind(single.dict), ROQ_KIND_SINGLE_KANJI);
  struct Case {
    const Open* open;
    bool utf8;
    std::string reading;  // UTF-8 in the test; stored bytes when !utf8
    std::string words;    // UTF-8, "|" between words
  } cases[] = {
      {&main, true, "かんじ", "漢字|感じ"},
      {&main, false, "かんじ", "漢字|感じ"},
      {&main, true, "かん", ""},
      {&main, true, "ぬ", ""},
      {&single, true, "き", "木|気"},
      {&single, false, "やま", "山"},
  };
  for (const Case& c : cases) {
    const std::string reading = c.utf8 ? c.reading : test::sjis(c.reading);
    Words found;
    roq_error error{};
    const int code = (c.utf8 ? roq_dict_lookup_utf8 : roq_dict_lookup)(
        c.open->dict, reading.data(), reading.size(), take, &found, &error);
    EXPECT_EQ(code, ROQ_OK) << c.reading << (c.utf8 ? " (UTF-8)" : "") << ": " << text_of(error);
    EXPECT_EQ(error.code, ROQ_OK) << c.reading;
    EXPECT_EQ(joined(found.words), c.utf8 ? c.words : test::sjis(c.words))
        << c.reading << (c.utf8 ? " (UTF-8)" : "");
    for (const std::string& r : found.readings) EXPECT_EQ(r, reading) << c.reading;
  }
}

// Test that a callback that returns nonzero gets no further word, and the lookup is still ok.
TEST(CInterface, CallbackStops) {
  Open main(MAIN);
  Words found;
  found.stop_after = 1;
  EXPECT_EQ(roq_dict_lookup_utf8(main.dict, "かんじ", 9, take, &found, nullptr), ROQ_OK);
  EXPECT_EQ(joined(found.words), "漢字");
}

// Test that the bytes given to roq_dict_open_memory are copied: changing them afterwards
// changes nothing the handle answers.
TEST(CInterface, OpenMemoryCopies) {
  std::string bytes = MAIN;
  Open main(bytes);
  ASSERT_EQ(main.code, ROQ_OK);
  bytes.assign(bytes.size(), '\0');
  Words found;
  EXPECT_EQ(roq_dict_lookup_utf8(main.dict, "かんじ", 9, take, &found, nullptr), ROQ_OK);
  EXPECT_EQ(joined(found.words), "漢字|感じ");
}

// Test each error: its code, where it was met, and the sentence for it; and that an error in a
// UTF-8 lookup gives no word at all.
TEST(CInterface, ErrorsAsCodesPlacesAndWords) {
  Open main(MAIN);
  std::string damaged = MAIN;
  damaged[0x10D] = char(0x60);  // a reading tail byte past the last kana code
  Open broken(damaged);
  ASSERT_EQ(broken.code, ROQ_OK);  // damage in a group is met by the lookup in it
  struct Case {
    const char* name;
    const Open* open;
    std::string reading;  // UTF-8
    int code;
    std::uint64_t offset;
    std::uint32_t column;
    int damage;
    const char* text;
  } cases[] = {
      {"unconvertible word", &main, "かい", ROQ_ERR_NOT_CONVERTIBLE, 0x11C, 0, ROQ_DAMAGE_NONE,
       "a word at offset 0x11C has no UTF-8 form"},
      {"katakana", &main, "かカ", ROQ_ERR_BAD_READING, 0, 4, ROQ_DAMAGE_NONE,
       "a byte that cannot stand in a reading at byte 4"},
      {"empty", &main, "", ROQ_ERR_EMPTY_READING, 0, 0, ROQ_DAMAGE_NONE, "an empty reading"},
      {"damaged group", &broken, "かんじ", ROQ_ERR_DAMAGED, 0x10D, 0,
       ROQ_DAMAGE_KANA_CODE_OUT_OF_RANGE, "damaged at offset 0x10D: a reading tail byte names no kana"},
  };
  for (const Case& c : cases) {
    Words found;
    roq_error error{};
    EXPECT_EQ(roq_dict_lookup_utf8(c.open->dict, c.reading.data(), c.reading.size(), take,
                                   &found, &error),
              c.code)
        << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
    EXPECT_EQ(error.offset, c.offset) << c.name;
    EXPECT_EQ(error.column, c.column) << c.name;
    EXPECT_EQ(error.damage, c.damage) << c.name;
    EXPECT_EQ(text_of(error), c.text) << c.name;
    EXPECT_TRUE(found.words.empty()) << c.name;
  }

  struct OpenCase {
    const char* name;
    std::string bytes;
    int code;
    std::uint64_t offset;
  } opens[] = {
      {"foreign", "not a dictionary at all", ROQ_ERR_WRONG_MAGIC, 0},
      {"cut in the magic", "ROQDIC", ROQ_ERR_CUT_SHORT, 6},
  };
  for (const OpenCase& c : opens) {
    Open open(c.bytes);
    EXPECT_EQ(open.code, c.code) << c.name;
    EXPECT_EQ(open.dict, nullptr) << c.name;
    EXPECT_EQ(open.error.offset, c.offset) << c.name;
  }

  roq_dict* dict = reinterpret_cast<roq_dict*>(&dict);  // must be set to NULL on failure
  roq_error error{};
  EXPECT_EQ(roq_dict_open("/nonexistent/words.dic", &dict, &error), ROQ_ERR_CANNOT_OPEN);
  EXPECT_EQ(dict, nullptr);
  EXPECT_EQ(error.error_number, ENOENT);
  EXPECT_EQ(text_of(error), "cannot be opened: No such file or directory");

  EXPECT_EQ(roq_dict_open(nullptr, &dict, &error), ROQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(roq_dict_open_memory(MAIN.data(), MAIN.size(), nullptr, &error),
            ROQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(roq_dict_lookup(main.dict, "a", 1, nullptr, nullptr, &error),
            ROQ_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(roq_dict_lookup(nullptr, "a", 1, take, nullptr, &error), ROQ_ERR_INVALID_ARGUMENT);
  EXPECT_STREQ(roq_strerror(1000), "unknown error");
}

// Test that roq_error_text cuts the sentence to the buffer, always NUL-terminated, and returns
// the length of the whole sentence, as snprintf does.
TEST(CInterface, ErrorTextFitsTheBuffer) {
  roq_error error{};
  error.code = ROQ_ERR_CUT_SHORT;
  error.offset = 0x1234;
  const std::string whole = "cut short at offset 0x1234";
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(roq_error_text(&error, buffer, 0), whole.size());
  EXPECT_STREQ(buffer, "xxxxxxx");
  EXPECT_EQ(roq_error_text(&error, buffer, sizeof buffer), whole.size());
  EXPECT_EQ(std::string(buffer), whole.substr(0, 7));
  EXPECT_EQ(text_of(error), whole);
}

// Test that a completion gives the words of the first `limit` blocks whose reading begins with
// the prefix, in stored order, each with its block's reading, stored or in UTF-8.
TEST(CInterface, Completes) {
  Open main(MAIN);
  Open single(SINGLE_KANJI);
  struct Case {
    const Open* open;
    bool utf8;
    std::string prefix;  // UTF-8
    std::size_t limit;
    std::string readings;  // UTF-8, "|" between them, one per word
    std::string words;
  } cases[] = {
      {&single, true, "き", 10, "き|きく|き", "木|菊|気"},
      {&single, true, "き", 2, "き|きく", "木|菊"},
      {&single, true, "きく", 10, "きく", "菊"},
      {&single, false, "や", 10, "やま", "山"},
      {&main, false, "かん", 10, "かんじ|かんじ", "漢字|感じ"},
      {&main, true, "さ", 10, "", ""},
  };
  for (const Case& c : cases) {
    const std::string prefix = c.utf8 ? c.prefix : test::sjis(c.prefix);
    Words found;
    roq_error error{};
    EXPECT_EQ((c.utf8 ? roq_dict_complete_utf8 : roq_dict_complete)(
                  c.open->dict, prefix.data(), prefix.size(), c.limit, take, &found, &error),
              ROQ_OK)
        << c.prefix << ": " << text_of(error);
    const auto as_given = [&](const std::string& utf8) {
      return c.utf8 ? utf8 : test::sjis(utf8);
    };
    EXPECT_EQ(joined(found.readings), as_given(c.readings)) << c.prefix << " " << c.limit;
    EXPECT_EQ(joined(found.words), as_given(c.words)) << c.prefix << " " << c.limit;
  }
  // The word without a UTF-8 form stops a UTF-8 completion before any word is given.
  Words found;
  roq_error error{};
  EXPECT_EQ(roq_dict_complete_utf8(main.dict, "か", 3, 10, take, &found, &error),
            ROQ_ERR_NOT_CONVERTIBLE);
  EXPECT_EQ(error.offset, 0x11Cu);
  EXPECT_TRUE(found.words.empty());
}

// Test that reopening takes a rebuilt file only when it is healthy, and that a handle answers
// from the bytes it opened until then, whatever happened to the file.
TEST(CInterface, ReopensOnlyAHealthyNewFile) {
  test::TempDir dir;
  const std::string path = dir.write("words.dic", MAIN);
  roq_dict* dict = nullptr;
  roq_error error{};
  ASSERT_EQ(roq_dict_open(path.c_str(), &dict, &error), ROQ_OK);
  const auto words_of = [&](const std::string& reading) {
    Words found;
    roq_error e{};
    roq_dict_lookup_utf8(dict, reading.data(), reading.size(), take, &found, &e);
    return joined(found.words);
  };
  int switched = -1;
  EXPECT_EQ(roq_dict_reopen_if_changed(dict, &switched, &error), ROQ_OK);
  EXPECT_EQ(switched, 0);

  // Cut: refused, the old bytes answer.
  dir.write("words.dic", MAIN.substr(0, MAIN.size() - 1));
  EXPECT_EQ(roq_dict_reopen_if_changed(dict, &switched, &error), ROQ_ERR_CUT_SHORT);
  EXPECT_EQ(switched, 0);
  EXPECT_EQ(words_of("かんじ"), "漢字|感じ");

  // A healthy rebuild of another kind: taken.
  dir.write("words.dic", SINGLE_KANJI);
  EXPECT_EQ(roq_dict_reopen_if_changed(dict, &switched, &error), ROQ_OK);
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(roq_dict_kind(dict), ROQ_KIND_SINGLE_KANJI);
  EXPECT_EQ(words_of("やま"), "山");
  EXPECT_EQ(words_of("かんじ"), "");

  EXPECT_EQ(roq_dict_reopen_if_changed(nullptr, &switched, &error), ROQ_ERR_INVALID_ARGUMENT);
  roq_dict_close(dict);
}

// Test that every code has its own words, from roq_strerror and from roq_error_text, none of
// them a fallback.
TEST(CInterface, EveryCodeHasWords) {
  for (int code = ROQ_OK; code <= ROQ_ERR_TOO_LARGE; ++code) {
    roq_error error{};
    error.code = code;
    error.offset = 0x10;
    const std::string text = text_of(error);
    EXPECT_NE(std::string(roq_strerror(code)), "unknown error") << code;
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text.rfind("fault ", 0), 0u) << code << ": " << text;  // Status's "fault 14"
    if (code != ROQ_ERR_NO_MEMORY) {
      EXPECT_NE(text, roq_strerror(ROQ_ERR_NO_MEMORY)) << code;
    }
  }
}

// Test that the library's version is the headers' one.
TEST(CInterface, Version) {
  EXPECT_EQ(roq_version(), ROQDIC_VERSION_NUMBER);
  EXPECT_EQ(std::string(roq_version_string()),
            std::to_string(ROQDIC_VERSION_MAJOR) + "." + std::to_string(ROQDIC_VERSION_MINOR) +
                "." + std::to_string(ROQDIC_VERSION_PATCH));
}

}  // namespace
}  // namespace roq
