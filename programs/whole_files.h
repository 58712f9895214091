// Whole files at once, for the subcommands that hold what they read or write in memory (import,
// export): reading to the end, writing every byte. Each retries an interrupted call and reports
// a failure with errno set.
#pragma once

#include <string>
#include <string_view>

namespace roq::cli {

// Reads `fd` to its end into `out`; false on a failure.
[[nodiscard]] bool read_whole(int fd, std::string& out);

// Writes all of `bytes` to `fd`; false on a failure.
[[nodiscard]] bool write_whole(int fd, std::string_view bytes);

}  // namespace roq::cli
