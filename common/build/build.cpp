#include "build/build.h"

#include <vector>

#include "build/build_core.h"
#include "streams/byte_writer.h"
#include "streams/fault.h"
#include "streams/fd_io.h"
#include "text/source_reader.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

void build(const BuildKind& kind, TextSource& text, ByteWriter& dict, NoticeSink& notices,
           BuildSummary& summary) {
  DictionaryOutput out(kind, dict);
  BuildCore<DictionaryOutput> core(kind, out, notices, summary);
  std::uint64_t line = 0;
  Reading reading;
  Word word;
  core.start();
  for (;;) {
    // Runs of usual entries within a group straight into the dictionary; then one entry with
    // every rule.
    core.take_usual_entries(text, line);
    // The usual entry in one step; anything else the two readers settle, with its notices and
    // faults.
    if (read_usual_entry(text, reading, word, line)) {
      check_reading(reading, line);
    } else {
      if (read_reading(text, reading, line, notices) < 0) break;
      check_reading(reading, line);
      if (read_word(text, word) < 0) break;  // a reading alone at the end: dropped
    }
    core.take_entry(reading, word, line);
  }
  core.finish();
}

}  // namespace

Status build_dictionary(const BuildKind& kind, TextSource& text, ByteWriter& dict,
                        NoticeSink& notices, BuildSummary& summary) {
  summary = BuildSummary();
  return run_guarded([&] { build(kind, text, dict, notices, summary); });
}

Status build_dictionary(const BuildKind& kind, int text_fd, int dict_fd, NoticeSink& notices,
                        BuildSummary& summary) {
  summary = BuildSummary();
  Status status;
  if (can_seek(dict_fd)) {
    const Status unmade = run_guarded([&] {
      TextSource text(text_fd);
      ByteWriter dict(dict_fd);  // what is buffered at a fault reaches the file as it goes away
      status = build_dictionary(kind, text, dict, notices, summary);
    });
    return unmade.ok() ? status : unmade;
  }
  // A pipe takes no patches: the whole dictionary is built in memory and written out at the end,
  // after a fault too, so that the pipe gets every byte a file would have kept.
  std::vector<std::uint8_t> whole;
  const Status unmade = run_guarded([&] {
    TextSource text(text_fd);
    ByteWriter dict(&whole);
    status = build_dictionary(kind, text, dict, notices, summary);
  });
  if (!unmade.ok()) status = unmade;
  const Status written = run_guarded([&] { write_all(dict_fd, whole.data(), whole.size()); });
  return status.ok() ? written : status;
}

}  // namespace roq
