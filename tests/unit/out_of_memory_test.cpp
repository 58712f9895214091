// The library's procedures when an allocation fails: this test binary's operator new and
// aligned_alloc fail at a chosen allocation, and each procedure is run once for every allocation
// it makes. No exception leaves the library: each returns Status::Code::out_of_memory, or, where
// it did without the memory, the result it gives with all of it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "common/build/build.h"
#include "common/check/check.h"
#include "common/dump/dump.h"
#include "common/kinds/kinds.h"
#include "common/sort/sort.h"
#include "common/streams/text_stream.h"
#include "roq/dictionary.h"
#include "tests/check_support.h"
#include "tests/support.h"

namespace {

// While armed, allocations are counted, and the one numbered fail_at fails.
std::atomic<bool> armed{false};
std::atomic<long> seen{0};
long fail_at = 0;

}  // namespace

bool allocation_fails() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  return seen.fetch_add(1) + 1 == fail_at;
}

#include "tests/faults/failing_allocation.h"

namespace roq::test {
namespace {

// What a run of a procedure gives: its status and its output, which the procedure made under
// an armed allocator (everything else of the run is made before and read after).
struct Result {
  Status status;
  std::string output;
};

// One procedure's run: sets up what it needs, calls `armed_part` with the allocator armed, and
// reads the output.
using Procedure = std::function<Result(const std::function<Status(const std::function<Status()>&)>&)>;

// Runs `call` armed, failing allocation `n` (0: none); returns its status and the allocations
// it made. An exception that leaves it fails the test.
Status armed_call(const std::function<Status()>& call, long n, long* made, const std::string& row) {
  seen = 0;
  fail_at = n;
  armed = true;
  Status status;
  try {
    status = call();
  } catch (...) {
    armed = false;
    ADD_FAILURE() << row << ": an exception left the library";
    return Status::error(Status::Code::out_of_memory);
  }
  armed = false;
  if (made != nullptr) *made = seen;
  return status;
}

struct Row {
  const char* what;
  Procedure run;
};

std::string text_for(const Kind& k) { return testkit::SourceGenerator(3).plain(k.text, 40000).text; }

// Test that each procedure, whichever allocation fails, returns out_of_memory or its full result.
TEST(OutOfMemory, EveryAllocationOfEveryProcedure) {
  const Kind& k = KINDS[0];
  const std::string text = text_for(k);
  const std::string dict = build_in_memory(k.build, text).output;
  const std::string dump = dump_in_memory(k.dump, dict).output;
  TempDir dir;
  const std::string dict_path = dir.write("words.dic", dict);
  using Armed = std::function<Status(const std::function<Status()>&)>;
  const Row rows[] = {
      {"build to a file",
       [&](const Armed& armed_part) {
         testkit::MemoryFile in(text), out;
         BuildSummary summary;
         struct : NoticeSink {
           void notice(const Notice&) override {}
         } notices;
         const Status s = armed_part(
             [&] { return build_dictionary(k.build, in.fd(), out.fd(), notices, summary); });
         return Result{s, out.bytes()};
       }},
      {"build to a pipe",
       [&](const Armed& armed_part) {
         testkit::MemoryFile in(text);
         int ends[2];
         if (::pipe(ends) != 0) return Result{Status::error(Status::Code::cannot_open), ""};
         (void)::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);  // the whole dictionary fits
         BuildSummary summary;
         struct : NoticeSink {
           void notice(const Notice&) override {}
         } notices;
         const Status s = armed_part(
             [&] { return build_dictionary(k.build, in.fd(), ends[1], notices, summary); });
         ::close(ends[1]);
         std::string got;
         char buffer[65536];
         for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
           got.append(buffer, std::size_t(n));
         ::close(ends[0]);
         return Result{s, got};
       }},
      {"dump of a file",
       [&](const Armed& armed_part) {
         testkit::MemoryFile in(dict);
         std::string out;
         Status s;
         {
           TextSink sink(&out);
           s = armed_part([&] { return dump_dictionary(k.dump, in.fd(), sink); });
         }
         return Result{s, out};
       }},
      {"check",
       [&](const Armed& armed_part) {
         TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
         std::vector<Found> found;
         found.reserve(16);
         CollectedFindings findings(&found);
         CheckSummary summary;
         const Status s =
             armed_part([&] { return check_text(k.build, source, findings, summary); });
         return Result{s, std::to_string(summary.entries) + " " +
                              std::to_string(summary.dictionary_size) + " " +
                              std::to_string(found.size())};
       }},
      {"sort",
       [&](const Armed& armed_part) {
         TextSource source(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
         std::vector<Found> found;
         found.reserve(16);
         CollectedFindings findings(&found);
         std::string out;
         Status s;
         {
           SortedEntries entries;
           TextSink sink(&out);
           s = armed_part([&] {
             Status t = entries.add_text(source, findings);
             if (t.ok()) t = entries.sort(true);
             if (t.ok()) t = entries.write(sink);
             return t;
           });
         }
         return Result{s, out};
       }},
      {"reader: open, look up, walk, gather",
       [&](const Armed& armed_part) {
         // Nothing of the test's own is allocated while armed.
         const std::string reading = dump.substr(0, dump.find(' '));
         std::size_t looked_up = 0, indexed = 0, blocks = 0;
         const Status s = armed_part([&] {
           Dictionary d;
           Status t = Dictionary::open(dict_path, &d);
           std::vector<Block> found;
           if (t.ok()) t = d.lookup(reading, &found);
           looked_up = found.size();
           if (t.ok()) {
             LookupIndex index(d);
             t = index.lookup(reading, &found);
             indexed = found.size();
           }
           if (t.ok()) {
             const DictionaryStats stats = dictionary_stats(d);
             t = stats.damage;
             blocks = stats.blocks;
           }
           return t;
         });
         return Result{s, std::to_string(looked_up) + " " + std::to_string(indexed) + " " +
                              std::to_string(blocks)};
       }},
  };
  for (const Row& r : rows) {
    long made = 0;
    const Result clean = r.run([&](const std::function<Status()>& call) {
      return armed_call(call, 0, &made, r.what);
    });
    ASSERT_TRUE(clean.status.ok()) << r.what << ": " << clean.status.to_string();
    ASSERT_GT(made, 0) << r.what;
    long out_of_memory = 0;
    for (long n = 1; n <= made; ++n) {
      const std::string row = std::string(r.what) + ", allocation " + std::to_string(n);
      const Result got = r.run([&](const std::function<Status()>& call) {
        return armed_call(call, n, nullptr, row);
      });
      if (got.status.code() == Status::Code::out_of_memory) {
        ++out_of_memory;
        continue;
      }
      EXPECT_TRUE(got.status.ok()) << row << ": " << got.status.to_string();
      EXPECT_TRUE(got.output == clean.output) << row << ": " << difference(got.output, clean.output);
    }
    EXPECT_GT(out_of_memory, 0) << r.what << ": no allocation that failed was told";
  }
}

}  // namespace
}  // namespace roq::test
