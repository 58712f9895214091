// The dictionaries a server answers from, opened and checked whole, and their reload.
//
// open() and reload() belong to one thread; the list they make is published whole, and any
// thread takes the current one with current(), checking generation() first so that a list not
// replaced costs nothing to keep.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/codec/codec.h"
#include "common/serve/skk_protocol.h"

namespace roq::cli {

class ServedDictionaries {
 public:
  ServedDictionaries(std::vector<std::string> paths, TextEncoding encoding);

  // Opens and checks every file. False at the first that cannot be opened or is not healthy:
  // `failed` is its path, `why` the reason.
  [[nodiscard]] bool open(std::string* failed, std::string* why);

  // Reopens the files that changed since they were read (another inode, size or modification
  // time) and checks each whole; switches to the new list only when every one is healthy.
  // Returns the log line: what was reopened, or why nothing was.
  [[nodiscard]] std::string reload();

  // Main dictionaries in the order given, then the single-kanji ones: the list published last.
  // Any thread; the list stays whole for as long as its holder keeps it.
  [[nodiscard]] std::shared_ptr<const skk::DictionaryList> current() const {
    return std::atomic_load_explicit(&list_, std::memory_order_acquire);
  }
  // Counts the lists published: a holder whose list came with this count has the current one.
  [[nodiscard]] std::uint64_t generation() const {
    return generation_.load(std::memory_order_acquire);
  }
  // What the list holds, for the log: "2 dictionaries (1 main, 1 single-kanji), 3 words left
  // out for want of an EUC-JP form".
  [[nodiscard]] std::string summary() const;
  [[nodiscard]] const std::vector<std::string>& paths() const { return paths_; }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    [[nodiscard]] bool operator==(const Identity& o) const;
  };
  struct File {
    std::shared_ptr<const Dictionary> dict;
    Identity identity;
    Identity refused;  // the last version refused, read again only once it changes
  };
  // Reads and checks the file at `path`; false with the reason.
  [[nodiscard]] bool load(const std::string& path, File& file, std::string* why) const;
  void make_list();

  std::vector<std::string> paths_;
  TextEncoding encoding_;
  std::vector<File> files_;
  std::shared_ptr<const skk::DictionaryList> list_;  // read and written atomically
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace roq::cli
