// EUC-JIS-2004, as some SKK dictionaries are written: EUC-JP's JIS X 0208 and half-width kana,
// and the further characters of JIS X 0213 (two bytes of 0xA1 to 0xFE outside JIS X 0208, or
// 0x8F and two such bytes), of which only those with a CP932 form can stand in a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec.h"

namespace roq {

struct EucJis2004Pair {
  std::uint32_t euc;    // the code's bytes, first byte highest
  std::uint16_t cp932;  // lead byte highest
};
// In ascending order of `euc`.
extern const EucJis2004Pair EUC_JIS_2004_EXTRAS[];
extern const std::size_t EUC_JIS_2004_EXTRA_COUNT;

// As word_from_euc_jp, for EUC-JIS-2004.
bool word_from_euc_jis_2004(std::string_view euc, std::string& out, CodecFault& fault);

}  // namespace roq
