/*
 * Converts a word one character at a time: each goes first to the EUC-JP converter, and only what
 * that refuses is looked up in the sorted table of extra pairs. On failure `out` keeps the
 * characters converted before the fault.
 */
#include "import/euc_jis_2004.h"

#include <algorithm>

namespace roq {

bool word_from_euc_jis_2004(std::string_view euc, std::string& out, CodecFault& fault) {
  std::size_t i = 0;
  while (i < euc.size()) {
    const auto b = std::uint8_t(euc[i]);
    // A character's bytes: ASCII one, 0x8E and 0x8F lead two and three, others two.
    const std::size_t length = b < 0x80 ? 1 : b == 0x8F ? 3 : 2;
    // A character cut off by the end of the word is reported at its lead byte.
    if (i + length > euc.size()) {
      fault = CodecFault{i, 0};
      return false;
    }
    const std::string_view one = euc.substr(i, length);
    CodecFault inner;
    const std::size_t before = out.size();
    if (!word_from_euc_jp(one, out, inner)) {
      // Drops whatever the refused attempt may have appended.
      out.resize(before);
      std::uint32_t code = 0;
      // Packs the bytes as the table does: 0x8F 0xA1 0xA2 becomes 0x8FA1A2.
      for (char c : one) code = code << 8 | std::uint8_t(c);
      const EucJis2004Pair* end = EUC_JIS_2004_EXTRAS + EUC_JIS_2004_EXTRA_COUNT;
      const EucJis2004Pair* found =
          std::lower_bound(EUC_JIS_2004_EXTRAS, end, code,
                           [](const EucJis2004Pair& p, std::uint32_t c) { return p.euc < c; });
      if (found == end || found->euc != code) {
        // `inner` saw a single character, so the offset must come from `i`.
        fault = CodecFault{i, inner.code_point};
        return false;
      }
      out += char(found->cp932 >> 8);
      out += char(found->cp932 & 0xFF);
    }
    i += length;
  }
  return true;
}

}  // namespace roq
