// Any bytes as a source text, sorted: a text with no entry the builders refuse sorts to one that
// sorts to itself, that both builders take without the split-group notice, and whose main
// dictionary dumps back to it (unless a word begins with 0x00, stored as an empty word).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/build/build.h"
#include "common/streams/byte_reader.h"
#include "common/streams/byte_writer.h"
#include "common/dump/dump.h"
#include "common/text/finding.h"
#include "common/kinds/kinds.h"
#include "common/sort/sort.h"
#include "common/streams/text_stream.h"

namespace {

struct Errors : roq::FindingSink {
  bool any = false;
  void found(const roq::Finding& f) override { any = any || roq::is_error(f.code); }
};

struct SplitNotices : roq::NoticeSink {
  bool split = false;
  void notice(const roq::Notice& n) override {
    split = split || n.code == roq::Notice::Code::split_group;
  }
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sort check failed: %s\n", what);
  std::abort();
}

// The sorted text, or false when some entry is refused.
bool sorted(const std::uint8_t* data, std::size_t size, std::string& out) {
  Errors errors;
  roq::SortedEntries entries;
  roq::TextSource text(data, size);
  if (!entries.add_text(text, errors).ok()) fail("text fault in memory");
  if (errors.any) return false;
  if (!entries.sort(false).ok()) fail("out of memory");
  roq::TextSink sink(&out);
  if (!entries.write(sink).ok()) fail("out of memory");
  (void)sink.flush();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string once;
  if (!sorted(data, size, once)) return 0;
  std::string twice;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(once.data());
  if (!sorted(bytes, once.size(), twice)) fail("an entry of the sorted text is refused");
  if (twice != once) fail("sorting the sorted text changes it");

  for (const roq::BuildKind* kind : {&roq::MAIN_BUILD, &roq::SINGLE_KANJI_BUILD}) {
    std::vector<std::uint8_t> dict;
    SplitNotices notices;
    roq::BuildSummary summary;
    roq::Status status;
    {
      roq::TextSource text(bytes, once.size());
      roq::ByteWriter writer(&dict);
      status = roq::build_dictionary(*kind, text, writer, notices, summary);
    }
    if (notices.split) fail("the sorted text splits a group");
    const bool empty_word = once.find(std::string(" \0", 2)) != std::string::npos;
    if (kind != &roq::MAIN_BUILD || !status.ok() || empty_word) continue;
    std::string dumped;
    {
      roq::TextSink text(&dumped);
      roq::ByteReader reader(dict.data(), dict.size());
      if (!roq::dump_dictionary(roq::MAIN_DUMP, reader, text).ok()) fail("the dump fails");
    }
    if (dumped != once) fail("the dump differs from the sorted text");
  }
  return 0;
}
