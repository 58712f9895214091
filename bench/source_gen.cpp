/*
 * Generates one source text from a seed, writes it to a file and returns the generator's figures
 * for it, by which the benchmarks later judge the tools.
 */
#include "bench/source_gen.h"

#include <cstdio>
#include <stdexcept>

#include "testkit/source_text.h"

namespace roq::bench {

SourceFacts write_source(const std::string& path, SourceKind kind,
                         std::uint32_t last_group_start_limit, std::uint64_t seed) {
  // Declared outside the block, so the figures outlive the text they describe.
  SourceFacts facts;
  {
    testkit::SourceGenerator generator(seed);
    const testkit::GeneratedText t = generator.plain(
        kind == SourceKind::main ? testkit::TextKind::main : testkit::TextKind::single_kanji,
        last_group_start_limit);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path);
    const bool written = std::fwrite(t.text.data(), 1, t.text.size(), file) == t.text.size();
    // fclose stands first so that it runs even after a short write; it also reports errors of
    // buffered bytes that fwrite had already accepted.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
    facts.text_bytes = t.text.size();
    facts.entries = t.entries;
    facts.blocks = t.blocks;
    facts.dictionary_bytes = t.dictionary_size;
    facts.last_group_start = t.last_group_start;
    facts.max_block_length = std::uint32_t(t.max_block_length);
  }  // the text is let go before anything is measured
  return facts;
}

}  // namespace roq::bench
