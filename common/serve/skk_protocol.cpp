/*
 * Turns the bytes a client sends into requests and writes the answers from a list of dictionaries.
 * parse_request takes one request off the front of the input and reports the bytes it used;
 * Answerer::answer then appends the reply to the caller's output. A key is converted to a stored
 * reading before the search, and what is found is converted back, leaving out what does not
 * convert. The request's key is a view into the input, which must stay in place until the answer
 * is written. An Answerer reuses its member buffers from answer to answer, so one object cannot
 * serve two threads at once.
 */
#include "serve/skk_protocol.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "export/export.h"

namespace roq::skk {
namespace {

// Bytes that end a key: the protocol's space, or the LF of a client that sends none.
const char* key_end(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p)
    if (*p == ' ' || *p == '\n') return p;
  return nullptr;
}

// Words seen in one answer. Most readings have a few words: a plain search of them costs less
// than a hash table, which only a reading with very many words needs.
class Seen {
 public:
  // The list is the caller's, so its memory serves one answer after another. It holds views, not
  // copies: the bytes of the words must outlive this object.
  explicit Seen(std::vector<std::string_view>& list) : list_(list) { list_.clear(); }
  // True when `word` is new.
  bool insert(std::string_view word) {
    if (list_.size() < LINEAR) {
      if (std::find(list_.begin(), list_.end(), word) != list_.end()) return false;
      list_.push_back(word);
      return true;
    }
    // The list stays at LINEAR words from here on, so later calls come here too; the set is empty,
    // and filled from the list, only at the first of them.
    if (set_.empty()) set_.insert(list_.begin(), list_.end());
    return set_.insert(word).second;
  }

 private:
  static constexpr std::size_t LINEAR = 48;
  std::vector<std::string_view>& list_;
  std::unordered_set<std::string_view> set_;
};

}  // namespace

// With more or too_long, `used` covers just the leading line breaks: the caller can drop those but
// must keep the rest for the next try.
Parse parse_request(std::string_view input, std::size_t max_length, Request* request,
                    std::size_t* used) {
  std::size_t start = 0;
  while (start < input.size() && (input[start] == '\n' || input[start] == '\r')) ++start;
  *used = start;
  if (start == input.size()) return Parse::more;
  const char* const begin = input.data() + start;
  const char* const end = input.data() + input.size();
  *request = Request();
  switch (*begin) {
    // A command without a key uses its one byte alone; a line feed behind it is skipped by the
    // next call.
    case '0':
      request->command = Command::end;
      break;
    case '2':
      request->command = Command::version;
      break;
    case '3':
      request->command = Command::host;
      break;
    case '1':
    case '4': {
      const char* const stop = key_end(begin + 1, end);
      // Counts the command byte and the terminator: "1ab " gives 3 - 0 + 1 = 4, with a key of 2
      // bytes. Without a terminator it is what has come so far, so an endless key is refused once
      // it passes max_length.
      const std::size_t length = stop == nullptr ? std::size_t(end - begin) : stop - begin + 1;
      if (length > max_length) return Parse::too_long;
      if (stop == nullptr) return Parse::more;
      request->command = *begin == '1' ? Command::lookup : Command::complete;
      request->key = std::string_view(begin + 1, std::size_t(stop - begin - 1));
      request->terminator = *stop;
      *used = start + length;
      return Parse::request;
    }
    default: {
      request->command = Command::unknown;
      const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
      *used = feed == nullptr ? input.size() : std::size_t(feed - input.data()) + 1;
      return Parse::request;
    }
  }
  *used = start + 1;
  return Parse::request;
}

// A reading that does not convert counts once, and its words are not counted at all.
Unencodable count_unencodable(const Dictionary& dict, TextEncoding encoding) {
  Unencodable counts;
  IndexWalker walker(dict);
  Block block;
  std::string reading, text;
  CodecFault fault;
  while (walker.next(&block)) {
    reading.clear();
    block.append_reading(reading);
    text.clear();
    const bool reading_ok = encoding == TextEncoding::utf8
                                ? reading_to_utf8(reading, text, fault)
                                : reading_to_euc_jp(reading, text, fault);
    if (!reading_ok) {
      ++counts.readings;
      continue;
    }
    for (std::string_view word : block.words()) {
      text.clear();
      const bool ok = encoding == TextEncoding::utf8 ? word_to_utf8(word, text, fault)
                                                     : word_to_euc_jp(word, text, fault);
      // Empty words count too, since lookup leaves them out of its answers.
      if (!ok || word.empty()) ++counts.words;
    }
  }
  return counts;
}

Answerer::Answerer(TextEncoding encoding, std::size_t completions)
    : encoding_(encoding), completions_(completions) {}

// False for an empty key as well, which lookup and complete then answer as not found.
bool Answerer::stored_reading(std::string_view key, std::string& reading) const {
  reading.clear();
  CodecFault fault;
  const bool ok = encoding_ == TextEncoding::utf8 ? reading_from_utf8(key, reading, fault)
                                                  : reading_from_euc_jp(key, reading, fault);
  return ok && !reading.empty();
}

bool Answerer::encode_word(std::string_view stored, std::string& out) const {
  out.clear();
  CodecFault fault;
  return encoding_ == TextEncoding::utf8 ? word_to_utf8(stored, out, fault)
                                         : word_to_euc_jp(stored, out, fault);
}

bool Answerer::encode_reading(std::string_view stored, std::string& out) const {
  out.clear();
  CodecFault fault;
  return encoding_ == TextEncoding::utf8 ? reading_to_utf8(stored, out, fault)
                                         : reading_to_euc_jp(stored, out, fault);
}

// Appends to `out` without clearing it; false, with nothing written, means the client ended the
// session.
bool Answerer::answer(const DictionaryList& list, const Request& request,
                      std::string_view version, std::string_view host, std::string& out) {
  switch (request.command) {
    case Command::end:
      return false;
    case Command::lookup:
      lookup(list, request.key, request.terminator, out);
      break;
    case Command::version:
      out += version;
      out += ' ';
      break;
    case Command::host:
      out += host;
      out += ' ';
      break;
    case Command::complete:
      complete(list, request.key, request.terminator, out);
      break;
    case Command::unknown:
      out += "0\n";
      break;
  }
  return true;
}

void Answerer::not_found(std::string_view key, char terminator, std::string& out) {
  out += '4';
  out += key;
  out += terminator;
  // Every such answer ends in one line feed: key "ab" gives "4ab \n" after a space and "4ab\n"
  // after a line feed.
  if (terminator != '\n') out += '\n';
}

void Answerer::lookup(const DictionaryList& list, std::string_view key, char terminator,
                      std::string& out) {
  if (!stored_reading(key, reading_)) return not_found(key, terminator, out);
  // Gathers the blocks of all dictionaries first, as each lookup refills found_. The order of the
  // list is the order of the words, and a repeated word keeps its first place.
  blocks_.clear();
  for (const auto& dict : list) {
    // A dictionary is checked whole before it is served: a fault here finds nothing in it.
    if (dict->lookup(reading_, &found_).ok())
      blocks_.insert(blocks_.end(), found_.begin(), found_.end());
  }
  // Remembers where this answer opens, so that the "1/" can be taken back without touching earlier
  // answers in `out`.
  const std::size_t start = out.size();
  out += "1/";
  Seen seen(seen_);
  bool any = false;
  for (const Block& block : blocks_) {
    for (std::string_view word : block.words()) {
      // An empty word is stored from one that began with 0x00: no answer can hold it.
      if (word.empty() || !seen.insert(word) || !encode_word(word, text_)) continue;
      bool as_concat = false;
      append_skk_candidate(out, text_, as_concat);
      out += '/';
      any = true;
    }
  }
  if (any) {
    out += '\n';
  } else {
    out.resize(start);
    not_found(key, terminator, out);
  }
}

void Answerer::complete(const DictionaryList& list, std::string_view prefix, char terminator,
                        std::string& out) {
  if (!stored_reading(prefix, reading_)) return not_found(prefix, terminator, out);
  readings_.clear();
  for (const auto& dict : list) {
    // A reading may stand in several blocks: ask for more blocks until enough readings come,
    // or the dictionary has no more.
    for (std::size_t want = completions_ * 2;; want *= 4) {
      // With 10 completions it asks for 20, 80, 320, 1280 and at most 5120 blocks. Each retry
      // starts from the first block again, so the readings of the try before are cut off at
      // `before`.
      if (!dict->complete(reading_, want, &found_).ok()) break;
      std::size_t distinct = 0;
      const std::size_t before = readings_.size();
      for (const Block& block : found_) {
        readings_.emplace_back();
        block.append_reading(readings_.back());
        // The first reading of a dictionary counts without a comparison: the one before it is
        // missing or comes from another dictionary.
        if (readings_.size() - before == 1 || readings_.back() != readings_[readings_.size() - 2])
          ++distinct;
      }
      if (found_.size() < want || distinct >= completions_ || want >= completions_ * 512) break;
      readings_.resize(before);
    }
  }
  // Kana pairs sort in kana order, a reading before the longer ones it begins.
  std::sort(readings_.begin(), readings_.end());
  // Needs the sort above: only then do equal readings from several blocks or dictionaries stand
  // side by side.
  readings_.erase(std::unique(readings_.begin(), readings_.end()), readings_.end());
  const std::size_t start = out.size();
  out += "1/";
  std::size_t given = 0;
  for (const std::string& reading : readings_) {
    // Counts the readings written, not those passed, so one that does not convert takes no place
    // from the next.
    if (given == completions_) break;
    if (!encode_reading(reading, text_)) continue;
    out += text_;
    out += '/';
    ++given;
  }
  if (given > 0) {
    out += '\n';
  } else {
    out.resize(start);
    not_found(prefix, terminator, out);
  }
}

}  // namespace roq::skk
