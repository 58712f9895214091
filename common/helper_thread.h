// The objects that do part of a tool's work on a thread of their own (writing behind, reading
// ahead, runs taken ahead) are started through start_helper: where no thread can be started (a
// limit on processes, say), it gives none, and the caller does that work itself, as it would
// without them.
#pragma once

#include <memory>
#include <system_error>
#include <utility>

namespace roq {

template <class Helper, class... Args>
[[nodiscard]] std::unique_ptr<Helper> start_helper(Args&&... args) {
  try {
    return std::make_unique<Helper>(std::forward<Args>(args)...);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace roq
