#include "roqdic/reader_support.h"

#include <cstdio>

namespace roq::cli {

bool open_dictionary(const Context& context, std::string_view path, Dictionary& dict) {
  const Status s = Dictionary::open(std::string(path), &dict);
  if (s.ok()) return true;
  diagnose(context, path, s.to_string());
  return false;
}

void Output::write(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace roq::cli
