// roqdic stat [--json] DICTIONARY: a dictionary's kind, size, contents, room left and health.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/format/format.h"
#include "roqdic/reader_support.h"
#include "roqdic/subcommands.h"

namespace roq::cli {
namespace {

// Reads one dictionary, gathers its figures and prints them as a table for people or as one JSON
// object for programs. run_stat takes its options out of the arguments, opens the dictionary and
// gets a DictionaryStats from dictionary_stats; text_form and json_form each turn that same struct
// into a complete string, which is written in one go. The exit status comes from the figures and
// not from the form chosen, so both forms give the same status for the same dictionary.
const char* const SYNOPSIS = "roqdic stat [--json] [--max-bytes N] DICTIONARY";

// The result goes into the JSON form too, through quoted, which escapes nothing: a name added here
// must hold no quote or backslash.
const char* kind_name(DictionaryKind kind) {
  return kind == DictionaryKind::main ? "main" : "single-kanji";
}

// json_form puts this text in as a bare number, so the value has to be finite: "nan" or "inf"
// would not be JSON. 12.34 gives "12.3".
std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The reason of a fault, without its offset.
std::string reason(const Status& s) {
  // json_form gives the offset under a key of its own, so it is left out here; the text form
  // prints the full message instead.
  if (s.code() == Status::Code::damaged) return Status::to_string(s.damage());
  if (s.code() == Status::Code::cut_short) return "cut short";
  return s.to_string();
}

std::string text_form(const DictionaryStats& st, Display& display) {
  std::string out;
  // Values line up at column 21, counted from 0: "kind" takes 4 characters, the colon 1 and the
  // padding 16. A name may have 20 characters at most, since 20 less a greater size would wrap to
  // a huge count. "unreachable blocks", with 18, still gets two spaces.
  auto row = [&](const char* name, const std::string& value) {
    out += name;
    out += ':';
    out.append(20 - std::string_view(name).size(), ' ');
    out += value;
    out += '\n';
  };
  const char* const words_name = st.kind == DictionaryKind::main ? "words" : "kanji";
  row("kind", kind_name(st.kind));
  row("bytes", std::to_string(st.bytes));
  row("complete", st.complete ? "yes" : "no: slot 83 does not hold the end marker");
  row("groups", std::to_string(st.groups));
  row("blocks", std::to_string(st.blocks));
  row("readings", std::to_string(st.readings));
  row(words_name, std::to_string(st.words));
  row("longest block", std::to_string(st.max_block_length) + " bytes");
  row("mean block", one_decimal(st.mean_block_length()) + " bytes");
  row("blocks at 254", std::to_string(st.blocks_at_limit));
  row("longest reading", std::to_string(st.longest_reading) + " kana");
  row("room left", std::to_string(st.room_left) + " bytes");
  row("unreachable blocks", std::to_string(st.unreachable_blocks));
  row("unreachable bytes", std::to_string(st.unreachable_bytes));
  row("repeated readings", std::to_string(st.repeated_readings));
  row("damage", st.damage.ok() ? "none" : st.damage.to_string());
  // Without any group there is no table, not even its heading.
  if (st.first_kana.empty()) return out;

  // The longest row fits: four counts of 20 digits each, with the group start in its 11 columns,
  // come to 100 characters with the newline.
  char line[160];
  std::snprintf(line, sizeof line, "\n%-5s %11s %10s %9s %9s %9s\n", "kana", "group start", "bytes",
                "blocks", "readings", words_name);
  out += line;
  for (const FirstKanaStats& k : st.first_kana) {
    // These are the two Shift_JIS bytes of the kana with no terminating zero, which is why the
    // view below is given its length.
    const char kana[2] = {char(KANA_LEAD_BYTE), char(kana_second_byte(k.code))};
    // The kana is appended apart from the formatted row because printf pads by bytes, and a kana
    // has two bytes in Shift_JIS but three in UTF-8. It fills two columns in a terminal, and the
    // empty "%-3s" below adds three, which makes the five of the heading's "%-5s".
    display.append(out, std::string_view(kana, 2));
    // The casts match %llu whatever type the counts have on the platform. The string from
    // hex_offset lasts until the call ends, so its c_str() may be passed directly.
    std::snprintf(line, sizeof line, "%-3s %11s %10llu %9llu %9llu %9llu\n", "",
                  hex_offset(k.group_start).c_str(), static_cast<unsigned long long>(k.group_bytes),
                  static_cast<unsigned long long>(k.blocks),
                  static_cast<unsigned long long>(k.readings),
                  static_cast<unsigned long long>(k.words));
    out += line;
  }
  return out;
}

using Members = std::vector<std::pair<const char*, std::string>>;

// Values are copied in as finished JSON: a caller quotes its strings and passes numbers, null,
// objects and lists bare. The members {"a", "1"} and {"b", "null"} give {"a":1,"b":null}, in the
// order given.
std::string json_object(const Members& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // Only the opening brace is there before the first member, so a size over 1 means that a comma
    // is due. The list of first kana below uses the same test.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
  }
  return out + "}";
}

std::string quoted(const std::string& text) { return '"' + text + '"'; }  // no quote or backslash
std::string number(std::uint64_t value) { return std::to_string(value); }

// JSON text is UTF-8; the first kana goes as a \u escape, hiragana U+3041 on in kana-code order.
std::string json_form(const DictionaryStats& st) {
  // A dictionary without damage gives a bare null, so a reader of the JSON can test this key
  // without comparing text.
  std::string damage = "null";
  if (!st.damage.ok())
    damage = json_object(
        {{"offset", number(st.damage.offset())}, {"reason", quoted(reason(st.damage))}});
  std::string first_kana = "[";
  for (const FirstKanaStats& k : st.first_kana) {
    if (first_kana.size() > 1) first_kana += ',';
    char kana[16];
    std::snprintf(kana, sizeof kana, "\\u%04X", 0x3041 + k.code);
    first_kana += json_object({{"kana", quoted(kana)},
                               {"code", number(k.code)},
                               {"group_start", number(k.group_start)},
                               {"group_bytes", number(k.group_bytes)},
                               {"blocks", number(k.blocks)},
                               {"readings", number(k.readings)},
                               {"words", number(k.words)}});
  }
  first_kana += ']';
  // The keys are the same for both kinds: a single-kanji dictionary has its kanji counted under
  // "words", where the text form changes the label.
  return json_object({
             {"kind", quoted(kind_name(st.kind))},
             {"bytes", number(st.bytes)},
             {"complete", st.complete ? "true" : "false"},
             {"groups", number(st.groups)},
             {"blocks", number(st.blocks)},
             {"readings", number(st.readings)},
             {"words", number(st.words)},
             {"max_block_length", number(st.max_block_length)},
             {"mean_block_length", one_decimal(st.mean_block_length())},
             {"blocks_at_limit", number(st.blocks_at_limit)},
             {"longest_reading", number(st.longest_reading)},
             {"room_left", number(st.room_left)},
             {"unreachable_blocks", number(st.unreachable_blocks)},
             {"unreachable_bytes", number(st.unreachable_bytes)},
             {"repeated_readings", number(st.repeated_readings)},
             {"damage", damage},
             {"first_kana", first_kana},
         }) +
         "\n";
}

int run_stat(Context& context, std::vector<std::string_view> args) {
  bool json = false;
  std::uint64_t max_bytes = Dictionary::DEFAULT_READ_LIMIT;
  // Both option calls have to come before the count of arguments below, which expects the
  // dictionary alone to be left.
  if (!take_max_bytes(context, args, &max_bytes, SYNOPSIS)) return EXIT_TROUBLE;
  if (!take_options(context, args, {{"--json", &json}}, SYNOPSIS)) return EXIT_TROUBLE;
  if (args.size() != 1) return usage_error(context, "one dictionary is needed", SYNOPSIS);
  Dictionary dict;
  if (!open_dictionary(context, args[0], dict, max_bytes)) return EXIT_TROUBLE;

  const DictionaryStats st = dictionary_stats(dict);
  Display display(context.encoding);
  const std::string text = json ? json_form(st) : text_form(st, display);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The report is printed for an unhealthy dictionary as well; only the status differs, so a
  // script can test it without reading the output.
  return st.healthy() ? EXIT_OK : EXIT_PROBLEM;
}

}  // namespace

// The help lists the rows and the JSON keys by name, so a change to text_form or json_form needs
// the same change here.
const Subcommand STAT = {
    "stat",
    SYNOPSIS,
    "tell a dictionary's kind, size, room left and health",
    "Reads every group that the index of DICTIONARY leads to and prints:\n"
    "  kind                main or single-kanji (by the magic)\n"
    "  bytes               the file size\n"
    "  complete            whether slot 83 holds the end marker a finished build leaves\n"
    "  groups              slots that lead to a group\n"
    "  blocks, readings,   reachable through the index: blocks, distinct readings, and words\n"
    "  words (kanji)       (for a single-kanji dictionary, its kanji)\n"
    "  longest block, mean block, blocks at 254 (the largest length), longest reading\n"
    "  room left           0xFFFFFF less the file size: what can still be added before a new\n"
    "                      group could no longer be reached through the index\n"
    "  unreachable blocks, unreachable bytes\n"
    "                      bytes from 0x10C on in no group that a slot leads to (a group cut\n"
    "                      off when its first kana came back apart, bytes after the last\n"
    "                      group), and the whole blocks among them\n"
    "  repeated readings   blocks whose reading an earlier block of the same group has\n"
    "  damage              the first damage met, with its offset and reason, or none\n"
    "and then, for each first kana with a group, its group start, bytes, blocks, readings and\n"
    "words. With --json, one JSON object with the keys kind, bytes, complete, groups, blocks,\n"
    "readings, words, max_block_length, mean_block_length, blocks_at_limit, longest_reading,\n"
    "room_left, unreachable_blocks, unreachable_bytes, repeated_readings, damage (null or\n"
    "{\"offset\": N, \"reason\": TEXT}) and first_kana (a list of objects with kana, code,\n"
    "group_start, group_bytes, blocks, readings, words).\n"
    "\n"
    READ_WHOLE_HELP "\n"
    "Exit status: 0 a healthy dictionary; 1 damaged, incomplete or holding unreachable bytes;\n"
    "2 a usage error, or a file that cannot be read or is no ROQ dictionary.\n",
    run_stat,
};

}  // namespace roq::cli
