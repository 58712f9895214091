/*
 * Opens a text for reading and hands its descriptor to a TextInput, whose destructor closes it
 * only when open_text marked it as owned.
 */
#include "programs/text_files.h"

#include <fcntl.h>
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
  // Handed over before the directory check, so that the destructor closes the descriptor after
  // that failure too.
  input.fd_ = fd;
  input.owned_ = true;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    diagnose(context, name, "cannot be read: it is a directory");
    return false;
  }
  return true;
}

}  // namespace roq::cli
