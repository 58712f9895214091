/*
 * Moves whole byte strings between descriptors and memory, retrying interrupted calls and going on
 * after short ones. write_output sends its bytes to standard output, or opens a ReplacingOutput,
 * fills it and commits it last, so a failed write returns before the commit.
 */
#include "programs/whole_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "programs/replacing_output.h"

namespace roq::cli {

bool read_whole(int fd, std::string& out) {
  out.clear();
  struct stat st {};
  // Only saves regrowth: the loop reads to the end whatever the size said.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(std::size_t(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, std::size_t(n));
  }
}

bool write_whole(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // No progress and no error could repeat for ever, so it becomes a failure with an errno of its
    // own.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

bool write_output(const Context& context, std::string_view name, std::string_view bytes) {
  if (name.empty() || name == "-") {
    if (write_whole(STDOUT_FILENO, bytes)) return true;
    diagnose(context, "standard output: cannot be written");
    return false;
  }
  ReplacingOutput file;
  if (!file.open(context, name)) return false;
  if (!write_whole(file.fd(), bytes)) {
    diagnose(context, name, "cannot be written");
    return false;
  }
  return file.commit(context);
}

}  // namespace roq::cli
