// A dictionary written out as a word list: a source text, or an SKK dictionary file that the
// SKK input methods and servers read.
//
// Every block reachable through the index gives its words. The readings come in the order the
// index keeps them (kana order, a reading before the longer ones it begins: also the byte order
// of EUC-JP and of UTF-8, in which SKK files keep their okuri-nasi entries), each reading once,
// its words once each in stored order of first appearance: a reading that stands in several
// blocks gives one entry.
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "roq/dictionary.h"
#include "roq/status.h"

namespace roq {

enum class ExportFormat : std::uint8_t {
  text,  // READING WORD lines with CR LF, as the dumpers write them
  skk,   // ";; okuri-ari entries." / ";; okuri-nasi entries.", then "reading /word/.../" lines
};

struct ExportOptions {
  ExportFormat format = ExportFormat::skk;
  TextEncoding encoding = TextEncoding::euc_jp;  // text: shift_jis or utf8; skk: euc_jp or utf8
  bool skip_unencodable = false;  // leave out a word (or reading) with no form, and count it
};

struct ExportCounts {
  std::uint64_t readings = 0;    // entries written
  std::uint64_t words = 0;       // words written
  std::uint64_t repeated = 0;    // words a reading had already, left out
  std::uint64_t skipped = 0;     // words left out for want of a form in the encoding
  std::uint64_t concat = 0;      // skk: words written as (concat "...")
};

// The first word (or reading) that has no form in the encoding: the reading and the word as
// stored (Shift_JIS), the word empty when the reading itself has none.
struct Unencodable {
  bool found = false;
  std::string reading;
  std::string word;
  char32_t code_point = 0;
};

// Writes `dict` as a list into `out`. Returns the reader's Status for a damaged dictionary. A
// word with no form stops the export, `problem` saying which, unless skip_unencodable is set:
// the export is whole only when the Status is ok and problem.found is false.
[[nodiscard]] Status export_dictionary(const Dictionary& dict, const ExportOptions& options,
                                       std::string& out, ExportCounts& counts,
                                       Unencodable& problem);

// A word as an SKK candidate: as it is, or as (concat "...") with octal escapes when it holds
// a '/' or ';' (which end a candidate or begin its annotation), or begins with '(' (which an SKK
// reader takes for a Lisp form). `word` is in the file's encoding.
void append_skk_candidate(std::string& out, std::string_view word, bool& as_concat);

}  // namespace roq
