// lookup_reader DICTIONARY QUERIES: a process that holds only the reader, for lookup_bench's
// memory figure. Opens DICTIONARY, looks up every line of QUERIES (readings as stored), then
// completes every line as a prefix (limit 10), reading the file a line at a time, and prints
// "BASE PEAK": its resident memory before open and its peak, in kB. Exit status 1 on a fault.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "roq/dictionary.h"

namespace {

// VmHWM (peak) or VmRSS (now) of this process, kB.
long status_kib(const char* field) {
  std::FILE* in = std::fopen("/proc/self/status", "r");
  if (in == nullptr) return -1;
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::atol(line + std::strlen(field));
  }
  std::fclose(in);
  return value;
}

// Calls `use` for every line of the file at `path`, without its line feed.
template <typename Use>
bool each_line(const char* path, Use use) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  std::string line;
  bool ok = true;
  for (int c; ok && (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    ok = use(line);
    line.clear();
  }
  std::fclose(in);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lookup_reader DICTIONARY QUERIES\n");
    return 2;
  }
  const long base = status_kib("VmRSS:");
  roq::Dictionary dict;
  if (!roq::Dictionary::open(argv[1], &dict).ok()) return 1;
  std::vector<roq::Block> found;
  const bool ok =
      each_line(argv[2], [&](const std::string& q) { return dict.lookup(q, &found).ok(); }) &&
      each_line(argv[2], [&](const std::string& q) { return dict.complete(q, 10, &found).ok(); });
  if (!ok) return 1;
  std::printf("%ld %ld\n", base, status_kib("VmHWM:"));
  return 0;
}
