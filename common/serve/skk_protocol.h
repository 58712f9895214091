// The SKK server protocol, as the input methods and servers in use speak it over TCP: the
// requests a client sends, and the answers made from a list of dictionaries.
//
//   request          answer
//   0                none: the server closes the connection
//   1KEY T           1/WORD/WORD/.../ LF when found, else 4KEY T LF (T as sent: ' ' or LF;
//                    after a LF, no second one)
//   2                NAME-VERSION ' ' (no LF)
//   3                HOST:ADDRESS: ' ' (no LF)
//   4PREFIX T        1/READING/READING/.../ LF, the readings that begin with PREFIX; else as 1
//   anything else    0 LF; the rest of the line, as far as it is at hand, is passed over
//
// Line ends between requests are passed over: clients send "1KEY \n", and the LF may arrive
// apart from the request it ends. Keys and words are EUC-JP or UTF-8 (the protocol's encoding);
// a key that no reading can be (okuri-ari keys, katakana, ASCII, bytes of no character) is not
// found. A word with no form in the encoding is left out of an answer.
//
// Nothing here does I/O, prints or holds state between requests but scratch space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "roq/dictionary.h"

namespace roq::skk {

enum class Command : std::uint8_t {
  end,       // '0'
  lookup,    // '1'
  version,   // '2'
  host,      // '3'
  complete,  // '4'
  unknown,   // any other byte where a request begins
};

struct Request {
  Command command = Command::unknown;
  std::string_view key;  // lookup, complete: the bytes between the command and the terminator
  char terminator = ' ';  // lookup, complete: ' ' or '\n'
};

enum class Parse : std::uint8_t {
  request,   // a whole request: *request, and *used the bytes it took
  more,      // no whole request yet: *used bytes (line ends) may go, the rest waits for more
  too_long,  // a key with no terminator within max_length bytes of its command
};

// Parses the request at the start of `input`. Request::key points into `input`. A request of
// command, key and terminator is at most `max_length` bytes long.
[[nodiscard]] Parse parse_request(std::string_view input, std::size_t max_length, Request* request,
                                  std::size_t* used);

// The dictionaries a server answers from: main dictionaries first, in the order given, then the
// single-kanji ones. Shared, so that a reload can swap a whole list while answers are made.
using DictionaryList = std::vector<std::shared_ptr<const Dictionary>>;

// What words and readings of a list have no form in the protocol's encoding.
struct Unencodable {
  std::uint64_t words = 0;     // words left out of every answer
  std::uint64_t readings = 0;  // readings no key can ask for (their words not counted above)
};

// Walks every block of `dict`. Damage is not looked for: check the dictionary first.
[[nodiscard]] Unencodable count_unencodable(const Dictionary& dict, TextEncoding encoding);

// Makes answers. Holds scratch space only; one per thread.
class Answerer {
 public:
  // `encoding`: TextEncoding::euc_jp or TextEncoding::utf8. `completions`: the most readings
  // a completion answer gives.
  Answerer(TextEncoding encoding, std::size_t completions);

  // Appends the answer to `request` to `out`: `version` ("roqdic-1.0.0") for 2, `host`
  // ("HOST:ADDRESS:") for 3, each with the protocol's trailing space. False for Command::end,
  // which has no answer: the connection ends.
  bool answer(const DictionaryList& list, const Request& request, std::string_view version,
              std::string_view host, std::string& out);

  // Appends the answer to a lookup of `key` to `out`: the words of every dictionary of `list`
  // for the reading, in list order, each word once.
  void lookup(const DictionaryList& list, std::string_view key, char terminator,
              std::string& out);
  // Appends the answer to a completion of `prefix`: the first readings, in kana order, that
  // begin with it in any dictionary of `list`, each once.
  void complete(const DictionaryList& list, std::string_view prefix, char terminator,
                std::string& out);

  // The key as a stored reading (Shift_JIS kana pairs); false when no reading can be it.
  [[nodiscard]] bool stored_reading(std::string_view key, std::string& reading) const;

 private:
  [[nodiscard]] bool encode_word(std::string_view stored, std::string& out) const;
  [[nodiscard]] bool encode_reading(std::string_view stored, std::string& out) const;
  static void not_found(std::string_view key, char terminator, std::string& out);

  TextEncoding encoding_;
  std::size_t completions_;
  std::string reading_;
  std::string text_;
  std::vector<Block> found_;
  std::vector<Block> blocks_;
  std::vector<std::string_view> seen_;
  std::vector<std::string> readings_;
};

}  // namespace roq::skk
