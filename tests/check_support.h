// Running the check in process, for the tests of the check and of its agreement with the builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/build.h"
#include "common/check.h"
#include "common/finding.h"
#include "common/source_reader.h"
#include "common/text_stream.h"

namespace roq::test {

// A finding, with what it points to copied out.
struct Found {
  Finding::Code code;
  std::uint64_t entry, line, column, value, other_line;
  std::string reading;  // second bytes of the kana pairs
  std::string bytes;    // of a bad reading character
};

struct CheckRun {
  std::vector<Found> findings;
  CheckSummary summary;
  Status status;
};

inline CheckRun check_in_memory(const BuildKind& kind, const std::string& text) {
  struct Collect : FindingSink {
    std::vector<Found>* out;
    void found(const Finding& f) override {
      Found c{f.code, f.entry, f.line, f.column, f.value, f.other_line, "", ""};
      if (f.reading) c.reading.assign(reinterpret_cast<const char*>(f.reading->bytes), f.reading->length);
      c.bytes.assign(reinterpret_cast<const char*>(f.bytes), f.byte_count);
      out->push_back(c);
    }
  };
  CheckRun run;
  Collect collect;
  collect.out = &run.findings;
  TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  run.status = check_text(kind, source, collect, run.summary);
  return run;
}

}  // namespace roq::test
