// A second, deliberately plain walk of a dictionary, for the fuzz targets to hold the real dump
// procedure against. It works on the whole file in memory, by index, and uses nothing of the
// dump procedure, its reader or its codecs: only the format constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/messages.h"

namespace roq::fuzz {

// What follows a block's reading tail.
enum class PayloadShape {
  words,  // main: words (length u8 | bytes) while the block length has not been reached
  kanji,  // single-kanji: exactly two bytes, whatever the block length says
};

struct ReferenceDump {
  std::string text;  // as a text stream gets it: each 0x0A written as 0x0D 0x0A
  // Where each line's reading text stands in `text`: offset and size in bytes.
  struct Span {
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Span> readings;
  std::optional<Message> error;  // the message the dump ends with, if any
};

// Dumps `dict` as a dumper with `magic` and `shape` would, stopping where it would stop.
[[nodiscard]] ReferenceDump reference_dump(std::string_view magic, Message wrong_magic,
                                           PayloadShape shape, const std::uint8_t* dict,
                                           std::size_t size);

}  // namespace roq::fuzz
