// io_floor INPUT OUTPUT SIZE
//
// The floor of a one-pass converter, for tool_bench to set each tool against: reads INPUT in
// 1 MiB chunks into memory, touches every byte once (a byte sum, printed on standard output so
// that no compiler can drop it), and writes SIZE bytes to OUTPUT in 1 MiB chunks, the bytes last
// read. OUTPUT is created or emptied; "-" is standard output. No tool can do less and convert.
// Exits 0, or 1 with a line on standard error when a file cannot be read or written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t CHUNK = 1 << 20;
constexpr std::size_t PAGE = 4096;

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "io_floor: cannot %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// The sum of the bytes: sixteen at a time where the processor has SSE2 (psadbw adds eight bytes
// into a 64-bit lane), else eight at a time, pairwise into four 16-bit lanes that take 128 words
// before they could overflow.
std::uint64_t byte_sum(const std::uint8_t* p, std::size_t size) {
  std::uint64_t total = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_setzero_si128();
  for (; size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, _mm_setzero_si128()));
  }
  std::uint64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), lanes);
  total = halves[0] + halves[1];
#else
  constexpr std::uint64_t LOW_BYTES = 0x00FF00FF00FF00FFu;
  constexpr std::size_t WORDS_PER_ROUND = 128;
  while (size - i >= 8) {
    std::uint64_t lanes = 0;
    for (std::size_t w = 0; w < WORDS_PER_ROUND && size - i >= 8; ++w, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      lanes += (word & LOW_BYTES) + ((word >> 8) & LOW_BYTES);
    }
    for (int lane = 0; lane < 4; ++lane) total += (lanes >> (16 * lane)) & 0xFFFF;
  }
#endif
  for (; i < size; ++i) total += p[i];
  return total;
}

void write_all(int fd, const std::uint8_t* p, std::size_t size, const char* name) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", name);
    p += n;
    size -= std::size_t(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: io_floor INPUT OUTPUT SIZE\n");
    return 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  char* size_end = nullptr;
  const unsigned long long out_size = std::strtoull(argv[3], &size_end, 10);
  if (*argv[3] == '\0' || *size_end != '\0') {
    std::fprintf(stderr, "io_floor: SIZE is a count of bytes, not %s\n", argv[3]);
    return 2;
  }
  const int in = ::open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open", input);
  const bool to_stdout = std::strcmp(output, "-") == 0;
  const int out =
      to_stdout ? STDOUT_FILENO : ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) fail("create", output);

  // On a page boundary: the kernel copies to and from a buffer that is not aligned to a cache
  // line at a fraction of the speed (here about a third), and the floor is the fastest way.
  // Zeroed, so that the first chunks out hold defined bytes even when the input is shorter.
  void* memory = nullptr;
  if (::posix_memalign(&memory, PAGE, CHUNK) != 0) fail("allocate", "the buffer");
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
      static_cast<std::uint8_t*>(std::memset(memory, 0, CHUNK)), &std::free);
  std::uint64_t sum = 0;
  for (;;) {
    const ssize_t n = ::read(in, buffer.get(), CHUNK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read", input);
    if (n == 0) break;
    sum += byte_sum(buffer.get(), std::size_t(n));
  }
  ::close(in);
  for (unsigned long long left = out_size; left > 0;) {
    const std::size_t step = left < CHUNK ? std::size_t(left) : CHUNK;
    write_all(out, buffer.get(), step, output);
    left -= step;
  }
  if (!to_stdout && ::close(out) != 0) fail("close", output);
  std::printf("%" PRIu64 "\n", sum);
  return 0;
}
