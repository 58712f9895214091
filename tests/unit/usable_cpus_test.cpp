// The CPUs a process may use: its affinity mask, and the CPU quotas of its control groups, read
// here from trees made for the test.
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/streams/fd_io.h"
#include "tests/support.h"

namespace roq::test {
namespace {

// Test that a thread allowed on one CPU counts one, whatever the machine has, and on two, two.
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  for (std::size_t n = 1; n <= 2 && n <= allowed.size(); ++n) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
    const unsigned got = usable_cpus();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    // A quota of the machine's control group may allow fewer still, never more.
    EXPECT_GE(got, 1u);
    EXPECT_LE(got, n) << n << " CPUs allowed";
  }
}

// Test the quotas of a group and of the groups above it, in either hierarchy: the least of them
// counts, rounded up to whole CPUs, and "max", -1 or a missing file sets none.
TEST(UsableCpus, TheLeastQuotaOfTheGroupAndThoseAboveIt) {
  struct File {
    std::string path;  // under the root
    std::string text;
  };
  struct Row {
    const char* what;
    std::string groups;  // as /proc/self/cgroup gives them
    std::vector<File> files;
    unsigned cpus;
  };
  const Row rows[] = {
      {"unified, no quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}}, 0},
      {"unified, the group's own", "0::/a/b\n", {{"a/b/cpu.max", "150000 100000\n"}}, 2},
      {"unified, the parent's is less",
       "0::/a/b\n",
       {{"a/b/cpu.max", "400000 100000\n"}, {"a/cpu.max", "50000 100000\n"}},
       1},
      {"unified beside the first version", "0::/a\n", {{"unified/a/cpu.max", "300000 100000\n"}},
       3},
      {"first version, cpu and cpuacct mounted together",
       "4:memory:/m\n3:cpu,cpuacct:/x\n",
       {{"cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       3},
      {"first version, no quota",
       "1:cpu:/\n",
       {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"both, the least of all", "0::/a\n1:cpu:/y\n",
       {{"a/cpu.max", "800000 100000\n"},
        {"cpu/y/cpu.cfs_quota_us", "200000\n"},
        {"cpu/y/cpu.cfs_period_us", "100000\n"}},
       2},
      {"lines of no form", "garbage\n\n0:\n", {}, 0},
  };
  for (const Row& r : rows) {
    TempDir root;
    for (const File& f : r.files) {
      std::string dir = root.path("");
      for (std::size_t at = 0; (at = f.path.find('/', at)) != std::string::npos; ++at)
        (void)::mkdir((dir + f.path.substr(0, at)).c_str(), 0755);
      root.write(f.path, f.text);
    }
    EXPECT_EQ(cgroup_quota_cpus(r.groups, root.path("")), r.cpus) << r.what;
  }
}

}  // namespace
}  // namespace roq::test
