/*
 * Opens a dictionary, wording the reason for a failure by its status code, and passes the text
 * that Output has collected on to stdio.
 */
#include "roqdic/reader_support.h"

#include <cstdio>

namespace roq::cli {

bool open_dictionary(const Context& context, std::string_view path, Dictionary& dict) {
  const Status s = Dictionary::open(std::string(path), &dict);
  if (s.ok()) return true;
  std::string why;
  if (s.code() == Status::Code::wrong_magic)
    why = "not a ROQ dictionary (its magic area spells neither ROQDIC_S nor ROQDIC_T)";
  else if (s.code() == Status::Code::cut_short)
    why = "not a ROQ dictionary: " + describe(s) + ", inside the magic area";
  else
    why = describe(s);
  diagnose(context, path, why);
  return false;
}

void Output::write(std::string_view text) {
  // flush() also comes here with nothing collected, and then there is nothing to write.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace roq::cli
