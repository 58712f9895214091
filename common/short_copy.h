// Copying the short runs of an entry (words, readings) at a fixed width: one move of SHORT_COPY
// bytes in place of a call. Both sides must have SHORT_COPY bytes of room from where the run
// starts; the bytes past the run are copied too, and mean nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace roq {

constexpr std::size_t SHORT_COPY = 16;

inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  if (size <= SHORT_COPY)
    std::memcpy(to, from, SHORT_COPY);
  else
    std::memcpy(to, from, size);
}

}  // namespace roq
