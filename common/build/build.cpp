#include "build/build.h"

#include <vector>

#include "build/build_core.h"
#include "streams/byte_writer.h"
#include "streams/fault.h"
#include "streams/fd_io.h"
#include "build/runs_ahead.h"
#include "text/source_reader.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

// A dictionary writer that writes behind may still have writes on their way when a notice comes:
// had one of them failed, the run would have stopped there, before the notice. So each notice
// waits for them first, and a failure among them stops the run instead.
class NoticesAfterWrites : public NoticeSink {
 public:
  NoticesAfterWrites(NoticeSink& notices, ByteWriter& dict) : notices_(notices), dict_(dict) {}
  void notice(const Notice& notice) override {
    dict_.settle();
    notices_.notice(notice);
  }

 private:
  NoticeSink& notices_;
  ByteWriter& dict_;
};

void build(const BuildKind& kind, TextSource& text, ByteWriter& dict, NoticeSink& notices,
           BuildSummary& summary) {
  DictionaryOutput out(kind, dict);
  BuildCore<DictionaryOutput> core(kind, out, notices, summary);
  std::uint64_t line = 0;
  Reading reading;
  Word word;
  // Six threads take the chunks' runs, so that the builder only joins them up and takes the
  // few entries between (four took a tenth more time on the main text, as long on the
  // single-kanji text; eight no less than six); twenty-four slots, so that the writer writes the
  // runs from where they are while the threads go on in the slots that it is through with, and a
  // thread held up (a CPU taken away for a while) stops none of the others for long: twelve
  // slots took up to a fifth more time on a busy machine (their memory: about 30 KB a slot).
  RunsAhead ahead(kind, text, 6, 24, &dict);
  core.start();
  for (;;) {
    // Runs of usual entries within a group straight into the dictionary, up to a run taken
    // ahead, which goes in whole when the core is as it supposed; then one entry with every
    // rule.
    const std::uint64_t stop = ahead.next_start(text.offset());
    // The builder needs the text only up to the run: the threads have read the rest.
    if (stop != RunsAhead::NO_STOP) text.read_up_to(stop);
    if (stop != text.offset()) core.take_usual_entries(text, line, stop);
    if (stop != RunsAhead::NO_STOP && text.offset() == stop) {
      std::uint64_t held = 0;
      const bool taken = core.take_run_ahead(ahead.run(), text, line, held);
      ahead.drop(held);
      if (taken) continue;
    }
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
  NoticesAfterWrites settled(notices, dict);
  const Status status = run_guarded([&] { build(kind, text, dict, settled, summary); });
  if (status.ok()) return status;
  // A write behind that failed came before the fault that stopped the run.
  const Status written = run_guarded([&] { dict.settle(); });
  return written.ok() ? status : written;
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
