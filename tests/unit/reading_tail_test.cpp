// The reading-tail codec: the bytes of a reading's tail, the one decoder's answers in both of its
// reaches, and the short encoders and decoders of both versions agreeing with them byte for byte.
#include "common/format/reading_tail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/source_text.h"
#include "tests/support.h"

namespace roq {
namespace {

using test::hex;
using test::unhex;

const std::uint8_t* bytes_of(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::string string_of(const std::uint8_t* p, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(p), size);
}

// The text of a reading as kana pairs, from the second bytes of its pairs.
std::string pairs_of(const std::string& seconds) {
  std::string text;
  for (char c : seconds) text += std::string("\x82") + c;
  return text;
}

// The version that a short encoder or decoder runs in, for the row's message.
struct Version {
  const char* name;
  void (*encode_short)(const std::uint8_t*, std::size_t, std::uint8_t*);
  std::size_t (*encode_head)(const std::uint8_t*, std::size_t, std::uint8_t*);
  std::size_t (*decode_short)(const std::uint8_t*, std::uint8_t, std::uint8_t*);
};
const Version VERSIONS[] = {
    {"portable", portable::encode_short_reading_tail, portable::encode_usual_block_head,
     portable::decode_short_reading},
#if defined(ROQ_WIDE_TAILS)
    {"wide", wide::encode_short_reading_tail, wide::encode_usual_block_head,
     wide::decode_short_reading},
#endif
    {"chosen", encode_short_reading_tail, encode_usual_block_head, decode_short_reading},
};

// The tail of a reading of `kana` kana, all of them あ (code 1).
std::string tail_of_a(std::size_t kana) {
  return kana < 2 ? "FF" : hex(std::string(kana - 2, '\x01') + "\x81");
}

// Test that a reading's tail is FF for one kana, else the codes behind the first with the flag
// on the last, whichever encoder writes it, and that it decodes back to the reading.
TEST(ReadingTail, EncodesByteExactAndDecodesBack) {
  struct Case {
    std::string reading;  // second bytes of the kana pairs
    std::string tail;
  };
  std::vector<Case> cases = {
      {"A0", "FF"},           // あ
      {"F2", "FF"},           // one kana, whatever it is
      {"E2 DC", "BD"},        // やま: ま 0x3D with the flag
      {"B3 AD E7", "0E C8"},  // さくら: く 0x0E, ら 0x48 with the flag
      {"A9 F1 B6", "52 97"},  // かんじ
      {"A0 F2", "D3"},        // code 83 as the last byte
      {"A0 F2 9F", "53 80"},  // code 83 inside, code 0 last
      {"A0 C1 C1", "22 A2"},  // っっ as stored: only the last byte carries the flag
  };
  // Lengths at the edges of the short forms: the usual entry's 8 kana, the short copy's 17, and
  // the longest reading a block holds, 253 kana in 252 bytes.
  for (std::size_t kana : {8, 9, 16, 17, 18, 253})
    cases.push_back({hex(std::string(kana, '\xA0')), tail_of_a(kana)});

  for (const Case& c : cases) {
    const std::string reading = unhex(c.reading);
    const std::size_t kana = reading.size();
    // Room behind both for the short copies.
    const std::string padded = reading + std::string(2 * SHORT_COPY, '\xA0');
    const std::string text = pairs_of(reading) + std::string(2 * SHORT_COPY, '\x82');
    std::uint8_t tail[MAX_READING_TAIL + SHORT_COPY];
    const std::size_t size = encode_reading_tail(bytes_of(reading), kana, tail);
    ASSERT_EQ(size, reading_tail_size(kana)) << "reading " << c.reading;
    EXPECT_EQ(hex(string_of(tail, size)), c.tail) << "reading " << c.reading;

    for (const Version& v : VERSIONS) {
      std::uint8_t out[2 * SHORT_COPY];
      if (kana >= 2 && kana <= SHORT_COPY + 1) {
        v.encode_short(bytes_of(padded), kana, out);
        EXPECT_EQ(hex(string_of(out, size)), c.tail) << v.name << " short, reading " << c.reading;
      }
      if (kana <= SHORT_COPY / 2) {
        const std::size_t head = v.encode_head(bytes_of(text), kana, out);
        EXPECT_EQ(hex(string_of(out, head)), "00 " + c.tail)
            << v.name << " block head, reading " << c.reading;
      }
    }

    // Back: the codes behind the first kana, the reading's text, its kana.
    std::string codes;
    const DecodedTail decoded =
        decode_reading_tail([&](std::size_t i) { return tail[i]; }, size,
                            tail_room(TailReach::lenient, 0), [&](std::uint8_t code) { codes += char(code); });
    EXPECT_EQ(decoded.end, DecodedTail::End::tail) << "reading " << c.reading;
    EXPECT_EQ(decoded.size, size) << "reading " << c.reading;
    std::string want_codes;
    for (std::size_t i = 1; i < kana; ++i) want_codes += char(kana_code(std::uint8_t(reading[i])));
    EXPECT_EQ(hex(codes), hex(want_codes)) << "reading " << c.reading;
    EXPECT_EQ(checked_tail_size(tail), size) << "reading " << c.reading;
    EXPECT_EQ(reading_kana(tail, size), kana) << "reading " << c.reading;
    std::uint8_t back[2 * MAX_READING_KANA];
    const std::size_t back_size = decode_checked_tail(kana_code(bytes_of(reading)[0]), tail, size, back);
    EXPECT_EQ(hex(string_of(back, back_size)), hex(pairs_of(reading))) << "reading " << c.reading;
  }
}

// Test what the one decoder finds in each reach: the tail, the end of the bytes, a byte that
// names no kana, or no last kana within the room; and that the short decoders of both versions
// take exactly the tails that it takes in the dumpers' reach, with the same text.
TEST(ReadingTail, DecodesInBothReaches) {
  using End = DecodedTail::End;
  constexpr int ALL = -1;  // every byte of the row is readable
  struct Case {
    const char* what;
    std::string bytes;
    int readable;
    TailReach reach;
    std::uint8_t block_length;  // for TailReach::strict
    End end;
    std::size_t size;
  };
  const TailReach lenient = TailReach::lenient, strict = TailReach::strict;
  const std::string unflagged_251 = hex(std::string(MAX_READING_TAIL - 1, '\x01'));
  const std::string unflagged_252 = unflagged_251 + " 01";
  const Case cases[] = {
      // what                                 bytes         readable reach  length end          size
      {"one kana",                            "FF",          ALL, lenient,   0, End::tail,      1},
      {"one kana, more bytes behind",         "FF 81 81",    ALL, lenient,   0, End::tail,      1},
      {"two kana",                            "BD 00",       ALL, lenient,   0, End::tail,      1},
      {"three kana",                          "0E C8 FF",    ALL, lenient,   0, End::tail,      2},
      {"code 0 flagged",                      "80",          ALL, lenient,   0, End::tail,      1},
      {"code 83 flagged: in range",           "D3",          ALL, lenient,   0, End::tail,      1},
      {"code 84",                             "54 81",       ALL, lenient,   0, End::bad_code,  0},
      {"code 84 flagged",                     "01 D4",       ALL, lenient,   0, End::bad_code,  1},
      {"FF behind the first byte",            "01 FF",       ALL, lenient,   0, End::bad_code,  1},
      {"no byte",                             "",            ALL, lenient,   0, End::cut_short, 0},
      {"bytes end before the flag",           "01 02",       ALL, lenient,   0, End::cut_short, 2},
      {"a bad code before the bytes end",     "01 7F",       ALL, lenient,   0, End::bad_code,  1},
      {"the longest tail",   unflagged_251 + " 81",          ALL, lenient,   0, End::tail,    252},
      {"no flag in 252",     unflagged_252 + " 81",          ALL, lenient,   0, End::too_long,252},
      {"past the block's length byte",        "01 02 83",    ALL, lenient,   3, End::tail,      3},
      // The reader's reach: the block's bytes behind its length byte.
      {"a tail in its block",                 "01 02 83",    ALL, strict,    5, End::tail,      3},
      {"a tail filling its block",            "01 02 83",    ALL, strict,    4, End::tail,      3},
      {"a tail past its block",               "01 02 83",    ALL, strict,    3, End::too_long,  2},
      {"one kana in a block of 2",            "FF",          ALL, strict,    2, End::tail,      1},
      {"a block of 1: no room",               "FF",          ALL, strict,    1, End::too_long,  0},
      {"a block of 0: no room",               "FF",          ALL, strict,    0, End::too_long,  0},
      {"the longest block",  unflagged_252 + " 81",          ALL, strict,  254, End::tail,    253},
      {"bytes end within the block",          "01 02 83",      2, strict,    5, End::cut_short, 2},
      {"the block ends first",                "01 02 83",      2, strict,    3, End::too_long,  2},
      {"a bad code within the block",         "01 54 83",    ALL, strict,    5, End::bad_code,  1},
  };
  for (const Case& c : cases) {
    const std::string bytes = unhex(c.bytes);
    const std::size_t readable = c.readable == ALL ? bytes.size() : std::size_t(c.readable);
    std::size_t asked = 0;  // bytes asked for, in order from the first
    std::string codes;
    const std::size_t room = tail_room(c.reach, c.block_length);
    const DecodedTail got = decode_reading_tail(
        [&](std::size_t i) {
          EXPECT_EQ(i, asked++) << c.what;
          EXPECT_LT(i, readable) << c.what;
          return std::uint8_t(bytes[i]);
        },
        readable, room, [&](std::uint8_t code) { codes += char(code); });
    EXPECT_EQ(int(got.end), int(c.end)) << c.what;
    EXPECT_EQ(got.size, c.size) << c.what;
    // Nothing behind the tail, the room or the byte that stopped it.
    EXPECT_EQ(asked, c.size + (c.end == End::bad_code ? 1 : 0)) << c.what;
    const std::size_t want_codes =
        c.end != End::tail ? codes.size() : std::uint8_t(bytes[0]) == SINGLE_KANA_TAIL ? 0 : c.size;
    EXPECT_EQ(codes.size(), want_codes) << c.what << ": a code for each kana behind the first";
    const DecodedTail span = decode_reading_tail_in(bytes_of(bytes), readable, room);
    EXPECT_EQ(int(span.end), int(got.end)) << c.what << ", on the span";
    EXPECT_EQ(span.size, got.size) << c.what << ", on the span";

    // The short decoders on the bytes as a dump reads them, unflagged bytes behind them.
    const std::string padded = bytes + std::string(SHORT_COPY, '\x01');
    const DecodedTail lenient_tail = decode_reading_tail_in(bytes_of(padded), padded.size(),
                                                         tail_room(TailReach::lenient, 0));
    const bool short_takes = lenient_tail.end == End::tail && lenient_tail.size < SHORT_COPY &&
                             std::uint8_t(padded[0]) != SINGLE_KANA_TAIL;
    std::string want_text = "\x82\xA0";
    for (std::size_t i = 0; short_takes && i < lenient_tail.size; ++i)
      want_text += std::string("\x82") + char(kana_second_byte(std::uint8_t(padded[i])));
    for (const Version& v : VERSIONS) {
      std::uint8_t text[2 * SHORT_COPY];
      const std::size_t size = v.decode_short(bytes_of(padded), kana_code(0xA0), text);
      EXPECT_EQ(size, short_takes ? lenient_tail.size : 0) << v.name << ", " << c.what;
      EXPECT_TRUE(size == 0 || hex(string_of(text, 2 + 2 * size)) == hex(want_text))
          << v.name << ", " << c.what;
    }
  }
}

// Test the order of readings by their tails, behind one first kana: one kana first, then a
// reading before the longer ones it begins, else by the first code that differs; and which
// readings begin with which, flags taking no part.
TEST(ReadingTail, KanaOrderAndPrefixes) {
  struct Case {
    const char* a;
    const char* b;
    bool before;  // a before b
    bool begins;  // a begins with b
  };
  const Case cases[] = {
      {"FF", "81", true, false},          // あ before ああ
      {"81", "FF", false, true},
      {"FF", "FF", false, true},          // the same reading
      {"81", "81", false, true},
      {"81", "01 81", true, false},       // ああ before あああ: the flag takes no part
      {"01 81", "81", false, true},
      {"82", "01 81", false, false},      // あい after あああ
      {"01 81", "82", true, false},
      {"D3", "53 80", true, false},       // code 83 before code 83 then code 0
      {"01 02 83", "01 03 80", true, false},
      {"01 02 83", "01 02", false, true},  // a prefix's codes without the flag
  };
  for (const Case& c : cases) {
    const std::string a = unhex(c.a), b = unhex(c.b);
    EXPECT_EQ(reads_before(bytes_of(a), a.size(), bytes_of(b), b.size()), c.before)
        << c.a << " before " << c.b;
    EXPECT_EQ(compare_readings(tail_codes(bytes_of(a), a.size()), tail_codes(bytes_of(b), b.size())) < 0,
              c.before)
        << c.a << " compared with " << c.b;
    EXPECT_EQ(begins_with(tail_codes(bytes_of(a), a.size()), tail_codes(bytes_of(b), b.size())), c.begins)
        << c.a << " begins with " << c.b;
  }
}

// Test that a checked block has a taken tail when its own tail is those bytes, and that a key
// longer than any block holds matches none, in a block as long as it.
TEST(ReadingTail, BlockHasTail) {
  struct Case {
    const char* block;
    std::string tail;
    bool has;
  };
  const std::string longest_block = "FE " + hex(std::string(MAX_READING_TAIL - 1, '\x01')) + " 81 00";
  const Case cases[] = {
      {"05 01 82 01 41", "01 82", true},
      {"05 01 82 01 41", "82", false},
      {"05 01 82 01 41", "01 83", false},
      {"04 FF 01 41", "FF", true},
      {"04 FF 01 41", "81", false},
      {"03 81 00", "81 00 00", false},  // as long as the block: not within it
      {longest_block.c_str(), hex(std::string(MAX_READING_TAIL - 1, '\x01')) + " 81", true},
      // The block's bytes, but longer than any tail: the key of a reading no block holds.
      {longest_block.c_str(), hex(std::string(MAX_READING_TAIL - 1, '\x01')) + " 81 00", false},
  };
  for (const Case& c : cases) {
    const std::string block = unhex(c.block), tail = unhex(c.tail);
    EXPECT_EQ(block_has_tail(bytes_of(block), bytes_of(tail), tail.size()), c.has)
        << "block " << c.block << ", tail " << c.tail;
  }
}

// Test on random tails that the short decoders of both versions, and those that take a tail's
// size from its block's length, take only what the one decoder takes, with the same text.
TEST(ReadingTail, ShortDecodersTakeWhatTheDecoderTakes) {
  testkit::SourceGenerator random(22);
  const std::uint8_t SPECIAL[] = {0x00, 0x01, 0x53, 0x54, 0x7F, 0x80, 0x81, 0xD3, 0xD4, 0xFF};
  std::uint32_t taken = 0, sized = 0;
  constexpr std::uint32_t SAMPLES = 4000;
  for (std::uint32_t sample = 0; sample < SAMPLES; ++sample) {
    // A block: a length byte, a tail of kana codes with the flag on the last and now and then a
    // byte that is not such a code, a payload of 1 to SHORT_COPY bytes; the length byte right or
    // now and then any.
    const std::size_t payload = 1 + random.below(SHORT_COPY);
    const std::size_t tail_bytes = 1 + random.below(SHORT_COPY + 2);
    std::vector<std::uint8_t> block(1 + tail_bytes + payload + 256 + SHORT_COPY, 0x01);
    for (std::size_t i = 1; i <= tail_bytes; ++i)
      block[i] = random.below(8) == 0 ? SPECIAL[random.below(sizeof SPECIAL)]
                                      : std::uint8_t(random.below(KANA_CODE_LAST + 1));
    block[tail_bytes] |= LAST_KANA_FLAG;
    block[0] = random.below(4) == 0 ? std::uint8_t(random.below(256))
                                    : std::uint8_t(1 + tail_bytes + payload);
    const std::uint8_t first = std::uint8_t(random.below(KANA_CODE_LAST));
    const std::string row = "sample " + std::to_string(sample) + ": " +
                            hex(string_of(block.data(), 1 + tail_bytes + payload));

    const DecodedTail lenient = decode_reading_tail_in(block.data() + 1, block.size() - 1,
                                                    tail_room(TailReach::lenient, 0));
    std::uint8_t want[2 * MAX_READING_KANA];
    const bool decodes = lenient.end == DecodedTail::End::tail;
    if (decodes) decode_checked_tail(first, block.data() + 1, lenient.size, want);
    const DecodedTail strict = decode_reading_tail_in(block.data() + 1, block.size() - 1,
                                                   tail_room(TailReach::strict, block[0]));
    const bool size_fits = strict.end == DecodedTail::End::tail &&
                           strict.size == std::size_t(block[0]) - 1 - payload;
    const SizedTails tails(payload);
    for (const Version& v : VERSIONS) {
      std::uint8_t text[2 * SHORT_COPY];
      const std::size_t size = v.decode_short(block.data() + 1, first, text);
      taken += size != 0;
      if (size == 0) continue;
      ASSERT_TRUE(decodes && lenient.size == size) << v.name << ", " << row;
      EXPECT_EQ(hex(string_of(text, 2 + 2 * size)), hex(string_of(want, 2 + 2 * size)))
          << v.name << ", " << row;
    }
    std::uint8_t text[3 * SHORT_COPY];
    const bool chosen_sized = decode_sized_reading(block.data(), tails, first, text);
    const bool portable_sized = portable::decode_sized_reading(block.data(), tails, first, text);
    EXPECT_EQ(chosen_sized, portable_sized) << row;
    sized += portable_sized;
    // The one decoder takes a tail of that size in the reader's reach: the short ones refuse
    // a tail of SHORT_COPY bytes or more, or one whose first byte is SINGLE_KANA_TAIL.
    EXPECT_TRUE(!portable_sized || size_fits) << row;
    EXPECT_TRUE(!size_fits || strict.size >= SHORT_COPY || block[1] == SINGLE_KANA_TAIL ||
                portable_sized)
        << row;
  }
  // Both answers occur often, or the comparison would show little.
  EXPECT_GT(taken, SAMPLES / 10);
  EXPECT_GT(sized, SAMPLES / 10);
  EXPECT_LT(sized, SAMPLES - SAMPLES / 10);
}

}  // namespace
}  // namespace roq
