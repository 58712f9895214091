// The buffers between the tools and the kernel. The kernel copies to and from a buffer that
// starts on a cache line at about three times the speed of one that does not, so every read and
// write buffer starts on a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace roq {

constexpr std::size_t IO_ALIGNMENT = 4096;

struct FreeIoBuffer {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using IoBuffer = std::unique_ptr<std::uint8_t[], FreeIoBuffer>;

// `size` bytes starting on a page; zeroed when `zeroed` (which makes every page resident at once).
[[nodiscard]] inline IoBuffer make_io_buffer(std::size_t size, bool zeroed = false) {
  const std::size_t rounded = (size + IO_ALIGNMENT - 1) / IO_ALIGNMENT * IO_ALIGNMENT;
  void* p = std::aligned_alloc(IO_ALIGNMENT, rounded);
  if (p == nullptr) throw std::bad_alloc();
  if (zeroed) std::memset(p, 0, rounded);
  return IoBuffer(static_cast<std::uint8_t*>(p));
}

// Where a second chunk starts behind a first of `size` bytes: on the next cache line.
[[nodiscard]] constexpr std::size_t cache_line_offset(std::size_t size) {
  return (size + 63) / 64 * 64;
}

}  // namespace roq
