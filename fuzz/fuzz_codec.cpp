// Any bytes to every conversion of the text codec, as CP932, UTF-8 and EUC-JP, words and
// readings. Beside staying inside the bytes: a conversion that stops leaves in `out` exactly the
// conversion of the bytes before the fault, which itself succeeds; one that succeeds gives text
// that is valid in its target and converts back (exactly, but for CP932 characters with several
// codes, which come back as one and then stay); the validity tests agree with the conversions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codec/codec.h"

namespace {

using Convert = bool (*)(std::string_view, std::string&, roq::CodecFault&);

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_codec: %s\n", what);
  std::abort();
}

// Runs one conversion and checks what it leaves on a fault. True when it succeeded.
bool run(Convert convert, std::string_view in, std::string& out, roq::CodecFault& fault,
         const char* name) {
  out = "<";  // a conversion appends
  const bool ok = convert(in, out, fault);
  if (out.compare(0, 1, "<") != 0) fail(name);
  out.erase(0, 1);
  if (ok) return true;
  if (fault.offset >= in.size()) fail(name);
  std::string before;
  roq::CodecFault ignored;
  if (!convert(in.substr(0, fault.offset), before, ignored) || before != out) fail(name);
  return false;
}

// Checks a conversion and its way back: `exact` when every input it takes comes back as it was.
void there_and_back(Convert there, Convert back, std::string_view in, bool exact,
                    const char* name) {
  std::string out, again, third;
  roq::CodecFault fault;
  if (!run(there, in, out, fault, name)) return;
  if (!run(back, out, again, fault, name)) fail(name);
  if (exact && again != in) fail(name);
  // What came back converts to the same text, and comes back as itself.
  if (!run(there, again, third, fault, name) || third != out) fail(name);
  std::string fourth;
  if (!run(back, third, fourth, fault, name) || fourth != again) fail(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  there_and_back(roq::word_to_utf8, roq::word_from_utf8, in, false, "CP932 word to UTF-8");
  there_and_back(roq::word_from_utf8, roq::word_to_utf8, in, false, "UTF-8 word to CP932");
  there_and_back(roq::word_to_euc_jp, roq::word_from_euc_jp, in, true, "CP932 word to EUC-JP");
  there_and_back(roq::word_from_euc_jp, roq::word_to_euc_jp, in, true, "EUC-JP word to CP932");
  there_and_back(roq::reading_to_utf8, roq::reading_from_utf8, in, true, "reading to UTF-8");
  there_and_back(roq::reading_from_utf8, roq::reading_to_utf8, in, true, "UTF-8 reading");
  there_and_back(roq::reading_to_euc_jp, roq::reading_from_euc_jp, in, true, "reading to EUC-JP");
  there_and_back(roq::reading_from_euc_jp, roq::reading_to_euc_jp, in, true, "EUC-JP reading");

  // The validity tests against the conversions and the character decoders.
  std::string out;
  roq::CodecFault fault;
  if (roq::is_valid_shift_jis(in) != roq::word_to_utf8(in, out, fault)) fail("is_valid_shift_jis");
  out.clear();
  const bool from_utf8 = roq::word_from_utf8(in, out, fault);
  // A stop at a character CP932 lacks says nothing of the bytes behind it.
  if (from_utf8 ? !roq::is_valid_utf8(in) : fault.code_point == 0 && roq::is_valid_utf8(in))
    fail("is_valid_utf8");
  out.clear();
  if (roq::is_valid_reading(in) != roq::reading_to_utf8(in, out, fault)) fail("is_valid_reading");
  const char* const end = in.data() + in.size();
  for (const char* p = in.data(); p < end;) {
    const roq::Utf8Char c = roq::decode_utf8(p, end);
    if (c.length > std::size_t(end - p)) fail("decode_utf8 past the end");
    if (c.length != 0) {
      char back[4];
      if (roq::encode_utf8(c.code_point, back) != c.length ||
          std::string_view(back, c.length) != std::string_view(p, c.length))
        fail("decode_utf8 and encode_utf8");
    }
    const roq::ShiftJisChar s = roq::decode_shift_jis(p, end);
    if (s.length > std::size_t(end - p)) fail("decode_shift_jis past the end");
    p += c.length != 0 ? c.length : 1;
  }
  return 0;
}
