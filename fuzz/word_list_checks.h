// What every word-list reader must leave, whatever bytes it is given: every entry read written
// or dropped once, and entries that a builder takes without an error, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/format/format.h"
#include "common/import/word_list.h"
#include "common/text/source_reader.h"

namespace roq::fuzz {

struct CountedDrops : DropSink {
  std::uint64_t count = 0;
  void dropped(const Drop&) override { ++count; }
};

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "word list check failed: %s\n", what);
  std::abort();
}

// Reads `data` as a list of `format` in each encoding, as main and as single-kanji entries.
inline void check_word_list(const std::uint8_t* data, std::size_t size, ListFormat format) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const ListEncoding encoding : {ListEncoding::detect, ListEncoding::shift_jis,
                                      ListEncoding::utf8, ListEncoding::euc_jis_2004}) {
    for (const bool single_kanji : {false, true}) {
      ImportRules rules;
      rules.single_kanji = single_kanji;
      rules.long_vowel_as_vowel = size % 2 == 0;
      std::vector<ListEntry> entries;
      CountedDrops drops;
      std::uint64_t read = 0;
      read_word_list(bytes, format, encoding, rules, 0, entries, drops, read);
      settle_entries(entries, rules, drops);
      if (read != entries.size() + drops.count) fail("read != written + dropped");
      std::size_t block = 0;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const ListEntry& e = entries[i];
        if (e.reading.empty() || std::uint8_t(e.reading[0]) == KANA_LAST) fail("first kana");
        for (const char c : e.reading)
          if (std::uint8_t(c) < KANA_FIRST || std::uint8_t(c) > KANA_LAST) fail("no kana");
        if (std::uint8_t(e.reading.back()) == SMALL_TSU) fail("final small tsu");
        if (e.word.empty()) fail("empty word");
        for (const char c : e.word)
          if (std::uint8_t(c) <= 0x20) fail("white space in a word");
        const bool same = i > 0 && entries[i - 1].reading == e.reading;
        if (i > 0 && entries[i - 1].reading > e.reading) fail("out of order");
        if (same && single_kanji) fail("two kanji for a reading");
        if (!same) block = block_head_bytes(e.reading.size());
        block += single_kanji ? 2 : 1 + e.word.size();
        if (block > MAX_BLOCK_LENGTH) fail("block over 254 bytes");
      }
    }
  }
}

}  // namespace roq::fuzz
