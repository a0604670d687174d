// The one way out of a set-up that cannot go on: the reader or check that
// meets a fatal message (or, in the Linux builds, the end of its file)
// reports it as a vk::Stop, and run_program alone ends the run with it. Here
// the whole program runs in this process, in a fresh directory, and returns
// with the status, the screen text and the files of the fatal-stop sequence;
// the test process goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e.h"
#include "filelayer.h"
#include "stages.h"

namespace {

struct StopCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  int status;
  const char* screen;  // the start of standard output
  const char* log;     // ErrVarmok, or nullptr when none is written
  const char* error;   // the start of standard error, or "" for none
  bool dice;           // Dice.dat made (a watched body) before the stop
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

std::string params_watching(int start_mode) {
  return e2e::Params().integer(26, start_mode).integer(28, 1).text(48, "start.dat").str();
}

std::vector<StopCase> cases() {
  return {
      // The screen and the log texts of 03G differ: each as the message says.
      {"parameters_missing",
       {},
       0,
       " * 03G Error opening file kesvol17.dat *** \n",
       " *03G Error opening file kesvol17.dat *** \n",
       "",
       false},
      {"start_file_missing",
       {{"kesvol17.dat", params_watching(2)}},
       0,
       " *07G Error opening file tolvi28.dat or start.dat   **\n",
       " *07G Error opening file tolvi28.dat or start.dat   **\n",
       "",
       true},
      {"parameters_cut_short",
       {{"kesvol17.dat", e2e::Params().str(20)}},
       1,
       "",
       nullptr,
       "varmok: file layer: end of file while reading: kesvol17.dat\n",
       false},
      {"restart_cut_short",
       {{"pirmex4", "abc"}},
       1,
       "",
       nullptr,
       "varmok: file layer: end of file while reading: pirmex4\n",
       false},
  };
}

class SetupStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(SetupStop, RunProgramEndsTheRunAndReturns) {
  const StopCase& c = GetParam();
  vk::io::set_style(vk::kQuad ? vk::text::Style::LinuxQ : vk::text::Style::LinuxD);
  e2e::WorkDir dir;
  for (const auto& [name, content] : c.files) dir.write(name, content);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto S = std::make_unique<vk::Store>();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = vk::run_program(*S);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(old), 0);

  EXPECT_EQ(c.status, status);
  EXPECT_EQ(c.screen, out);
  EXPECT_EQ(c.error, err);
  EXPECT_EQ(c.log != nullptr, dir.exists("ErrVarmok"));
  if (c.log != nullptr) {
    EXPECT_EQ(c.log, dir.read("ErrVarmok"));
  }
  EXPECT_EQ(c.dice, dir.exists("Dice.dat"));
  EXPECT_EQ("", dir.read("Dice.dat"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupStop, ::testing::ValuesIn(cases()),
                         [](const auto& i) { return std::string(i.param.name); });

// A reader that meets a fatal message throws it, with both of its texts,
// and writes nothing.
TEST(SetupStop, TheReaderThrowsTheMessage) {
  e2e::WorkDir dir;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto S = std::make_unique<vk::Store>();
  bool thrown = false;
  try {
    vk::read_parameters(vk::parameters(*S));
  } catch (const vk::Stop& stop) {
    thrown = true;
    EXPECT_EQ(vk::Stop::Kind::Fatal, stop.kind);
    ASSERT_EQ(1u, stop.screen.size());
    ASSERT_EQ(1u, stop.log.size());
  }
  ASSERT_EQ(chdir(old), 0);
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(dir.list().empty());
}

}  // namespace
