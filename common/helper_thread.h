// The objects that do part of a tool's work on a thread of their own (writing behind, reading
// ahead, runs taken ahead) are started through start_helper: where no thread can be started (a
// limit on processes, say), it gives none, and the caller does that work itself, as it would
// without them.
#pragma once

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace roq {

template <class Helper, class... Args>
[[nodiscard]] std::unique_ptr<Helper> start_helper(Args&&... args) {
  try {
    return std::make_unique<Helper>(std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// Spins until `ready()` holds, for at most about SPIN_LIMIT; true when it held. A thread that
// waits for a helper it has just handed work to spins a little before it sleeps: waking a
// sleeping thread costs both threads a system call and the woken one tens of microseconds.
constexpr std::chrono::microseconds SPIN_LIMIT{200};
template <class Ready>
bool spin_until(Ready ready) {
  if (ready()) return true;
  const auto deadline = std::chrono::steady_clock::now() + SPIN_LIMIT;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
#if defined(__SSE2__)
      _mm_pause();
#endif
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace roq
