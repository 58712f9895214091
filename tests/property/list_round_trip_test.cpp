// Export and import give the dictionary back: for generated texts of both kinds, in kana order,
// the dictionary exported as an SKK file (EUC-JP and UTF-8) or as a text, imported and built
// again is the same file, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/export/export.h"
#include "common/import/word_list.h"
#include "roq/dictionary.h"
#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq::test {
namespace {

struct NoDrops : DropSink {
  std::uint64_t count = 0;
  void dropped(const Drop&) override { ++count; }
};

// The text of the entries as import writes it: stored readings as kana pairs, CR LF.
std::string text_of(const std::vector<ListEntry>& entries) {
  std::string text;
  for (const ListEntry& e : entries) {
    for (char c : e.reading) {
      text += char(0x82);
      text += c;
    }
    text += ' ';
    text += e.word;
    text += "\r\n";
  }
  return text;
}

// Whether a reading of the text holds a word twice (a dictionary that no list gives back).
bool repeats_a_word(const std::string& text) {
  std::set<std::pair<std::string, std::string>> seen;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end - from);
    from = end == std::string::npos ? text.size() : end + 1;
    const std::size_t space = line.find(' ');
    if (!seen.insert({line.substr(0, space), line.substr(space + 1)}).second) return true;
  }
  return false;
}

// Test that export then import builds the same dictionary, for 40 generated texts of each kind
// in each list form.
TEST(ListRoundTrip, ExportThenImportBuildsTheSameDictionary) {
  struct Form {
    ExportFormat format;
    TextEncoding encoding;
    ListFormat list;
  };
  const Form forms[] = {
      {ExportFormat::skk, TextEncoding::euc_jp, ListFormat::skk},
      {ExportFormat::skk, TextEncoding::utf8, ListFormat::skk},
      {ExportFormat::text, TextEncoding::shift_jis, ListFormat::text},
      {ExportFormat::text, TextEncoding::utf8, ListFormat::text},
  };
  int tried = 0;
  for (const testkit::TextKind kind : {testkit::TextKind::main, testkit::TextKind::single_kanji}) {
    const BuildKind& build_kind = kind == testkit::TextKind::main ? MAIN_BUILD : SINGLE_KANJI_BUILD;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      testkit::SourceGenerator generator(seed);
      const testkit::GeneratedText generated = generator.plain(kind, 0x4000);
      if (repeats_a_word(generated.text)) continue;
      const testkit::ProcedureRun built = testkit::build(build_kind, generated.text);
      ASSERT_TRUE(built.status.ok()) << "seed " << seed;
      Dictionary dict;
      ASSERT_TRUE(Dictionary::from_memory(built.output.data(), built.output.size(), &dict).ok());
      for (const Form& form : forms) {
        ExportOptions options;
        options.format = form.format;
        options.encoding = form.encoding;
        std::string list;
        ExportCounts counts;
        Unencodable problem;
        ASSERT_TRUE(export_dictionary(dict, options, list, counts, problem).ok());
        if (problem.found) continue;  // a word with no EUC-JP form: not a case of this test
        ImportRules rules;
        rules.single_kanji = kind == testkit::TextKind::single_kanji;
        std::vector<ListEntry> entries;
        NoDrops drops;
        std::uint64_t read = 0;
        read_word_list(list, form.list, ListEncoding::detect, rules, 0, entries, drops, read);
        settle_entries(entries, rules, drops);
        EXPECT_EQ(drops.count, 0u) << "seed " << seed;
        EXPECT_EQ(testkit::build(build_kind, text_of(entries)).output, built.output)
            << "seed " << seed << ", form " << int(form.format) << "/" << int(form.encoding);
        ++tried;
      }
    }
  }
  EXPECT_GE(tried, 200) << "too few generated dictionaries came back whole";
}

}  // namespace
}  // namespace roq::test
