// Loaded before the C library (LD_PRELOAD), it makes one chosen call of a program go wrong, as a
// disk, a pipe or the allocator would, and counts the calls it could have chosen.
//
// ROQ_FAULT="OP N WHAT" chooses the call: OP is read (read, pread, readv) or write (write,
// pwrite, writev), counted on the files of the program's data only (descriptors 3 and up that are
// not the kernel's /proc, /sys or cgroup files), a read of no bytes left out; N counts from 1.
// WHAT is
//   an errno name (EIO, ENOSPC, ...): call N and every later one of OP fail with it;
//   short:  call N does part of its work (half, at least a byte);
//   eintr:  call N is interrupted before it does anything.
// ROQ_FAULT="thread N" makes thread N (pthread_create) and every later one fail to start, as
// the system does when it has no room for another (EAGAIN).
// ROQ_FAULT="alloc N" makes allocation N (operator new in all its forms, aligned_alloc) fail, once.
// A program that carries its own C++ runtime (the optimised builds link it in) has its own
// operator new, out of the shim's reach: there only aligned_alloc fails. The sanitizer builds
// link the shared runtime, and tests/unit/out_of_memory_test.cpp fails operator new in process.
//
// ROQ_FAULT_LOG=PATH: at exit, the counts are written to PATH, one "NAME NUMBER" a line: reads,
// writes, allocs, and extent: the end of the furthest byte that a write put in those files, which
// is the size of the file a program wrote from its start.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class Op { none, read, write, alloc, thread };
enum class What { none, error, part, interrupt };

struct Plan {
  Op op = Op::none;
  long at = 0;
  What what = What::none;
  int error = 0;
};

Plan plan;  // read before main, when the shim is loaded
std::atomic<long> reads{0}, writes{0}, allocs{0}, extent{0}, threads{0};

// A write on `fd` reached `end`.
void reached(long end) {
  long was = extent;
  while (end > was && !extent.compare_exchange_weak(was, end)) {
  }
}
void reached_offset_of(int fd) { reached(long(::lseek(fd, 0, SEEK_CUR))); }

int error_named(const char* name) {
  struct Named {
    const char* name;
    int error;
  };
  static const Named NAMES[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                                {"EFBIG", EFBIG},   {"EPIPE", EPIPE},   {"EBADF", EBADF},
                                {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EINVAL", EINVAL}};
  for (const Named& n : NAMES)
    if (std::strcmp(n.name, name) == 0) return n.error;
  return EIO;
}

__attribute__((constructor)) void read_plan() {
  const char* fault = std::getenv("ROQ_FAULT");
  if (fault == nullptr) return;
  char op[16] = "", what[16] = "";
  long at = 0;
  if (std::sscanf(fault, "%15s %ld %15s", op, &at, what) < 2) return;
  plan.at = at;
  if (std::strcmp(op, "alloc") == 0 || std::strcmp(op, "thread") == 0) {
    plan.op = op[0] == 'a' ? Op::alloc : Op::thread;
    return;
  }
  plan.op = std::strcmp(op, "read") == 0    ? Op::read
            : std::strcmp(op, "write") == 0 ? Op::write
                                            : Op::none;
  if (std::strcmp(what, "short") == 0) {
    plan.what = What::part;
  } else if (std::strcmp(what, "eintr") == 0) {
    plan.what = What::interrupt;
  } else {
    plan.what = What::error;
    plan.error = error_named(what);
  }
}

template <class F>
F real(F, const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Whether calls on `fd` count: a file of the program's data.
bool counted(int fd) {
  if (fd < 3) return false;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
      return false;
    default:
      return true;
  }
}

// What to do with this call of `op`: nothing (What::none), or the fault.
What fault_for(Op op, bool counts) {
  if (!counts) return What::none;
  const long n = (op == Op::read ? reads : writes).fetch_add(1) + 1;
  const Plan& p = plan;
  if (p.op != op) return What::none;
  if (p.what == What::error) return n >= p.at ? What::error : What::none;
  return n == p.at ? p.what : What::none;
}

ssize_t failed() {
  errno = plan.error;
  return -1;
}

ssize_t interrupted() {
  errno = EINTR;
  return -1;
}

std::size_t part_of(std::size_t size) { return size > 1 ? size / 2 : size; }

void put(int fd, const char* name, long value) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %ld\n", name, value);
  // Past the shim: its faults are not for the log.
  if (n > 0) (void)!::syscall(SYS_write, fd, line, std::size_t(n));
}

__attribute__((destructor)) void write_log() {
  const char* path = std::getenv("ROQ_FAULT_LOG");
  if (path == nullptr) return;
  // Taken before the log's own writes, which pass through this shim too.
  const long counts[] = {reads, writes, allocs, extent};
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  put(fd, "reads", counts[0]);
  put(fd, "writes", counts[1]);
  put(fd, "allocs", counts[2]);
  put(fd, "extent", counts[3]);
  ::close(fd);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, std::size_t size) {
  static const auto next = real(&read, "read");
  switch (fault_for(Op::read, size > 0 && counted(fd))) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part: return next(fd, buffer, part_of(size));
    case What::none: break;
  }
  return next(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
  static const auto next = real(&pread, "pread");
  switch (fault_for(Op::read, size > 0 && counted(fd))) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part: return next(fd, buffer, part_of(size), offset);
    case What::none: break;
  }
  return next(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, std::size_t size, off_t offset) {
  return pread(fd, buffer, size, offset);
}

ssize_t readv(int fd, const struct iovec* pieces, int count) {
  static const auto next = real(&readv, "readv");
  switch (fault_for(Op::read, counted(fd))) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part:
      if (count > 0) {
        struct iovec first = pieces[0];
        first.iov_len = part_of(first.iov_len);
        return next(fd, &first, 1);
      }
      break;
    case What::none: break;
  }
  return next(fd, pieces, count);
}

ssize_t write(int fd, const void* bytes, std::size_t size) {
  static const auto next = real(&write, "write");
  const bool count = counted(fd);
  ssize_t n;
  switch (fault_for(Op::write, count)) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part: n = next(fd, bytes, part_of(size)); break;
    case What::none: n = next(fd, bytes, size); break;
  }
  if (count && n > 0) reached_offset_of(fd);
  return n;
}

ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) {
  static const auto next = real(&pwrite, "pwrite");
  const bool counts = counted(fd);
  ssize_t n;
  switch (fault_for(Op::write, counts)) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part: n = next(fd, bytes, part_of(size), offset); break;
    case What::none: n = next(fd, bytes, size, offset); break;
  }
  if (counts && n > 0) reached(long(offset) + n);
  return n;
}

ssize_t pwrite64(int fd, const void* bytes, std::size_t size, off_t offset) {
  return pwrite(fd, bytes, size, offset);
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  static const auto next = real(&writev, "writev");
  const bool counts = counted(fd);
  ssize_t n;
  switch (fault_for(Op::write, counts)) {
    case What::error: return failed();
    case What::interrupt: return interrupted();
    case What::part:
      if (count > 0) {
        struct iovec first = pieces[0];
        first.iov_len = part_of(first.iov_len);
        n = next(fd, &first, 1);
        break;
      }
      [[fallthrough]];
    case What::none: n = next(fd, pieces, count); break;
  }
  if (counts && n > 0) reached_offset_of(fd);
  return n;
}

}  // extern "C"

bool allocation_fails() {
  const long n = allocs.fetch_add(1) + 1;
  return plan.op == Op::alloc && n == plan.at;
}

#include "tests/faults/failing_allocation.h"

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (plan.op == Op::thread && threads.fetch_add(1) + 1 >= plan.at) return EAGAIN;
  return real(thread, attr, start, arg);
}
