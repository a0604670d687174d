/*
 * Finds the tightest control-group CPU limit on the process, in whole processors. Each line of
 * /proc/self/cgroup under `root` whose controller list is empty (cgroup v2) or names cpu (v1)
 * gives a group path. The path is walked up to "/", and every level is tried at each known mount
 * point. number_in reads the first word of a file, and consider turns each positive quota and
 * period into a processor count and keeps the least.
 */
#include "cpuquota.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vk::pool {

namespace {

// A number read from the start of a file, or -2 where there is none; "max"
// reads as -1.
long long number_in(const std::string& file, long long* second = nullptr) {
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return -2;
  char word[32] = {};
  long long v = -2, w = 0;
  if (std::fscanf(f, "%31s", word) == 1) {
    if (std::strcmp(word, "max") == 0) {
      // "max" and an unreadable file (-2) are both at or below zero, so consider ignores them.
      v = -1;
    } else {
      char* end = nullptr;
      v = std::strtoll(word, &end, 10);
      if (*end != '\0') v = -2;
    }
    if (second != nullptr && std::fscanf(f, "%lld", &w) == 1) *second = w;
  }
  std::fclose(f);
  return v;
}

}  // namespace

int cpu_quota_under(const std::string& root) {
  std::FILE* f = std::fopen((root + "/proc/self/cgroup").c_str(), "r");
  if (f == nullptr) return 0;
  long long best = 0;
  auto consider = [&](long long quota, long long period) {
    if (quota <= 0 || period <= 0) return;
    // Rounds up: quota 150000 over period 100000 gives (150000 + 99999) / 100000 = 2.
    const long long cpus = (quota + period - 1) / period;
    if (best == 0 || cpus < best) best = cpus;
  };
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // hierarchy-id:controllers:path
    char* a = std::strchr(line, ':');
    char* b = a == nullptr ? nullptr : std::strchr(a + 1, ':');
    if (b == nullptr) continue;
    std::string path(b + 1);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    const std::string controllers(a + 1, b);
    const bool v2 = controllers.empty();
    bool cpu = false;
    // Splits on commas; for "cpu,cpuacct" the pieces are "cpu" and "cpuacct", and the last piece
    // ends the loop at npos.
    for (std::size_t i = 0; i <= controllers.size();) {
      const std::size_t j = controllers.find(',', i);
      const std::string c = controllers.substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (c == "cpu") cpu = true;
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (!v2 && !cpu) continue;
    // The group and its parents, up to the root of the mount.
    for (;;) {
      if (v2) {
        for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
          long long period = 0;
          const long long quota = number_in(root + mount + path + "/cpu.max", &period);
          consider(quota, period);
        }
      } else {
        for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"}) {
          const std::string dir = root + mount + path;
          consider(number_in(dir + "/cpu.cfs_quota_us"), number_in(dir + "/cpu.cfs_period_us"));
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t cut = path.rfind('/');
      // "/a/b" becomes "/a", then "/" (cut is 0), and "/" is read before the loop stops.
      path = cut == 0 || cut == std::string::npos ? std::string("/") : path.substr(0, cut);
    }
  }
  std::fclose(f);
  // The clamp keeps the cast to int in range.
  return best > 1000000 ? 1000000 : static_cast<int>(best);
}

}  // namespace vk::pool
