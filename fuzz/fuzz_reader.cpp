// Any bytes to the reader library: open, walk, statistics, lookups and completions. Beside
// staying inside the bytes, the parts must agree: the statistics meet the walk's first fault,
// every block walked is found by both kinds of lookup and completed from its first kana, the C
// interface gives the words the C++ one finds (stored, or in UTF-8 unless a word has no UTF-8
// form), and a walk without fault gives the lines the dumper writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/codec/codec.h"
#include "common/streams/byte_reader.h"
#include "common/kinds/kinds.h"
#include "common/streams/text_stream.h"
#include "roq/dictionary.h"
#include "roq/roqdic.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_reader: %s\n", what);
  std::abort();
}

bool same(const roq::Status& a, const roq::Status& b) {
  return a.code() == b.code() && a.offset() == b.offset() && a.damage() == b.damage();
}

int take(void* context, const char*, size_t, const char* word, size_t word_size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(word, word_size);
  return 0;
}

// The C interface's words for a reading, stored and in UTF-8, against the C++ lookup's.
void check_c_lookup(const roq_dict* c_dict, const std::string& reading, const roq::Status& status,
                    const std::vector<roq::Block>& found, std::size_t size) {
  std::vector<std::string> want;
  for (const roq::Block& b : found)
    for (std::string_view word : b.words()) want.emplace_back(word);
  std::vector<std::string> got;
  roq_error error{};
  const int code =
      roq_dict_lookup(c_dict, reading.data(), reading.size(), take, &got, &error);
  if ((code == ROQ_OK) != status.ok() || error.offset != status.offset())
    fail("the C lookup meets another fault");
  if (code == ROQ_OK && got != want) fail("the C lookup gives other words");

  std::string utf8_reading;
  roq::CodecFault fault;
  if (!roq::reading_to_utf8(reading, utf8_reading, fault)) return;  // not a reading of kana
  std::vector<std::string> utf8_want;
  bool convertible = true;
  for (const std::string& word : want) {
    std::string utf8;
    convertible = convertible && roq::word_to_utf8(word, utf8, fault);
    utf8_want.push_back(utf8);
  }
  got.clear();
  const int utf8_code =
      roq_dict_lookup_utf8(c_dict, utf8_reading.data(), utf8_reading.size(), take, &got, &error);
  if (!status.ok()) {
    if (utf8_code != code) fail("the C UTF-8 lookup meets another fault");
  } else if (convertible) {
    if (utf8_code != ROQ_OK || got != utf8_want) fail("the C UTF-8 lookup gives other words");
  } else if (utf8_code != ROQ_ERR_NOT_CONVERTIBLE || !got.empty() || error.offset >= size) {
    fail("a word without a UTF-8 form is not an error at its place");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roq::Dictionary dict;
  if (!roq::Dictionary::from_memory(data, size, &dict).ok()) return 0;

  roq::IndexWalker walker(dict);
  std::vector<roq::Block> blocks;
  roq::Block block;
  std::string lines;  // as a dumper writes them
  while (walker.next(&block)) {
    blocks.push_back(block);
    for (std::string_view word : block.words()) {
      block.append_reading(lines);
      lines += ' ';
      for (char c : word) {
        if (c == '\n') lines += '\r';
        lines += c;
      }
      lines += "\r\n";
    }
  }
  if (walker.status().ok() == false && walker.status().offset() > size) fail("offset past the end");

  const roq::DictionaryStats stats = roq::dictionary_stats(dict);
  if (!same(stats.damage, walker.status())) fail("statistics and walk meet different faults");
  if (walker.status().ok() && stats.blocks != blocks.size()) fail("statistics miscount blocks");

  roq_dict* c_dict = nullptr;
  if (roq_dict_open_memory(data, size, &c_dict, nullptr) != ROQ_OK) fail("the C interface refuses");

  roq::LookupIndex index(dict);
  std::vector<roq::Block> scanned, indexed;
  for (const roq::Block& b : blocks) {
    const std::string reading = b.reading();
    const roq::Status s1 = dict.lookup(reading, &scanned);
    const roq::Status s2 = index.lookup(reading, &indexed);
    if (!same(s1, s2) || scanned.size() != indexed.size()) fail("lookups disagree");
    check_c_lookup(c_dict, reading, s1, scanned, size);
    // A group that fails after a block walked is where the walk stopped.
    if (!s1.ok() && !same(s1, walker.status())) fail("a walked block's group fails otherwise");
    if (!s1.ok()) continue;
    bool found = false;
    for (std::size_t i = 0; i < scanned.size(); ++i) {
      if (scanned[i].offset != indexed[i].offset) fail("lookups disagree on a block");
      found = found || scanned[i].offset == b.offset;
    }
    if (!found) fail("a walked block is not found");
    // Completing the reading, or its first kana, meets what the lookup met, and gives blocks
    // whose readings begin with it.
    for (const std::string& prefix : {reading.substr(0, 2), reading}) {
      std::vector<roq::Block> completed;
      const roq::Status c = dict.complete(prefix, 3, &completed);
      if (!same(c, s1)) fail("completion and lookup meet different faults");
      if (completed.empty() || completed.size() > 3) fail("a completion miscounts");
      for (const roq::Block& k : completed) {
        if (k.reading().compare(0, prefix.size(), prefix) != 0) fail("a completion strays");
      }
    }
  }
  for (const char* reading : {"\x82\xA0", "\x82\xA9\x82\xF1", "\x82\x9F\x82\xF2\x82\xA0"}) {
    const roq::Status s1 = dict.lookup(reading, &scanned);
    const roq::Status s2 = index.lookup(reading, &indexed);
    if (!same(s1, s2) || scanned.size() != indexed.size()) fail("lookups disagree");
    check_c_lookup(c_dict, reading, s1, scanned, size);
  }
  roq_dict_close(c_dict);

  if (walker.status().ok()) {
    const roq::DumpKind& kind =
        dict.kind() == roq::DictionaryKind::main ? roq::MAIN_DUMP : roq::SINGLE_KANJI_DUMP;
    std::string dumped;
    roq::Status dump_status;
    {
      roq::TextSink text(&dumped);
      roq::ByteReader reader(data, size);
      dump_status = roq::dump_dictionary(kind, reader, text);
    }
    if (!dump_status.ok()) fail("the dumper fails where the walk does not");
    if (dumped != lines) fail("the walk and the dumper give different lines");
  }
  return 0;
}
