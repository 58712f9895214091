// Notice of files replaced or rewritten, through inotify on their folders: a new file renamed
// over an old one is another inode, which a watch of the old file would never see.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace roq::cli {

class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Watches the folders of `paths` for a file of theirs closed after writing or renamed there.
  // False, `why` saying why, when it cannot.
  [[nodiscard]] bool start(const std::vector<std::string>& paths, std::string* why);
  // The descriptor to wait on, non-blocking; -1 before start().
  [[nodiscard]] int fd() const { return fd_; }
  // Reads what has come; true when one of the files was written or replaced.
  [[nodiscard]] bool changed();

 private:
  int fd_ = -1;
  // Each file as its folder's watch descriptor and its name there: one folder, however it is
  // spelt, has one watch descriptor.
  std::set<std::pair<int, std::string>> watched_;
};

}  // namespace roq::cli
