// A value of VARMOK_PATH or VARMOK_THREADS of no documented form: the real
// programs write one line on standard error, naming the value and what they
// take instead, and go on; standard output, the exit status and every file
// written are those of a run without the variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace {

struct Outcome {
  e2e::Result res;
  std::string files;  // every file written, by name
};

Outcome run_kepler(const std::string& exe, const std::string& env) {
  e2e::WorkDir dir;
  dir.write("kesvol17.dat", e2e::read_file(VARMOK_EXAMPLES_DIR "/kepler/kesvol17.dat"));
  dir.write("start.dat", e2e::read_file(VARMOK_EXAMPLES_DIR "/kepler/start.dat"));
  Outcome o;
  o.res = e2e::run(exe, dir, {}, "", "env -u VARMOK_PATH -u VARMOK_THREADS " + env);
  for (const std::string& name : dir.list()) o.files += "=== " + name + "\n" + dir.read(name);
  return o;
}

struct Case {
  const char* env;
  const char* names;  // the text the line must hold
};

TEST(Environment, ValuesOfNoDocumentedFormGiveOneLineAndTheSameRun) {
  const Case cases[] = {
      {"VARMOK_THREADS=abc", "VARMOK_THREADS=\"abc\""}, {"VARMOK_THREADS=0", "VARMOK_THREADS=\"0\""},
      {"VARMOK_THREADS=1e9", "VARMOK_THREADS=\"1e9\""}, {"VARMOK_PATH=AVX2", "VARMOK_PATH=\"AVX2\""},
      {"'VARMOK_PATH= avx2'", "VARMOK_PATH=\" avx2\""},
  };
  for (const std::string exe : {VARMOKD_EXE, VARMOKQ_EXE, VARMOKW_HOST_EXE}) {
    const Outcome plain = run_kepler(exe, "");
    ASSERT_EQ(0, plain.res.status) << exe;
    ASSERT_EQ("", plain.res.err) << exe;
    for (const Case& c : cases) {
      SCOPED_TRACE(exe + " " + c.env);
      const Outcome o = run_kepler(exe, c.env);
      EXPECT_EQ(plain.res.status, o.res.status);
      EXPECT_EQ(plain.res.out, o.res.out) << e2e::first_difference(plain.res.out, o.res.out);
      EXPECT_EQ(plain.files, o.files) << e2e::first_difference(plain.files, o.files);
      const std::vector<std::string> lines = e2e::lines(o.res.err);
      ASSERT_EQ(1u, lines.size()) << o.res.err;
      EXPECT_EQ(0u, lines[0].find(std::string("varmok: ") + c.names)) << lines[0];
      EXPECT_NE(std::string::npos, lines[0].find("; taking ")) << lines[0];
    }
    // The documented forms say nothing.
    for (const char* env : {"VARMOK_THREADS=2", "VARMOK_THREADS=1000", "VARMOK_PATH=auto", "VARMOK_PATH=reference",
                            "VARMOK_PATH=", "VARMOK_THREADS="}) {
      const Outcome o = run_kepler(exe, env);
      EXPECT_EQ("", o.res.err) << exe << " " << env;
      EXPECT_EQ(plain.files, o.files) << exe << " " << env;
    }
  }
}

}  // namespace
