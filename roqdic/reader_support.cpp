/*
 * Reads the --max-bytes limit, opens a dictionary under it and passes collected output on to
 * standard output. A subcommand puts its default in the limit, lets take_max_bytes() replace it,
 * and gives the result to open_dictionary(). Both report what went wrong themselves, so on false
 * the caller only has to return its exit status.
 */
#include "roqdic/reader_support.h"

#include <cstdint>
#include <cstdio>

namespace roq::cli {
namespace {

// A count of bytes: decimal digits, then K, M or G (KiB, MiB, GiB) or nothing. False for
// anything else, for 0 and for a count past 2^64.
bool parse_size(std::string_view text, std::uint64_t* size) {
  // For "2G" the shift is 30 and the digits give 2, so the size is 2 << 30 = 2147483648. A unit
  // alone leaves no digits and is refused.
  std::uint64_t shift = 0;
  if (!text.empty()) {
    const char unit = text.back();
    if (unit == 'K' || unit == 'k') shift = 10;
    if (unit == 'M' || unit == 'm') shift = 20;
    if (unit == 'G' || unit == 'g') shift = 30;
    if (shift != 0) text.remove_suffix(1);
  }
  if (text.empty() || text.size() > 19) return false;  // 19 digits stay below 2^64
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + std::uint64_t(c - '0');
  }
  // Checked before shifting, which would silently drop high bits: with G the largest count
  // accepted is 17179869183.
  if (n == 0 || n > (UINT64_MAX >> shift)) return false;
  *size = n << shift;
  return true;
}

}  // namespace

bool take_max_bytes(const Context& context, std::vector<std::string_view>& args,
                    std::uint64_t* limit, std::string_view synopsis) {
  return take_valued_option(context, args, "--max-bytes", "a number", synopsis,
                            [&](std::string_view value) {
                              // parse_size() writes the limit only on success, so a refused value
                              // leaves the caller's default in place.
                              if (parse_size(value, limit)) return true;
                              usage_error(context,
                                          "--max-bytes " + std::string(value) +
                                              ": not a number of bytes (such as 300000000, "
                                              "512M or 2G)",
                                          synopsis);
                              return false;
                            });
}

std::string_view dictionary_name(std::string_view path) {
  return path == "-" ? std::string_view("standard input") : path;
}

bool open_dictionary(const Context& context, std::string_view path, Dictionary& dict,
                     std::uint64_t limit) {
  const std::string opened = path == "-" ? std::string("/dev/stdin") : std::string(path);
  const Status s = Dictionary::open(opened, limit, &dict);
  if (s.ok()) return true;
  std::string why = s.to_string();
  // Only this failure can be cured by the option, so only here is it suggested.
  if (s.code() == Status::Code::too_large) why += "; --max-bytes raises the limit";
  diagnose(context, dictionary_name(path), why);
  return false;
}

void Output::write(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace roq::cli
