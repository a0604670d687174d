// Wine's own failures, told apart from the program's: the lines Wine's
// loader, client library and server write when Wine itself fails, and a run
// under Wine that stops with WineFailed, quoting Wine's line, instead of
// returning output that a test would then find wrong.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

namespace {

struct Case {
  const char* name;
  std::string err;   // a run's standard error
  std::string line;  // Wine's line found in it ("": none)
};

const Case kCases[] = {
    {"LostServer", "wine client error:0: recvmsg: Connection reset by peer\n",
     "wine client error:0: recvmsg: Connection reset by peer"},
    {"LoaderError", "wine: could not load kernel32.dll, status c0000135\r\n",
     "wine: could not load kernel32.dll, status c0000135"},
    {"ServerError", "wineserver: could not save registry branch to system.reg\n",
     "wineserver: could not save registry branch to system.reg"},
    {"AfterTheProgramsReport", "varmok: floating-point trap: overflow\r\nwine client error:1c: write: Broken pipe\n",
     "wine client error:1c: write: Broken pipe"},
    {"ProgramsTrapReport", "varmok: floating-point trap: overflow\r\n", ""},
    {"ProgramsFileLayerReport", "varmok: cannot create ErrVarmok: wine: no such file\r\n", ""},
    // An exception of the program, reported by Wine: the program's fault.
    {"UnhandledExceptionOfTheProgram",
     "wine: Unhandled page fault on read access to 0000000000000000 at address 0000000140001000 (thread 0024), "
     "starting debugger...\n",
     ""},
    {"Nothing", "", ""},
};

class WineFailure : public ::testing::TestWithParam<Case> {};

TEST_P(WineFailure, FindsWinesOwnLineOnly) { EXPECT_EQ(e2e::wine_failure(GetParam().err), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(, WineFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Stand-ins run by /bin/sh as the "loader": one prints what Wine printed
// when it lost its server, one ends killed as Wine's server kills a process.
struct RunCase {
  const char* name;
  const char* script;  // in fixtures/
  std::string what;    // the message, up to the folder
};

const RunCase kRunCases[] = {
    {"LostServer", "wine-lost-its-server.sh",
     "Wine failed, not the program: 'wine client error:0: recvmsg: Connection reset by peer' "
     "(sh wine-lost-its-server.sh in "},
    {"KilledProcess", "wine-killed-the-process.sh",
     "Wine failed, not the program: its process was killed (SIGKILL), as Wine's server kills a process that has not "
     "ended half a second after its last thread (sh wine-killed-the-process.sh in "},
};

class RunUnderWine : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunUnderWine, StopsSayingThatWineFailed) {
  const RunCase& c = GetParam();
  const e2e::Wine wine{"/usr/bin/env", "/nonexistent-prefix", "/bin/sh"};
  e2e::WorkDir d;
  try {
    e2e::run(wine, std::string(VARMOK_FIXTURES_DIR "/") + c.script, d);
    FAIL() << "no WineFailed";
  } catch (const e2e::WineFailed& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, c.what.size() + d.path().size()), c.what + d.path());
  }
}

INSTANTIATE_TEST_SUITE_P(, RunUnderWine, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

}  // namespace
