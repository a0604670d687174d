// The CPU quota that caps the thread count, read from a made-up tree of
// /proc/self/cgroup and /sys/fs/cgroup files for each case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cpuquota.h"

namespace {

namespace fs = std::filesystem;

struct QuotaCase {
  const char* name;
  // Keys start with "/" because they are appended directly to the temporary root, so
  // "/proc/self/cgroup" becomes root + "/proc/self/cgroup".
  std::map<std::string, std::string> files;  // path under the root -> contents
  // The count cpu_quota_under should return. For example, "150000 100000" is 1.5 processors and is
  // expected as 2.
  int processors;                            // 0: no quota
};

class CpuQuota : public testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuota, FromTheControlGroupFiles) {
  std::string root = (fs::temp_directory_path() / "varmok-quota-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX of root's buffer in place. On failure it returns null and
  // the test stops before anything is written.
  ASSERT_NE(nullptr, mkdtemp(root.data()));
  for (const auto& [path, text] : GetParam().files) {
    // Parent directories are created first because paths nest several levels, as in
    // /sys/fs/cgroup/a/b/cpu.max.
    fs::create_directories(fs::path(root + path).parent_path());
    // The temporary stream is closed at the end of the statement, so each file is complete before
    // the quota is read.
    std::ofstream(root + path) << text;
  }
  EXPECT_EQ(GetParam().processors, vk::pool::cpu_quota_under(root));
  // EXPECT_EQ does not return on failure, so the tree is removed even when the count differs.
  fs::remove_all(root);
}

const QuotaCase kCases[] = {
    {"NoControlGroupFile", {}, 0},
    {"V2Unlimited", {{"/proc/self/cgroup", "0::/job\n"}, {"/sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 0},
    {"V2OneAndAHalfRoundsUp",
     {{"/proc/self/cgroup", "0::/job\n"}, {"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
     2},
    {"V2ParentIsTighter",
     {{"/proc/self/cgroup", "0::/a/b\n"},
      {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
      {"/sys/fs/cgroup/a/cpu.max", "100000 100000\n"},
      {"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
     1},
    {"V2UnderTheUnifiedMount",
     {{"/proc/self/cgroup", "0::/job\n"}, {"/sys/fs/cgroup/unified/job/cpu.max", "300000 100000\n"}},
     3},
    {"V1CpuController",
     {{"/proc/self/cgroup", "7:memory:/job\n4:cpu,cpuacct:/job\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "250000\n"},
      {"/sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     3},
    {"V1Unlimited",
     {{"/proc/self/cgroup", "4:cpu:/job\n"},
      {"/sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "-1\n"},
      {"/sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
     0},
    {"V1OtherControllerIgnored",
     {{"/proc/self/cgroup", "7:memory:/job\n"},
      {"/sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "100000\n"},
      {"/sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
     0},
    {"NotANumber", {{"/proc/self/cgroup", "0::/job\n"}, {"/sys/fs/cgroup/job/cpu.max", "lots 100000\n"}}, 0},
};

// Each case's name becomes the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Trees, CpuQuota, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<QuotaCase>& info) { return info.param.name; });

}  // namespace
