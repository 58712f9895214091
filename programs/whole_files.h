// Whole files at once, for the subcommands that hold what they read or write in memory (import,
// export): reading to the end, writing every byte. Each retries an interrupted call.
#pragma once

#include <string>
#include <string_view>

#include "programs/roqdic_support.h"

namespace roq::cli {

// Reads `fd` to its end into `out`; false on a failure.
[[nodiscard]] bool read_whole(int fd, std::string& out);

// Writes all of `bytes` to `fd`; false on a failure.
[[nodiscard]] bool write_whole(int fd, std::string_view bytes);

// Writes all of `bytes` to standard output (`name` empty or "-"), or to the file `name` through
// a ReplacingOutput, which replaces it only once the bytes are whole. False, after a diagnostic,
// on a failure.
[[nodiscard]] bool write_output(const Context& context, std::string_view name,
                                std::string_view bytes);

}  // namespace roq::cli
