// An output of roqdic that replaces a file only with a whole new one: the sorted text of sort
// and the dictionary of build. Failures are told in English.
//
// Everything is written to a new file first, which is synced before it counts. Where `name` is a
// regular file with one link in a directory the user may write, or does not exist, that new file
// stands beside it and is renamed onto it: the mode of the old file stays, and its owner where
// the caller may give it. Anything else (a device, a FIFO, standard output under another name, a
// file with other hard links, a file in a directory the user cannot write) keeps its name and
// its inode: the whole output is made in a temporary file elsewhere, then copied into it. A
// symbolic link is written through to the file it leads to. The new file is removed on every
// failure, and when SIGINT, SIGTERM or SIGHUP end the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "programs/roqdic_support.h"

namespace roq::cli {

class ReplacingOutput {
 public:
  ReplacingOutput() = default;
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  // Uncommitted, `name` stays as it was, and the new file goes.
  ~ReplacingOutput();

  // Makes the new file for `name`. False, after a diagnostic, when it cannot be made.
  [[nodiscard]] bool open(const Context& context, std::string_view name);
  // The new file, open for reading and writing at offset 0; it may be seeked.
  [[nodiscard]] int fd() const { return fd_; }
  // Syncs the new file and puts it in the place of `name`. False, after a diagnostic, on a
  // failure: `name` is then as it was, or, where a copy into it failed, the diagnostic says
  // what it holds.
  [[nodiscard]] bool commit(const Context& context);

  // Whether the output replaces its file by a rename (else it is copied in place).
  [[nodiscard]] bool renames() const { return !in_place_; }

 private:
  bool copy_in_place(const Context& context);

  std::string name_;       // as given: what the diagnostics name
  std::string target_;     // the file to replace: `name`, or the file a link leads to
  std::string temporary_;  // the new file's name while it is to be removed; empty for none
  bool in_place_ = false;
  // What stood at target_ when the output was opened: the rename replaces that, or no file, and
  // nothing that has come in its place since.
  bool target_existed_ = false;
  std::uint64_t target_device_ = 0, target_inode_ = 0;
  int fd_ = -1;
};

}  // namespace roq::cli
