/*
 * Judges a finished tool run by the files it left, against the SourceFacts of the text it was
 * given or against a second file. The dictionary check goes from cheap to detailed, size, magic,
 * then index slots, and stops at the first thing wrong. The sentences returned are for a person to
 * read; a caller needs only to test for the empty string.
 */
#include "bench/checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/format/format.h"
#include "programs/messages.h"

namespace roq::bench {
namespace {

constexpr std::uint32_t FIRST_KANA_SLOTS = END_SLOT;  // slots 0..82, ぁ..ん
constexpr std::size_t COMPARE_CHUNK = 1 << 20;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a tool prints: every 0x0A as 0x0D 0x0A.
std::string as_printed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string first_line(const std::string& text) {
  const std::size_t start = text.find_first_not_of("\r\n");
  if (start == std::string::npos) return "";
  // Without a line end after start, find_first_of gives npos, and the huge length makes substr
  // take the rest. For "\r\nabc\r\n" start is 2 and the length 5 - 2 = 3.
  return text.substr(start, text.find_first_of("\r\n", start) - start);
}

}  // namespace

std::string check_summary(const std::string& console_path, const SourceFacts& facts) {
  const std::string printed = read_all(console_path);
  const std::string expected =
      as_printed(format_message(Message::summary, {facts.entries, facts.max_block_length}));
  if (printed == expected) return "";
  return "printed other than its summary line of " + std::to_string(facts.entries) +
         " entries: \"" + first_line(printed) + "\" (Shift_JIS)";
}

std::string check_dictionary(const std::string& path, std::string_view magic,
                             const SourceFacts& facts) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path + " is missing";
  if (std::uint64_t(st.st_size) != facts.dictionary_bytes)
    return path + " has " + std::to_string(st.st_size) + " bytes, not " +
           std::to_string(facts.dictionary_bytes);
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[DATA_OFFSET];
  if (!in.read(reinterpret_cast<char*>(head), DATA_OFFSET)) return path + " cannot be read";
  if (!magic_matches(head, magic)) return path + " has the wrong magic";
  // The highest start of any slot, not the start in the last slot, so groups need not lie in slot
  // order: starts 0x200, 0x900, 0x500 give 0x900.
  std::uint32_t last_start = 0;
  for (std::uint32_t slot = 0; slot < FIRST_KANA_SLOTS; ++slot) {
    const std::uint32_t start = decode_offset24(head + slot_offset(slot));
    if (start == NO_GROUP) return path + ": slot " + std::to_string(slot) + " has no group";
    if (start > last_start) last_start = start;
  }
  if (decode_offset24(head + slot_offset(END_SLOT)) != INDEX_END) return path + ": no end marker";
  // The second test holds even when the facts agree: a group has to start below INDEX_END, the
  // value that fills the end slot.
  if (last_start != facts.last_group_start || last_start >= INDEX_END) {
    char text[64];
    std::snprintf(text, sizeof text, ": last group at 0x%06X, not 0x%06X", unsigned(last_start),
                  unsigned(facts.last_group_start));
    return path + text;
  }
  return "";
}

std::string check_empty(const std::string& path) {
  const std::string printed = read_all(path);
  return printed.empty() ? "" : "printed \"" + first_line(printed) + "\" (Shift_JIS)";
}

std::string check_same_bytes(const std::string& path, const std::string& expected_path) {
  std::ifstream a(path, std::ios::binary);
  std::ifstream b(expected_path, std::ios::binary);
  if (!a || !b) return "cannot read " + path + " or " + expected_path;
  std::vector<char> x(COMPARE_CHUNK);
  std::vector<char> y(COMPARE_CHUNK);
  // Reads both files in step, so memory stays at two chunks whatever their size. A difference at
  // byte 1500000 is reported as within 1048576..2097152, the chunk and not the exact byte.
  for (std::uint64_t offset = 0;; offset += COMPARE_CHUNK) {
    a.read(x.data(), COMPARE_CHUNK);
    b.read(y.data(), COMPARE_CHUNK);
    if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
      return path + " differs from " + expected_path + " within bytes " + std::to_string(offset) +
             ".." + std::to_string(offset + COMPARE_CHUNK);
    // The counts are equal here, so a short chunk means that both files ended together. Files of
    // exactly 1 MiB take a second round that reads 0 bytes from each and ends here.
    if (a.gcount() < std::streamsize(COMPARE_CHUNK)) return "";
  }
}

}  // namespace roq::bench
