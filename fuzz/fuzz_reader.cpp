// Any bytes to the reader library: open, walk, statistics, lookups and completions. Beside
// staying inside the bytes, the parts must agree: the statistics meet the walk's first fault,
// every block walked is found by both kinds of lookup and completed from its first kana, and a
// walk without fault gives the lines the dumper writes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/streams/byte_reader.h"
#include "common/kinds/kinds.h"
#include "common/streams/text_stream.h"
#include "roq/dictionary.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_reader: %s\n", what);
  std::abort();
}

bool same(const roq::Status& a, const roq::Status& b) {
  return a.code() == b.code() && a.offset() == b.offset() && a.damage() == b.damage();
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

  roq::LookupIndex index(dict);
  std::vector<roq::Block> scanned, indexed;
  for (const roq::Block& b : blocks) {
    const std::string reading = b.reading();
    const roq::Status s1 = dict.lookup(reading, &scanned);
    const roq::Status s2 = index.lookup(reading, &indexed);
    if (!same(s1, s2) || scanned.size() != indexed.size()) fail("lookups disagree");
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
  }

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
