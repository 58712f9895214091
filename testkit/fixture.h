// The one builder of dictionary fixtures: a dictionary laid out from its parts, for the tests to
// hold readers and writers against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace roq::testkit {

struct SlotValue {
  std::uint32_t slot;
  std::uint32_t value;
};

// A dictionary: `magic_area` (at most MAGIC_AREA_SIZE bytes, such as a magic, the rest 0x00), the
// index with the given slots set and every other slot NO_GROUP, slot 83 the end marker unless
// `slots` sets it or `end_marker` is false, then the bytes of `data_hex` from DATA_OFFSET on.
[[nodiscard]] std::string dictionary(std::string_view magic_area, const std::vector<SlotValue>& slots,
                                     std::string_view data_hex = "", bool end_marker = true);

// The same with the magic of a main or single-kanji dictionary.
[[nodiscard]] std::string main_dictionary(const std::vector<SlotValue>& slots, std::string_view data_hex = "");
[[nodiscard]] std::string single_kanji_dictionary(const std::vector<SlotValue>& slots,
                                                  std::string_view data_hex = "");

// Sets slot `slot` of `dict` to `value`.
void set_slot(std::string& dict, std::uint32_t slot, std::uint32_t value);

}  // namespace roq::testkit
