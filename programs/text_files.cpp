/*
 * Opens source texts as descriptors and builds an output in a temporary file. ReplacingOutput is
 * used in the order open(), writes to fd(), commit(). Its fd_ and temporary_ record what is still
 * to be undone, and the destructor closes and unlinks by them.
 */
#include "programs/text_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace roq::cli {

TextInput::~TextInput() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool open_text(const Context& context, std::string_view name, TextInput& input) {
  if (name == "-") {
    input.fd_ = STDIN_FILENO;
    input.owned_ = false;
    return true;
  }
  const std::string path(name);
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    diagnose(context, name, std::string("cannot be opened: ") + std::strerror(errno));
    return false;
  }
  input.fd_ = fd;
  // Set before the directory check, so that the destructor closes the descriptor on that failure
  // too.
  input.owned_ = true;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    diagnose(context, name, "cannot be read: it is a directory");
    return false;
  }
  return true;
}

ReplacingOutput::~ReplacingOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingOutput::open(const Context& context, std::string_view name) {
  name_ = std::string(name);
  const std::size_t slash = name_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
  // A file in the same directory can be renamed onto the target without crossing file systems:
  // a/b.txt gives a/, b.txt gives the current directory. mkstemp() writes the chosen name over the
  // X's.
  std::string pattern = dir + ".roqdic-sort.XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    diagnose(context, name, std::string("cannot be written: ") + std::strerror(errno));
    return false;
  }
  fd_ = fd;
  temporary_ = pattern;
  struct stat st;
  mode_t mode;
  if (::stat(name_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  (void)::fchmod(fd, mode);
  return true;
}

bool ReplacingOutput::commit(const Context& context) {
  const int fd = fd_;
  // Given up before close(), so that the destructor cannot close the same number again.
  fd_ = -1;
  if (::close(fd) != 0) {
    diagnose(context, name_, std::string("cannot be written: ") + std::strerror(errno));
    return false;
  }
  if (::rename(temporary_.c_str(), name_.c_str()) != 0) {
    diagnose(context, name_, std::string("cannot be written: ") + std::strerror(errno));
    return false;
  }
  // After the rename there is nothing to unlink; on the failures above the name stays for the
  // destructor.
  temporary_.clear();
  return true;
}

}  // namespace roq::cli
