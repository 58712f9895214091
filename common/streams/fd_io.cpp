#include "streams/fd_io.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "streams/fault.h"

namespace roq {

int open_to_read(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

void close_input(int fd) { (void)::close(fd); }

bool file_status(int fd, struct stat* st) { return ::fstat(fd, st) == 0; }

bool file_status(const char* path, struct stat* st) { return ::stat(path, st) == 0; }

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

long read_some(int fd, std::uint8_t* bytes, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, bytes, size);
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
    const long n = read_some(fd, out.data() + size, step);
    const int error = errno;
    out.resize(size + (n > 0 ? std::size_t(n) : 0));
    if (n < 0) return error;
    if (n == 0) break;
  }
  return 0;
}

namespace {

// The CPUs of the affinity mask, or 0 when it cannot be had.
unsigned affinity_cpus() {
  for (std::size_t cpus = CPU_SETSIZE; cpus <= 64 * CPU_SETSIZE; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int result = ::sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) return unsigned(count);
    if (errno != EINVAL) return 0;  // EINVAL: a mask larger than `cpus` is needed
  }
  return 0;
}

// The first bytes of a small file of the kernel's, or "" when it cannot be read.
std::string small_file(const std::string& path) {
  const int fd = open_to_read(path.c_str());
  if (fd < 0) return "";
  ReadBytes bytes;
  if (read_all(fd, bytes, 4096) != 0) bytes.clear();
  close_input(fd);
  return std::string(bytes.begin(), bytes.end());
}

// The CPUs that a quota of `quota` microseconds in each `period` gives, rounded up; 0 for none.
unsigned quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return unsigned(std::max<long long>(1, (quota + period - 1) / period));
}

// The least CPUs that a quota of `group` or of a group above it gives, `read_quota` reading each
// group's folder under `root`; 0 for none.
template <class ReadQuota>
unsigned least_quota(const std::string& root, std::string group, ReadQuota read_quota) {
  unsigned least = 0;
  for (;;) {
    const unsigned cpus = read_quota(root + group);
    if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
    if (group.empty() || group == "/") return least;
    const std::size_t slash = group.rfind('/');
    group.resize(slash == std::string::npos ? 0 : slash);
  }
}

}  // namespace

unsigned cgroup_quota_cpus(const std::string& groups, const std::string& root) {
  unsigned least = 0;
  const auto take = [&least](unsigned cpus) {
    if (cpus > 0 && (least == 0 || cpus < least)) least = cpus;
  };
  // Lines "ID:CONTROLLERS:PATH": "0::PATH" for the unified hierarchy, and a list holding "cpu"
  // for the first version's cpu controller.
  for (std::size_t at = 0; at < groups.size();) {
    std::size_t end = groups.find('\n', at);
    if (end == std::string::npos) end = groups.size();
    const std::string line = groups.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    const std::string path = line.substr(second + 1);
    if (controllers == ",,") {
      for (const char* mount : {"", "/unified"})  // the unified hierarchy alone, or beside
        take(least_quota(root + mount, path, [](const std::string& dir) {
          const std::string max = small_file(dir + "/cpu.max");  // "QUOTA PERIOD", "max PERIOD"
          char* rest = nullptr;
          const long long quota = std::strtoll(max.c_str(), &rest, 10);
          if (rest == max.c_str()) return 0u;
          return quota_cpus(quota, std::strtoll(rest, nullptr, 10));
        }));
    } else if (controllers.find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/cpu", "/cpu,cpuacct"})
        take(least_quota(root + mount, path, [](const std::string& dir) {
          const std::string quota = small_file(dir + "/cpu.cfs_quota_us");
          const std::string period = small_file(dir + "/cpu.cfs_period_us");
          if (quota.empty() || period.empty()) return 0u;
          return quota_cpus(std::strtoll(quota.c_str(), nullptr, 10),
                            std::strtoll(period.c_str(), nullptr, 10));
        }));
    }
  }
  return least;
}

unsigned usable_cpus() {
  unsigned cpus = affinity_cpus();
  if (cpus == 0) cpus = unsigned(std::max(0L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const unsigned quota = cgroup_quota_cpus(small_file("/proc/self/cgroup"), "/sys/fs/cgroup");
  if (quota > 0 && (cpus == 0 || quota < cpus)) cpus = quota;
  return std::max(1u, cpus);
}

}  // namespace roq
