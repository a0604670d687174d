// The choice made at start-up from VARMOK_PATH and VARMOK_THREADS. Each run
// of this program gets them from CTest, with the path and the thread limit
// expected in VARMOK_TEST_EXPECT ("<path> <limit> <lines>"; "widest" for the
// widest path the processor has, "all" for every processor of the affinity;
// lines: how many lines standard error gets, one for each variable of no
// documented form).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "fast.h"
#include "pool.h"

namespace {

using vk::fast::Path;

TEST(Environment, ChoosesThePathAndTheThreadLimit) {
  const char* expect = std::getenv("VARMOK_TEST_EXPECT");
  ASSERT_NE(nullptr, expect);
  std::istringstream in(expect);
  std::string path, limit;
  int lines = -1;
  in >> path >> limit >> lines;
  if (path == "widest") {
    Path widest = Path::AVX512;
    while (!vk::fast::path_available(widest)) widest = static_cast<Path>(static_cast<int>(widest) - 1);
    path = vk::fast::path_name(widest);
  }
  const int processors = vk::pool::processors();
  const int expected_limit = limit == "all" ? processors : std::min(std::stoi(limit), processors);
  testing::internal::CaptureStderr();
  const auto E = std::make_unique<vk::fast::Engine>(vk::fast::choice_from_environment());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, std::count(err.begin(), err.end(), '\n')) << err;
  EXPECT_EQ(err.empty(), lines == 0) << err;
  EXPECT_EQ(path, vk::fast::path_name(E->path()));
  EXPECT_EQ(expected_limit, E->thread_limit());
  EXPECT_EQ(expected_limit - 1, vk::pool::workers());
  // With the reference path every loop hands over.
  if (E->path() == Path::Reference) {
    const double z[4] = {0, 1, 2, 3};
    const std::int32_t live[2] = {1, 2};
    const vk::fast::Bodies b{z, z, {z, z, z}, {z, z, z}, {z, z, z}, {z, z, z}, live, 2};
    vk::fast::PairSearch p;
    EXPECT_EQ(vk::fast::Outcome::HandOver, E->closest_pair(b, 0.0, 1e7, p));
  }
}

}  // namespace
