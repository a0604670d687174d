// What the file system can do to a run, tried on the real programs: a limit
// on file size, a full standard output, a kill in the middle of a write,
// result files that a user made read-only, gave a mode of their own or
// replaced by a symbolic link, and a directory where no new file can be
// created. A test run by the superuser starts the program as the
// unprivileged user 65534 where permissions matter, so that every case
// keeps its meaning.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

using e2e::Params;
using e2e::WorkDir;

namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

struct Program {
  const char* name;
  const char* exe;
};
const Program kPrograms[] = {{"varmokd", VARMOKD_EXE}, {"varmokq", VARMOKQ_EXE}, {"varmokw", VARMOKW_HOST_EXE}};

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Whether the unprivileged runs can be made here: as the superuser the
// child switches to user 65534; as anybody else it runs as itself.
bool can_run_unprivileged() {
  if (geteuid() != 0) return true;
  WorkDir d;
  chmod(d.path().c_str(), 0777);
  return e2e::run("/bin/true", d, e2e::Child{-1, true, ""}).status == 0;
}

// The parameters of a short lattice run that writes the numbered result
// file "1" (at step 5) and "tolvi28.dat" (at step 6, its last).
std::string two_files() {
  Params p;
  p.integer(29, 1).integer(24, 6).integer(31, 5);
  return p.str();
}

// The files that run makes in a directory of its own.
struct Reference {
  std::string one, final_file;
};
Reference reference(const std::string& exe) {
  WorkDir d;
  d.write("kesvol17.dat", two_files());
  EXPECT_EQ(e2e::run(exe, d).status, 0);
  return {d.read("1"), d.read("tolvi28.dat")};
}

// The program as user 65534 can start it. A checkout in a folder that
// others cannot enter (a home folder, one made by mktemp -d) hides the built
// program from that user, so the superuser's runs start a copy kept in a
// folder open to all for the rest of the test process.
std::string unprivileged_exe(const std::string& exe) {
  if (geteuid() != 0) return exe;
  static const WorkDir copies;
  chmod(copies.path().c_str(), 0755);
  const std::string copy = copies.file(fs::path(exe).filename().string());
  if (!fs::exists(copy)) {
    fs::copy_file(exe, copy);
    chmod(copy.c_str(), 0755);
  }
  return copy;
}

class FileSystem : public ::testing::TestWithParam<Program> {
 protected:
  std::string exe() const { return GetParam().exe; }
};

// A limit on file size set in the child (the test does not ignore the
// signal it raises): the write fails, the file layer reports it, the file
// the run started from stays whole and no temporary file is left.
TEST_P(FileSystem, SizeLimit) {
  WorkDir dir;
  Params p;
  p.integer(24, 2);
  dir.write("kesvol17.dat", p.str());
  ASSERT_EQ(e2e::run(exe(), dir).status, 0);
  const std::string old = dir.read("tolvi28.dat");
  ASSERT_GT(old.size(), 4096u);
  p.integer(26, 1);
  dir.write("kesvol17.dat", p.str());
  const e2e::Result r = e2e::run(exe(), dir, e2e::Child{4096, false, ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("varmok: file layer: cannot write: tolvi28.dat: File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.read("tolvi28.dat") == old);
  EXPECT_EQ(dir.list(), (Names{"kesvol17.dat", "tolvi28.dat"}));
}

// Standard output on a full device: the first write to it ends the run with
// the file layer's report, whether it is a console line or a message.
TEST_P(FileSystem, StandardOutputFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string report = "varmok: file layer: cannot write: standard output: No space left on device\n";
  WorkDir dir;
  dir.write("kesvol17.dat", Params().str());
  e2e::Result r = e2e::run(exe(), dir, e2e::Child{-1, false, "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report);
  EXPECT_EQ(dir.list(), Names{"kesvol17.dat"});

  WorkDir none;  // no parameter file: the message 03G cannot be shown
  r = e2e::run(exe(), none, e2e::Child{-1, false, "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report);
  EXPECT_EQ(none.list(), Names{});
}

// A result file that the user made read-only is not replaced: 18G, the run
// goes on, and the file stays as it was.
TEST_P(FileSystem, ReadOnlyResultFile) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot start a program as user 65534 here";
  WorkDir dir;
  chmod(dir.path().c_str(), 0777);
  dir.write("kesvol17.dat", two_files());
  dir.write("1", "kept\n");
  chmod(dir.file("1").c_str(), 0444);
  const e2e::Result r = e2e::run(unprivileged_exe(exe()), dir, e2e::Child{-1, true, ""});
  EXPECT_EQ(r.status, 0) << r.err;
  // The message comes first (the Windows build does not show the blank
  // that opens it).
  EXPECT_LT(r.out.find("18G Error openning file 4 TOLVI numbered 1, 2 ... "), 2u) << r.out;
  EXPECT_EQ(dir.read("1"), "kept\n");
  EXPECT_EQ(dir.list(), (Names{"1", "kesvol17.dat", "tolvi28.dat"}));
}

// Replacing a file keeps the mode the user gave it.
TEST_P(FileSystem, ModeIsKept) {
  const Reference ref = reference(exe());
  WorkDir dir;
  dir.write("kesvol17.dat", two_files());
  dir.write("1", "old\n");
  dir.write("tolvi28.dat", "old\n");
  chmod(dir.file("1").c_str(), 0640);
  chmod(dir.file("tolvi28.dat").c_str(), 0604);
  const e2e::Result r = e2e::run(exe(), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.read("1") == ref.one);
  EXPECT_TRUE(dir.read("tolvi28.dat") == ref.final_file);
  EXPECT_EQ(mode_of(dir.file("1")), 0640u);
  EXPECT_EQ(mode_of(dir.file("tolvi28.dat")), 0604u);
  EXPECT_EQ(dir.list(), (Names{"1", "kesvol17.dat", "tolvi28.dat"}));
}

// A result file that is a symbolic link stays a link: the file it points
// to is replaced, also in another directory, and also when it does not
// exist yet. No temporary file is left in either directory.
TEST_P(FileSystem, LinkStaysALink) {
  const Reference ref = reference(exe());
  WorkDir dir, elsewhere;
  dir.write("kesvol17.dat", two_files());
  dir.mkdir("keep");
  dir.write("keep/one", "old\n");
  ASSERT_EQ(symlink("keep/one", dir.file("1").c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.file("final.dat").c_str(), dir.file("tolvi28.dat").c_str()), 0);
  const e2e::Result r = e2e::run(exe(), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("1")));
  EXPECT_TRUE(fs::is_symlink(dir.file("tolvi28.dat")));
  EXPECT_TRUE(dir.read("keep/one") == ref.one);
  EXPECT_TRUE(elsewhere.read("final.dat") == ref.final_file);
  EXPECT_EQ(dir.list(), (Names{"1", "keep", "kesvol17.dat", "tolvi28.dat"}));
  EXPECT_EQ(elsewhere.list(), Names{"final.dat"});
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir.file("keep"))) kept.push_back(e.path().filename().string());
  EXPECT_EQ(kept, Names{"one"});
}

// A directory in which no new file can be created, holding result files
// that can be written: they are written in place, as a plain write would.
TEST_P(FileSystem, ReadOnlyDirectoryWithWritableFiles) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "cannot start a program as user 65534 here";
  const Reference ref = reference(exe());
  WorkDir dir;
  dir.write("kesvol17.dat", two_files());
  dir.write("1", "old\n");
  dir.write("tolvi28.dat", "old\n");
  chmod(dir.file("1").c_str(), 0666);
  chmod(dir.file("tolvi28.dat").c_str(), 0666);
  chmod(dir.path().c_str(), 0555);
  const e2e::Result r = e2e::run(unprivileged_exe(exe()), dir, e2e::Child{-1, true, ""});
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("G Error"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.read("1") == ref.one);
  EXPECT_TRUE(dir.read("tolvi28.dat") == ref.final_file);
  EXPECT_EQ(dir.list(), (Names{"1", "kesvol17.dat", "tolvi28.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, FileSystem, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// ============================================================= a kill

// Two bodies far apart in start mode 3: every step is an output step and
// rewrites the restart file, so most of the run's time is spent writing it.
const char* const kTwoBodies =
    "0. 0.5 0. 0.01 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.01 1 1 2 2. 2. 2. 2\n"
    "0.5 -10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n"
    "0.5 10. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.1 0.\n";
constexpr std::size_t kRestartSize = 1788 + 2 * 120;  // varmokd, two slots, no trajectory rows
constexpr std::size_t kStepsPerCycle = 188;           // item 28 of varmokd's record 1

// Killed again and again while it writes, the run leaves at most one
// temporary file (hidden, so that no pattern for the numbered files picks
// it up) and never a damaged restart file: every later start continues
// from it. The next run that writes the file takes the temporary file over.
TEST(Kill, DuringAWriteLeavesOneTemporaryAtMost) {
  WorkDir dir;
  Params p;
  p.integer(26, 3).integer(30, 2).integer(24, 2000000).integer(31, 1).integer(23, 100);
  dir.write("kesvol17.dat", p.str());
  dir.write("tolvi28.dat", kTwoBodies);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  // The time of the last change of the restart file ("" when there is none).
  auto stamp = [&dir] {
    struct stat st;
    if (stat(dir.file("pirmex4").c_str(), &st) != 0) return std::string();
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  };
  bool left = false;
  for (int attempt = 0; attempt < 400 && !left; ++attempt) {
    // Once the run has rewritten the restart file (however long it takes
    // to start, under a sanitizer say), it rewrites it at every step: a kill
    // a little later falls inside a write now and then.
    const std::string before = stamp();
    const int pid = e2e::start(VARMOKD_EXE, dir);
    for (int wait = 0; wait < 10000 && stamp() == before; ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    const Names names = dir.list();
    for (const std::string& n : names)
      ASSERT_TRUE(n == "kesvol17.dat" || n == "tolvi28.dat" || n == "pirmex4" || n == ".pirmex4.tmp") << n;
    if (dir.exists("pirmex4")) {
      ASSERT_EQ(dir.read("pirmex4").size(), kRestartSize);
    }
    // A kill inside the very first write leaves no restart file yet: the
    // next start is a fresh one, and takes the temporary file over.
    left = dir.exists(".pirmex4.tmp") && dir.exists("pirmex4");
  }
  ASSERT_TRUE(left) << "no kill fell inside a write that replaces a restart file";

  // The next run continues from the restart file; two steps are enough.
  std::string b = dir.read("pirmex4");
  const std::int32_t two = 2;
  std::memcpy(b.data() + kStepsPerCycle, &two, 4);
  dir.write("pirmex4", b);
  const e2e::Result r = e2e::run(VARMOKD_EXE, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), (Names{"kesvol17.dat", "pirmex4", "tolvi28.dat"}));
  EXPECT_EQ(dir.read("pirmex4").size(), kRestartSize);
}

// The same kind of run stopped at every call that touches the file system,
// one point after the other (the library KILL_AT_CALL_LIB kills the process
// just before its KILL_AT_CALL-th such call), until a run ends on its own.
// Whatever the point, the restart file is there whole or not at all, beside
// at most its one temporary file, and the next start runs to its end.
TEST(Kill, AtEveryFileSystemCallLeavesTheRestartFileWholeOrAbsent) {
  Params p;
  p.integer(26, 3).integer(30, 2).integer(24, 3).integer(31, 1).integer(23, 100);
  const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  bool replaced = false;  // a stop fell between a new temporary file and its rename
  bool ended = false;
  for (int at = 1; at <= 1000 && !ended; ++at) {
    SCOPED_TRACE("stopped before file-system call " + std::to_string(at));
    WorkDir dir;
    dir.write("kesvol17.dat", p.str());
    dir.write("tolvi28.dat", kTwoBodies);
    // The sanitizer's run-time library need not come first: this one only
    // passes the calls on.
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    setenv("LD_PRELOAD", KILL_AT_CALL_LIB, 1);
    setenv("KILL_AT_CALL", std::to_string(at).c_str(), 1);
    const e2e::Result stopped = e2e::run(VARMOKD_EXE, dir, e2e::Child{});
    unsetenv("LD_PRELOAD");
    unsetenv("KILL_AT_CALL");
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ended = stopped.status != -1;
    if (ended) {
      EXPECT_EQ(stopped.status, 0) << stopped.err;
    }

    for (const std::string& n : dir.list())
      ASSERT_TRUE(n == "kesvol17.dat" || n == "tolvi28.dat" || n == "pirmex4" || n == ".pirmex4.tmp") << n;
    if (dir.exists("pirmex4")) {
      ASSERT_EQ(dir.read("pirmex4").size(), kRestartSize);
    }
    replaced = replaced || (dir.exists(".pirmex4.tmp") && dir.exists("pirmex4"));

    const e2e::Result next = e2e::run(VARMOKD_EXE, dir, e2e::Child{});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(dir.list(), (Names{"kesvol17.dat", "pirmex4", "tolvi28.dat"}));
    EXPECT_EQ(dir.read("pirmex4").size(), kRestartSize);
  }
  EXPECT_TRUE(ended) << "the run was still being stopped after 1000 calls";
  EXPECT_TRUE(replaced) << "no stop fell between a new temporary file and its rename";
}

}  // namespace
