// Any bytes as a source text, checked under the rules of both builders and held against an
// in-process build of the same text: an error exactly when the builder stops, the first one at
// the builder's entry, the warnings before it the builder's notices one for one, and without an
// error the builder's counts and the size of its dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/build/build.h"
#include "common/streams/byte_writer.h"
#include "common/check/check.h"
#include "common/kinds/kinds.h"
#include "common/streams/text_stream.h"

namespace {

struct Event {
  int code;
  std::uint64_t line;
  bool operator!=(const Event& o) const { return code != o.code || line != o.line; }
};

struct BuildNotices : roq::NoticeSink {
  std::vector<Event> events;
  void notice(const roq::Notice& n) override { events.push_back({int(n.code), n.line}); }
};

struct CheckFindings : roq::FindingSink {
  std::vector<Event> notices;  // the builder's notices among the warnings before the first error
  bool error = false;
  roq::Status::Code fault = roq::Status::Code::ok;
  std::uint64_t fault_entry = 0;
  void found(const roq::Finding& f) override {
    if (error) return;
    if (roq::is_error(f.code)) {
      error = true;
      if (!roq::builder_fault(f.code, fault)) std::abort();
      fault_entry = f.entry;
      return;
    }
    roq::Notice::Code notice;
    if (roq::builder_notice(f.code, notice)) notices.push_back({int(notice), f.entry});
  }
};

[[noreturn]] void disagree(const char* what, std::uint64_t a, std::uint64_t b) {
  std::fprintf(stderr, "check and build disagree: %s (%llu, %llu)\n", what,
               static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  std::abort();
}

void agree(const roq::BuildKind& kind, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> dict;
  BuildNotices built;
  roq::BuildSummary summary;
  roq::Status status;
  {
    roq::TextSource text(data, size);
    roq::ByteWriter writer(&dict);
    status = roq::build_dictionary(kind, text, writer, built, summary);
  }
  CheckFindings checked;
  roq::CheckSummary check_summary;
  roq::TextSource text(data, size);
  if (!roq::check_text(kind, text, checked, check_summary).ok()) disagree("text fault", 0, 0);

  if (checked.notices.size() != built.events.size())
    disagree("number of notices", checked.notices.size(), built.events.size());
  for (std::size_t i = 0; i < built.events.size(); ++i)
    if (checked.notices[i] != built.events[i])
      disagree("notice line", checked.notices[i].line, built.events[i].line);
  if (checked.error != !status.ok()) disagree("error", checked.error, !status.ok());
  if (!status.ok()) {
    if (checked.fault != status.code()) disagree("fault", int(checked.fault), int(status.code()));
    if (checked.fault_entry != status.line())
      disagree("fault entry", checked.fault_entry, status.line());
    return;
  }
  if (check_summary.entries != summary.entries)
    disagree("entries", check_summary.entries, summary.entries);
  if (check_summary.max_block_length != summary.max_block_length)
    disagree("longest block", check_summary.max_block_length, summary.max_block_length);
  if (check_summary.dictionary_size != dict.size())
    disagree("dictionary size", check_summary.dictionary_size, dict.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  agree(roq::MAIN_BUILD, data, size);
  agree(roq::SINGLE_KANJI_BUILD, data, size);
  return 0;
}
