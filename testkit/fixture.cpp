/*
 * Lays a dictionary out as one string: DATA_OFFSET bytes for magic area and index, then the data.
 * The index is filled through set_slot, which also changes a finished dictionary.
 */
#include "testkit/fixture.h"

#include <algorithm>

#include "common/format/format.h"
#include "testkit/bytes.h"

namespace roq::testkit {

std::string dictionary(std::string_view magic_area, const std::vector<SlotValue>& slots,
                       std::string_view data_hex, bool end_marker) {
  std::string dict(DATA_OFFSET, '\0');
  // Count and substr are clipped alike, so the string keeps its length and the index its place.
  dict.replace(0, std::min(magic_area.size(), MAGIC_AREA_SIZE), magic_area.substr(0, MAGIC_AREA_SIZE));
  // Before the loop, so that an END_SLOT entry in `slots` replaces the marker.
  if (end_marker) set_slot(dict, END_SLOT, INDEX_END);
  for (const SlotValue& s : slots) set_slot(dict, s.slot, s.value);
  return dict + unhex(data_hex);
}

std::string main_dictionary(const std::vector<SlotValue>& slots, std::string_view data_hex) {
  return dictionary(MAIN_MAGIC, slots, data_hex);
}

std::string single_kanji_dictionary(const std::vector<SlotValue>& slots, std::string_view data_hex) {
  return dictionary(SINGLE_KANJI_MAGIC, slots, data_hex);
}

void set_slot(std::string& dict, std::uint32_t slot, std::uint32_t value) {
  std::uint8_t bytes[SLOT_SIZE];
  encode_offset24(bytes, value);
  dict.replace(slot_offset(slot), SLOT_SIZE, reinterpret_cast<const char*>(bytes), SLOT_SIZE);
}

}  // namespace roq::testkit
