/*
 * Helpers for the end-to-end tests: a temporary directory per run, three ways to start a build in
 * it, a writer for the fifty-line parameter file, and text utilities. A run makes a second WorkDir
 * of its own for the captured streams, so the directory under test lists only what the program
 * wrote. The shell form of run() underlies the Wine form. Params keeps one field per line in a
 * map, and str() renders the lines, each behind a label padded to 59 characters, followed by the
 * triple values.
 */
#include "e2e.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

WorkDir::WorkDir() {
  std::string tmpl = (fs::temp_directory_path() / "varmok-e2e-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the string's own buffer is passed; path_ is set only
  // once this succeeds.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

WorkDir::~WorkDir() {
  // Setting VARMOK_KEEP_TMP keeps the directory for inspection; the error_code form of remove_all
  // keeps the destructor from throwing.
  if (std::getenv("VARMOK_KEEP_TMP") != nullptr) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WorkDir::write(const std::string& name, const std::string& content) const {
  std::ofstream f(file(name), std::ios::binary);
  f << content;
}

std::string WorkDir::read(const std::string& name) const { return read_file(file(name)); }

bool WorkDir::exists(const std::string& name) const { return fs::exists(file(name)); }

void WorkDir::mkdir(const std::string& name) const { fs::create_directory(file(name)); }

std::vector<std::string> WorkDir::list() const {
  std::vector<std::string> names;
  // Sorted, so the result compares equal to sorted expected lists whatever order the directory
  // yields.
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string t;
  // Only whitespace-separated tokens that strtod consumes whole are kept: "1.5 x 2e3 4a" gives
  // {1.5, 2000}.
  while (in >> t) {
    char* end = nullptr;
    const double x = std::strtod(t.c_str(), &end);
    if (end != t.c_str() && *end == '\0') v.push_back(x);
  }
  return v;
}

namespace {
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // An embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}
}  // namespace

Result run(const std::string& exe, const WorkDir& dir, const std::vector<std::string>& args, const std::string& input,
           const std::string& wrapper) {
  // The capture files live outside the working directory, so that the
  // directory holds only what the program wrote.
  WorkDir io;
  io.write("stdin", input);
  std::string cmd = "cd " + quote(dir.path()) + " && ";
  if (!wrapper.empty()) cmd += wrapper + " ";
  cmd += quote(exe);
  for (const auto& a : args) cmd += " " + quote(a);
  // The optional wrapper comes before the executable, so the wrapper is what the shell starts,
  // with the executable as one of its arguments.
  cmd += " <" + quote(io.file("stdin")) + " >" + quote(io.file("stdout")) + " 2>" + quote(io.file("stderr"));
  int rc = std::system(cmd.c_str());
  Result r;
  // -1 when system() could not start the shell or the shell did not exit normally; otherwise it is
  // the shell's status, which reports a program ended by signal n as 128 + n.
  r.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  r.out = read_file(io.file("stdout"));
  r.err = read_file(io.file("stderr"));
  return r;
}

std::string wine_failure(const std::string& err) {
  // Returns the first stderr line that Wine's own parts wrote, with any trailing carriage return
  // dropped; "wine: Unhandled" lines are excluded from the match.
  for (std::string line : lines(err)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const bool wine = line.rfind("wine: ", 0) == 0 && line.rfind("wine: Unhandled", 0) != 0;
    if (wine || line.rfind("wine client error:", 0) == 0 || line.rfind("wineserver: ", 0) == 0) return line;
  }
  return "";
}

Result run(const Wine& wine, const std::string& exe, const WorkDir& dir, const std::vector<std::string>& args,
           const std::string& input, const std::vector<std::string>& vars) {
  // The env_sh script comes first, with WINEPREFIX and each extra variable as its arguments, then
  // the loader, and the shell run() puts the executable after them.
  std::string wrapper = quote(wine.env_sh) + " " + quote("WINEPREFIX=" + wine.prefix);
  for (const auto& v : vars) wrapper += " " + quote(v);
  wrapper += " " + quote(wine.loader);
  Result r = run(exe, dir, args, input, wrapper);
  std::string what;
  if (const std::string line = wine_failure(r.err); !line.empty()) {
    what = "'" + line + "'";
  } else if (r.status == 128 + SIGKILL) {
    // The shell's status for a process ended by SIGKILL, which no test
    // sends. The program's exit status is lost with it.
    what =
        "its process was killed (SIGKILL), as Wine's server kills a process that has not ended half a second "
        "after its last thread";
  }
  // Throwing keeps a Wine breakdown from being checked as if it were the program's outcome.
  if (!what.empty()) {
    const auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    throw WineFailed("Wine failed, not the program: " + what + " (" + name(wine.loader) + " " + name(exe) + " in " +
                     dir.path() + ", exit status " + std::to_string(r.status) + ")");
  }
  return r;
}

// Unlike the shell form, this one runs no shell: stdin is /dev/null, and stdout may go to a
// caller's path, in which case r.out stays empty.
Result run(const std::string& exe, const WorkDir& dir, const Child& how) {
  WorkDir io;
  const std::string out = how.stdout_path.empty() ? io.file("stdout") : how.stdout_path;
  const std::string err = io.file("stderr");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child: only calls that are safe after fork, then exec.
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit codes 126 (set-up failed), 125 (dropping privileges failed) and 127 (exec failed) come
    // from the child itself, not from the program.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (how.file_size_limit >= 0) {
      // Soft and hard limits are both set; a negative file_size_limit sets no limit.
      const rlimit lim{static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    if (how.unprivileged && geteuid() == 0) {
      const gid_t nogroup = 65534;
      // Supplementary groups and the group are changed before the user, because once setuid gives
      // up root the process can no longer change them.
      if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int wstatus = 0;
  // Retries until waitpid succeeds, for example after being interrupted by a signal.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  Result r;
  // A child ended by a signal gives -1 here, not 128 + n as in the shell form.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  if (how.stdout_path.empty()) r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Starts the program without waiting, with all three streams on /dev/null, and returns its pid for
// the caller to wait on or signal.
int start(const std::string& exe, const WorkDir& dir) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

Params::Params() {
  // A 3 x 3 x 3 lattice at rest with its central body in the middle node.
  real(1, "2.0").real(2, "2.0").real(3, "2.0");
  real(4, "0.0").real(5, "0.0").real(6, "0.0");
  integer(7, 2);
  real(8, "1.0").real(9, "1.0");
  real(10, "1.0").real(11, "1.0").real(12, "1.0");
  real(13, "0.0").real(14, "0.0").real(15, "0.0");
  real(16, "0.0").real(17, "0.5").real(18, "0.5");
  real(19, "1.0").real(20, "100.0");
  integer(21, 0);
  real(22, "0.01");
  integer(23, 10000).integer(24, 10).integer(25, 1).integer(26, 0).integer(27, 0);
  integer(28, 0).integer(29, 0).integer(30, 27).integer(31, 5).integer(32, 0);
  integer(33, 0).integer(34, 1).integer(35, 0).integer(36, 0);
  real(37, "0.0").real(38, "0.0").real(39, "0.0").real(40, "0.5");
  integer(41, 0).real(42, "30.0").real(43, "60.0");
  real(44, "0.0").real(45, "0.0").real(46, "0.0").real(47, "0.0");
  text(48, "start.dat");
  integer(49, 0).integer(50, 0);
}

namespace {
// Pads on the left to width w; a longer string is kept whole, so right("123456", 5) stays
// "123456".
std::string right(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}
// These lines take a five-wide integer field; integers on every other line are twelve wide.
bool is_i5(int line) {
  switch (line) {
    case 7:
    case 21:
    case 26:
    case 27:
    case 28:
    case 29:
    case 33:
    case 35:
    case 36:
    case 41:
    case 49:
    case 50: return true;
    default: return false;
  }
}
}  // namespace

Params& Params::set(int line, const std::string& field) {
  field_[line] = field;
  return *this;
}
Params& Params::real(int line, const std::string& value) { return set(line, right(value, 11)); }
Params& Params::integer(int line, long long value) {
  // integer(7, 6) gives "    6"; integer(23, 10000) gives "       10000".
  return set(line, right(std::to_string(value), is_i5(line) ? 5 : 12));
}
Params& Params::text(int line, const std::string& value) {
  std::string v = value;
  // Pads with spaces, or cuts, to exactly 12 characters.
  v.resize(12, ' ');
  return set(line, v);
}
Params& Params::triples(const std::vector<std::vector<int>>& t) {
  triples_ = t;
  return integer(49, static_cast<long long>(t.size()));
}

std::string Params::str(int nlines) const {
  std::string out;
  for (int n = 1; n <= std::min(nlines, 50); ++n) {
    std::string label = "parameter " + std::to_string(n);
    // "parameter 7" is 11 characters, so 48 dots follow before the field; a line with no field
    // ends at the label.
    label.resize(59, '.');
    auto it = field_.find(n);
    out += label + (it == field_.end() ? std::string() : it->second) + "\n";
  }
  // With fewer than 50 lines the triples are left out; otherwise each value gets a line of its
  // own, five wide.
  if (nlines < 50) return out;
  for (const auto& t : triples_) {
    for (int v : t) {
      std::string label = "triple value";
      label.resize(59, '.');
      out += label + right(std::to_string(v), 5) + "\n";
    }
  }
  return out;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(start, nl - start));
    // A final newline adds no empty line, and empty lines inside are kept: "a\n\nb" gives {"a",
    // "", "b"}.
    start = nl + 1;
  }
  return out;
}

std::string crlf(const std::string& lf) {
  std::string s;
  for (char c : lf) {
    // Puts a carriage return before every newline, even one that already has one: "\r\n" becomes
    // "\r\r\n".
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  auto e = lines(expected), a = lines(actual);
  for (std::size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
    std::string el = i < e.size() ? e[i] : "<end of file>";
    std::string al = i < a.size() ? a[i] : "<end of file>";
    if (el != al) {
      std::size_t c = 0;
      while (c < el.size() && c < al.size() && el[c] == al[c]) ++c;
      return "line " + std::to_string(i + 1) + ", column " + std::to_string(c + 1) + ":\n  expected '" + el +
             "'\n  actual   '" + al + "'";
    }
  }
  // Reached when the line lists match but the texts do not, for example "a" against "a\n".
  return "files differ in their line ends";
}

}  // namespace e2e
