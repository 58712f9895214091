#include "streams/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "streams/fault.h"

namespace roq {

bool can_seek(int fd) { return ::lseek(fd, 0, SEEK_CUR) >= 0; }

bool is_regular_file(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t regular_file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? std::uint64_t(st.st_size) : 0;
}

bool reserve_room(int fd, std::uint64_t size) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  // Less room is not worth the two system calls.
  constexpr std::uint64_t LEAST_ROOM = 1 << 20;
  if (size < LEAST_ROOM || !is_regular_file(fd)) return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  int result;
  do result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, off_t(size));
  while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  release_room(fd);  // a disk without room for all of it may have given part
#else
  (void)fd;
  (void)size;
#endif
  return false;
}

void release_room(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Writes that filled the room leave no block behind the end, and cutting the file costs a
  // millisecond or so of the file system's time.
  const std::uint64_t block = st.st_blksize > 0 ? std::uint64_t(st.st_blksize) : 4096;
  const std::uint64_t size = std::uint64_t(st.st_size);
  if (std::uint64_t(st.st_blocks) * 512 <= (size + block - 1) / block * block) return;
  // Cutting a file to its own size frees the blocks behind its end.
  while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
  }
}

void write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(Status::error(BuildCode::write_failed));
    bytes += n;
    size -= std::size_t(n);
  }
}

void writev_all(int fd, struct iovec* pieces, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::writev(fd, pieces, int(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(Status::error(BuildCode::write_failed));
    std::size_t left = std::size_t(n);
    while (count > 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
}

void pwrite_all(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(Status::at_offset(BuildCode::write_failed, offset));
    bytes += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
}

long pread_some(int fd, std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, bytes, size, off_t(offset));
    if (n >= 0 || errno != EINTR) return long(n);
  }
}

int read_all(int fd, ReadBytes& out, std::size_t limit) {
  constexpr std::size_t FIRST = 64 * 1024;
  constexpr std::size_t MAX_STEP = 4 * 1024 * 1024;
  while (out.size() < limit) {
    const std::size_t size = out.size();
    if (size == out.capacity()) out.reserve(size + std::clamp(size, FIRST, MAX_STEP));
    const std::size_t step = std::min(out.capacity() - size, limit - size);
    out.resize(size + step);
    const ssize_t n = ::read(fd, out.data() + size, step);
    const int error = errno;
    out.resize(size + (n > 0 ? std::size_t(n) : 0));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) return error;
    if (n == 0) break;
  }
  return 0;
}

}  // namespace roq
