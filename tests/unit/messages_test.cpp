/*
 * Checks the console texts of the programs at two levels. Rows of message, numbers and UTF-8 text
 * go through format_message, whose result must equal the text converted by sjis and still end its
 * lines in a bare \n. The last test sends messages through report and print into a TextSink over a
 * string, where the same line ends must come out as \r\n.
 */
#include "programs/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "common/streams/text_stream.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::sjis;

// Test that every message of the table is the Shift_JIS form of its text, numbers filled in.
TEST(Messages, ShiftJisTexts) {
  struct Case {
    Message message;
    // The numbers live in an array tied to this row's own list object; a copy of a Case does not
    // extend that lifetime, so it must not outlive the table.
    std::initializer_list<std::uint64_t> numbers;
    const char* utf8;
  };
  const Case cases[] = {
      {Message::usage_dicmake, {}, "Usage: DICMAKE Text_file Dictionary_file\n"},
      {Message::usage_dicdump, {}, "Usage: DICDUMP Dictionary_file Text_file\n"},
      {Message::usage_skjmake, {}, "Usage: SKJMAKE Text_file Dictionary_file\n"},
      {Message::usage_skjdump, {}, "Usage: SKJDUMP Dictionary_file Text_file\n"},
      {Message::cannot_open_text, {}, "テキストファイルをオープンできない\n"},
      {Message::cannot_open_dictionary, {}, "辞書ファイルをオープンできない\n"},
      {Message::write_failed, {}, "ファイル書き込みに失敗した\n"},
      {Message::text_read_failed, {}, "テキストファイル読み込みに失敗した\n"},
      {Message::read_failed, {}, "ファイル読み込みに失敗した。辞書が壊れていると思われる\n"},
      {Message::bad_reading_character, {7}, "読みの中に使用できない文字がある : 7\n"},
      {Message::small_tsu_converted, {12}, "注意：読みの終わりの”っ”を”つ”に変換した : 12\n"},
      {Message::block_too_long, {3}, "一つの読みに対しての単語ブロックが長過ぎる : 3\n"},
      {Message::dictionary_too_large, {65537}, "辞書ファイルが大きすぎる : 65537\n"},
      {Message::split_group, {4},
       "注意：先頭の仮名が同じ読みが離れて現れた。それより前の登録は辞書から引けない : 4\n"},
      {Message::repeated_reading, {2}, "同じ読みの単漢字を２つ以上登録することはできない : 2\n"},
      {Message::not_single_kanji, {9}, "登録対象が単漢字ではない : 9\n"},
      {Message::not_main_dictionary, {},
       "辞書ファイルとして指定されたものは、恐らくROQ辞書ではない\n"},
      {Message::not_single_kanji_dictionary, {},
       "辞書ファイルとして指定されたものは、恐らくROQ単漢字辞書ではない\n"},
      {Message::summary, {2, 254}, "\n登録終了。　登録単語数 = 2 語, 最大ブロック長 = 254 bytes\n"},
  };
  // Compared as hex, so that a mismatch shows the differing bytes rather than Shift_JIS text a
  // UTF-8 terminal garbles.
  for (const Case& c : cases)
    EXPECT_EQ(hex(format_message(c.message, c.numbers)), hex(sjis(c.utf8))) << c.utf8;
}

// Test that a line number past the range of 32 bits is printed whole.
TEST(Messages, WideLineNumbers) {
  // Cut to 32 bits, 5000000000 would print as 705032704.
  EXPECT_EQ(format_message(Message::block_too_long, {5000000000}),
            sjis("一つの読みに対しての単語ブロックが長過ぎる : 5000000000\n"));
  // 4294967296 is 2 to the 32nd: its low 32 bits are all zero, so a cut count would print as 0.
  EXPECT_EQ(format_message(Message::summary, {4294967296, 0}),
            sjis("\n登録終了。　登録単語数 = 4294967296 語, 最大ブロック長 = 0 bytes\n"));
}

// Test that report prints the message, with its line if it names one, and returns status 1.
TEST(Messages, ReportPrintsAndReturnsOne) {
  std::string console;
  {
    TextSink out(&console);
    EXPECT_EQ(report(out, FatalError(Message::bad_reading_character, 3)), 1);
    EXPECT_EQ(report(out, FatalError(Message::write_failed)), 1);
    print(out, Message::summary, {1, 5});
    ASSERT_TRUE(out.flush());
  }
  // The summary's leading newline is expanded too, not just the one that ends each message.
  EXPECT_EQ(hex(console),
            hex(sjis("読みの中に使用できない文字がある : 3\r\n"
                     "ファイル書き込みに失敗した\r\n"
                     "\r\n登録終了。　登録単語数 = 1 語, 最大ブロック長 = 5 bytes\r\n")));
}

}  // namespace
}  // namespace roq
