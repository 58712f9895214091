// read_all, the one loop that reads a dictionary whole: the reader's file and the dumpers' pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/streams/fd_io.h"
#include "tests/support.h"

namespace roq {
namespace {

std::string bytes_of(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += char(i * 7 + (i >> 12));
  return s;
}

// Test that read_all appends a file's bytes to its end or to a limit, through a pipe and in
// steps past the room reserved, and gives a failed read's errno with the bytes before it.
TEST(ReadAll, ReadsToTheEndOrTheLimit) {
  test::TempDir dir;
  // Sizes around the first step of 64 KiB and past the first 4 MiB.
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536),
                                 std::size_t(65537), std::size_t(5 << 20)}) {
    const std::string bytes = bytes_of(size);
    const std::string path = dir.write("file", bytes);
    for (const bool reserve : {false, true}) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ReadBytes out = {0xAB};  // appended to
      if (reserve) out.reserve(1 + size + 1);
      EXPECT_EQ(read_all(fd, out), 0) << size;
      ::close(fd);
      EXPECT_EQ(out.size(), 1 + size) << size << (reserve ? ", reserved" : "");
      EXPECT_TRUE(out[0] == 0xAB && std::string(out.begin() + 1, out.end()) == bytes)
          << size << (reserve ? ", reserved" : "");
      // Not much more room than the bytes: steps of at most 4 MiB.
      EXPECT_LE(out.capacity(), out.size() + (4u << 20)) << size;
    }

    // A pipe, with a limit first and the rest behind it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
      }
      ::close(ends[1]);
    });
    ReadBytes out;
    EXPECT_EQ(read_all(ends[0], out, 16), 0);
    EXPECT_EQ(out.size(), std::min<std::size_t>(size, 16)) << size << ", limit 16";
    EXPECT_EQ(read_all(ends[0], out), 0);
    writer.join();
    ::close(ends[0]);
    EXPECT_TRUE(std::string(out.begin(), out.end()) == bytes) << size << ", through a pipe";
  }

  // A directory cannot be read: its errno comes back, nothing is appended.
  const int fd = ::open(dir.path("").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ReadBytes out = {1, 2, 3};
  EXPECT_EQ(read_all(fd, out), EISDIR);
  ::close(fd);
  EXPECT_EQ(out.size(), 3u);
}

}  // namespace
}  // namespace roq
