#include "common/streams/byte_writer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programs/messages.h"
#include "common/streams/fault.h"
#include "common/streams/fd_io.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::hex;

constexpr std::size_t BUFFER = ByteWriter::CAPACITY;

std::optional<Message> fatal_of(const std::function<void()>& work) {
  try {
    work();
  } catch (const Fault& fault) {
    return fatal_error(fault.status).message();
  }
  return std::nullopt;
}

// Test that put, write and a patch inside the buffer give the bytes in order at their place.
TEST(ByteWriter, PatchInsideTheBuffer) {
  std::vector<std::uint8_t> memory;
  {
    ByteWriter out(&memory);
    put_byte_checked(0x00, out);  // a length byte, patched below
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33};
    out.write(bytes, sizeof bytes);
    EXPECT_EQ(out.position(), 4u);
    const std::uint8_t length = 0x04;
    out.patch(0, &length, 1);
    const std::uint8_t middle[] = {0xAA, 0xBB};
    out.patch(2, middle, 2);
    EXPECT_EQ(out.position(), 4u);
    put_byte_checked(0xFF, out);
    EXPECT_EQ(out.position(), 5u);
    EXPECT_TRUE(memory.empty()) << "nothing reaches the target before the buffer is written out";
  }  // written out when the writer goes away
  EXPECT_EQ(hex(memory), "04 11 AA BB FF");
}

// The bytes a writer is given in the test below, and the patches: early bytes long written out,
// one patch across the boundary between written-out and buffered bytes, one in the buffer.
std::vector<std::uint8_t> write_and_patch(ByteWriter& out) {
  std::vector<std::uint8_t> want;
  for (std::size_t i = 0; i < BUFFER + 5000; ++i) {
    want.push_back(std::uint8_t(i * 7));
    put_byte_checked(want.back(), out);
  }
  std::vector<std::uint8_t> block(BUFFER + 100);  // one write larger than the buffer
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::uint8_t(i * 13 + 1);
  out.write(block.data(), block.size());
  want.insert(want.end(), block.begin(), block.end());

  const std::uint64_t end = out.position();
  EXPECT_EQ(end, want.size());
  const std::uint8_t patch[] = {0xA1, 0xA2, 0xA3};
  for (std::uint64_t at : {std::uint64_t(0), std::uint64_t(1000), 2 * BUFFER - 1, end - 3}) {
    out.patch(at, patch, sizeof patch);
    std::copy(patch, patch + sizeof patch, want.begin() + std::ptrdiff_t(at));
    EXPECT_EQ(out.position(), end) << "patch at " << at;
  }
  put_byte_checked(0x5A, out);  // writing goes on where it stood
  want.push_back(0x5A);
  return want;
}

// Test that patches long written out, across the buffer's edge and in it, all reach memory.
TEST(ByteWriter, PatchBeyondTheBufferInMemory) {
  std::vector<std::uint8_t> memory;
  std::vector<std::uint8_t> want;
  {
    ByteWriter out(&memory);
    want = write_and_patch(out);
    out.flush();
  }
  EXPECT_TRUE(memory == want) << memory.size() << " bytes for " << want.size();
}

// Test that patches long written out, across the buffer's edge and in it, all reach a file.
TEST(ByteWriter, PatchBeyondTheBufferInAFile) {
  test::TempDir dir;
  const std::string path = dir.path("out.dic");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> want;
  {
    ByteWriter out(fd);
    want = write_and_patch(out);
    out.flush();
  }
  ::close(fd);
  const std::string file = test::read_file(path).value_or("");
  EXPECT_TRUE(file == std::string(want.begin(), want.end()))
      << file.size() << " bytes for " << want.size();
}

// Test that a writer that goes away without a flush still leaves every byte in the file.
TEST(ByteWriter, LeavesItsBytesWhenItGoesAway) {
  test::TempDir dir;
  const std::string path = dir.path("out.dic");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ByteWriter out(fd);
    for (std::uint8_t b : {0x00, 0x01, 0x02}) put_byte_checked(b, out);
    const std::uint8_t length = 0x03;
    out.patch(0, &length, 1);
  }
  ::close(fd);
  EXPECT_EQ(hex(test::read_file(path).value_or("")), "03 01 02");
}

// Test that a writer whose buffer fills a page (as sanitizers see its allocation) leaves room for
// the largest claim when its buffer fills just past a 64 KiB step of the file: the bytes it
// would keep behind the step would fill nearly all of it, and it writes them all out instead.
TEST(ByteWriter, ClaimRightBehindAWriteStep) {
  test::TempDir dir;
  const std::string path = dir.path("out.dic");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  constexpr std::size_t CAPACITY = IO_ALIGNMENT - SHORT_COPY;
  std::string want;
  {
    ByteWriter out(fd, CAPACITY);
    const auto put = [&](std::uint8_t byte) {
      put_byte_checked(byte, out);
      want += char(byte);
    };
    while (want.size() < ByteWriter::WRITE_STEP - 100) put(std::uint8_t(want.size() * 7));
    out.flush();  // the file ends 100 bytes before the step
    while (want.size() < ByteWriter::WRITE_STEP - 100 + CAPACITY - 10)
      put(std::uint8_t(want.size() * 7));
    std::uint8_t* const p = out.claim(ByteWriter::MIN_CAPACITY);
    for (std::size_t k = 0; k < ByteWriter::MIN_CAPACITY; ++k) {
      p[k] = std::uint8_t(k);
      want += char(std::uint8_t(k));
    }
  }
  ::close(fd);
  const std::string got = test::read_file(path).value_or("");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

// Test that every failed write to a full device is a fatal write error, and going away is quiet.
TEST(ByteWriter, WriteFailureIsFatal) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    ByteWriter out(fd);
    put_byte_checked(0x41, out);
    EXPECT_EQ(fatal_of([&] { out.flush(); }), Message::write_failed) << "flush";
  }
  {
    ByteWriter out(fd);
    // A full buffer is written behind; its failure comes out at the latest at the flush.
    EXPECT_EQ(fatal_of([&] {
                for (std::size_t i = 0; i <= BUFFER; ++i) put_byte_checked(0x41, out);
                out.flush();
              }),
              Message::write_failed)
        << "the buffer fills";
  }
  {
    ByteWriter out(fd);
    const std::vector<std::uint8_t> block(3 * BUFFER + 1, 0x41);
    EXPECT_EQ(fatal_of([&] {
                out.write(block.data(), block.size());
                out.flush();
              }),
              Message::write_failed)
        << "one large write";
  }
  {
    ByteWriter out(fd);
    const std::uint8_t byte = 0x42;
    put_byte_checked(0x41, out);
    EXPECT_EQ(fatal_of([&] { out.flush(); }), Message::write_failed);
    put_byte_checked(0x41, out);
    EXPECT_EQ(fatal_of([&] { out.patch(0, &byte, 1); }), Message::write_failed)
        << "patch outside the buffer";
    put_byte_checked(0x41, out);
  }  // the destructor's flush fails too, and throws nothing
  ::close(fd);
}

// Test that room reserved for a file leaves its size as it is, that the writes into it make the
// file, and that the blocks they did not fill are given back; nothing is reserved for a pipe or
// for a few bytes.
TEST(ReserveRoom, WritesFillItAndTheRestIsGivenBack) {
  test::TempDir dir;
  const std::string path = dir.path("out");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const bool reserved = reserve_room(fd, 8 << 20);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  std::string bytes((3 << 20) + 5, 'x');
  bytes[12345] = '\0';
  write_all(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  release_room(fd);
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  EXPECT_EQ(std::size_t(st.st_size), bytes.size());
  EXPECT_EQ(test::read_file(path).value_or(""), bytes);
  if (reserved) {
    EXPECT_LT(std::uint64_t(st.st_blocks) * 512, bytes.size() + (1 << 20))
        << "the blocks behind the end are given back";
  }

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(reserve_room(pipe_fds[1], 8 << 20));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  const int small = ::open(dir.path("small").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(small, 0);
  EXPECT_FALSE(reserve_room(small, 4096));
  ::close(small);
}

}  // namespace
}  // namespace roq
