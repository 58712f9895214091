// Every text the four converters print, and the fatal error that carries one of them to main.
//
// The texts are Shift_JIS, each ending in a line end; a text stream writes that 0x0A as 0x0D 0x0A.
// A "%d" in a text stands for a number given when it is printed (a line number, or the summary's
// counts), in decimal.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

#include "common/format/notice.h"
#include "roq/status.h"

namespace roq {

class TextSink;

enum class Message {
  usage_dicmake,                // "Usage: DICMAKE Text_file Dictionary_file"
  usage_dicdump,                // "Usage: DICDUMP Dictionary_file Text_file"
  usage_skjmake,                // "Usage: SKJMAKE Text_file Dictionary_file"
  usage_skjdump,                // "Usage: SKJDUMP Dictionary_file Text_file"
  cannot_open_text,             // "テキストファイルをオープンできない"
  cannot_open_dictionary,       // "辞書ファイルをオープンできない"
  write_failed,                 // "ファイル書き込みに失敗した": the dictionary could not be written
  text_read_failed,             // "テキストファイル読み込みに失敗した": the source text could not be read
  read_failed,                  // "ファイル読み込みに失敗した。辞書が壊れていると思われる": cut short or damaged
  bad_reading_character,        // "読みの中に使用できない文字がある : %d", line of the entry
  small_tsu_converted,          // "注意：読みの終わりの”っ”を”つ”に変換した : %d" (notice)
  block_too_long,               // "一つの読みに対しての単語ブロックが長過ぎる : %d", line of the entry
  dictionary_too_large,         // "辞書ファイルが大きすぎる : %d", line of the entry opening the group
  split_group,                  // "注意：先頭の仮名が同じ読みが離れて現れた。…引けない : %d" (notice)
  repeated_reading,             // "同じ読みの単漢字を２つ以上登録することはできない : %d" (notice)
  not_single_kanji,             // "登録対象が単漢字ではない : %d" (warning)
  not_main_dictionary,          // "辞書ファイルとして指定されたものは、恐らくROQ辞書ではない"
  not_single_kanji_dictionary,  // "辞書ファイルとして指定されたものは、恐らくROQ単漢字辞書ではない"
  summary,                      // "\n登録終了。　登録単語数 = %d 語, 最大ブロック長 = %d bytes"
};

// The message's text with each "%d" replaced by the next of `numbers`, line end included (0x0A).
[[nodiscard]] std::string format_message(Message message,
                                         std::initializer_list<std::uint64_t> numbers = {});

// Prints a message to `out`. Notices and warnings are printed this way and the run goes on.
void print(TextSink& out, Message message, std::initializer_list<std::uint64_t> numbers = {});

// Writes the text of a message that takes no number straight to `fd`, each 0x0A as 0x0D 0x0A,
// with no memory of its own: for a run that could not even make its console.
void print_plainly(int fd, Message message);

// A fault that ends the run: which message, and the line number of the entry where one applies.
// Thrown where the fault is found; only a program's main catches it.
class FatalError : public std::exception {
 public:
  explicit FatalError(Message message, std::uint64_t line = 0) : message_(message), line_(line) {}
  [[nodiscard]] Message message() const { return message_; }
  [[nodiscard]] std::uint64_t line() const { return line_; }
  [[nodiscard]] const char* what() const noexcept override { return "fatal error"; }

 private:
  Message message_;
  std::uint64_t line_;  // 0 when the message names no line
};

// Prints the error's message and returns the exit status of a fatal error, 1.
int report(TextSink& out, const FatalError& error);

// The fatal error that a converter reports for a fault of the library: `wrong_magic` is the
// tool's own message for a dictionary of the other kind.
[[nodiscard]] FatalError fatal_error(const Status& status,
                                     Message wrong_magic = Message::not_main_dictionary);

// The message of a builder's notice.
[[nodiscard]] Message notice_message(Notice::Code code);

// Prints each notice of a build to the console as it arises.
class ConsoleNotices : public NoticeSink {
 public:
  explicit ConsoleNotices(TextSink& console) : console_(console) {}
  void notice(const Notice& notice) override;

 private:
  TextSink& console_;
};

}  // namespace roq
