#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/streams/fd_io.h"
#include "programs/messages.h"

namespace roq {
namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as for any new file

int open_retrying(const char* name, int flags) {
  int fd;
  do fd = ::open(name, flags | O_CLOEXEC, NEW_FILE_MODE);
  while (fd < 0 && errno == EINTR);
  return fd;
}

File open_for_reading(const char* name, Message refusal) {
  const int fd = open_retrying(name, O_RDONLY);
  if (fd < 0) throw FatalError(refusal);
  // Owned from here on, so the throw below closes the descriptor.
  File file(fd, true);
  struct stat st;
  // A directory opens without error under O_RDONLY, so it has to be refused here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) throw FatalError(refusal);
  return file;
}

File open_for_writing(const char* name, Message refusal) {
  // O_TRUNC empties an existing file at once, so a comparison with the input has to come before
  // this call.
  const int fd = open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) throw FatalError(refusal);
  return File(fd, true);
}

bool same_regular_file(const struct stat& a, const struct stat& b) {
  // Device and inode together identify a file, even through links. Devices such as /dev/null do
  // not count as the same file.
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether two stats are of one and the same thing that keeps what is written to it in order:
// writes through two descriptors of it would mix or land over each other.
bool same_destination(const struct stat& a, const struct stat& b) {
  if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT)) return false;
  if (S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode) || S_ISSOCK(a.st_mode))
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // A block device, or a terminal reached through any of its device nodes.
  if (S_ISBLK(a.st_mode)) return a.st_rdev == b.st_rdev;
  return S_ISCHR(a.st_mode) && a.st_rdev == b.st_rdev && ::isatty(STDOUT_FILENO) == 1;
}

// /dev/tty: the process's controlling terminal, under a device number of its own.
bool is_controlling_terminal(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == 5 && minor(st.st_rdev) == 0;
}

}  // namespace

File::~File() { (void)close(); }

void File::reserve(std::uint64_t size) {
  if (owned_ && fd_ >= 0 && !reserved_) reserved_ = reserve_room(fd_, size);
}

bool File::close() {
  const int fd = fd_;
  // Cleared first, so the destructor after an explicit close() does nothing.
  fd_ = -1;
  if (!owned_ || fd < 0) return true;
  // Needs the descriptor still open, so it precedes ::close.
  if (reserved_) release_room(fd);
  reserved_ = false;
  return ::close(fd) == 0;
}

bool is_standard_stream_name(const char* name) { return std::strcmp(name, "-") == 0; }

File open_text_input(const char* name) {
  if (is_standard_stream_name(name)) return File(STDIN_FILENO, false);
  return open_for_reading(name, Message::cannot_open_text);
}

File open_text_output(const char* name) {
  if (is_standard_stream_name(name)) return File(STDOUT_FILENO, false);
  return open_for_writing(name, Message::cannot_open_text);
}

File open_dictionary_input(const char* name) {
  return open_for_reading(name, Message::cannot_open_dictionary);
}

File open_dictionary_output(const char* name) {
  return open_for_writing(name, Message::cannot_open_dictionary);
}

bool same_file(const File& opened, const char* name) {
  struct stat a, b;
  return ::fstat(opened.fd(), &a) == 0 && ::stat(name, &b) == 0 && same_regular_file(a, b);
}

bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && same_regular_file(sa, sb);
}

bool same_as_standard_output(const char* name) {
  struct stat out, named;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(name, &named) != 0) return false;
  // The controlling terminal is taken for the terminal of standard output, whichever that is.
  if (is_controlling_terminal(named)) return ::isatty(STDOUT_FILENO) == 1;
  return same_destination(out, named);
}

}  // namespace roq
