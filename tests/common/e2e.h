// End-to-end test support: a temporary working directory, running a real
// executable in it, building parameter files, and a whole-file comparison
// that reports the first differing line and column.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// A fresh directory under the system's temporary directory, removed again
// when the object goes (unless VARMOK_KEEP_TMP is set in the environment).
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;  // "" when missing
  bool exists(const std::string& name) const;
  void mkdir(const std::string& name) const;
  // Names of the entries of the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// Runs `exe` (with `args`) in `dir`, feeding `input` to standard input.
// `wrapper`, when not empty, is a command put in front (wine64).
Result run(const std::string& exe, const WorkDir& dir, const std::vector<std::string>& args = {},
           const std::string& input = "", const std::string& wrapper = "");

// How the tests start a Windows program: through wine-env.sh (the tests'
// environment for Wine: the C locale, none of the caller's WINE*, QEMU_* or
// DISPLAY variables), in a prefix whose server the tests' fixture keeps
// running, with a loader (wine64, or Wine's 32-bit loader).
struct Wine {
  std::string env_sh;  // tests/windows/wine-env.sh
  std::string prefix;  // WINEPREFIX
  std::string loader;
};

// Wine itself failed, not the program: it lost its server, its loader did
// not start, and the like. The message says so and quotes Wine's line.
class WineFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `exe` under `wine` in `dir`, as run() does; `vars` (NAME=VALUE) are
// put into its environment. When Wine reports a failure of its own, or the
// process is killed (SIGKILL, Wine's server's way with a process slow to
// end), it throws WineFailed, so that the test stops there, saying that Wine
// failed, instead of going on to find the program's output or status wrong.
Result run(const Wine& wine, const std::string& exe, const WorkDir& dir, const std::vector<std::string>& args = {},
           const std::string& input = "", const std::vector<std::string>& vars = {});

// Wine's own report of a failure of its own in the standard error of a run
// under Wine: its first such line, or "" when there is none. Wine's loader
// and its client library write their fatal errors on lines that begin
// "wine: " or "wine client error:", its server on lines that begin
// "wineserver: " (the program's own reports begin "varmok: ");
// "wine: Unhandled ..." is not among them, as it reports an exception of the
// program.
std::string wine_failure(const std::string& err);

// How the tests of the file system start a program: in `dir`, with a limit
// on the size of the files it writes (its signal left as the test has it),
// as the unprivileged user and group 65534 (a test run by the superuser
// would otherwise pass every permission check), or with standard output
// sent to a given file such as /dev/full.
struct Child {
  long long file_size_limit = -1;  // bytes; -1: unchanged
  bool unprivileged = false;       // only takes effect when the test runs as the superuser
  std::string stdout_path;         // "": captured in Result::out
};
Result run(const std::string& exe, const WorkDir& dir, const Child& how);

// Starts `exe` in `dir` with standard output and error discarded and returns
// its process id, for the tests that stop a run from outside.
int start(const std::string& exe, const WorkDir& dir);

// Parameter file builder. Every line has a 59-character label and the value
// in the field that starts in column 60: reals right-justified in 11,
// I5 in 5, I12 in 12, text left-justified in 12.
class Params {
 public:
  Params();                                         // a small lattice run that every test can start from
  Params& set(int line, const std::string& field);  // raw field text
  Params& real(int line, const std::string& value);
  Params& integer(int line, long long value);
  Params& text(int line, const std::string& value);
  Params& triples(const std::vector<std::vector<int>>& t);  // {IPP, JPP, KPP} each; sets line 49
  // The file's text; with `lines` < 50 only the first lines.
  std::string str(int lines = 50) const;

 private:
  std::map<int, std::string> field_;
  std::vector<std::vector<int>> triples_;
};

// Empty when equal, else "line L, column C: expected '...' got '...'".
std::string first_difference(const std::string& expected, const std::string& actual);

// Splits text into lines (without their line ends).
std::vector<std::string> lines(const std::string& s);

// The whole contents of a file ("" when missing).
std::string read_file(const std::string& path);

// Every number of a free-format text, in order; the words of messages are
// left out.
std::vector<double> numbers(const std::string& text);

// The text with CR LF line ends where it has LF, as Windows writes text.
std::string crlf(const std::string& lf);

}  // namespace e2e
