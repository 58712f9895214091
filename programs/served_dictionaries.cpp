/*
 * Opens a set of dictionary files, checks each, and publishes them as one list that is replaced
 * whole. open() fills a File for each path through load(), and make_list() then publishes the
 * result. reload() compares each path's stat with the stored identity and loads the changed files
 * into a copy, so a failure leaves the served list alone. files_ has no lock and stays with the
 * reloading thread; readers go through list_ and generation_. make_list() dereferences the
 * dictionary of every File, so all must have loaded first.
 */
#include "programs/served_dictionaries.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "programs/roqdic_support.h"

namespace roq::cli {
namespace {

const char* encoding_name(TextEncoding encoding) {
  return encoding == TextEncoding::utf8 ? "UTF-8" : "EUC-JP";
}

}  // namespace

bool ServedDictionaries::Identity::operator==(const Identity& o) const {
  // A default Identity has size -1, which no file has, so `refused` matches nothing until a load
  // has failed.
  return device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

ServedDictionaries::ServedDictionaries(std::vector<std::string> paths, TextEncoding encoding)
    : paths_(std::move(paths)), encoding_(encoding), files_(paths_.size()) {}

bool ServedDictionaries::load(const std::string& path, File& file, std::string* why) const {
  // The identity is taken before the file is read: a file replaced in between is read again at
  // the next reload, never missed.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  Identity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  auto dict = std::make_shared<Dictionary>();
  Status s = Dictionary::open(path, dict.get());
  if (s.ok()) s = dictionary_stats(*dict).health();
  if (!s.ok()) {
    *why = s.to_string();
    return false;
  }
  // `file` is written only after the health check has passed, so a failed load leaves its former
  // dictionary and identity in place.
  file.dict = std::move(dict);
  file.identity = identity;
  return true;
}

bool ServedDictionaries::open(std::string* failed, std::string* why) {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (!load(paths_[i], files_[i], why)) {
      *failed = paths_[i];
      return false;
    }
  }
  make_list();
  return true;
}

std::string ServedDictionaries::reload() {
  std::vector<File> next = files_;
  std::string reopened;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    struct stat st {};
    if (::stat(paths_[i].c_str(), &st) != 0)
      return "reload: " + quoted_name(paths_[i]) + ": " + std::strerror(errno) +
             "; serving the dictionaries as they were";
    const Identity now{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (now == files_[i].identity) continue;
    if (now == files_[i].refused)
      return "reload: " + quoted_name(paths_[i]) +
             ": unchanged since it was refused; serving the dictionaries as they were";
    std::string why;
    if (!load(paths_[i], next[i], &why)) {
      // Kept in files_ because `next` is dropped on return, along with files already reopened in
      // this pass; those are read again at the next reload.
      files_[i].refused = now;
      return "reload: " + quoted_name(paths_[i]) + ": " + why +
             "; serving the dictionaries as they were";
    }
    reopened += (reopened.empty() ? "" : ", ") + quoted_name(paths_[i]);
  }
  // Nothing is published here, so the generation stands and holders keep their list.
  if (reopened.empty()) return "reload: no dictionary changed";
  files_ = std::move(next);
  make_list();
  return "reload: reopened " + reopened + "; " + summary();
}

void ServedDictionaries::make_list() {
  auto list = std::make_shared<skk::DictionaryList>();
  // One pass for each kind keeps the given order within it: single-kanji S, then main A and B,
  // gives A, B, S.
  for (const DictionaryKind kind : {DictionaryKind::main, DictionaryKind::single_kanji})
    for (const File& f : files_)
      if (f.dict->kind() == kind) list->push_back(f.dict);
  std::atomic_store_explicit(&list_, std::shared_ptr<const skk::DictionaryList>(std::move(list)),
                             std::memory_order_release);
  // Raised after the list is stored: a reader that sees the new count and then calls current()
  // gets that list or a later one.
  generation_.fetch_add(1, std::memory_order_release);
}

std::string ServedDictionaries::summary() const {
  std::size_t main = 0;
  skk::Unencodable left_out;
  const auto list = current();
  for (const auto& dict : *list) {
    if (dict->kind() == DictionaryKind::main) ++main;
    const skk::Unencodable u = skk::count_unencodable(*dict, encoding_);
    left_out.words += u.words;
    left_out.readings += u.readings;
  }
  std::string text = plural(list->size(), "dictionary", "dictionaries") + " (" +
                     std::to_string(main) + " main, " + std::to_string(list->size() - main) +
                     " single-kanji)";
  if (left_out.words > 0 || left_out.readings > 0)
    text += "; left out for want of an " + std::string(encoding_name(encoding_)) +
            " form: " + plural(left_out.words, "word", "words") + ", " +
            plural(left_out.readings, "reading", "readings");
  return text;
}

}  // namespace roq::cli
