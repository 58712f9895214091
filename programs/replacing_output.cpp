#include "programs/replacing_output.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace roq::cli {
namespace {

// The new file that a signal ending the run must take along: one at a time, in storage that the
// handler may read.
char pending_name[PATH_MAX + 1];
volatile sig_atomic_t has_pending = 0;

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_and_die(int signal_number) {
  if (has_pending) ::unlink(pending_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Installs the handler of the signals that take a new file along, once, before any new file is
// made: a signal between the making and the handler would leave the file behind.
void install_cleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : CLEANUP_SIGNALS) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

void set_pending(const std::string& name) {
  if (name.size() > PATH_MAX) return;
  has_pending = 0;
  std::memcpy(pending_name, name.c_str(), name.size() + 1);
  has_pending = 1;
}

// Holds back the signals that take a new file along, in this thread, while a new file is made
// and named for the handler.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : CLEANUP_SIGNALS) sigaddset(&held, s);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~CleanupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void clear_pending() { has_pending = 0; }

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `st` is the file of one of the standard streams, such as /dev/stdout.
bool is_standard_stream(const struct stat& st) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s;
    if (::fstat(fd, &s) == 0 && same_inode(s, st)) return true;
  }
  return false;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

ReplacingOutput::~ReplacingOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    clear_pending();
  }
}

bool ReplacingOutput::open(const Context& context, std::string_view name) {
  name_ = std::string(name);
  target_ = name_;
  struct stat st;
  const bool exists = ::stat(name_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {  // a file that cannot be looked at is not taken as none
    diagnose(context, name_, failure("cannot be written"));
    return false;
  }
  struct stat link;
  if (exists && ::lstat(name_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Written through: the file the link leads to is the one replaced, if its name is known.
    char* real = ::realpath(name_.c_str(), nullptr);
    struct stat real_st;
    if (real != nullptr && ::stat(real, &real_st) == 0 && same_inode(real_st, st))
      target_ = real;
    else
      in_place_ = true;
    std::free(real);
  } else if (!exists && ::lstat(name_.c_str(), &link) == 0) {
    in_place_ = true;  // a link to no file yet: opening it creates its target
  }
  const std::string dir = directory_of(target_);
  struct stat target;
  target_existed_ = ::lstat(target_.c_str(), &target) == 0;
  if (target_existed_) {
    target_device_ = std::uint64_t(target.st_dev);
    target_inode_ = std::uint64_t(target.st_ino);
  }
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink != 1 || is_standard_stream(st) ||
                 ::access(dir.c_str(), W_OK) != 0))
    in_place_ = true;

  std::string pattern;
  if (in_place_) {
    const char* tmp = std::getenv("TMPDIR");
    pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/roqdic.XXXXXX";
  } else {
    pattern = dir + "/." + target_.substr(target_.rfind('/') + 1) + ".roqdic-new.XXXXXX";
  }
  install_cleanup();
  int fd;
  {
    const CleanupSignalsHeld held;  // a signal comes once the file is named for the handler
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0 && in_place_) ::unlink(pattern.c_str());  // nothing to leave behind
    if (fd >= 0 && !in_place_) set_pending(pattern);
  }
  if (fd < 0) {
    diagnose(context, name_, failure("cannot be written: no new file could be made beside it"));
    return false;
  }
  fd_ = fd;
  if (in_place_) return true;
  temporary_ = std::move(pattern);  // no allocation that could fail and leave the file behind
  if (exists) {
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
  }
  return true;
}

bool ReplacingOutput::commit(const Context& context) {
  if (in_place_) return copy_in_place(context);  // the copy is synced, not the temporary file
  if (::fsync(fd_) != 0) {
    diagnose(context, name_, failure("cannot be written"));
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    diagnose(context, name_, failure("cannot be written"));
    return false;
  }
  // Only what was looked at is replaced: a file that came in its place since (a device made
  // again where there was none, say) stays.
  struct stat now;
  const bool there = ::lstat(target_.c_str(), &now) == 0;
  if (there != target_existed_ ||
      (there && (!S_ISREG(now.st_mode) || std::uint64_t(now.st_dev) != target_device_ ||
                 std::uint64_t(now.st_ino) != target_inode_))) {
    errno = EEXIST;
    diagnose(context, name_, "cannot be written: another file came in its place while it was made");
    return false;
  }
  const int renamed = target_existed_
                          ? ::rename(temporary_.c_str(), target_.c_str())
                          : ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                                        RENAME_NOREPLACE);
  if (renamed != 0) {
    diagnose(context, name_, failure("cannot be written"));
    return false;
  }
  temporary_.clear();
  clear_pending();
  const int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {  // the rename itself, on the disk
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReplacingOutput::copy_in_place(const Context& context) {
  struct stat st;
  const bool regular = ::stat(name_.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  int out;
  do out = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (regular ? O_TRUNC : 0), 0666);
  while (out < 0 && errno == EINTR);
  if (out < 0) {
    diagnose(context, name_, failure("cannot be written"));
    return false;
  }
  std::uint64_t copied = 0;
  bool ok = ::lseek(fd_, 0, SEEK_SET) == 0;
  char buffer[64 * 1024];
  while (ok) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write_all(out, buffer, std::size_t(n));
    if (ok) copied += std::uint64_t(n);
  }
  const int error = errno;
  if (ok && regular && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0 && ok) ok = false;
  if (ok) return true;
  errno = error;
  std::string holds;
  if (regular)
    holds = copied == 0 ? "; it is now empty"
                        : "; it now holds only the first " + plural(copied, "byte", "bytes") +
                              " of the new output";
  else
    holds = "; " + plural(copied, "byte", "bytes") + " of the new output reached it";
  diagnose(context, name_, failure("cannot be written") + holds);
  return false;
}

}  // namespace roq::cli
