// lookup DICTIONARY READING: prints each word that the input method finds for READING, one a
// line, bytes as stored (READING too is given as the dictionary's Shift_JIS bytes).
// Exit status: 0 found, 1 not found, 2 an error.
#include <roq/dictionary.h>

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lookup DICTIONARY READING\n");
    return 2;
  }
  roq::Dictionary dict;
  std::vector<roq::Block> found;
  roq::Status status = roq::Dictionary::open(argv[1], &dict);
  if (status.ok()) status = dict.lookup(argv[2], &found);
  if (!status.ok()) {
    std::fprintf(stderr, "lookup: %s: %s\n", argv[1], status.to_string().c_str());
    return 2;
  }
  for (const roq::Block& block : found) {
    for (std::string_view word : block.words()) {
      std::fwrite(word.data(), 1, word.size(), stdout);
      std::fputc('\n', stdout);
    }
  }
  return found.empty() ? 1 : 0;
}
