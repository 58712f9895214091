// Running the check and the sort in process, for their tests and those of their agreement with
// the builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/build/build.h"
#include "common/check/check.h"
#include "common/text/finding.h"
#include "common/sort/sort.h"
#include "common/text/source_reader.h"
#include "common/streams/text_stream.h"
#include "testkit/bytes.h"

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

// Keeps a copy of every finding.
struct CollectedFindings : FindingSink {
  std::vector<Found>* out;
  explicit CollectedFindings(std::vector<Found>* to) : out(to) {}
  void found(const Finding& f) override {
    Found c{f.code, f.entry, f.line, f.column, f.value, f.other_line, "", ""};
    if (f.reading)
      c.reading.assign(reinterpret_cast<const char*>(f.reading->bytes), f.reading->length);
    c.bytes.assign(reinterpret_cast<const char*>(f.bytes), f.byte_count);
    out->push_back(c);
  }
};

inline CheckRun check_in_memory(const BuildKind& kind, const std::string& text,
                                std::size_t chunk = TextSource::CHUNK_SIZE) {
  CheckRun run;
  CollectedFindings collect(&run.findings);
  TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), chunk);
  run.status = check_text(kind, source, collect, run.summary);
  return run;
}

// The check of `text` as a file, read in chunks of `chunk` bytes.
inline CheckRun check_in_file(const BuildKind& kind, const std::string& text, std::size_t chunk) {
  CheckRun run;
  CollectedFindings collect(&run.findings);
  const testkit::MemoryFile file(text);
  TextSource source(file.fd(), chunk);
  run.status = check_text(kind, source, collect, run.summary);
  return run;
}

struct SortRun {
  std::string out;              // the sorted text, as written
  std::vector<Found> findings;  // of all the texts, in order
};

inline SortRun sort_in_memory(const std::vector<std::string>& texts, bool unique = false) {
  SortRun run;
  CollectedFindings collect(&run.findings);
  SortedEntries entries;
  for (const std::string& text : texts) {
    TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    (void)entries.add_text(source, collect);
  }
  EXPECT_TRUE(entries.sort(unique).ok());
  TextSink out(&run.out);
  EXPECT_TRUE(entries.write(out).ok());
  (void)out.flush();
  return run;
}

}  // namespace roq::test
