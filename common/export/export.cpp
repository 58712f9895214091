#include "export/export.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace roq {
namespace {

// A reading and the blocks that hold it, in index order.
struct Entry {
  std::string reading;  // Shift_JIS kana pairs
  std::vector<Block> blocks;
};

// Every reachable block, one entry per reading, in the index's order of readings.
Status gather(const Dictionary& dict, std::vector<Entry>& entries) {
  struct Item {
    std::string reading;
    Block block;
  };
  std::vector<Item> items;
  IndexWalker walker(dict);
  Block block;
  while (walker.next(&block)) items.push_back({block.reading(), block});
  if (!walker.status().ok()) return walker.status();
  // The kana pairs' second bytes order the readings as the index does; the walk already has
  // the first kana in order, and within a group the blocks stand in the order they were built.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.reading < b.reading; });
  for (Item& item : items) {
    if (entries.empty() || entries.back().reading != item.reading)
      entries.push_back({std::move(item.reading), {}});
    entries.back().blocks.push_back(item.block);
  }
  return Status();
}

// Stored bytes in the output's encoding: a word (CP932) or a reading (kana pairs).
bool convert(std::string_view stored, TextEncoding encoding, bool reading, std::string& out,
             CodecFault& fault) {
  out.clear();
  switch (encoding) {
    case TextEncoding::shift_jis:
      out.assign(stored);
      return true;
    case TextEncoding::utf8:
      return reading ? reading_to_utf8(stored, out, fault) : word_to_utf8(stored, out, fault);
    case TextEncoding::euc_jp:
      return reading ? reading_to_euc_jp(stored, out, fault) : word_to_euc_jp(stored, out, fault);
  }
  return false;
}

}  // namespace

void append_skk_candidate(std::string& out, std::string_view word, bool& as_concat) {
  as_concat = !word.empty() && word[0] == '(';
  for (const char c : word)
    if (c == '/' || c == ';' || std::uint8_t(c) < 0x20 || c == 0x7F) as_concat = true;
  if (!as_concat) {
    out += word;
    return;
  }
  out += "(concat \"";
  for (const char c : word) {
    const auto b = std::uint8_t(c);
    if (c == '/' || c == ';' || c == '"' || c == '\\' || b < 0x20 || b == 0x7F) {
      out += '\\';
      out += char('0' + (b >> 6));
      out += char('0' + ((b >> 3) & 7));
      out += char('0' + (b & 7));
    } else {
      out += c;
    }
  }
  out += "\")";
}

Status export_dictionary(const Dictionary& dict, const ExportOptions& options, std::string& out,
                         ExportCounts& counts, Unencodable& problem) {
  counts = ExportCounts();
  problem = Unencodable();
  std::vector<Entry> entries;
  const Status status = gather(dict, entries);
  if (!status.ok()) return status;

  const bool skk = options.format == ExportFormat::skk;
  if (skk) {
    out += options.encoding == TextEncoding::utf8
               ? ";; -*- mode: fundamental; coding: utf-8 -*-\n"
               : ";; -*- mode: fundamental; coding: euc-jp -*-\n";
    out += ";; okuri-ari entries.\n";
    out += ";; okuri-nasi entries.\n";
  }
  std::string reading, word;
  std::unordered_set<std::string_view> seen;
  for (const Entry& entry : entries) {
    CodecFault fault;
    if (!convert(entry.reading, options.encoding, true, reading, fault)) {
      std::uint64_t words = 0;
      for (const Block& b : entry.blocks) words += b.word_count();
      if (!options.skip_unencodable) {
        problem.found = true;
        problem.reading = entry.reading;
        problem.code_point = fault.code_point;
        return Status();
      }
      counts.skipped += words;
      continue;
    }
    seen.clear();
    const std::size_t line_start = out.size();
    if (skk) {
      out += reading;
      out += " /";
    }
    std::uint64_t written = 0;
    for (const Block& block : entry.blocks) {
      for (const std::string_view stored : block.words()) {
        if (stored.empty()) {  // stored from a word that began with 0x00: no list can hold it
          ++counts.skipped;
          continue;
        }
        if (!seen.insert(stored).second) {
          ++counts.repeated;
          continue;
        }
        if (!convert(stored, options.encoding, false, word, fault)) {
          if (!options.skip_unencodable) {
            problem.found = true;
            problem.reading = entry.reading;
            problem.word.assign(stored);
            problem.code_point = fault.code_point;
            return Status();
          }
          ++counts.skipped;
          continue;
        }
        if (skk) {
          bool as_concat = false;
          append_skk_candidate(out, word, as_concat);
          out += '/';
          if (as_concat) ++counts.concat;
        } else {
          out += reading;
          out += ' ';
          out += word;
          out += "\r\n";
        }
        ++written;
      }
    }
    if (written == 0) {
      out.resize(line_start);  // every word skipped: no entry
      continue;
    }
    if (skk) out += '\n';
    ++counts.readings;
    counts.words += written;
  }
  return Status();
}

}  // namespace roq
