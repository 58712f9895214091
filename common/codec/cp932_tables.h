#pragma once

// The CP932 tables, generated from glibc's iconv by make_tables.py into cp932_tables.cpp. Only
// the codec reads them.

namespace roq::cp932 {

// Double-byte codes: lead bytes 0x81..0x9F and 0xE0..0xFC, trail bytes 0x40..0xFC (0x7F, which is
// never a trail byte, has its slot and no character).
constexpr unsigned LEAD_COUNT = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr unsigned TRAIL_FIRST = 0x40;
constexpr unsigned TRAIL_LAST = 0xFC;
constexpr unsigned TRAIL_COUNT = TRAIL_LAST - TRAIL_FIRST + 1;

// The code point of each double-byte code (index lead_row * TRAIL_COUNT + trail - TRAIL_FIRST),
// 0 where CP932 has no character. Every one lies in the Basic Multilingual Plane.
extern const char16_t DECODE[LEAD_COUNT * TRAIL_COUNT];

// Code point to CP932: ENCODE[ENCODE_PAGE[cp >> 8]][cp & 0xFF] is the code iconv gives cp, a single
// byte below 0x100, a byte pair as lead << 8 | trail above, 0 for none. Page 0 is all zero. Code
// points below 0x80 are ASCII, which the codec does not look up.
extern const unsigned char ENCODE_PAGE[256];
extern const unsigned short ENCODE[][256];

}  // namespace roq::cp932
