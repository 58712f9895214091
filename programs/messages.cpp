/*
 * Holds the console messages of the builders and dumpers as Shift_JIS bytes, and decides which
 * message stands for which failure or notice. A failed Status becomes a FatalError through
 * fatal_error, and report prints it; a Notice goes through notice_message to print. Both ways end
 * in format_message, which puts the numbers into the text. print_plainly takes the same texts but
 * writes straight to a descriptor, without a TextSink and without numbers.
 */
#include "programs/messages.h"

#include <unistd.h>

#include <cstring>

#include "common/streams/text_stream.h"


namespace roq {
namespace {

// One message and its text. Some literals in the table are split, as in "\x83" "e", because a hex
// escape takes in every hex digit that follows: joined, the letter would become part of the
// number. Keep such splits when changing a text. A %d marks the place of a number for
// format_message; the text is never handed to printf.
struct MessageText {
  Message message;
  const char* text;
};

// Shift_JIS; the comment above each row shows its text.
constexpr MessageText MESSAGE_TEXTS[] = {
    {Message::usage_dicmake, "Usage: DICMAKE Text_file Dictionary_file\n"},
    {Message::usage_dicdump, "Usage: DICDUMP Dictionary_file Text_file\n"},
    {Message::usage_skjmake, "Usage: SKJMAKE Text_file Dictionary_file\n"},
    {Message::usage_skjdump, "Usage: SKJDUMP Dictionary_file Text_file\n"},
    // テキストファイルをオープンできない\n
    {Message::cannot_open_text,
     "\x83" "e\x83L\x83X\x83g\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xC8\x82\xA2\n"},
    // 辞書ファイルをオープンできない\n
    {Message::cannot_open_dictionary,
     "\x8E\xAB\x8F\x91\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xC8\x82\xA2\n"},
    // ファイル書き込みに失敗した\n
    {Message::write_failed,
     "\x83t\x83@\x83" "C\x83\x8B\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xBD\n"},
    // テキストファイル読み込みに失敗した\n
    {Message::text_read_failed,
     "\x83" "e\x83L\x83X\x83g\x83t\x83@\x83" "C\x83\x8B\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xBD\n"},
    // ファイル読み込みに失敗した。辞書が壊れていると思われる\n
    {Message::read_failed,
     "\x83t\x83@\x83" "C\x83\x8B\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xBD\x81" "B\x8E\xAB\x8F\x91\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xC6\x8Ev\x82\xED\x82\xEA\x82\xE9\n"},
    // 読みの中に使用できない文字がある : %d\n
    {Message::bad_reading_character,
     "\x93\xC7\x82\xDD\x82\xCC\x92\x86\x82\xC9\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x82\xAA\x82\xA0\x82\xE9 : %d\n"},
    // 注意：読みの終わりの”っ”を”つ”に変換した : %d\n
    {Message::small_tsu_converted,
     "\x92\x8D\x88\xD3\x81" "F\x93\xC7\x82\xDD\x82\xCC\x8FI\x82\xED\x82\xE8\x82\xCC\x81h\x82\xC1\x81h\x82\xF0\x81h\x82\xC2\x81h\x82\xC9\x95\xCF\x8A\xB7\x82\xB5\x82\xBD : %d\n"},
    // 一つの読みに対しての単語ブロックが長過ぎる : %d\n
    {Message::block_too_long,
     "\x88\xEA\x82\xC2\x82\xCC\x93\xC7\x82\xDD\x82\xC9\x91\xCE\x82\xB5\x82\xC4\x82\xCC\x92P\x8C\xEA\x83u\x83\x8D\x83" "b\x83N\x82\xAA\x92\xB7\x89\xDF\x82\xAC\x82\xE9 : %d\n"},
    // 辞書ファイルが大きすぎる : %d\n
    {Message::dictionary_too_large,
     "\x8E\xAB\x8F\x91\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xE9 : %d\n"},
    // 注意：先頭の仮名が同じ読みが離れて現れた。それより前の登録は辞書から引けない : %d\n
    {Message::split_group,
     "\x92\x8D\x88\xD3\x81" "F\x90\xE6\x93\xAA\x82\xCC\x89\xBC\x96\xBC\x82\xAA\x93\xAF\x82\xB6\x93\xC7\x82\xDD\x82\xAA\x97\xA3\x82\xEA\x82\xC4\x8C\xBB\x82\xEA\x82\xBD\x81" "B\x82\xBB\x82\xEA\x82\xE6\x82\xE8\x91O\x82\xCC\x93o\x98^\x82\xCD\x8E\xAB\x8F\x91\x82\xA9\x82\xE7\x88\xF8\x82\xAF\x82\xC8\x82\xA2 : %d\n"},
    // 同じ読みの単漢字を２つ以上登録することはできない : %d\n
    {Message::repeated_reading,
     "\x93\xAF\x82\xB6\x93\xC7\x82\xDD\x82\xCC\x92P\x8A\xBF\x8E\x9A\x82\xF0\x82Q\x82\xC2\x88\xC8\x8F\xE3\x93o\x98^\x82\xB7\x82\xE9\x82\xB1\x82\xC6\x82\xCD\x82\xC5\x82\xAB\x82\xC8\x82\xA2 : %d\n"},
    // 登録対象が単漢字ではない : %d\n
    {Message::not_single_kanji,
     "\x93o\x98^\x91\xCE\x8F\xDB\x82\xAA\x92P\x8A\xBF\x8E\x9A\x82\xC5\x82\xCD\x82\xC8\x82\xA2 : %d\n"},
    // 辞書ファイルとして指定されたものは、恐らくROQ辞書ではない\n
    {Message::not_main_dictionary,
     "\x8E\xAB\x8F\x91\x83t\x83@\x83" "C\x83\x8B\x82\xC6\x82\xB5\x82\xC4\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x82\xE0\x82\xCC\x82\xCD\x81" "A\x8B\xB0\x82\xE7\x82\xADROQ\x8E\xAB\x8F\x91\x82\xC5\x82\xCD\x82\xC8\x82\xA2\n"},
    // 辞書ファイルとして指定されたものは、恐らくROQ単漢字辞書ではない\n
    {Message::not_single_kanji_dictionary,
     "\x8E\xAB\x8F\x91\x83t\x83@\x83" "C\x83\x8B\x82\xC6\x82\xB5\x82\xC4\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xBD\x82\xE0\x82\xCC\x82\xCD\x81" "A\x8B\xB0\x82\xE7\x82\xADROQ\x92P\x8A\xBF\x8E\x9A\x8E\xAB\x8F\x91\x82\xC5\x82\xCD\x82\xC8\x82\xA2\n"},
    // \n登録終了。　登録単語数 = %d 語, 最大ブロック長 = %d bytes\n
    {Message::summary,
     "\n\x93o\x98^\x8FI\x97\xB9\x81" "B\x81@\x93o\x98^\x92P\x8C\xEA\x90\x94 = %d \x8C\xEA, \x8D\xC5\x91\xE5\x83u\x83\x8D\x83" "b\x83N\x92\xB7 = %d bytes\n"},
};

const char* text_of(Message message) {
  for (const MessageText& row : MESSAGE_TEXTS)
    if (row.message == message) return row.text;
  // A message without a row gives an empty text, so callers print nothing and need no null check.
  return "";
}

}  // namespace

// Replaces each %d with the next number, in order. The summary with {120, 300} reads 120 for the
// words and 300 for the bytes of the longest block. When the numbers run out, a further %d is
// copied as it stands; numbers left over are ignored. Going byte by byte is sound in Shift_JIS,
// where the second byte of a character is 0x40 or above and so cannot be a percent sign.
std::string format_message(Message message, std::initializer_list<std::uint64_t> numbers) {
  std::string out;
  const std::uint64_t* number = numbers.begin();
  for (const char* p = text_of(message); *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'd' && number != numbers.end()) {
      out += std::to_string(*number++);
      // Steps onto the "d"; the loop's own step then passes it.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void print(TextSink& out, Message message, std::initializer_list<std::uint64_t> numbers) {
  const std::string text = format_message(message, numbers);
  out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The caller gives the message for a wrong magic number, since the status does not tell whether a
// main or a single-kanji dictionary was expected. Codes that concern a place in the text take the
// status's line along, because their messages contain a %d; the others carry no line.
FatalError fatal_error(const Status& status, Message wrong_magic) {
  // Status::Code leaves the builders' codes out: the switch is on the numbers.
  using Code = Status::Code;
  switch (code_number(status.code())) {
    case code_number(BuildCode::text_read_failed):
      return FatalError(Message::text_read_failed);
    case code_number(Code::bad_reading_character):
    case code_number(Code::empty_reading):
    case code_number(BuildCode::unassigned_first_kana):
      return FatalError(Message::bad_reading_character, status.line());
    // The table has no message for an overlong reading or word, so both are reported as a block
    // that is too long, with their line.
    case code_number(BuildCode::reading_too_long):
    case code_number(BuildCode::word_too_long):
    case code_number(BuildCode::block_too_long):
      return FatalError(Message::block_too_long, status.line());
    case code_number(BuildCode::dictionary_too_large):
      return FatalError(Message::dictionary_too_large, status.line());
    case code_number(BuildCode::write_failed):
    case code_number(Code::out_of_memory):  // an output that cannot be written
      return FatalError(Message::write_failed);
    case code_number(Code::wrong_magic):
      return FatalError(wrong_magic);
    case code_number(Code::cannot_open):
      return FatalError(Message::cannot_open_dictionary);
    default:  // ok (never asked for), read_failed, cut_short, damaged
      break;
  }
  // Whatever has no case of its own is reported as a failed read, whose text also says that the
  // dictionary seems to be damaged.
  return FatalError(Message::read_failed);
}

Message notice_message(Notice::Code code) {
  switch (code) {
    case Notice::Code::small_tsu_converted:
      return Message::small_tsu_converted;
    case Notice::Code::split_group:
      return Message::split_group;
    case Notice::Code::repeated_reading:
      return Message::repeated_reading;
    case Notice::Code::not_single_kanji:
      // Leaves the switch for the return below, which thus also serves a value outside the
      // enumeration.
      break;
  }
  return Message::not_single_kanji;
}

void ConsoleNotices::notice(const Notice& notice) {
  print(console_, notice_message(notice.code), {notice.line});
}

// Writes the text line by line, with each "\n" turned into "\r\n". Any %d goes out as it stands,
// so this suits messages that take no number. Looking for the line feed by byte is sound, since
// 0x0A is never half of a Shift_JIS character. The first write that fails or falls short ends the
// output, and the caller is not told.
void print_plainly(int fd, Message message) {
  const char* text = text_of(message);
  for (const char* line = text; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const std::size_t size = end != nullptr ? std::size_t(end - line) : std::strlen(line);
    // An empty line has nothing to write before its line end: the summary, which begins with "\n",
    // starts with "\r\n" alone.
    if (size > 0 && ::write(fd, line, size) != ssize_t(size)) return;
    // A last line without a line feed is written as it is, with no line end added.
    if (end == nullptr) return;
    if (::write(fd, "\r\n", 2) != 2) return;
    line = end + 1;
  }
}

int report(TextSink& out, const FatalError& error) {
  if (error.line() != 0)
    print(out, error.message(), {error.line()});
  else
    print(out, error.message());
  return 1;
}

}  // namespace roq
