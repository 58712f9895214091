// codec_bench: the text codec on every reading and word of the bench's largest main text, to
// UTF-8 and back and to EUC-JP and back, beside glibc's iconv doing the same and beside the
// splitting of the text alone.
//
//   codec_bench [--iconv | --split-only] [--rounds N]
//
// Prints the fields converted, the bytes, the round trips that did not give the stored bytes
// back, and the time of the conversions alone (the text is generated first, untimed). Not a test.

#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "testkit/source_text.h"

namespace {

enum class Mode { codec, iconv, split_only };

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
    if (cd_ == iconv_t(-1)) {
      std::fprintf(stderr, "codec_bench: iconv has no %s to %s\n", from, to);
      std::exit(1);
    }
  }
  ~Iconv() { ::iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Appends the conversion of `in` to `out`; false when iconv refuses any of it.
  bool convert(std::string_view in, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + in.size() * 3);
    char* from = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char* to = &out[start];
    std::size_t room = in.size() * 3;
    const bool ok = ::iconv(cd_, &from, &left, &to, &room) != std::size_t(-1);
    out.resize(out.size() - room);
    return ok;
  }

 private:
  iconv_t cd_;
};

struct Counts {
  std::size_t fields = 0;
  std::size_t bytes = 0;
  std::size_t mismatches = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Mode mode = Mode::codec;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--iconv") == 0) {
      mode = Mode::iconv;
    } else if (std::strcmp(argv[i], "--split-only") == 0) {
      mode = Mode::split_only;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: codec_bench [--iconv | --split-only] [--rounds N]\n");
      return 2;
    }
  }

  const std::string text =
      roq::testkit::SourceGenerator(1).plain(roq::testkit::TextKind::main, 0xFFFF00).text;

  Iconv to_utf8("UTF-8", "CP932"), from_utf8("CP932", "UTF-8");
  Iconv to_euc("EUC-JP-MS", "CP932"), from_euc("CP932", "EUC-JP-MS");
  std::string utf8, back;
  roq::CodecFault fault;
  Counts counts;

  // One field (a reading when `reading`) there and back both ways.
  auto round_trip = [&](std::string_view field, bool reading) {
    ++counts.fields;
    counts.bytes += field.size();
    if (mode == Mode::split_only) return;
    bool ok = true;
    for (int encoding = 0; encoding < 2; ++encoding) {
      utf8.clear();
      back.clear();
      if (mode == Mode::iconv) {
        Iconv& there = encoding == 0 ? to_utf8 : to_euc;
        Iconv& again = encoding == 0 ? from_utf8 : from_euc;
        ok = ok && there.convert(field, utf8) && again.convert(utf8, back);
      } else if (encoding == 0) {
        ok = ok && (reading ? roq::reading_to_utf8(field, utf8, fault) &&
                                  roq::reading_from_utf8(utf8, back, fault)
                            : roq::word_to_utf8(field, utf8, fault) &&
                                  roq::word_from_utf8(utf8, back, fault));
      } else {
        ok = ok && (reading ? roq::reading_to_euc_jp(field, utf8, fault) &&
                                  roq::reading_from_euc_jp(utf8, back, fault)
                            : roq::word_to_euc_jp(field, utf8, fault) &&
                                  roq::word_from_euc_jp(utf8, back, fault));
      }
      if (!ok || back != field) ok = false;
    }
    if (!ok) ++counts.mismatches;
  };

  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t line = 0; line < text.size();) {
      std::size_t line_end = text.find('\r', line);
      if (line_end == std::string::npos) line_end = text.size();
      bool reading = true;
      for (std::size_t p = line; p < line_end;) {
        std::size_t field_end = text.find(' ', p);
        if (field_end == std::string::npos || field_end > line_end) field_end = line_end;
        round_trip(std::string_view(text).substr(p, field_end - p), reading);
        reading = false;
        p = field_end + 1;
      }
      line = line_end + 2;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::printf("%s: %zu fields, %zu bytes, %zu round trips not exact, %.3f s, %.1f ns a field\n",
              mode == Mode::codec ? "codec" : mode == Mode::iconv ? "iconv" : "split only",
              counts.fields, counts.bytes, counts.mismatches, seconds,
              seconds * 1e9 / double(counts.fields));
  return 0;
}
