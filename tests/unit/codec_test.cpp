#include "common/codec/codec.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::unhex;

using Convert = bool (*)(std::string_view, std::string&, CodecFault&);

// One conversion and what it gives: the whole output, or the output up to the fault and where the
// fault lies.
struct Case {
  const char* name;
  Convert convert;
  std::string input;  // hex
  bool ok;
  std::string out;  // hex: the whole conversion, or what precedes the fault
  std::size_t offset = 0;
  char32_t code_point = 0;
};

void run(const Case& c) {
  std::string out = "x";  // the conversion appends
  CodecFault fault{99, 99};
  const bool ok = c.convert(unhex(c.input), out, fault);
  EXPECT_EQ(ok, c.ok) << c.name;
  EXPECT_EQ(hex(out), hex("x" + unhex(c.out))) << c.name;
  if (!c.ok) {
    EXPECT_EQ(fault.offset, c.offset) << c.name;
    EXPECT_EQ(std::uint32_t(fault.code_point), std::uint32_t(c.code_point)) << c.name;
  } else {
    EXPECT_EQ(fault.offset, 99u) << c.name << ": the fault is left alone on success";
  }
}

// Test that words convert both ways between CP932 and UTF-8, each character as iconv converts it.
TEST(Codec, WordsToAndFromUtf8) {
  struct Pair {
    const char* name;
    const char* cp932;
    const char* utf8;
  };
  const Pair pairs[] = {
      {"empty", "", ""},
      {"ASCII, with the backslash and tilde as such", "41 20 5C 7E 00 7F", "41 20 5C 7E 00 7F"},
      {"hiragana あい", "82 A0 82 A2", "E3 81 82 E3 81 84"},
      {"katakana ヴ", "83 94", "E3 83 B4"},
      {"kanji 漢字", "8A BF 8E 9A", "E6 BC A2 E5 AD 97"},
      {"half-width ｶﾅ and ｡ ﾟ", "B6 C5 A1 DF", "EF BD B6 EF BE 85 EF BD A1 EF BE 9F"},
      {"～ is U+FF5E, － U+FF0D", "81 60 81 7C", "EF BD 9E EF BC 8D"},
      {"§ (two UTF-8 bytes)", "81 98", "C2 A7"},
      {"NEC row 13 ①", "87 40", "E2 91 A0"},
      {"the first user-defined code", "F0 40", "EE 80 80"},
      {"the last code, an IBM extension", "FC 4B", "E9 BB 91"},
  };
  for (const Pair& p : pairs) {
    run({p.name, word_to_utf8, p.cp932, true, p.utf8});
    run({p.name, word_from_utf8, p.utf8, true, p.cp932});
  }
}

// Test that a character with several CP932 codes comes back as iconv's encoder gives it, and
// that the code points iconv's encoder takes beside the decoded ones are taken.
TEST(Codec, WordsFromUtf8TakeIconvsCodes) {
  const Case cases[] = {
      // to UTF-8, each code of ¬ (JIS X 0208, NEC-selected, IBM) and of ∵ gives one code point
      {"¬ 0x81 0xCA", word_to_utf8, "81 CA", true, "EF BF A2"},
      {"¬ 0xEE 0xF9", word_to_utf8, "EE F9", true, "EF BF A2"},
      {"¬ 0xFA 0x54", word_to_utf8, "FA 54", true, "EF BF A2"},
      {"∵ 0x87 0x9A", word_to_utf8, "87 9A", true, "E2 88 B5"},
      // from UTF-8, each takes the code iconv chooses
      {"¬ U+FFE2", word_from_utf8, "EF BF A2", true, "81 CA"},
      {"∵ U+2235", word_from_utf8, "E2 88 B5", true, "81 E6"},
      {"Ⅰ U+2160 (NEC row 13, not IBM)", word_from_utf8, "E2 85 A0", true, "87 54"},
      {"纊 U+7E8A (IBM, not NEC-selected)", word_from_utf8, "E7 BA 8A", true, "FA 5C"},
      {"ⅰ U+2170 (IBM, not NEC-selected)", word_from_utf8, "E2 85 B0", true, "FA 40"},
      // code points that iconv's encoder takes and no code gives back
      {"〜 U+301C", word_from_utf8, "E3 80 9C", true, "81 60"},
      {"− U+2212", word_from_utf8, "E2 88 92", true, "81 7C"},
      {"¬ U+00AC", word_from_utf8, "C2 AC", true, "81 CA"},
      {"¥ U+00A5", word_from_utf8, "C2 A5", true, "5C"},
  };
  for (const Case& c : cases) run(c);
}

// Test that a word stops at the first character that has no form in the target or is no
// character of the source, with what came before it in `out`.
TEST(Codec, WordFaults) {
  const Case cases[] = {
      // from UTF-8: characters CP932 lacks
      {"ゔ in a word", word_from_utf8, "E3 81 82 E3 82 94", false, "82 A0", 3, 0x3094},
      {"an emoji", word_from_utf8, "41 F0 9F 98 80 42", false, "41", 1, 0x1F600},
      {"a JIS X 0213 kanji 𠀋", word_from_utf8, "F0 A0 80 8B", false, "", 0, 0x2000B},
      {"é", word_from_utf8, "61 C3 A9", false, "61", 1, 0xE9},
      // from UTF-8: bytes that make no character
      {"overlong / C0 AF", word_from_utf8, "41 C0 AF", false, "41", 1, 0},
      {"overlong E0 80 AF", word_from_utf8, "E0 80 AF", false, "", 0, 0},
      {"overlong F0 80 80 AF", word_from_utf8, "F0 80 80 AF", false, "", 0, 0},
      {"surrogate U+D800", word_from_utf8, "E3 81 82 ED A0 80", false, "82 A0", 3, 0},
      {"truncated あ", word_from_utf8, "E3 81 82 E3 81", false, "82 A0", 3, 0},
      {"past U+10FFFF", word_from_utf8, "F4 90 80 80", false, "", 0, 0},
      {"lone continuation byte", word_from_utf8, "80", false, "", 0, 0},
      {"lead byte before ASCII", word_from_utf8, "E3 41 41", false, "", 0, 0},
      // to UTF-8: bytes that are no CP932 character
      {"lone lead byte at the end", word_to_utf8, "82 A0 88", false, "E3 81 82", 2, 0},
      {"bad trail byte (space)", word_to_utf8, "88 20", false, "", 0, 0},
      {"bad trail byte 0x7F", word_to_utf8, "88 7F", false, "", 0, 0},
      {"bad trail byte 0xFD", word_to_utf8, "88 FD", false, "", 0, 0},
      {"unassigned pair 0x85 0x40", word_to_utf8, "41 85 40", false, "41", 1, 0},
      {"single byte 0x80", word_to_utf8, "80", false, "", 0, 0},
      {"single byte 0xA0", word_to_utf8, "A0", false, "", 0, 0},
      {"single byte 0xFD", word_to_utf8, "FD 40", false, "", 0, 0},
      {"ゔ (0x82 0xF2) in a word", word_to_utf8, "82 A0 82 F2", false, "E3 81 82", 2, 0x3094},
  };
  for (const Case& c : cases) run(c);
}

// Test that words convert both ways between CP932 and EUC-JP code by code, and that what lies
// outside JIS X 0208 stops them.
TEST(Codec, WordsToAndFromEucJp) {
  struct Pair {
    const char* name;
    const char* cp932;
    const char* euc_jp;
  };
  const Pair pairs[] = {
      {"ASCII", "41 5C 7E", "41 5C 7E"},
      {"あ漢", "82 A0 8A BF", "A4 A2 B4 C1"},
      {"half-width ｶ", "B6", "8E B6"},
      {"～ and ― by their JIS cells", "81 60 81 5C", "A1 C1 A1 BD"},
      {"row 1 cell 1 (ideographic space)", "81 40", "A1 A1"},
      {"row 1 cell 63, before the gap at 0x7F", "81 7E", "A1 DF"},
      {"row 1 cell 64, after it", "81 80", "A1 E0"},
      {"row 8, the last box-drawing cell", "84 BE", "A8 C0"},
      {"row 16 cell 1 亜", "88 9F", "B0 A1"},
      {"row 63 (lead 0xE0)", "E0 40", "DF A1"},
      {"row 84 cell 6 熙, the last", "EA A4", "F4 A6"},
  };
  for (const Pair& p : pairs) {
    run({p.name, word_to_euc_jp, p.cp932, true, p.euc_jp});
    run({p.name, word_from_euc_jp, p.euc_jp, true, p.cp932});
  }

  const Case cases[] = {
      {"① (NEC row 13)", word_to_euc_jp, "82 A0 87 40", false, "A4 A2", 2, 0x2460},
      {"纊 (NEC-selected IBM)", word_to_euc_jp, "ED 40", false, "", 0, 0x7E8A},
      {"ⅰ (IBM)", word_to_euc_jp, "FA 40", false, "", 0, 0x2170},
      {"user-defined", word_to_euc_jp, "F0 40", false, "", 0, 0xE000},
      {"ゔ in a word", word_to_euc_jp, "82 F2", false, "", 0, 0x3094},
      {"lone lead byte", word_to_euc_jp, "41 88", false, "41", 1, 0},
      {"JIS X 0212 (0x8F)", word_from_euc_jp, "41 8F B0 A1", false, "41", 1, 0},
      {"row 13", word_from_euc_jp, "AD A1", false, "", 0, 0},
      {"row 85", word_from_euc_jp, "F5 A1", false, "", 0, 0},
      {"unassigned cell in row 2", word_from_euc_jp, "A2 AF", false, "", 0, 0},
      {"0x8E before no katakana", word_from_euc_jp, "8E 41", false, "", 0, 0},
      {"lone first byte", word_from_euc_jp, "A4 A2 A4", false, "82 A0", 2, 0},
      {"second byte out of range", word_from_euc_jp, "B0 41", false, "", 0, 0},
  };
  for (const Case& c : cases) run(c);
}

// Test that readings map the kana pairs one to one, ゔ to UTF-8 but not to EUC-JP, and stop at
// anything that is not hiragana.
TEST(Codec, Readings) {
  const Case cases[] = {
      {"ぁ..ん", reading_to_utf8, "82 9F 82 F1", true, "E3 81 81 E3 82 93"},
      {"ぁ..ん", reading_from_utf8, "E3 81 81 E3 82 93", true, "82 9F 82 F1"},
      {"ゔ in a reading", reading_to_utf8, "82 A0 82 F2", true, "E3 81 82 E3 82 94"},
      {"ゔ in a reading", reading_from_utf8, "E3 81 82 E3 82 94", true, "82 A0 82 F2"},
      {"ぁ..ん", reading_to_euc_jp, "82 9F 82 F1", true, "A4 A1 A4 F3"},
      {"ぁ..ん", reading_from_euc_jp, "A4 A1 A4 F3", true, "82 9F 82 F1"},
      {"empty", reading_from_utf8, "", true, ""},
      // not hiragana
      {"ゔ to EUC-JP", reading_to_euc_jp, "82 A0 82 F2", false, "A4 A2", 2, 0x3094},
      {"katakana ア", reading_to_utf8, "82 A0 83 41", false, "E3 81 82", 2, 0x30A2},
      {"katakana ア", reading_from_utf8, "E3 81 82 E3 82 A2", false, "82 A0", 3, 0x30A2},
      {"katakana ア", reading_from_euc_jp, "A4 A2 A5 A2", false, "82 A0", 2, 0x30A2},
      {"ゝ, after ゔ", reading_from_utf8, "E3 82 9D", false, "", 0, 0x309D},
      {"ASCII", reading_from_utf8, "61", false, "", 0, 0x61},
      {"ASCII", reading_to_utf8, "61 82 A0", false, "", 0, 0x61},
      {"kana code past ゔ", reading_to_utf8, "82 F3", false, "", 0, 0},
      {"cut kana pair", reading_to_utf8, "82 A0 82", false, "E3 81 82", 2, 0},
      {"invalid UTF-8", reading_from_utf8, "E3 81", false, "", 0, 0},
      {"EUC-JP cell past ん", reading_from_euc_jp, "A4 F4", false, "", 0, 0},
      {"cut EUC-JP pair", reading_from_euc_jp, "A4", false, "", 0, 0},
  };
  for (const Case& c : cases) run(c);
}

// Test that a text of many chunks converts as its pieces do, characters astride the chunks'
// ends included, and that a fault far into it names its offset with all before it converted.
TEST(Codec, LongTexts) {
  struct Long {
    const char* name;
    Convert convert;
    std::string piece;  // hex; of an odd length but for readings: characters astride the ends
    std::string bad;    // hex: no character of the source
  };
  const Long cases[] = {
      {"CP932 to UTF-8", word_to_utf8, "61 8A BF B6 82 A0", "85 40"},
      {"CP932 to EUC-JP", word_to_euc_jp, "61 8A BF B6 82 A0", "87 40"},
      {"UTF-8 to CP932", word_from_utf8, "61 E6 BC A2 EF BD B6", "F0 41"},
      {"reading to UTF-8", reading_to_utf8, "82 A0 82 F2", "83 41"},
  };
  for (const Long& c : cases) {
    const std::string piece = unhex(c.piece);
    std::string text, want = "x";
    CodecFault fault;
    for (int i = 0; i < 20000; ++i) text += piece;
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(c.convert(piece, want, fault)) << c.name;
    std::string got = "x";
    EXPECT_TRUE(c.convert(text, got, fault)) << c.name;
    EXPECT_TRUE(got == want) << c.name << ": " << got.size() << " bytes, not " << want.size();

    got = "x";
    EXPECT_FALSE(c.convert(text + unhex(c.bad) + piece, got, fault)) << c.name;
    EXPECT_EQ(fault.offset, text.size()) << c.name;
    EXPECT_TRUE(got == want) << c.name << ": " << got.size() << " bytes, not " << want.size();
  }
}

// Test the boundaries of well-formed UTF-8: each lead byte's range of second bytes.
TEST(Codec, DecodeUtf8Boundaries) {
  // bytes          code point  length
  const struct {
    const char* bytes;
    std::uint32_t code_point;
    std::size_t length;
  } cases[] = {
      {"00", 0x0, 1},           {"7F", 0x7F, 1},           {"80", 0, 0},
      {"C1 BF", 0, 0},          {"C2 80", 0x80, 2},        {"DF BF", 0x7FF, 2},
      {"C2 41", 0, 0},          {"C2", 0, 0},              {"E0 9F BF", 0, 0},
      {"E0 A0 80", 0x800, 3},   {"ED 9F BF", 0xD7FF, 3},   {"ED A0 80", 0, 0},
      {"ED BF BF", 0, 0},       {"EE 80 80", 0xE000, 3},   {"EF BF BF", 0xFFFF, 3},
      {"E3 81 C2", 0, 0},       {"F0 8F BF BF", 0, 0},     {"F0 90 80 80", 0x10000, 4},
      {"F4 8F BF BF", 0x10FFFF, 4}, {"F4 90 80 80", 0, 0}, {"F5 80 80 80", 0, 0},
      {"F0 90 80", 0, 0},       {"FF", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string bytes = unhex(c.bytes) + "\x80\x80";  // bytes past `end` are not read
    const Utf8Char got = decode_utf8(bytes.data(), bytes.data() + bytes.size() - 2);
    EXPECT_EQ(got.length, c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(std::uint32_t(got.code_point), c.code_point) << c.bytes;
      char back[4];
      EXPECT_EQ(hex(std::string(back, encode_utf8(got.code_point, back))), hex(unhex(c.bytes)))
          << c.bytes;
    }
  }
}

// Test which texts count as UTF-8, as CP932 and as kana pairs.
TEST(Codec, Validity) {
  // bytes                  UTF-8  Shift_JIS  reading
  const struct {
    const char* bytes;
    bool utf8, shift_jis, reading;
  } cases[] = {
      {"",                    true,  true,  true},
      {"41 0D 0A",            true,  true,  false},
      {"82 A0 82 F1",         false, true,  true},   // あん
      {"82 A0 82 F2",         false, false, true},   // あゔ: a reading only
      {"E3 81 82",            true,  false, false},  // あ in UTF-8: E3 81 is no pair
      {"E6 BC A2",            true,  true,  false},  // 漢 in UTF-8 is also 忙 ｢
      {"8A BF 8E 9A",         false, true,  false},  // 漢字
      {"B6 C5",               false, true,  false},  // ｶﾅ
      {"82",                  false, false, false},  // lone lead byte
      {"88 20",               false, false, false},  // bad trail byte
      {"80",                  false, false, false},
      {"ED A0 80",            false, false, false},  // surrogate; 0x80 is no CP932 byte
      {"C0 AF",               false, true,  false},  // overlong /; ﾀｯ in CP932
  };
  for (const auto& c : cases) {
    const std::string bytes = unhex(c.bytes);
    EXPECT_EQ(is_valid_utf8(bytes), c.utf8) << c.bytes;
    EXPECT_EQ(is_valid_shift_jis(bytes), c.shift_jis) << c.bytes;
    EXPECT_EQ(is_valid_reading(bytes), c.reading) << c.bytes;
  }
}

// Calls `f` with every byte that is no lead byte and every pair after a byte that is one.
template <typename F>
void for_each_cp932_code(F f) {
  for (unsigned first = 0; first < 0x100; ++first) {
    const bool single = first < 0x80 || (first >= 0xA1 && first <= 0xDF);
    for (unsigned second = 0; second < (single ? 1u : 0x100u); ++second) {
      std::string in(1, char(first));
      if (!single) in += char(second);
      f(in);
    }
  }
}

// Test, without iconv, that every CP932 character comes back from UTF-8 as itself or, for one
// with several codes, as a code that then stays; and that every one with an EUC-JP form comes
// back from it as itself.
TEST(Codec, EveryCharacterComesBack) {
  int characters = 0, others = 0, euc_jp = 0;
  CodecFault fault;
  for_each_cp932_code([&](const std::string& in) {
    std::string utf8, back, utf8_again, back_again, euc, euc_back;
    if (!word_to_utf8(in, utf8, fault)) return;
    ++characters;
    ASSERT_TRUE(word_from_utf8(utf8, back, fault)) << hex(in);
    if (back != in) {
      ++others;
      ASSERT_TRUE(word_to_utf8(back, utf8_again, fault) && utf8_again == utf8) << hex(in);
      ASSERT_TRUE(word_from_utf8(utf8_again, back_again, fault) && back_again == back)
          << hex(in);
    }
    if (word_to_euc_jp(in, euc, fault)) {
      ++euc_jp;
      ASSERT_TRUE(word_from_euc_jp(euc, euc_back, fault)) << hex(in);
      EXPECT_EQ(hex(euc_back), hex(in));
    }
  });
  // 128 ASCII, 63 half-width katakana, 6879 of JIS X 0208, 83 of NEC row 13, 374 NEC-selected IBM
  // extensions, 388 IBM extensions, 1880 user-defined
  EXPECT_EQ(characters, 128 + 63 + 6879 + 83 + 374 + 388 + 1880);
  // Come back as another code: 9 of row 13 (≒ ≡ ∫ √ ⊥ ∠ ∵ ∩ ∪, as JIS X 0208's), all 374
  // NEC-selected IBM extensions (as IBM's), 15 IBM extensions (Ⅰ..Ⅹ № ℡ ㈱ as row 13's, ¬ ∵).
  EXPECT_EQ(others, 9 + 374 + 15);
  EXPECT_EQ(euc_jp, 128 + 63 + 6879);
}

// iconv over one string as a whole; false when it refuses any of it.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) ::iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != iconv_t(-1); }
  bool convert(const std::string& in, std::string& out) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[64];
    char* from = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char* to = buffer;
    std::size_t room = sizeof buffer;
    if (::iconv(cd_, &from, &left, &to, &room) == std::size_t(-1) || left != 0) return false;
    if (::iconv(cd_, nullptr, nullptr, &to, &room) == std::size_t(-1)) return false;
    out.assign(buffer, std::size_t(to - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

std::string utf8_of(char32_t cp) {
  char buffer[4];
  return std::string(buffer, encode_utf8(cp, buffer));
}

// Test the tables against this system's iconv: every byte and byte pair of CP932 to UTF-8,
// every code point of the Basic Multilingual Plane to CP932, every EUC-JP pair.
TEST(Codec, TablesAgreeWithIconv) {
  Iconv to_utf8("UTF-8", "CP932"), from_utf8("CP932", "UTF-8"), euc_to_utf8("UTF-8", "EUC-JP");
  if (!to_utf8.ok() || !from_utf8.ok() || !euc_to_utf8.ok())
    GTEST_SKIP() << "this system's iconv has no CP932 or no EUC-JP";

  int differences = 0;
  auto differ = [&differences]() { return ++differences <= 20; };  // report the first 20
  CodecFault fault;
  for_each_cp932_code([&](const std::string& in) {
    std::string want, got;
    const bool iconv_ok = to_utf8.convert(in, want);
    const bool ok = word_to_utf8(in, got, fault);
    if ((ok != iconv_ok || (ok && got != want)) && differ())
      ADD_FAILURE() << "CP932 " << hex(in) << ": iconv " << (iconv_ok ? hex(want) : "refuses")
                    << ", the codec " << (ok ? hex(got) : "refuses");
  });
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string in = utf8_of(cp);
    std::string want, got;
    const bool iconv_ok = from_utf8.convert(in, want);
    const bool ok = word_from_utf8(in, got, fault);
    if ((ok != iconv_ok || (ok && got != want)) && differ())
      ADD_FAILURE() << "U+" << std::hex << std::uint32_t(cp) << ": iconv "
                    << (iconv_ok ? hex(want) : "refuses") << ", the codec "
                    << (ok ? hex(got) : "refuses");
  }
  // EUC-JP: the codec takes exactly the pairs iconv's EUC-JP takes, and each comes back.
  for (unsigned first = 0xA1; first <= 0xFE; ++first) {
    for (unsigned second = 0xA1; second <= 0xFE; ++second) {
      const std::string in{char(first), char(second)};
      std::string want, cp932, back;
      const bool iconv_ok = euc_to_utf8.convert(in, want);
      const bool ok = word_from_euc_jp(in, cp932, fault) && word_to_euc_jp(cp932, back, fault);
      if ((ok != iconv_ok || (ok && back != in)) && differ())
        ADD_FAILURE() << "EUC-JP " << hex(in) << ": iconv " << (iconv_ok ? "takes" : "refuses")
                      << ", the codec " << (ok ? "gives back " + hex(back) : "refuses");
    }
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace roq
