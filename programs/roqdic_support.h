// What every roqdic subcommand shares: its context, diagnostics in English on standard error,
// exit statuses, and the conversion of the dictionaries' Shift_JIS to the locale's encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "roq/status.h"

namespace roq::cli {

// Exit statuses, as every subcommand uses them.
constexpr int EXIT_OK = 0;
constexpr int EXIT_PROBLEM = 1;  // the answer is no: not found, damaged, would not build
constexpr int EXIT_TROUBLE = 2;  // a usage error, or a file that cannot be read or written

enum class Encoding {
  shift_jis,  // bytes pass as stored
  utf8,       // readings given and everything printed are UTF-8
};

struct Context {
  std::string_view subcommand;  // "look", ...; empty before one is named
  Encoding encoding = Encoding::shift_jis;
  // -e was given: the encoding of the source texts too, which are otherwise told by their bytes.
  bool encoding_given = false;
};

// The encoding of the locale set by setlocale(LC_ALL, ""): UTF-8 when its character set is.
[[nodiscard]] Encoding locale_encoding();

// Takes -e ENC, -eENC, --encoding ENC and --encoding=ENC out of `args` (up to a "--"), setting
// the context's encoding. Returns false, after a diagnostic, for a missing or unknown name.
[[nodiscard]] bool take_encoding_option(Context& context, std::vector<std::string_view>& args);

// Takes every `name` VALUE and `name`=VALUE out of `args` (up to a "--") and hands each VALUE
// to `take`. False, after the usage error "option NAME needs WHAT", when `name` ends the
// arguments, and as soon as `take` returns false (after its own diagnostic).
[[nodiscard]] bool take_valued_option(const Context& context, std::vector<std::string_view>& args,
                                      std::string_view name, std::string_view what,
                                      std::string_view synopsis,
                                      const std::function<bool(std::string_view)>& take);

// Takes --column-unit=UNIT and --column-unit UNIT out of `args` (up to a "--"): display (the
// default) or byte. False, after a usage error, for a missing or unknown unit.
[[nodiscard]] bool take_column_unit(const Context& context, std::vector<std::string_view>& args,
                                    bool& byte_columns, std::string_view synopsis);

// An option without a value, as "--json"; `set` becomes true when it is given.
struct Flag {
  std::string_view name;
  bool* set;
};

// Takes the options out of `args`, leaving the operands. The first "--" ends the options and
// goes; before it, an argument among `flags` sets that flag, and any other that starts with '-'
// ("-" alone is an operand) is an unknown option: false, after the usage error.
[[nodiscard]] bool take_options(const Context& context, std::vector<std::string_view>& args,
                                std::initializer_list<Flag> flags, std::string_view synopsis);

// A file name as diagnostics show it: as it is, unless it holds a line end or another control
// byte, which would let it forge or break a line; then quoted as GNU tools quote for the shell,
// 'a'$'\n''b'.
[[nodiscard]] std::string quoted_name(std::string_view name);

// "roqdic: SUB: TEXT" on standard error ("roqdic: TEXT" before a subcommand is named).
void diagnose(const Context& context, std::string_view text);
// "roqdic: SUB: FILE: TEXT" on standard error, FILE through quoted_name.
void diagnose(const Context& context, std::string_view file, std::string_view text);
// A usage error: the message, then the synopsis and a pointer to the help. Returns EXIT_TROUBLE.
int usage_error(const Context& context, std::string_view text, std::string_view synopsis);

// A fault is worded by Status::to_string().
// A count and its noun: "1 byte", "2 bytes".
[[nodiscard]] std::string plural(std::uint64_t n, const char* one, const char* many);
// An offset as the messages give it: "0x10C".
[[nodiscard]] std::string hex_offset(std::uint64_t offset);

// Turns stored Shift_JIS bytes into text for standard output in the context's encoding. A byte
// sequence that does not convert is shown as \xNN escapes, never dropped.
class Display {
 public:
  explicit Display(Encoding encoding);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Appends `stored` to `out`, converted.
  void append(std::string& out, std::string_view stored);
  [[nodiscard]] std::string show(std::string_view stored) {
    std::string out;
    append(out, stored);
    return out;
  }
  [[nodiscard]] Encoding encoding() const { return encoding_; }
  // Whether some bytes were shown as escapes.
  [[nodiscard]] bool escaped() const { return escaped_; }
  // Prints the one warning about escapes, if there were any.
  void warn_if_escaped(const Context& context) const;

 private:
  Encoding encoding_;
  void* converter_ = nullptr;  // iconv_t from CP932 to UTF-8
  bool escaped_ = false;
};

// Flushes standard output; false (after a diagnostic) when anything written to it was lost.
[[nodiscard]] bool finish_output(const Context& context);

}  // namespace roq::cli
