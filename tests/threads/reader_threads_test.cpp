// One Dictionary shared by eight threads that look up, complete and walk while the file is
// replaced and reopened: every answer is the old dictionary's or the new one's, whole. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "roq/dictionary.h"
#include "tests/support.h"

namespace roq {
namespace {

constexpr int FIRST_KANA = 20;
constexpr int READINGS_EACH = 60;

// The reading of number i: a first kana, then two more.
std::string reading(int i) {
  const int first = i % FIRST_KANA;
  const int rest = i / FIRST_KANA;
  return {char(0x82), char(0x9F + 2 * first), char(0x82), char(0x9F + rest % 40), char(0x82),
          char(0x9F + rest / 40)};
}

// Every reading with two words, "<version><i>" and "<version><i>x", in kana order.
std::string dictionary(char version) {
  std::string groups;
  std::vector<test::SlotValue> slots;
  for (int first = 0; first < FIRST_KANA; ++first) {
    slots.push_back({std::uint32_t(2 * first), std::uint32_t(0x10C + groups.size())});
    for (int rest = 0; rest < READINGS_EACH; ++rest) {
      const int i = rest * FIRST_KANA + first;
      const std::string r = reading(i);
      const std::string w1 = version + std::to_string(i), w2 = w1 + "x";
      std::string block;
      block += char(std::uint8_t(r[3]) - 0x9F);
      block += char((std::uint8_t(r[5]) - 0x9F) | 0x80);
      block += char(w1.size()) + w1 + char(w2.size()) + w2;
      groups += char(block.size() + 1) + block;
    }
    groups += char(0xFF);
  }
  return test::dictionary("ROQDIC_S", slots) + groups;
}

// "" when the blocks are those of reading i in version 'a' or 'b', whole; else what is wrong.
std::string check(const std::vector<Block>& found, int i) {
  if (found.size() != 1) return "found " + std::to_string(found.size()) + " blocks";
  std::vector<std::string> words;
  for (std::string_view w : found[0].words()) words.emplace_back(w);
  const std::string n = std::to_string(i);
  for (const char* v : {"a", "b"}) {
    if (words == std::vector<std::string>{v + n, v + n + "x"}) return "";
  }
  return "words " + (words.empty() ? std::string() : words[0]);
}

// Test that eight threads share one Dictionary while it is reopened again and again, and that
// Blocks a thread holds stay whole after the bytes they point into were replaced.
TEST(ReaderThreads, EightThreadsLookUpWhileItReopens) {
  test::TempDir dir;
  const std::string a = dictionary('a'), b = dictionary('b');
  const std::string path = dir.write("words.dic", a);
  Dictionary dict;
  ASSERT_TRUE(Dictionary::open(path, &dict).ok());

  constexpr int THREADS = 8;
  constexpr int ROUNDS = 3000;
  const int readings = FIRST_KANA * READINGS_EACH;
  std::atomic<int> faults{0};
  std::vector<std::string> first_fault(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Block> found, held, completed;
      int held_reading = -1;
      for (int round = 0; round < ROUNDS; ++round) {
        const int i = (round * 7919 + t * 104729) % readings;
        std::string wrong;
        const Status s = dict.lookup(reading(i), &found);
        if (!s.ok()) wrong = "lookup: " + s.to_string();
        if (wrong.empty()) wrong = check(found, i);
        if (wrong.empty() && round % 4 == t % 4) {
          const Status c = dict.complete(reading(i).substr(0, 4), 10, &completed);
          if (!c.ok() || completed.empty()) wrong = "complete: " + c.to_string();
        }
        if (wrong.empty() && round == 10) {
          held = found;  // kept to the end, through many reopenings
          held_reading = i;
        }
        if (wrong.empty() && round % 500 == t) {
          const DictionaryStats stats = dictionary_stats(dict);
          if (!stats.healthy()) wrong = "stats: " + stats.health().to_string();
        }
        if (!wrong.empty() && faults.fetch_add(1) == 0) first_fault[t] = wrong;
      }
      const std::string wrong = check(held, held_reading);
      if (!wrong.empty() && faults.fetch_add(1) == 0) first_fault[t] = "held: " + wrong;
    });
  }
  int switches = 0;
  for (int n = 0; n < 40; ++n) {
    const std::string next = dir.write("next.dic", n % 2 == 0 ? b : a);
    ASSERT_EQ(::rename(next.c_str(), path.c_str()), 0);
    bool switched = false;
    const Status s = dict.reopen_if_changed(&switched);
    EXPECT_TRUE(s.ok()) << s.to_string();
    switches += switched;
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(switches, 40);
  EXPECT_EQ(faults.load(), 0);
  for (const std::string& f : first_fault) EXPECT_EQ(f, "");
}

}  // namespace
}  // namespace roq
