// The control groups' CPU quota of the process (Linux), which caps the
// number of processors that pool::processors() counts.
#pragma once

#include <string>

namespace vk::pool {

// The quota in whole processors, rounded up (0: none): cgroup v2 cpu.max,
// cgroup v1 cpu.cfs_quota_us over cpu.cfs_period_us, the least along the
// process's group and its parents, read from the files under `root` (""
// for the machine's own /proc and /sys/fs/cgroup; tests give a folder of
// their own).
int cpu_quota_under(const std::string& root);

}  // namespace vk::pool
