/*
 * Keeps, from the events of whole folders, those that name a watched file: start() fills the set
 * of folder and name pairs, and changed() looks each event up in it.
 */
#include "programs/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "programs/roqdic_support.h"

namespace roq::cli {

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileWatch::start(const std::vector<std::string>& paths, std::string* why) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  for (const std::string& path : paths) {
    const std::size_t slash = path.rfind('/');
    // The slash stays in the folder, so "/a" gives "/" and not an empty path.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    if (wd < 0) {
      *why = quoted_name(dir) + ": " + std::strerror(errno);
      return false;
    }
    watched_.insert({wd, name});
  }
  return true;
}

bool FileWatch::changed() {
  bool any = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, events, sizeof events);
    // The descriptor does not block, so an emptied queue ends the loop with an error result; a
    // match does not stop the reading early.
    if (n <= 0) return any;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->len > 0 && watched_.count({e->wd, std::string(e->name)}) > 0) any = true;
    }
  }
}

}  // namespace roq::cli
