/*
 * Translates between finding codes and the builders' fault and notice codes by searching two
 * constant tables. The fault table serves both directions, so one row keeps fault_finding and
 * builder_fault in agreement; notices are looked up from the finding alone.
 */
#include "text/finding.h"

namespace roq {
namespace {

struct FaultRow {
  Finding::Code finding;
  Status::Code fault;
};
// EntryReader would report a reader's fault that has no row here as bad_reading_character.
constexpr FaultRow FAULTS[] = {
    {Finding::Code::bad_reading_character, Status::Code::bad_reading_character},
    {Finding::Code::empty_reading, Status::Code::empty_reading},
    {Finding::Code::unassigned_first_kana, BuildCode::unassigned_first_kana},
    {Finding::Code::reading_too_long, BuildCode::reading_too_long},
    {Finding::Code::word_too_long, BuildCode::word_too_long},
    {Finding::Code::block_too_long, BuildCode::block_too_long},
    {Finding::Code::dictionary_too_large, BuildCode::dictionary_too_large},
};

struct NoticeRow {
  Finding::Code finding;
  Notice::Code notice;
};
constexpr NoticeRow NOTICES[] = {
    {Finding::Code::small_tsu_converted, Notice::Code::small_tsu_converted},
    {Finding::Code::split_group, Notice::Code::split_group},
    {Finding::Code::repeated_reading, Notice::Code::repeated_reading},
    {Finding::Code::not_single_kanji, Notice::Code::not_single_kanji},
};

}  // namespace

Finding::Code fault_finding(Status::Code fault) {
  for (const FaultRow& row : FAULTS)
    if (row.fault == fault) return row.finding;
  return Finding::Code::bad_reading_character;  // not a fault of a source text; never asked for
}

// False does not mean a warning: no_shift_jis_form, not_utf8 and more_past_reach are errors by
// is_error() but have no row. `fault` then keeps its old value.
bool builder_fault(Finding::Code code, Status::Code& fault) {
  for (const FaultRow& row : FAULTS)
    if (row.finding == code) {
      fault = row.fault;
      return true;
    }
  return false;
}

// `notice` is set only on a match; zero_length_word, for one, leaves it untouched.
bool builder_notice(Finding::Code code, Notice::Code& notice) {
  for (const NoticeRow& row : NOTICES)
    if (row.finding == code) {
      notice = row.notice;
      return true;
    }
  return false;
}

}  // namespace roq
