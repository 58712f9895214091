// The manual pages quote every message a tool prints; these tests keep them in step with the
// table the tools print from.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs/messages.h"
#include "tests/support.h"

namespace roq::test {
namespace {

std::string utf8_from_sjis(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  EXPECT_NE(cd, iconv_t(-1));
  std::string in = sjis;
  std::string out(in.size() * 3 + 16, '\0');
  char* ip = in.data();
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), std::size_t(-1)) << hex(sjis);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

// A page's text with the escapes that only mark where a line may break taken out.
std::string page_text(const std::string& page) {
  const auto docs = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs";
  std::string text = read_file((docs / page).string()).value_or("");
  EXPECT_FALSE(text.empty()) << page;
  for (std::size_t at; (at = text.find("\\:")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// The pieces of a message between its numbers, without the line ends.
std::vector<std::string> fragments(Message message) {
  std::vector<std::string> pieces;
  const std::string text = utf8_from_sjis(format_message(message));
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = text.find("%d", from);
    std::string piece = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    for (std::size_t at; (at = piece.find('\n')) != std::string::npos;) piece.erase(at, 1);
    if (!piece.empty()) pieces.push_back(piece);
    if (to == std::string::npos) return pieces;
    from = to + 2;
  }
}

struct PageMessages {
  const char* page;
  std::vector<Message> messages;
};

const std::vector<Message> OPENING = {Message::cannot_open_text, Message::cannot_open_dictionary};
const std::vector<Message> BUILDING = {
    Message::write_failed,       Message::text_read_failed, Message::bad_reading_character,
    Message::small_tsu_converted, Message::block_too_long,  Message::dictionary_too_large,
    Message::split_group,        Message::summary};

std::vector<Message> join(std::vector<Message> a, const std::vector<Message>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Test that each tool's page quotes, word for word, every message that the tool prints.
TEST(ManualPages, QuoteEveryMessage) {
  const PageMessages pages[] = {
      {"dicmake.1", join(join({Message::usage_dicmake}, OPENING), BUILDING)},
      {"skjmake.1", join(join({Message::usage_skjmake, Message::repeated_reading,
                               Message::not_single_kanji},
                              OPENING),
                         BUILDING)},
      {"dicdump.1", join({Message::usage_dicdump, Message::not_main_dictionary,
                          Message::read_failed},
                         OPENING)},
      {"skjdump.1", join({Message::usage_skjdump, Message::not_single_kanji_dictionary,
                          Message::read_failed},
                         OPENING)},
  };
  for (const PageMessages& p : pages) {
    const std::string text = page_text(p.page);
    for (Message m : p.messages)
      for (const std::string& piece : fragments(m))
        EXPECT_NE(text.find(piece), std::string::npos) << p.page << " lacks \"" << piece << "\"";
  }
}

}  // namespace
}  // namespace roq::test
