#include "check/check.h"

#include "build/build_core.h"
#include "text/entry_reader.h"
#include "streams/fault.h"
#include "format/format.h"
#include "streams/text_stream.h"

namespace roq {
namespace {

// Passes findings on and counts them.
class CountedFindings : public FindingSink {
 public:
  CountedFindings(FindingSink& to, CheckSummary& summary) : to_(to), summary_(summary) {}
  void found(const Finding& finding) override {
    if (is_error(finding.code))
      summary_.errors += errors_in(finding);
    else
      ++summary_.warnings;
    to_.found(finding);
  }

 private:
  FindingSink& to_;
  CheckSummary& summary_;
};

// The group last opened for a first kana: where it began and how many entries it holds.
struct GroupRecord {
  std::uint64_t line = 0;
  std::uint64_t entries = 0;
};

// The core's notices, as findings about the entry being taken.
class CoreNotices : public NoticeSink {
 public:
  CoreNotices(EntryReader& entries, const GroupRecord* groups, FindingSink& findings)
      : entries_(entries), groups_(groups), findings_(findings) {}

  void notice(const Notice& notice) override {
    Finding f;
    switch (notice.code) {
      case Notice::Code::split_group: {
        f = entries_.at_entry(Finding::Code::split_group);
        const GroupRecord& lost = groups_[kana_code(entries_.reading().bytes[0])];
        f.value = lost.entries;
        f.other_line = lost.line;
        break;
      }
      case Notice::Code::repeated_reading:
        f = entries_.at_entry(Finding::Code::repeated_reading);
        break;
      case Notice::Code::not_single_kanji:
        f = entries_.at_word(Finding::Code::not_single_kanji);
        f.value = entries_.word().length;
        break;
      case Notice::Code::small_tsu_converted:  // the readers' notice, given by EntryReader
        return;
    }
    findings_.found(f);
  }

 private:
  EntryReader& entries_;
  const GroupRecord* groups_;
  FindingSink& findings_;
};

void check(const BuildKind& kind, TextSource& text, FindingSink& findings, CheckSummary& summary) {
  EntryReader entries(text, findings);
  GroupRecord groups[SLOT_COUNT] = {};
  CoreNotices notices(entries, groups, findings);
  SizeOutput out(kind);
  BuildSummary counts;
  BuildCore<SizeOutput> core(kind, out, notices, counts);
  bool past_reach = false;
  Finding more_past_reach{Finding::Code::more_past_reach};
  core.start();
  while (entries.next()) {
    const Reading& reading = entries.reading();
    const std::uint64_t position = out.position();
    const std::uint64_t counted = counts.entries;
    try {
      const EntryOutcome outcome = core.take_entry(reading, entries.word(), entries.entry());
      GroupRecord& group = groups[kana_code(reading.bytes[0])];
      if (outcome.opened_group) group = {entries.entry_line(), 0};
      if (outcome.stored) ++group.entries;
    } catch (const Refusal& refusal) {
      out.rewind(position);
      counts.entries = counted;
      const Finding::Code code = fault_finding(refusal.status.code());
      Finding f = code == Finding::Code::dictionary_too_large ? entries.at_entry(code)
                                                              : entries.at_word(code);
      f.value = refusal.value;
      // Past the index's reach every group that follows is refused as well: after the first,
      // they are counted, so that a huge text does not give a line for each of its entries.
      if (code != Finding::Code::dictionary_too_large || !past_reach) {
        findings.found(f);
      } else if (more_past_reach.value++ == 0) {
        more_past_reach.entry = f.entry;
        more_past_reach.line = f.line;
        more_past_reach.column = f.column;
        more_past_reach.line_offset = f.line_offset;
        more_past_reach.entry_column = f.entry_column;
      }
      past_reach = past_reach || code == Finding::Code::dictionary_too_large;
      entries.drop_entry();
    }
    // The usual entries that follow, in runs: each is stored in the group being written and
    // gives no finding.
    for (;;) {
      std::uint64_t line = entries.entry();
      const std::uint64_t taken = core.take_usual_entries(text, line);
      if (taken == 0) break;
      entries.count_taken(taken);
      groups[kana_code(core.current_first())].entries += taken;
    }
  }
  core.finish();
  if (more_past_reach.value > 0) findings.found(more_past_reach);
  entries.report_end_mark();
  summary.entries = counts.entries;
  summary.max_block_length = counts.max_block_length;
  summary.dictionary_size = out.position();
}

}  // namespace

Status check_text(const BuildKind& kind, TextSource& text, FindingSink& findings,
                  CheckSummary& summary) {
  summary = CheckSummary();
  CountedFindings counted(findings, summary);
  return run_guarded([&] { check(kind, text, counted, summary); });
}

}  // namespace roq
