// Any bytes as what a client sends to the SKK server: parsed request by request as the server
// parses them, each answered from a small main and single-kanji dictionary in both encodings.
// Beside staying inside the bytes: a request takes at least one byte and no more than it was
// given, a key lies inside its request and holds no terminator, nothing longer than the limit is
// taken, and every answer ends as the protocol ends it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/kinds/kinds.h"
#include "common/serve/skk_protocol.h"
#include "testkit/procedures.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_skk_protocol: %s\n", what);
  std::abort();
}

std::shared_ptr<const roq::Dictionary> built(const roq::BuildKind& kind, const std::string& text) {
  static std::string bytes[2];
  std::string& b = bytes[&kind == &roq::MAIN_BUILD ? 0 : 1];
  b = roq::testkit::build(kind, text).output;
  auto dict = std::make_shared<roq::Dictionary>();
  if (!roq::Dictionary::from_memory(b.data(), b.size(), dict.get()).ok()) fail("fixture");
  return dict;
}

const roq::skk::DictionaryList& list() {
  // あい 愛 哀, あいて a/b, かんじ 漢字 (Shift_JIS), and あい 娃 as a single kanji.
  static const roq::skk::DictionaryList dictionaries = {
      built(roq::MAIN_BUILD,
            "\x82\xA0\x82\xA2 \x88\xA4\r\n\x82\xA0\x82\xA2 \x88\xA3\r\n"
            "\x82\xA0\x82\xA2\x82\xC4 a/b\r\n\x82\xA9\x82\xF1\x82\xB6 \x8A\xBF\x8E\x9A\r\n"),
      built(roq::SINGLE_KANJI_BUILD, "\x82\xA0\x82\xA2 \x88\xA5\r\n"),
  };
  return dictionaries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t LIMIT = 64;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static roq::skk::Answerer answerers[2] = {{roq::TextEncoding::euc_jp, 4},
                                            {roq::TextEncoding::utf8, 4}};
  std::size_t at = 0;
  std::string out;
  while (at < input.size()) {
    const std::string_view rest = input.substr(at);
    roq::skk::Request request;
    std::size_t used = 0;
    const roq::skk::Parse parse = roq::skk::parse_request(rest, LIMIT, &request, &used);
    if (used > rest.size()) fail("took more than it was given");
    if (parse == roq::skk::Parse::too_long) break;
    if (parse == roq::skk::Parse::more) {
      if (rest.size() - used > LIMIT) fail("waits for more past the limit");
      break;
    }
    if (used == 0) fail("a request of no bytes");
    if (request.command == roq::skk::Command::lookup ||
        request.command == roq::skk::Command::complete) {
      if (request.key.data() < rest.data() ||
          request.key.data() + request.key.size() > rest.data() + used)
        fail("a key outside its request");
      if (request.key.find_first_of(" \n") != std::string_view::npos) fail("a terminator in a key");
      if (used > LIMIT + (request.key.data() - rest.data() - 1)) fail("a request past the limit");
    }
    for (roq::skk::Answerer& answerer : answerers) {
      out.clear();
      const bool more = answerer.answer(list(), request, "v", "h:a:", out);
      if (more != (request.command != roq::skk::Command::end)) fail("end");
      if ((request.command == roq::skk::Command::lookup ||
           request.command == roq::skk::Command::complete || request.command == roq::skk::Command::unknown) &&
          (out.empty() || out.back() != '\n'))
        fail("an answer without its LF");
    }
    at += used;
  }
  return 0;
}
