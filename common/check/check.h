// The check of a source text: every problem that a builder would meet, in one pass, and what the
// builder would make of the text once the entries in error are fixed or removed.
//
// It runs the builders' readers and their per-entry rules (build_core.h) on an output that only
// counts bytes. After an error it goes on at the next line as if the entry were not there, so
// that every later finding is one the builder gives once the earlier lines are set right. It
// holds no table of entries: a few figures per first kana and the entry being read.
#pragma once

#include <cstdint>

#include "build/build.h"
#include "text/finding.h"
#include "format/notice.h"
#include "roq/status.h"

namespace roq {

class TextSource;

struct CheckSummary {
  std::uint64_t entries = 0;           // what the builder counts in its summary
  std::uint64_t max_block_length = 0;  // what it prints as the longest block
  std::uint64_t dictionary_size = 0;   // bytes of the dictionary it writes
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// Checks `text`, which must not have been read from yet, under the rules of `kind`; findings go
// to `findings` in text order. The summary's figures leave out the entries in error. Returns a
// fault only for a text that cannot be read (BuildCode::text_read_failed).
Status check_text(const BuildKind& kind, TextSource& text, FindingSink& findings,
                  CheckSummary& summary);

}  // namespace roq
