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
       "a word has no UTF-8 form at offset 0x11C"},
      {"katakana", &main, "かカ", ROQ_ERR_BAD_READING, 0, 4, ROQ_DAMAGE_NONE,
       "the reading is not hiragana at its byte 4"},
      {"empty", &main, "", ROQ_ERR_EMPTY_READING, 0, 0, ROQ_DAMAGE_NONE, "the reading is empty"},
      {"damaged group", &broken, "かんじ", ROQ_ERR_DAMAGED, 0x10D, 0,
       ROQ_DAMAGE_KANA_CODE_OUT_OF_RANGE, "the dictionary is damaged at offset 0x10D"},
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
  EXPECT_EQ(text_of(error), "the dictionary cannot be opened: No such file or directory");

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
  const std::string whole = "the dictionary is cut short at offset 0x1234";
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(roq_error_text(&error, buffer, 0), whole.size());
  EXPECT_STREQ(buffer, "xxxxxxx");
  EXPECT_EQ(roq_error_text(&error, buffer, sizeof buffer), whole.size());
  EXPECT_EQ(std::string(buffer), whole.substr(0, 7));
  EXPECT_EQ(text_of(error), whole);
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
