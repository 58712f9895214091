/*
 * Filters the argument list in passes, words diagnostics on standard error and turns stored
 * Shift_JIS bytes into printable text. The option takers gather what they do not consume and
 * assign it to `args` only on success, so a failed pass leaves `args` as it was.
 * take_encoding_option and take_valued_option keep a "--" for later passes, while take_options
 * drops it and rejects unknown options, so it has to run after them. Every diagnostic goes through
 * the two-argument diagnose. Display holds one iconv descriptor and remembers whether it ever had
 * to escape a byte.
 */
#include "programs/roqdic_support.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace roq::cli {
namespace {

// The Shift_JIS of the dictionaries, with the extensions that texts from other systems use.
constexpr const char* STORED_CHARSET = "CP932";

// Folds only A to Z, so the result does not change with the locale, as that of tolower can.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Converts all of `in` with `cd`; false when some byte sequence does not convert. On false,
// `out` holds what converted before it and `in` starts at the sequence.
bool convert(iconv_t cd, std::string_view& in, std::string& out) {
  char buffer[1024];
  // iconv takes a pointer to non-const input but only reads through it.
  char* from = const_cast<char*>(in.data());
  std::size_t left = in.size();
  bool ok = true;
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = ::iconv(cd, &from, &left, &to, &room);
    // Appended before the result is tested: a failing call has still converted everything ahead of
    // the bad sequence, and a full buffer holds output that is needed.
    out.append(buffer, std::size_t(to - buffer));
    // E2BIG only means that the buffer is full, and the loop goes on. For 400 half-width katakana
    // of one byte each, 341 fill 1023 bytes as UTF-8, the next does not fit, and a second round
    // converts the other 59. A sequence that is invalid, or cut off by the end of the input, stops
    // the loop.
    if (r == std::size_t(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  in = std::string_view(from, left);
  return ok;
}

// "utf-8"/"utf8" or "shift_jis"/"sjis"/"cp932", in any case. False for any other name.
bool parse_encoding(std::string_view name, Encoding& encoding) {
  if (equal_ignoring_case(name, "utf-8") || equal_ignoring_case(name, "utf8")) {
    encoding = Encoding::utf8;
    return true;
  }
  for (const char* sjis : {"shift_jis", "shift-jis", "sjis", "cp932"}) {
    if (equal_ignoring_case(name, sjis)) {
      encoding = Encoding::shift_jis;
      return true;
    }
  }
  return false;
}

// "\x82\xA0" for the bytes 0x82 0xA0.
std::string escaped_bytes(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    out += "\\x";
    // The cast comes first because char may be signed: 0x82 would shift as a negative number and
    // index before the digits. As a byte it gives 8, then 2.
    out += digits[std::uint8_t(c) >> 4];
    out += digits[std::uint8_t(c) & 15];
  }
  return out;
}

}  // namespace

// Any character set other than UTF-8, EUC-JP included, yields shift_jis, which means that stored
// bytes are printed unconverted. Before setlocale is called, the answer is that of the "C" locale.
Encoding locale_encoding() {
  const char* codeset = ::nl_langinfo(CODESET);
  if (codeset != nullptr &&
      (equal_ignoring_case(codeset, "UTF-8") || equal_ignoring_case(codeset, "UTF8")))
    return Encoding::utf8;
  return Encoding::shift_jis;
}

bool take_encoding_option(Context& context, std::vector<std::string_view>& args) {
  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // The "--" itself is copied too, so that take_options still sees where the options end.
      rest.insert(rest.end(), args.begin() + long(i), args.end());
      break;
    }
    std::string_view name;
    bool is_option = true;
    if (arg == "-e" || arg == "--encoding") {
      if (i + 1 == args.size()) {
        diagnose(context, std::string("option ") + std::string(arg) + " needs an encoding name");
        return false;
      }
      // The next argument is the value whatever it looks like, even "--"; stepping over it here
      // keeps it out of `rest`.
      name = args[++i];
    } else if (arg.size() > 2 && arg.substr(0, 2) == "-e") {
      // Everything after "-e" is the name: "-esjis" gives "sjis", and "-exact" is refused as the
      // unknown encoding "xact".
      name = arg.substr(2);
    } else if (arg.substr(0, 11) == "--encoding=") {
      name = arg.substr(11);
    } else {
      is_option = false;
    }
    if (!is_option) {
      rest.push_back(arg);
      continue;
    }
    // Written straight into the context, so the last of several options wins, and an earlier valid
    // one stays in effect there even when a later one fails.
    if (!parse_encoding(name, context.encoding)) {
      diagnose(context, "unknown encoding '" + std::string(name) +
                            "' (use utf-8 or shift_jis)");
      return false;
    }
    context.encoding_given = true;
  }
  args = rest;
  return true;
}

bool take_options(const Context& context, std::vector<std::string_view>& args,
                  std::initializer_list<Flag> flags, std::string_view synopsis) {
  std::vector<std::string_view> operands;
  bool options_done = false;
  for (std::string_view arg : args) {
    // The size test lets "-" and an empty argument through as operands, and guards the look at
    // arg[0]. Options may also follow operands.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : flags)
      if (arg == f.name) flag = &f;
    if (flag == nullptr) {
      usage_error(context, "unknown option '" + std::string(arg) + "'", synopsis);
      return false;
    }
    *flag->set = true;
  }
  args = operands;
  return true;
}

bool take_valued_option(const Context& context, std::vector<std::string_view>& args,
                        std::string_view name, std::string_view what, std::string_view synopsis,
                        const std::function<bool(std::string_view)>& take) {
  std::vector<std::string_view> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + long(i), args.end());
      break;
    }
    std::string_view value;
    if (arg == name) {
      if (i + 1 == args.size()) {
        usage_error(context, "option " + std::string(name) + " needs " + std::string(what),
                    synopsis);
        return false;
      }
      value = args[++i];
    } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
               arg[name.size()] == '=') {
      // Reached only when '=' comes directly after the name, so a longer option that merely begins
      // with it stays in `rest`. "NAME=" hands an empty value to `take`.
      value = arg.substr(name.size() + 1);
    } else {
      rest.push_back(arg);
      continue;
    }
    if (!take(value)) return false;
  }
  args = rest;
  return true;
}

bool take_column_unit(const Context& context, std::vector<std::string_view>& args,
                      bool& byte_columns, std::string_view synopsis) {
  return take_valued_option(context, args, "--column-unit", "a unit", synopsis,
                            [&](std::string_view unit) {
                              if (unit != "display" && unit != "byte") {
                                usage_error(context,
                                            "unknown column unit '" + std::string(unit) +
                                                "' (use display or byte)",
                                            synopsis);
                                return false;
                              }
                              // Without the option this never runs, so the caller's initial value
                              // is the default. When it is repeated, the last unit wins.
                              byte_columns = unit == "byte";
                              return true;
                            });
}

// Views need not end in a NUL, so each is printed with its length as the precision.
void diagnose(const Context& context, std::string_view text) {
  std::fflush(stdout);  // what was printed before stands before the diagnostic
  if (context.subcommand.empty())
    std::fprintf(stderr, "roqdic: %.*s\n", int(text.size()), text.data());
  else
    std::fprintf(stderr, "roqdic: %.*s: %.*s\n", int(context.subcommand.size()),
                 context.subcommand.data(), int(text.size()), text.data());
}

// Splits the name into runs of control and other bytes, each inner loop moving `i` past one run.
// For it's, a tab and x, the result is 'it'\''s'$'\t''x'. A name without control bytes returns
// unquoted, even with spaces or quotes in it.
std::string quoted_name(std::string_view name) {
  const auto is_control = [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7F; };
  bool plain = true;
  for (char c : name) plain = plain && !is_control(c);
  if (plain) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    if (is_control(name[i])) {
      out += "$'";
      for (; i < name.size() && is_control(name[i]); ++i) {
        const char c = name[i];
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else {
          char octal[8];
          // Three digits at all times, so 0x1B becomes \033 and a shorter number cannot run into
          // what follows.
          std::snprintf(octal, sizeof octal, "\\%03o", unsigned(std::uint8_t(c)));
          out += octal;
        }
      }
      out += "'";
    } else {
      out += "'";
      for (; i < name.size() && !is_control(name[i]); ++i) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // written, and the quote opened again.
        if (name[i] == '\'') out += "'\\''";
        else out += name[i];
      }
      out += "'";
    }
  }
  return out;
}

void diagnose(const Context& context, std::string_view file, std::string_view text) {
  std::string line = quoted_name(file);
  line += ": ";
  line += text;
  diagnose(context, line);
}

int usage_error(const Context& context, std::string_view text, std::string_view synopsis) {
  diagnose(context, text);
  std::fprintf(stderr, "usage: %.*s\nTry 'roqdic help %.*s' for more.\n", int(synopsis.size()),
               synopsis.data(), int(context.subcommand.size()), context.subcommand.data());
  return EXIT_TROUBLE;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hex_offset(std::uint64_t offset) {
  char text[32];
  // At most "0x", 16 digits and the NUL, 19 bytes in all. There is no padding: 268 gives 0x10C.
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

Display::Display(Encoding encoding) : encoding_(encoding) {
  if (encoding_ != Encoding::utf8) return;
  // A failed iconv_open leaves converter_ null, which append and the destructor both test for; the
  // value -1 is never stored.
  const iconv_t cd = ::iconv_open("UTF-8", STORED_CHARSET);
  if (cd != iconv_t(-1)) converter_ = cd;
}

Display::~Display() {
  if (converter_ != nullptr) ::iconv_close(static_cast<iconv_t>(converter_));
}

// Each call stands alone, since convert resets the descriptor at its end. `stored` should
// therefore hold whole characters: a pair split over two calls would not be joined.
void Display::append(std::string& out, std::string_view stored) {
  if (encoding_ != Encoding::utf8) {
    out += stored;
    return;
  }
  if (converter_ == nullptr) {  // no converter at all: every byte above ASCII as an escape
    for (char c : stored) {
      if (std::uint8_t(c) < 0x80) {
        out += c;
      } else {
        out += escaped_bytes(std::string_view(&c, 1));
        escaped_ = true;
      }
    }
    return;
  }
  const auto cd = static_cast<iconv_t>(converter_);
  // A failed convert leaves `stored` at the bad sequence, so it is not empty and dropping one byte
  // ensures that the loop ends. For 0x41 0x82, "A" is appended, the lone lead byte becomes \x82,
  // and the next round has nothing left to convert.
  while (!convert(cd, stored, out)) {
    // One byte that starts no convertible character; what follows is tried again.
    out += escaped_bytes(stored.substr(0, 1));
    escaped_ = true;
    stored.remove_prefix(1);
  }
}

// The flag is never cleared, so one call after the last append covers the whole output.
void Display::warn_if_escaped(const Context& context) const {
  if (escaped_)
    diagnose(context, "warning: some bytes have no UTF-8 form and are shown as \\xNN escapes");
}

bool finish_output(const Context& context) {
  // The flush reports a failure of the final write; ferror also catches one from an earlier
  // automatic flush, after which this flush may succeed.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  diagnose(context, std::string("standard output: cannot be written: ") + std::strerror(errno));
  return false;
}

}  // namespace roq::cli
