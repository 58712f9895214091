// Every system call of the library, each retried where it was interrupted or did part of its
// work. The writes throw a Fault on failure; the others say so by what they return. Nothing else
// in the library calls the system: a test that makes these calls fail, come back short or be
// interrupted reaches every read and write there is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "format/notice.h"

struct iovec;
struct stat;

namespace roq {

// Opens the file at `path` to read: its descriptor, or -1 with errno set.
[[nodiscard]] int open_to_read(const char* path);
// Closes a descriptor that was only read from.
void close_input(int fd);
// The status of `fd`, or of the file at `path`: false, with errno set, when there is none.
[[nodiscard]] bool file_status(int fd, struct stat* st);
[[nodiscard]] bool file_status(const char* path, struct stat* st);

// Whether `fd` can be read and written at any offset (a regular file, a block device), not only
// in order (a pipe, a socket, a terminal).
[[nodiscard]] bool can_seek(int fd);

// Whether `fd` is a regular file, which reads the same at any offset whoever reads it.
[[nodiscard]] bool is_regular_file(int fd);

// The size of `fd` when it is a regular file, else 0.
[[nodiscard]] std::uint64_t regular_file_size(int fd);

// Reserves room on the disk for `size` bytes of the regular file `fd` from its current offset
// on, where the platform can, and leaves the file's size as it is: writes there then find their
// blocks taken already, which costs the kernel about a quarter less than finding room block by
// block. True when all of it is reserved; a reservation that came short is given back at once,
// and one of less than a MiB is not made.
[[nodiscard]] bool reserve_room(int fd, std::uint64_t size);
// Gives back the room reserved behind the file's end: the blocks of a reservation that the writes
// did not fill. Anything written stays as it is.
void release_room(int fd);

// Writes all `size` bytes at the current offset (BuildCode::write_failed).
void write_all(int fd, const std::uint8_t* bytes, std::size_t size);

// Writes all the bytes of `count` pieces, one after another, at the current offset
// (BuildCode::write_failed); `pieces` is used up.
void writev_all(int fd, struct iovec* pieces, std::size_t count);

// Writes all `size` bytes at `offset`, leaving the current offset (BuildCode::write_failed,
// with the offset).
void pwrite_all(int fd, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

// read of up to `size` bytes at the current offset, retried where it was interrupted: the bytes
// read, 0 at the end of the file, or -1 with errno set.
[[nodiscard]] long read_some(int fd, std::uint8_t* bytes, std::size_t size);

// pread of up to `size` bytes at `offset`, retried where it was interrupted: the bytes read, 0
// at the end of the file, or -1 with errno set.
[[nodiscard]] long pread_some(int fd, std::uint8_t* bytes, std::size_t size, std::uint64_t offset);

// An allocator that leaves the bytes a vector grows by as they are, where std::allocator would
// write 0x00 over all of them: room that a read fills at once.
template <typename T, typename Base = std::allocator<T>>
struct ReadRoomAllocator : Base {
  template <typename U>
  struct rebind {
    using other = ReadRoomAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };
  using Base::Base;
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    std::allocator_traits<Base>::construct(static_cast<Base&>(*this), p, std::forward<Args>(args)...);
  }
};
// The bytes of a file read whole.
using ReadBytes = std::vector<std::uint8_t, ReadRoomAllocator<std::uint8_t>>;

// Reads on from the current offset to the end of the file, or until `out` holds `limit` bytes,
// appending to `out`: the dictionary reader's file and the dumpers' pipe. Reads into the room
// that `out` has reserved first (a file of the size reserved, and one byte more, in one read),
// then grows it by at most 4 MiB at a time, so that it never holds much more than the bytes
// read. Returns 0, or the errno of a read that failed, `out` holding the bytes read before it.
// Throws nothing but std::bad_alloc.
[[nodiscard]] int read_all(int fd, ReadBytes& out, std::size_t limit = SIZE_MAX);

// The number of CPUs this process may run on at once, at least 1: those of its affinity mask,
// fewer where the CPU quota of its control group (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us, of
// its own group or any above it) allows less time than that.
[[nodiscard]] unsigned usable_cpus();
// The CPUs that the quotas of the control groups named in `groups` (the text of
// /proc/self/cgroup) allow, in the hierarchies mounted under `root` (/sys/fs/cgroup), rounded
// up; 0 when none sets one. For usable_cpus, and for tests with a tree of their own.
[[nodiscard]] unsigned cgroup_quota_cpus(const std::string& groups, const std::string& root);

}  // namespace roq
