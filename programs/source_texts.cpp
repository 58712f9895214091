/*
 * Loads a text, settles its encoding, and later turns offsets in its Shift_JIS form back into
 * lines and columns. load ends in one of two states that the other methods tell apart by data_:
 * when it is set the text is in memory, when it is null the text is read again from fd_, which
 * stays open. place_of gives the line, the byte column and the line's start, the three values
 * column takes to recount the line in the unit asked for. load comes first, and once: the
 * checkpoints are built a single time and never dropped.
 */
#include "programs/source_texts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/format/format.h"
#include "common/streams/text_stream.h"
#include "common/text/source_reader.h"

namespace roq::cli {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char32_t FIRST_HIRAGANA = 0x3041;  // ぁ, the kana pair 0x82 0x9F
constexpr char32_t LAST_READING_KANA = 0x3094;  // ゔ, the kana pair 0x82 0xF2

// detect_encoding asks this only of two-byte characters, so half-width katakana, one byte in
// Shift_JIS, need no range here.
[[nodiscard]] bool is_kana_or_kanji(char32_t c) {
  return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Reads all of `fd` into `out`; false (errno set) on a failure.
bool read_all(int fd, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal came before any byte was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, std::size_t(n));
  }
}

// The code point of the character at `p` in the Shift_JIS text, and its length; a byte that is
// no character counts as one of its own. The kana pair 0x82 0xF2 is ゔ.
ShiftJisChar shift_jis_char(const char* p, const char* end) {
  if (end - p >= 2 && std::uint8_t(p[0]) == KANA_LEAD_BYTE && std::uint8_t(p[1]) == KANA_LAST)
    return {LAST_READING_KANA, 2};
  const ShiftJisChar c = decode_shift_jis(p, end);
  // The length is never 0, so the loop in column moves forward on every byte.
  if (c.length == 0) return {char32_t(std::uint8_t(*p)), 1};
  return c;
}

}  // namespace

TextEncoding detect_encoding(std::string_view bytes) {
  if (bytes.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) return TextEncoding::utf8;
  // Bytes that are no UTF-8 are taken as Shift_JIS without a check that they are valid there.
  if (!is_valid_utf8(bytes)) return TextEncoding::shift_jis;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const ShiftJisChar c = decode_shift_jis(p, end);
    if (c.length == 0) return TextEncoding::utf8;  // no Shift_JIS at all
    if (c.length == 2 && !is_kana_or_kanji(c.code_point)) return TextEncoding::utf8;
    p += c.length;
  }
  // Reached by an empty text, by ASCII alone, and by bytes valid in both encodings whose every
  // two-byte character is kana or kanji.
  return TextEncoding::shift_jis;
}

SourceText::~SourceText() {
  // load gives its mapping up on both encodings' paths, so one is left here only when an exception
  // cut load short.
  if (mapped_ != nullptr) ::munmap(mapped_, mapped_size_);
  if (fd_ >= 0) ::close(fd_);
}

void SourceText::open_source(std::optional<TextSource>& source) const {
  if (fd_ >= 0) {
    (void)::lseek(fd_, 0, SEEK_SET);  // from the start, for each reader
    // Each source made here shares fd_ and its file offset, so a second call rewinds the
    // descriptor under a source still in use.
    source.emplace(fd_);
  } else
    source.emplace(data_, size_);
}

bool SourceText::load(const Context& context, std::string_view name, TextChoice choice,
                      ColumnUnit unit, FindingSink& conversion) {
  unit_ = unit;
  int fd = STDIN_FILENO;
  if (name != "-") {
    const std::string path(name);
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      diagnose(context, name, std::string("cannot be opened: ") + std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  bool ok = true;
  std::string problem;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ok = false;
    problem = "cannot be read: it is a directory";
  } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
    void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      mapped_ = map;
      mapped_size_ = std::size_t(st.st_size);
      (void)::madvise(map, mapped_size_, MADV_SEQUENTIAL);
      data_ = static_cast<const std::uint8_t*>(map);
      size_ = mapped_size_;
    }
  }
  // Standard input from a pipe, an empty file (a mapping cannot have length 0) and a file whose
  // mapping failed all come here. data_ is then non-null even for an empty text.
  if (ok && mapped_ == nullptr) {
    ok = read_all(fd, held_);
    if (!ok) problem = std::string("cannot be read: ") + std::strerror(errno);
    data_ = reinterpret_cast<const std::uint8_t*>(held_.data());
    size_ = held_.size();
  }
  if (!ok) {
    if (fd != STDIN_FILENO) ::close(fd);
    diagnose(context, name, problem);
    return false;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data_), size_);
  encoding_ = choice == TextChoice::utf8        ? TextEncoding::utf8
              : choice == TextChoice::shift_jis ? TextEncoding::shift_jis
                                                : detect_encoding(bytes);
  if (mapped_ != nullptr && encoding_ == TextEncoding::shift_jis) {
    // Read as it is taken: the mapping only told the encoding (a Shift_JIS text is no UTF-8
    // within its first bytes, as a rule).
    ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    // The null pointer is what sends open_source, scan and column to fd_. size_ keeps the file's
    // length, which place_of needs as its upper limit.
    data_ = nullptr;
    fd_ = fd;
    return true;
  }
  // A mapping outlives its descriptor, so a mapped UTF-8 text can still be copied below.
  if (fd != STDIN_FILENO) ::close(fd);
  if (encoding_ == TextEncoding::utf8) {
    // data_ points into the released mapping until convert_from_utf8 sets it again, so the
    // conversion must read from this copy alone.
    std::string utf8(bytes);  // the mapping goes: only the Shift_JIS form is kept
    if (mapped_ != nullptr) {
      ::munmap(mapped_, mapped_size_);
      mapped_ = nullptr;
    }
    convert_from_utf8(utf8, conversion);
  }
  return true;
}

void SourceText::convert_from_utf8(std::string_view utf8, FindingSink& conversion) {
  std::string out;
  // Only a first guess: a stray byte in a reading becomes two bytes, so out may outgrow it.
  out.reserve(utf8.size());
  if (utf8.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
    byte_order_mark_ = true;
    utf8.remove_prefix(BYTE_ORDER_MARK.size());
  }
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  // The columns count the UTF-8 source, not the converted text: bytes for editors that count
  // bytes, display for the others. Both are the amount before the current character, hence the + 1
  // in report, which has to run before they advance.
  std::uint64_t line = 1, display = 0, bytes = byte_order_mark_ ? BYTE_ORDER_MARK.size() : 0;
  bool in_reading = true;  // at the start of a line, up to its first whitespace
  const auto report = [&](Finding::Code code, char32_t code_point, const char* at) {
    Finding f{code};
    f.entry = f.line = line;
    f.column = f.entry_column = (unit_ == ColumnUnit::byte ? bytes : display) + 1;
    f.value = code_point;
    for (std::size_t i = 0; i < 2 && at + i < end; ++i) f.bytes[f.byte_count++] = std::uint8_t(at[i]);
    conversion.found(f);
  };
  while (p < end) {
    const auto byte = std::uint8_t(*p);
    if (byte == TEXT_END_MARK) {  // nothing after it is read: it stays as it is
      out.append(p, std::size_t(end - p));
      break;
    }
    if (byte < 0x80) {
      out += char(byte);
      ++p;
      ++bytes;
      display = byte == CARRIAGE_RETURN ? display : advance_column(display, byte);
      if (is_whitespace(byte)) in_reading = false;
      // Comes after the whitespace test, so that a line feed always leaves in_reading true for the
      // next line.
      if (byte == LINE_FEED) {
        ++line;
        display = bytes = 0;
        in_reading = true;
      }
      continue;
    }
    const Utf8Char c = decode_utf8(p, end);
    if (c.length == 0) {  // one error for a run of such bytes, up to the next character
      report(Finding::Code::not_utf8, 0, p);
      do {
        // One substitute for each bad byte: the kana pair for あ in a reading, which keeps it
        // hiragana, and a question mark elsewhere.
        out += in_reading ? "\x82\xA0" : "?";
        ++p;
        ++bytes;
        ++display;
      } while (p < end && std::uint8_t(*p) >= 0x80 && decode_utf8(p, end).length == 0);
      continue;
    }
    if (in_reading && c.code_point >= FIRST_HIRAGANA && c.code_point <= LAST_READING_KANA) {
      out += char(KANA_LEAD_BYTE);
      // For example あ, U+3042, is one past FIRST_HIRAGANA and gives 0x9F + 1, the pair 0x82 0xA0;
      // ゔ, U+3094, gives 0x9F + 0x53, the pair 0x82 0xF2.
      out += char(KANA_FIRST + (c.code_point - FIRST_HIRAGANA));
    } else {
      CodecFault fault;
      if (!word_from_utf8(std::string_view(p, c.length), out, fault)) {
        report(Finding::Code::no_shift_jis_form, c.code_point, p);
        out += in_reading ? "\x82\xA0" : "?";
      }
    }
    p += c.length;
    bytes += c.length;
    display = advance_column(display, c.code_point);
  }
  held_ = std::move(out);
  // Taken only after the move, since moving a string may change where its bytes lie.
  data_ = reinterpret_cast<const std::uint8_t*>(held_.data());
  size_ = held_.size();
}

template <typename Each>
void SourceText::scan(std::uint64_t from, std::uint64_t to, Each each) const {
  if (data_ != nullptr) {
    // Text in memory comes as one piece; from a file it comes in windows that may cut a two-byte
    // character. The callers look only for line feeds, a value no second byte of Shift_JIS has, so
    // a cut does them no harm.
    if (from < to) each(reinterpret_cast<const char*>(data_) + from, std::size_t(to - from), from);
    return;
  }
  constexpr std::size_t WINDOW = 64 * 1024;
  std::string window(WINDOW, '\0');
  while (from < to) {
    const auto want = std::size_t(std::min<std::uint64_t>(to - from, WINDOW));
    ssize_t got;
    // pread leaves the file offset alone, so a reader from open_source keeps its place.
    do got = ::pread(fd_, window.data(), want, off_t(from));
    while (got < 0 && errno == EINTR);
    // An end of file before `to`, as when the file has shrunk, ends the scan instead of repeating
    // it for ever.
    if (got <= 0) return;
    each(window.data(), std::size_t(got), from);
    from += std::uint64_t(got);
  }
}

void SourceText::find_checkpoints() const {
  if (!checkpoints_.empty()) return;
  checkpoints_.push_back(0);
  std::uint64_t n = 1;
  scan(0, size_, [&](const char* bytes, std::size_t count, std::uint64_t at) {
    for (const char* p = bytes;
         (p = static_cast<const char*>(std::memchr(p, LINE_FEED, count - std::size_t(p - bytes))));) {
      ++p;
      if (n++ % CHECKPOINT_LINES == 0) checkpoints_.push_back(at + std::uint64_t(p - bytes));
    }
  });
}

SourceText::Place SourceText::place_of(std::uint64_t offset) const {
  find_checkpoints();
  const std::uint64_t at = std::min<std::uint64_t>(offset, size_);
  // The last checkpoint at or before the offset; entry 0 is offset 0, so there is always one.
  const std::size_t k = std::size_t(
      std::upper_bound(checkpoints_.begin(), checkpoints_.end(), at) - checkpoints_.begin() - 1);
  std::uint64_t line = 1 + k * CHECKPOINT_LINES;
  std::uint64_t start = checkpoints_[k];
  scan(start, at, [&](const char* bytes, std::size_t count, std::uint64_t base) {
    for (const char* p = bytes;
         (p = static_cast<const char*>(std::memchr(p, LINE_FEED, count - std::size_t(p - bytes))));) {
      ++p;
      ++line;
      start = base + std::uint64_t(p - bytes);
    }
  });
  return {line, at - start + 1, start};
}

std::uint64_t SourceText::column(std::uint64_t line, std::uint64_t line_start,
                                 std::uint64_t column) const {
  if (unit_ == ColumnUnit::byte && encoding_ == TextEncoding::shift_jis) return column;
  // The bytes of the line before the byte: in memory, or read from the file again.
  constexpr std::size_t MOST_READ = 64 * 1024;  // a line longer still keeps its byte column
  std::string read;
  const char* p;
  std::size_t n = std::size_t(column - 1);
  if (data_ != nullptr) {
    if (line_start > size_) return column;
    n = std::min<std::size_t>(n, size_ - std::size_t(line_start));
    p = reinterpret_cast<const char*>(data_) + line_start;
  } else {
    // Only Shift_JIS texts are read from the file, and their byte columns have returned above, so
    // this path serves display columns.
    if (n > MOST_READ) return column;
    read.resize(n);
    ssize_t got;
    do got = ::pread(fd_, read.data(), n, off_t(line_start));
    while (got < 0 && errno == EINTR);
    if (got < 0) return column;
    n = std::size_t(got);
    p = read.data();
  }
  const char* const stop = p + n;
  std::uint64_t counted = unit_ == ColumnUnit::byte && byte_order_mark_ && line == 1 ? 3 : 0;
  while (p < stop) {
    const ShiftJisChar c = shift_jis_char(p, stop);
    if (unit_ == ColumnUnit::byte) {
      char utf8[4];
      // Measures each character as UTF-8 would write it: with あ and a space before it, byte column
      // 4 of the Shift_JIS line becomes 3 + 1 + 1 = 5.
      counted += c.code_point < 0x80 ? 1 : encode_utf8(c.code_point, utf8);
    } else if (c.code_point != CARRIAGE_RETURN) {
      counted = advance_column(counted, c.code_point);
    }
    p += c.length;
  }
  return counted + 1;
}

}  // namespace roq::cli
