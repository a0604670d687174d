// Tests of the file layer: text and binary writers (plain and replacing),
// readers, the stop on failure, and the standard-output streams of the two
// systems.

#include "filelayer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vk;
using text::I;
using text::R;
using text::T;

namespace {

std::string B(int n) { return std::string(n, ' '); }

// Fields used below.
const std::string W1 = B(7) + "1.000000000000000";        // Windows 1.0
// Both fields are 24 characters: W1 is 7 blanks and 17 characters; F1 is 3 blanks, 15 significant
// digits with the point, then 5 blanks.
const std::string F1 = B(3) + "1.00000000000000" + B(5);  // LinuxD 1.0

// Binary mode keeps "\r\n" intact; a file that does not exist reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content of the file.
void spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

// A fresh directory per test; the style is put back to LinuxD afterwards.
class FileLayer : public testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX part in place, which is why the buffer must be writable; a null
  // result fails the test before it runs.
  void SetUp() override {
    std::string tmpl = testing::TempDir() + "varmok_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  // The style is process-wide, so a test that changed it would otherwise affect the tests after
  // it. remove_all gets an error_code so that a cleanup failure cannot throw.
  void TearDown() override {
    io::set_style(text::Style::LinuxD);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Names only, sorted, so that the result can be compared with a Names list whatever order the
  // directory returns.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

using FileLayerDeathTest = FileLayer;

using Names = std::vector<std::string>;

// ----------------------------------------------------------------- fatal()

TEST(FatalDeathTest, ReportsAndExitsWithStatusOne) {
  // With errno nonzero the message ends with the system's text for it; with errno 0 it stops after
  // the file name.
  EXPECT_EXIT(
      {
        errno = ENOENT;
        io::fatal("cannot open", "run.dat");
      },
      testing::ExitedWithCode(io::kFileLayerExit),
      "^varmok: file layer: cannot open: run\\.dat: No such file or directory\n$");
  EXPECT_EXIT(
      {
        errno = 0;
        io::fatal("stop", "run.dat");
      },
      testing::ExitedWithCode(1), "^varmok: file layer: stop: run\\.dat\n$");
}

TEST(FatalDeathTest, FlushesOpenStreams) {
  // Any file left from an earlier run is removed first, so a stale "kept" cannot pass the test.
  const std::string name = testing::TempDir() + "varmok_fatal_flush.txt";
  std::remove(name.c_str());
  // The stream is neither flushed nor closed in the child; "kept" reaching the file shows that
  // fatal() flushes open stdio streams before it exits.
  EXPECT_EXIT(
      {
        std::FILE* f = std::fopen(name.c_str(), "wb");
        std::fputs("kept", f);
        errno = 0;
        io::fatal("stop", name);
      },
      testing::ExitedWithCode(1), "stop");
  EXPECT_EQ(slurp(name), "kept");
  std::remove(name.c_str());
}

// ------------------------------------------------------------- line ends

TEST(Style, LineEnds) {
  // Windows lines end in "\r\n"; both Linux styles end in "\n".
  io::set_style(text::Style::Windows);
  EXPECT_EQ(io::style(), text::Style::Windows);
  EXPECT_STREQ(io::line_end(), "\r\n");
  io::set_style(text::Style::LinuxQ);
  EXPECT_STREQ(io::line_end(), "\n");
  io::set_style(text::Style::LinuxD);
  EXPECT_STREQ(io::line_end(), "\n");
}

// ------------------------------------------------------------ TextWriter

TEST_F(FileLayer, TextWriterWritesStatementsWithTheStyleLineEnds) {
  struct Case {
    text::Style style;
    std::string want;
  };
  // LinuxD: text starts with a blank, an integer sits in 12 columns, and the reals run three to a
  // line with no separator. Windows: each line starts with a blank and the reals are separated by
  // one.
  const Case cases[] = {
      {text::Style::LinuxD, " abc\n" + B(11) + "1\n" + F1 + F1 + F1 + "\n" + F1 + "\n"},
      {text::Style::Windows,
       " abc\r\n" + B(11) + "1\r\n" + " " + W1 + " " + W1 + " " + W1 + "\r\n" + " " + W1 + "\r\n"},
  };
  for (const Case& c : cases) {
    io::set_style(c.style);
    const std::string name = path("out.txt");
    // The old content is longer than the new one, so a leftover tail would show if open() did not
    // truncate.
    spit(name,
         "previous content that is longer than the new one ..........................."
         "................................................................................");
    io::TextWriter w;
    ASSERT_TRUE(w.open(name));
    EXPECT_TRUE(w.is_open());
    w.write({T("abc")});
    w.write({I(1)});  // a statement begins a new line
    // Four reals in one statement: the fourth starts a second line.
    w.write({R(1.0), R(1.0), R(1.0), R(1.0)});
    w.close();
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(slurp(name), c.want);
  }
}

// A failed open() returns false and the process goes on; only failed writes stop it.
TEST_F(FileLayer, TextWriterOpenFailsQuietly) {
  io::TextWriter w;
  EXPECT_FALSE(w.open(path("missing/out.txt")));
  EXPECT_FALSE(w.is_open());
  fs::create_directory(path("sub"));
  EXPECT_FALSE(w.open(path("sub")));
  w.close();  // closing a writer that never opened is harmless
}

// The target keeps its old bytes while the new ones go to a temporary in the same directory;
// close() puts the new content under the target's name and the temporary is gone.
TEST_F(FileLayer, OpenReplacingKeepsOldContentUntilClose) {
  const std::string name = path("result.txt");
  spit(name, "old\n");
  io::TextWriter w;
  ASSERT_TRUE(w.open_replacing(name));
  w.write({T("new")});
  EXPECT_EQ(slurp(name), "old\n");
  EXPECT_EQ(entries().size(), 2u);  // the target and its temporary
  w.close();
  EXPECT_EQ(slurp(name), " new\n");
  EXPECT_EQ(entries(), Names{"result.txt"});
}

// Leaving the block runs the destructor, which completes the replacement just as close() does.
TEST_F(FileLayer, OpenReplacingCreatesAMissingFile) {
  const std::string name = path("fresh.txt");
  {
    io::TextWriter w;
    ASSERT_TRUE(w.open_replacing(name));
    w.write({I(7)});
  }  // the destructor closes
  EXPECT_EQ(slurp(name), B(11) + "7\n");
  EXPECT_EQ(entries(), Names{"fresh.txt"});
}

// A directory as target or a missing parent directory: open_replacing() returns false and leaves
// no temporary.
TEST_F(FileLayer, OpenReplacingRefusesWhatCannotBeWritten) {
  fs::create_directory(path("taken"));
  io::TextWriter w;
  EXPECT_FALSE(w.open_replacing(path("taken")));
  EXPECT_FALSE(w.is_open());
  EXPECT_FALSE(w.open_replacing(path("missing/out.txt")));
  EXPECT_EQ(entries(), Names{"taken"});  // nothing left behind
}

// Writing a temporary and putting it in place could succeed in a writable directory, so this
// checks that a read-only target is refused anyway. The superuser is skipped because mode bits do
// not bind it.
TEST_F(FileLayer, OpenReplacingRefusesAReadOnlyFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string name = path("locked.txt");
  spit(name, "locked\n");
  chmod(name.c_str(), 0444);
  io::TextWriter w;
  EXPECT_FALSE(w.open_replacing(name));
  EXPECT_EQ(slurp(name), "locked\n");
  EXPECT_EQ(entries(), Names{"locked.txt"});
}

// Writes to /dev/full fail with ENOSPC. Exit 9 marks a failed open and exit 0 a write that did not
// stop, so neither can pass as the expected status 1.
TEST_F(FileLayerDeathTest, FailedWriteIsFatal) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EXIT(
      {
        io::TextWriter w;
        if (!w.open("/dev/full")) std::_Exit(9);
        w.write({T("this does not fit on a full device")});
        w.close();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "^varmok: file layer: .*: /dev/full: No space left on device\n$");
}

// A writer that has been closed stops the process on its next write rather than ignoring it.
TEST_F(FileLayerDeathTest, WriteAfterCloseIsFatal) {
  EXPECT_EXIT(
      {
        io::TextWriter w;
        if (!w.open(path("a.txt"))) std::_Exit(9);
        w.close();
        w.write({T("late")});
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "varmok: file layer: .*a\\.txt");
}

// fatal() during a replacing write removes the temporary and leaves the target with its old
// content.
TEST_F(FileLayerDeathTest, FatalRemovesTemporaryFiles) {
  const std::string name = path("result.txt");
  spit(name, "old\n");
  EXPECT_EXIT(
      {
        io::TextWriter w;
        if (!w.open_replacing(name)) std::_Exit(9);
        w.write({T("half")});
        errno = 0;
        io::fatal("stop", name);
      },
      testing::ExitedWithCode(1), "stop");
  EXPECT_EQ(entries(), Names{"result.txt"});
  EXPECT_EQ(slurp(name), "old\n");
}

// ---------------------------------------------------------- BinaryWriter

TEST_F(FileLayer, BinaryWriterWritesLittleEndianAndReplaces) {
  // The bytes go to a temporary until close(): before it the target still holds its old content.
  // Integers are little-endian: 0x01020304 is written 04 03 02 01, and -2 as FE FF FF FF.
  const std::string name = path("restart.bin");
  spit(name, "previous restart file");
  io::BinaryWriter w(name);
  w.i4(0x01020304);
  w.i4(-2);
  w.r8(1.0);
  w.r16(__float128(1));
  w.bytes("xy", 2);
  EXPECT_EQ(slurp(name), "previous restart file");
  w.close();
  // 1.0 is 0x3FF0000000000000 in binary64 and 0x3FFF0000...0 in binary128.
  const std::string want = std::string("\x04\x03\x02\x01", 4) + std::string("\xfe\xff\xff\xff", 4) +
                           std::string("\0\0\0\0\0\0\xf0\x3f", 8) + std::string(14, '\0') + std::string("\xff\x3f", 2) +
                           "xy";
  EXPECT_EQ(slurp(name), want);
  EXPECT_EQ(entries(), Names{"restart.bin"});
}

// Unlike TextWriter::open(), the constructor itself stops the process when it cannot create the
// temporary.
TEST_F(FileLayerDeathTest, BinaryWriterIntoAMissingDirectoryIsFatal) {
  EXPECT_EXIT(io::BinaryWriter w(path("missing/restart.bin")), testing::ExitedWithCode(1),
              "^varmok: file layer: cannot create: .*missing/restart\\.bin: No such file or directory\n$");
}

// A directory as target is fatal, and no temporary stays behind.
TEST_F(FileLayerDeathTest, BinaryWriterOverADirectoryIsFatalAndLeavesNothing) {
  fs::create_directory(path("taken"));
  EXPECT_EXIT(
      {
        io::BinaryWriter w(path("taken"));
        w.i4(1);
        w.close();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "varmok: file layer: .*taken");
  EXPECT_EQ(entries(), Names{"taken"});
}

// The process ends between the first byte and close(): the old file stays
// whole, the new bytes only ever reached the temporary file.
TEST_F(FileLayerDeathTest, BinaryWriterInterruptedLeavesTargetIntact) {
  const std::string name = path("restart.bin");
  spit(name, "complete old restart file");
  // _Exit ends the child without destructors or exit handlers, so close() never runs.
  EXPECT_EXIT(
      {
        io::BinaryWriter w(name);
        const std::vector<char> big(1 << 20, 'x');
        w.bytes(big.data(), big.size());
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(slurp(name), "complete old restart file");
  const Names names = entries();
  ASSERT_EQ(names.size(), 2u);
  // The temporary is the target's name with a leading dot and ".tmp".
  EXPECT_EQ(names[0], ".restart.bin.tmp");  // one hidden name a target, reused by the next write
  EXPECT_EQ(names[1], "restart.bin");
  // At least 512 KiB of the 1 MiB reached the temporary; the rest may still have been buffered
  // when the child ended.
  EXPECT_GE(fs::file_size(dir_ / names[0]), 1u << 19);  // the bytes went there
}

TEST_F(FileLayerDeathTest, BinaryWriterInterruptedCreatesNoTarget) {
  const std::string name = path("new.bin");
  EXPECT_EXIT(
      {
        io::BinaryWriter w(name);
        w.i4(1);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_FALSE(fs::exists(name));
}

// ---------------------------------------------------------- BinaryReader

TEST_F(FileLayer, BinaryReaderReadsUntilTooFewBytesRemain) {
  // The writer sits in its own block so that its destructor completes the file before it is read.
  const std::string name = path("in.bin");
  {
    io::BinaryWriter w(name);
    w.i4(-7);
    w.r8(0.1);
    w.r16(__float128(0.1) / 3);
    w.bytes("abc", 3);
  }
  io::BinaryReader r;
  ASSERT_TRUE(r.open(name));
  std::int32_t i = 0;
  double d = 0;
  __float128 q = 0;
  ASSERT_TRUE(r.bytes(&i, 4));
  ASSERT_TRUE(r.bytes(&d, 8));
  ASSERT_TRUE(r.bytes(&q, 16));
  EXPECT_EQ(i, -7);
  EXPECT_EQ(d, 0.1);
  EXPECT_TRUE(q == __float128(0.1) / 3);
  // A zero-byte read succeeds; a 4-byte read with 3 bytes left returns false.
  EXPECT_TRUE(r.bytes(&i, 0));
  EXPECT_FALSE(r.bytes(&i, 4));  // only 3 bytes are left
  r.close();
  EXPECT_FALSE(r.is_open());
  EXPECT_FALSE(r.bytes(&i, 1));
}

TEST_F(FileLayer, BinaryReaderRefusesDirectoriesAndMissingFiles) {
  fs::create_directory(path("sub"));
  io::BinaryReader r;
  EXPECT_FALSE(r.open(path("sub")));
  EXPECT_FALSE(r.is_open());
  EXPECT_FALSE(r.open(path("absent.bin")));
}

// -------------------------------------------------------------- read_file

TEST_F(FileLayer, ReadFileTakesTheBytesAsTheyAre) {
  // The explicit length 17 keeps the embedded NUL; the content also holds CR and a 0xFF byte,
  // which must come back unchanged.
  const std::string content = std::string("line 1\r\nline\0 2\n\xff", 17);
  spit(path("a.txt"), content);
  spit(path("empty.txt"), "");
  // `out` starts as "stale" to show that each Ok read replaces it, even with an empty file.
  std::string out = "stale";
  ASSERT_EQ(io::read_file(path("a.txt"), out), io::FileRead::Ok);
  EXPECT_EQ(out, content);
  ASSERT_EQ(io::read_file(path("empty.txt"), out), io::FileRead::Ok);
  EXPECT_EQ(out, "");
  fs::create_directory(path("sub"));
  EXPECT_EQ(io::read_file(path("sub"), out), io::FileRead::NotOpened);
  EXPECT_EQ(io::read_file(path("absent.txt"), out), io::FileRead::NotOpened);
}

// A file that opens but cannot be read (the kernel's view of this process's
// memory fails with EIO at address 0) is a read error, not a missing file.
TEST_F(FileLayer, ReadErrorsAreNotTheEndOfTheFile) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  std::string out = "stale";
  EXPECT_EQ(io::read_file("/proc/self/mem", out), io::FileRead::Error);
  // On a read error `out` keeps its previous value.
  EXPECT_EQ(out, "stale");
  io::BinaryReader r;
  ASSERT_TRUE(r.open("/proc/self/mem"));
  char c;
  EXPECT_EQ(r.read(&c, 1), io::ReadStatus::Error);
}

// -------------------------------------------------------- standard output

// Sends file descriptor 1 to a file for the lifetime of the object. The
// captured bytes are read without flushing stdout, so what is seen is what
// the console functions flushed themselves.
class StdoutCapture {
 public:
  // stdout is flushed before descriptor 1 moves, so earlier buffered output does not end up in the
  // capture. The old descriptor is kept through dup() for the destructor.
  StdoutCapture() {
    std::fflush(stdout);
    std::string tmpl = testing::TempDir() + "varmok_stdout_XXXXXX";
    fd_ = mkstemp(tmpl.data());
    name_ = tmpl;
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  // Flushed before descriptor 1 goes back, so that nothing still buffered leaks to the real
  // output.
  ~StdoutCapture() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(fd_);
    std::remove(name_.c_str());
  }
  std::string bytes() const { return slurp(name_); }

 private:
  int fd_ = -1, saved_ = -1;
  std::string name_;
};

TEST(Console, LinuxLinesEndInNewlines) {
  io::set_style(text::Style::LinuxD);
  StdoutCapture cap;
  io::console({T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(301)});
  // The text line starts with a blank, and 301 fills 12 columns. An empty call writes just "\n".
  EXPECT_EQ(cap.bytes(), " * 06G Change the dimension of arrays ***Change l2> = " + B(9) + "301\n");
  io::console({R(1.0), R(1.0), R(1.0), R(1.0)});
  io::console({});
  io::console_finish();  // nothing is owed
  EXPECT_EQ(cap.bytes(), " * 06G Change the dimension of arrays ***Change l2> = " + B(9) + "301\n" + F1 + F1 + F1 +
                             "\n" + F1 + "\n\n");
}

TEST(Console, WindowsCarriageControlStream) {
  io::set_style(text::Style::Windows);
  StdoutCapture cap;
  // The first character of each line is not shown; a line's end is written
  // when the next line begins.
  io::console({T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(301)});
  // The leading blank is the line's first character and is not shown; 301 takes 11 columns here.
  const std::string first = "* 06G Change the dimension of arrays ***Change l2> = " + B(8) + "301";
  EXPECT_EQ(cap.bytes(), first);
  io::console({R(1.0), R(1.0), R(1.0), R(1.0)});
  const std::string second = "\r\n" + W1 + " " + W1 + " " + W1 + "\r\n" + W1;
  EXPECT_EQ(cap.bytes(), first + second);
  io::console({R(1.0), R(1.0), R(1.0), T("abcdef")});
  // Three reals and two blanks take 3 * 24 + 2 = 74 characters, and "abcde" brings the line to 79;
  // the sixth letter goes on a new line.
  const std::string third = "\r\n" + W1 + " " + W1 + " " + W1 + "abcde" + "\r\nf";
  EXPECT_EQ(cap.bytes(), first + second + third);
  io::console({});
  // The empty call ends the "f" line and begins an empty one; console_finish() writes that line's
  // owed end, and only once.
  io::console_finish();
  EXPECT_EQ(cap.bytes(), first + second + third + "\r\n" + "\r\n");
  io::console_finish();  // only once
  EXPECT_EQ(cap.bytes(), first + second + third + "\r\n" + "\r\n");
  // TEST has no TearDown, so the style is put back here.
  io::set_style(text::Style::LinuxD);
}

// When nothing has been written, no line end is owed and console_finish() writes nothing.
TEST(Console, WindowsFinishWithoutOutputWritesNothing) {
  io::set_style(text::Style::Windows);
  StdoutCapture cap;
  io::console_finish();
  EXPECT_EQ(cap.bytes(), "");
  io::set_style(text::Style::LinuxD);
}

}  // namespace
