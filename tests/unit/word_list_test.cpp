// Word lists read into the entries of a source text, and dictionaries written out as lists: what
// each format's reader keeps, what it drops and why, and the order and limits of the result.
#include "common/import/word_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codec/codec.h"
#include "common/export/export.h"
#include "common/import/euc_jis_2004.h"
#include "roq/dictionary.h"
#include "tests/support.h"

namespace roq {
namespace {

const char* reason_name(DropReason r) {
  switch (r) {
    case DropReason::malformed_line: return "malformed";
    case DropReason::okuri_ari: return "okuri-ari";
    case DropReason::lisp_candidate: return "lisp";
    case DropReason::reading_not_kana: return "not-kana";
    case DropReason::reading_first_vu: return "first-vu";
    case DropReason::word_empty: return "empty";
    case DropReason::word_whitespace: return "whitespace";
    case DropReason::word_no_form: return "no-form";
    case DropReason::duplicate: return "duplicate";
    case DropReason::block_full: return "block-full";
    case DropReason::reading_taken: return "taken";
    case DropReason::not_single_kanji: return "not-single-kanji";
  }
  return "?";
}

struct Collected : DropSink {
  std::string drops;  // "LINE:REASON " for each
  void dropped(const Drop& d) override {
    drops += std::to_string(d.line) + ":" + reason_name(d.reason) + " ";
  }
};

struct Result {
  std::string entries;  // "reading word|" in UTF-8, in the order of the text
  std::string drops;
  std::uint64_t read = 0;
  std::size_t kept = 0;
};

std::string utf8_reading(const std::string& stored) {
  std::string pairs, out;
  for (char c : stored) {
    pairs += char(0x82);
    pairs += c;
  }
  CodecFault fault;
  EXPECT_TRUE(reading_to_utf8(pairs, out, fault));
  return out;
}

// Reads the lists, each as one input, and settles the entries.
Result import(const std::vector<std::string>& lists, ListFormat format,
              ListEncoding encoding = ListEncoding::detect, ImportRules rules = {}) {
  Result r;
  Collected drops;
  std::vector<ListEntry> entries;
  for (std::size_t i = 0; i < lists.size(); ++i)
    read_word_list(lists[i], format, encoding, rules, std::uint32_t(i), entries, drops, r.read);
  settle_entries(entries, rules, drops);
  for (const ListEntry& e : entries) {
    std::string word;
    CodecFault fault;
    EXPECT_TRUE(word_to_utf8(e.word, word, fault));
    r.entries += utf8_reading(e.reading) + " " + word + "|";
  }
  r.drops = drops.drops;
  r.kept = entries.size();
  return r;
}

// Test that each format keeps what a dictionary can hold, in priority order, and drops the rest
// with its reason and line, every entry read counted once.
TEST(WordList, FormatsKeepWhatFitsAndDropTheRestWithTheirReasons) {
  struct Case {
    const char* name;
    ListFormat format;
    std::string list;
    const char* entries;
    const char* drops;
  };
  const Case cases[] = {
      {"skk: okuri-nasi candidates in order, annotations dropped, concat decoded",
       ListFormat::skk,
       ";; -*- coding: utf-8 -*-\n"
       ";; okuri-ari entries.\n"
       "あいs /愛/哀/\n"
       ";; okuri-nasi entries.\n"
       "かんじ /漢字/感じ;feeling/(concat \"a\\057b\")/(skk-current-date)/漢字/\n"
       "あっ /圧/\n"
       "かー /カー/\n"
       ">かん /感/\n"
       "らいん /ライン/\n"
       "ゔぁ /ヴァ/\n"
       "ぬ /\t/\n"
       "broken line\n",
       "あつ 圧|かんじ 漢字|かんじ 感じ|かんじ a/b|らいん ライン|",
       "3:okuri-ari 3:okuri-ari 5:lisp 7:not-kana 8:not-kana 10:first-vu 11:whitespace "
       "12:malformed 5:duplicate "},
      {"mecab: the surface as word, the katakana reading as hiragana, by cost",
       ListFormat::mecab,
       "仕舞い,1285,1285,5543,名詞,一般,*,*,*,*,仕舞い,シマイ,シマイ\n"
       "始末,1285,1285,3000,名詞,一般,*,*,*,*,始末,シマツ,シマツ\n"
       "姉妹,1285,1285,4000,名詞,一般,*,*,*,*,姉妹,シマイ,シマイ\n"
       "\"a,b\",1285,1285,10,名詞,一般,*,*,*,*,*,エービー,エービー\n"
       "無,1285,1285,10,名詞,一般,*,*,*,*,無,*,*\n"
       "ヵ所,1285,1285,10,名詞,一般,*,*,*,*,ヵ所,ヵショ,ヵショ\n"
       "\"\"\"x\"\"\",1285,1285,20,\"名詞\",一般,*,*,*,*,*,キ,キ\n",
       "き \"x\"|しまい 姉妹|しまい 仕舞い|しまつ 始末|",
       "4:not-kana 5:malformed 6:not-kana "},
      {"mozc: the dictionary TSV by cost, the user export in order",
       ListFormat::mozc,
       "きしゃ\t1\t1\t5000\t記者\n"
       "きしゃ\t1\t1\t4000\t汽車\n"
       "# a comment\n"
       "きしゃ\t貴社\t名詞\t\n"
       "きーぼーど\tキーボード\t名詞\t\n",
       "きしゃ 貴社|きしゃ 汽車|きしゃ 記者|",
       "5:not-kana "},
      {"text: a reading and a word per line",
       ListFormat::text,
       "やま 山\n"
       "やま 山\n"
       "ヤマ 山\n"
       "かわ\n"
       "かわ 川\r\n",
       "かわ 川|やま 山|",
       "3:not-kana 4:malformed 2:duplicate "},
  };
  for (const Case& c : cases) {
    const Result r = import({c.list}, c.format);
    EXPECT_EQ(r.entries, c.entries) << c.name;
    EXPECT_EQ(r.drops, c.drops) << c.name;
    std::size_t dropped = 0;
    for (char ch : r.drops) dropped += ch == ' ';
    EXPECT_EQ(r.read, r.kept + dropped) << c.name << ": read = written + dropped";
  }
}

// Test that merged inputs keep their order within a reading, earlier inputs first, and that a
// word an earlier input gave is dropped as repeated.
TEST(WordList, EarlierInputsComeFirstWithinAReading) {
  const Result r = import({"はし 箸\n", "はし 橋\nはし 端\n", "はし 箸\nはな 花\n"},
                          ListFormat::text);
  EXPECT_EQ(r.entries, "はし 箸|はし 橋|はし 端|はな 花|");
  EXPECT_EQ(r.drops, "1:duplicate ");
}

// Test the rules an option turns on: ー as the vowel before it, katakana as hiragana.
TEST(WordList, OptionsTurnLongVowelsAndKatakanaIntoReadings) {
  ImportRules rules;
  rules.long_vowel_as_vowel = true;
  rules.katakana_as_hiragana = true;
  const Result r =
      import({"かー /カー/\nコーヒー /珈琲/\nーあ /x/\nんー /y/\n"}, ListFormat::skk,
             ListEncoding::utf8, rules);
  EXPECT_EQ(r.entries, "かあ カー|こおひい 珈琲|");
  EXPECT_EQ(r.drops, "3:not-kana 4:not-kana ");
}

// Test that a block takes words in priority order while it has room, and keeps a later word
// that still fits after one that did not.
TEST(WordList, ABlockTakesWordsWhileItHasRoom) {
  // あい: 1 length byte + 1 tail byte = 2; room for 252 bytes of (1 + word).
  const std::string w250(250, 'x');  // 251 with its length byte: fits, 1 left
  const std::string list = "あい " + w250 + "\nあい yy\nあい z\n";
  // "z" needs 2 bytes, 1 left: dropped too.
  EXPECT_EQ(import({list}, ListFormat::text).drops, "2:block-full 3:block-full ");
  const std::string w248(248, 'x');  // 249: 3 left
  const Result r = import({"あい " + w248 + "\nあい yyy\nあい z\n"}, ListFormat::text);
  EXPECT_EQ(r.drops, "2:block-full ");
  EXPECT_EQ(r.kept, 2u);
}

// Test that entries for a single-kanji dictionary keep one two-byte kanji per reading.
TEST(WordList, SingleKanjiEntriesKeepOneKanjiPerReading) {
  ImportRules rules;
  rules.single_kanji = true;
  const Result r =
      import({"き /木/気/木/\nやま /山岳/\nかわ /川/\n"}, ListFormat::skk, ListEncoding::utf8, rules);
  EXPECT_EQ(r.entries, "かわ 川|き 木|");
  EXPECT_EQ(r.drops, "1:taken 1:duplicate 2:not-single-kanji ");
}

// Test the encodings a list is read in: EUC-JP as the cookie says, EUC-JIS-2004 with its
// characters beyond JIS X 0208 that CP932 has, and what it finds without being told.
TEST(WordList, EncodingsFromTheCookieOrTheContent) {
  struct Case {
    std::string bytes;
    ListFormat format;
    ListEncoding want;
  };
  const Case cases[] = {
      {";; -*- mode: fundamental; coding: euc-jp -*-\n", ListFormat::skk, ListEncoding::euc_jp},
      {";; -*- coding: euc-jis-2004; -*-\n", ListFormat::skk, ListEncoding::euc_jis_2004},
      {";; -*- coding: utf-8 -*-\n", ListFormat::skk, ListEncoding::utf8},
      {"\xEF\xBB\xBF" "a b\n", ListFormat::text, ListEncoding::utf8},
      {"\xA4\xA2 /\xB0\xA1/\n", ListFormat::skk, ListEncoding::euc_jp},
      {"\x82\xA0 \x88\x9F\n", ListFormat::text, ListEncoding::shift_jis},
      {"あ 亜\n", ListFormat::text, ListEncoding::utf8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(detect_encoding(c.bytes, c.format)), int(c.want)) << test::hex(c.bytes);

  // ① is 0xADA1 in EUC-JIS-2004 and 0x8740 in CP932; EUC-JP has no ①.
  std::string out;
  CodecFault fault;
  EXPECT_TRUE(word_from_euc_jis_2004("\xAD\xA1\xB0\xA1", out, fault));
  EXPECT_EQ(test::hex(out), "87 40 88 9F");
  out.clear();
  EXPECT_FALSE(word_from_euc_jis_2004("\xB0\xA1\x8F\xA1\xA1", out, fault));  // 𠂉: no CP932 form
  EXPECT_EQ(fault.offset, 2u);
  const Result r = import({";; -*- coding: euc-jis-2004 -*-\n\xA4\xA2 /\xAD\xA1/\n"},
                          ListFormat::skk);
  EXPECT_EQ(r.entries, "あ ①|");
}

// Test that the format is found from the content.
TEST(WordList, FormatFromTheContent) {
  EXPECT_EQ(detect_format(";; okuri-ari entries.\n"), ListFormat::skk);
  EXPECT_EQ(detect_format("あ /亜/\n"), ListFormat::skk);
  EXPECT_EQ(detect_format("仕舞い,1285,1285,5543,名詞,一般,*,*,*,*,仕舞い,シマイ,シマイ\n"),
            ListFormat::mecab);
  EXPECT_EQ(detect_format("きしゃ\t1\t1\t5000\t記者\n"), ListFormat::mozc);
  EXPECT_EQ(detect_format("あ 亜\n"), ListFormat::text);
}

// ---- export ----

std::string built(const std::string& utf8_text, const BuildKind& kind = MAIN_BUILD) {
  const testkit::ProcedureRun run = testkit::build(kind, test::sjis(utf8_text));
  EXPECT_TRUE(run.status.ok());
  return run.output;
}

std::string exported(const std::string& dict_bytes, ExportOptions options, ExportCounts* counts,
                     Unencodable* problem = nullptr) {
  Dictionary dict;
  EXPECT_TRUE(Dictionary::from_memory(dict_bytes.data(), dict_bytes.size(), &dict).ok());
  std::string out;
  Unencodable p;
  EXPECT_TRUE(export_dictionary(dict, options, out, *counts, p).ok());
  if (problem != nullptr) *problem = p;
  return out;
}

// Test an SKK file written from a dictionary: the header, readings in kana order whatever the
// groups' order, a reading of several blocks as one entry, each word once, and the words an
// SKK reader would misread as (concat "...").
TEST(Export, SkkFileHasOneEntryPerReadingInKanaOrder) {
  const std::string dict = built(
      "やま 山\r\nかんじ 漢字\r\nかん 缶\r\nかんじ 感じ\r\nかんじ 漢字\r\nか a/b;c\r\nか (株)\r\n");
  ExportOptions options;
  options.encoding = TextEncoding::utf8;
  ExportCounts counts;
  EXPECT_EQ(exported(dict, options, &counts),
            ";; -*- mode: fundamental; coding: utf-8 -*-\n"
            ";; okuri-ari entries.\n"
            ";; okuri-nasi entries.\n"
            "か /(concat \"a\\057b\\073c\")/(concat \"(株)\")/\n"
            "かん /缶/\n"
            "かんじ /漢字/感じ/\n"
            "やま /山/\n");
  EXPECT_EQ(counts.readings, 4u);
  EXPECT_EQ(counts.words, 6u);
  EXPECT_EQ(counts.repeated, 1u);
  EXPECT_EQ(counts.concat, 2u);

  // Read back, the file gives the entries it was made of.
  const Result r = import({exported(dict, options, &counts)}, ListFormat::skk);
  EXPECT_EQ(r.entries, "か a/b;c|か (株)|かん 缶|かんじ 漢字|かんじ 感じ|やま 山|");
}

// Test that a word with no form in EUC-JP stops the export, or with skip is left out and
// counted.
TEST(Export, AWordWithNoFormStopsTheExportOrIsSkipped) {
  // まる ① and まる 丸, in Shift_JIS with CP932's ①.
  const testkit::ProcedureRun run =
      testkit::build(MAIN_BUILD, test::unhex("82DC 82E9 20 8740 0D0A 82DC 82E9 20 8ADB 0D0A"));
  ASSERT_TRUE(run.status.ok());
  const std::string& dict = run.output;
  ExportOptions options;  // skk in EUC-JP
  ExportCounts counts;
  Unencodable problem;
  exported(dict, options, &counts, &problem);
  EXPECT_TRUE(problem.found);
  EXPECT_EQ(test::hex(problem.word), "87 40");
  EXPECT_EQ(problem.code_point, char32_t(0x2460));

  options.skip_unencodable = true;
  const std::string out = exported(dict, options, &counts, &problem);
  EXPECT_FALSE(problem.found);
  EXPECT_EQ(counts.skipped, 1u);
  EXPECT_NE(out.find("\xA4\xDE\xA4\xEB /\xB4\xDD/\n"), std::string::npos) << out;
}

// Test that a text export is what the builder builds the same dictionary from.
TEST(Export, TextExportBuildsTheSameDictionary) {
  const std::string text = "あい 愛\r\nあい 哀\r\nかんじ 漢字\r\nき 木\r\n";
  for (const BuildKind* kind : {&MAIN_BUILD, &SINGLE_KANJI_BUILD}) {
    const std::string dict = built(kind == &MAIN_BUILD ? text : "あい 愛\r\nき 木\r\n", *kind);
    ExportOptions options;
    options.format = ExportFormat::text;
    options.encoding = TextEncoding::shift_jis;
    ExportCounts counts;
    const std::string out = exported(dict, options, &counts);
    EXPECT_EQ(testkit::build(*kind, out).output, dict) << out;
  }
}

}  // namespace
}  // namespace roq
