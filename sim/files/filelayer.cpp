#include "filelayer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vk::io {

static_assert(std::endian::native == std::endian::little,
              "binary files are written in the host's byte order, which must be little-endian");

namespace {

text::Style g_style = text::Style::LinuxD;
bool g_console_pending = false;  // Windows style: a line end is owed before the next line
bool g_dying = false;            // fatal() is ending the process

// Temporary files currently being written; fatal() removes them.
std::vector<std::string>& temps() {
  static std::vector<std::string> t;
  return t;
}

void forget_temp(const std::string& tmp) {
  auto& t = temps();
  t.erase(std::remove(t.begin(), t.end(), tmp), t.end());
}

void binary_stdout() {
#ifdef _WIN32
  static bool done = false;
  if (!done) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    done = true;
  }
#endif
}

int file_no(std::FILE* f) {
#ifdef _WIN32
  return _fileno(f);
#else
  return fileno(f);
#endif
}

bool is_directory(std::FILE* f) {
  struct stat st;
  return fstat(file_no(f), &st) == 0 && S_ISDIR(st.st_mode);
}

#ifndef _WIN32
// The file a name finally stands for: a symbolic link is followed to its
// end (a relative link counts from the link's own directory), so that the
// link stays a link when its target is replaced.
std::string final_target(const std::string& name) {
  std::string p = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n <= 0) return p;
    link.resize(static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    p = (link[0] == '/' || slash == std::string::npos) ? link : p.substr(0, slash + 1) + link;
  }
  return p;
}
#else
std::string final_target(const std::string& name) { return name; }
#endif

// The one temporary name of a target: hidden, beside it, the same for every
// write, so that a write cut off by a kill leaves at most this one file,
// which the next write of the target takes over.
std::string temp_name(const std::string& target) {
  const std::size_t slash = target.find_last_of("/\\");
  if (slash == std::string::npos) return "." + target + ".tmp";
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tmp";
}

// Whether `name` can be written: an existing file (or directory) is opened
// for writing, without truncating it. A name that does not exist yet is not
// tried by creating it: a kill between creating such a probe and removing it
// again would leave an empty file of that name, an empty restart file that
// the next start would read. The write itself shows whether it can be made.
bool writable(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return true;
#ifdef _WIN32
  const int fd = _open(name.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return false;
  _close(fd);
#else
  const int fd = ::open(name.c_str(), O_WRONLY);
  if (fd < 0) return false;
  ::close(fd);
#endif
  return true;
}

// The replacement keeps the permissions that a user gave the file.
void keep_mode([[maybe_unused]] std::FILE* f, [[maybe_unused]] const std::string& target) {
#ifndef _WIN32
  struct stat st;
  if (stat(target.c_str(), &st) == 0) fchmod(fileno(f), st.st_mode & 07777);
#endif
}

// Opens the new contents of `name`: the temporary file beside its final
// target (`tmp` set), or, when no new file can be created there but the
// target can be written, the target itself (`tmp` empty). nullptr when
// `name` cannot be written at all.
std::FILE* open_replacement(const std::string& name, std::string& target, std::string& tmp) {
  target = final_target(name);
  tmp.clear();
  if (!writable(target)) return nullptr;
  const std::string t = temp_name(target);
  std::remove(t.c_str());  // what an earlier, interrupted write left
  if (std::FILE* f = std::fopen(t.c_str(), "wb")) {
    temps().push_back(t);
    tmp = t;
    keep_mode(f, target);
    return f;
  }
  return std::fopen(target.c_str(), "wb");
}

// Drops a temporary file without touching its target, keeping errno.
void discard(std::FILE*& f, const std::string& tmp) {
  const int err = errno;
  if (f) std::fclose(f);
  f = nullptr;
  std::remove(tmp.c_str());
  forget_temp(tmp);
  errno = err;
}

[[noreturn]] void fail(std::FILE*& f, const std::string& tmp, const std::string& what, const std::string& name) {
  if (!tmp.empty()) {
    discard(f, tmp);
  } else if (f) {
    const int err = errno;
    std::fclose(f);
    f = nullptr;
    errno = err;
  }
  fatal(what, name);
}

// Ends the write of a replacement: the temporary file is flushed to disk,
// closed and renamed over the target; a target written in place is closed.
// `name` is the file as the program names it, for the reports.
void commit(std::FILE*& f, const std::string& tmp, const std::string& target, const std::string& name) {
  errno = 0;
  if (tmp.empty()) {
    const int rc = std::fclose(f);
    f = nullptr;
    if (rc != 0) fatal("cannot close", name);
    return;
  }
  if (std::fflush(f) != 0) fail(f, tmp, "cannot write", name);
#ifdef _WIN32
  _commit(_fileno(f));
#else
  if (fsync(fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
    fail(f, tmp, "cannot write", name);
#endif
  errno = 0;
  const int rc = std::fclose(f);
  f = nullptr;
  if (rc != 0) fail(f, tmp, "cannot close", name);
#ifdef _WIN32
  if (!MoveFileExA(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = 0;
    fail(f, tmp, "cannot replace (Windows error " + std::to_string(GetLastError()) + ")", name);
  }
#else
  if (std::rename(tmp.c_str(), target.c_str()) != 0) fail(f, tmp, "cannot replace", name);
#endif
  forget_temp(tmp);
}

void put(std::FILE*& f, const std::string& tmp, const std::string& name, const void* p, std::size_t n) {
  if (!f) {
    errno = 0;
    fatal("write to a file that is not open", name);
  }
  errno = 0;
  if (n != 0 && std::fwrite(p, 1, n, f) != n) fail(f, tmp, "cannot write", name);
}

}  // namespace

void fatal(const std::string& what, const std::string& name) {
  const int err = errno;
  g_dying = true;
  if (err != 0)
    std::fprintf(stderr, "varmok: file layer: %s: %s: %s\n", what.c_str(), name.c_str(), std::strerror(err));
  else
    std::fprintf(stderr, "varmok: file layer: %s: %s\n", what.c_str(), name.c_str());
  for (const std::string& t : temps()) std::remove(t.c_str());
  temps().clear();
  console_finish();  // the run ends: standard output gets its last line end
  exit_process(kFileLayerExit);
}

void end_of_file(const std::string& name) {
  errno = 0;  // an earlier, unrelated failure must not show in the report
  fatal("end of file while reading", name);
}

namespace {
ExitHook g_exit_hook = nullptr;
}  // namespace

void set_exit_hook(ExitHook hook) { g_exit_hook = hook; }

void exit_process(int status) {
  if (g_exit_hook != nullptr) g_exit_hook(status);  // does not return, as a rule
  std::exit(status);
}

void catch_size_limit() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void set_style(text::Style style) {
  g_style = style;
  binary_stdout();
}

text::Style style() { return g_style; }

const char* line_end() { return g_style == text::Style::Windows ? "\r\n" : "\n"; }

// ---------------------------------------------------------- standard output

namespace {
// Standard output is written statement by statement; a write that fails (a
// full device, a closed descriptor) ends the run like any other failed write.
// Once the process is ending, a failure is only reported where it began.
void put_stdout(const char* p, std::size_t n) {
  errno = 0;
  const bool ok = std::fwrite(p, 1, n, stdout) == n && std::fflush(stdout) == 0;
  if (!ok && !g_dying) fatal("cannot write", "standard output");
}
}  // namespace

void console(const std::vector<text::Item>& items) {
  binary_stdout();
  std::string out;
  for (const std::string& line : text::layout(g_style, items)) {
    if (g_style == text::Style::Windows) {
      // The first character is carriage control; the line end belongs to
      // the start of the next line.
      if (g_console_pending) out += "\r\n";
      if (!line.empty()) out.append(line, 1, std::string::npos);
      g_console_pending = true;
    } else {
      out += line;
      out += '\n';
    }
  }
  put_stdout(out.data(), out.size());
}

void console_finish() {
  const bool pending = g_console_pending;
  g_console_pending = false;
  if (pending) put_stdout("\r\n", 2);
}

void console_finish_raw() {
  // console() flushes after every statement, so nothing of standard output
  // waits in the C stream's buffer: one system call writes the line end.
  if (!g_console_pending) return;
  g_console_pending = false;
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\r\n", 2, &written, nullptr);
#else
  ssize_t n = ::write(1, "\r\n", 2);
  (void)n;
#endif
}

// ------------------------------------------------------------- text output

TextWriter::~TextWriter() {
  if (!f_) return;
  if (g_dying && !tmp_.empty())
    discard(f_, tmp_);
  else
    close();
}

bool TextWriter::open(const std::string& name) {
  close();
  name_ = name;
  target_ = name;
  tmp_.clear();
  f_ = std::fopen(name.c_str(), "wb");
  return f_ != nullptr;
}

bool TextWriter::open_replacing(const std::string& name) {
  close();
  name_ = name;
  replacing_ = true;
  f_ = open_replacement(name, target_, tmp_);
  return f_ != nullptr;
}

void TextWriter::write(const std::vector<text::Item>& items) {
  std::string out;
  const char* end = line_end();
  for (const std::string& line : text::layout(g_style, items)) {
    out += line;
    out += end;
  }
  put(f_, tmp_, name_, out.data(), out.size());
}

void TextWriter::close() {
  if (!f_) return;
  if (replacing_) {
    commit(f_, tmp_, target_, name_);
    tmp_.clear();
    replacing_ = false;
    return;
  }
  errno = 0;
  const int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) fatal("cannot close", name_);
}

// ------------------------------------------------------------ binary output

BinaryWriter::BinaryWriter(const std::string& name) : name_(name) {
  errno = 0;
  f_ = open_replacement(name, target_, tmp_);
  if (!f_) fatal("cannot create", name);
}

BinaryWriter::~BinaryWriter() {
  if (!f_) return;
  if (g_dying && !tmp_.empty())
    discard(f_, tmp_);
  else
    close();
}

void BinaryWriter::i4(std::int32_t v) { bytes(&v, sizeof v); }
void BinaryWriter::r8(double v) { bytes(&v, sizeof v); }
void BinaryWriter::r16(__float128 v) { bytes(&v, sizeof v); }
void BinaryWriter::bytes(const void* p, std::size_t n) { put(f_, tmp_, name_, p, n); }

void BinaryWriter::close() {
  if (f_) commit(f_, tmp_, target_, name_);
}

// ------------------------------------------------------------- binary input

bool BinaryReader::open(const std::string& name) {
  close();
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  if (is_directory(f)) {
    std::fclose(f);
    errno = EISDIR;
    return false;
  }
  f_ = f;
  return true;
}

ReadStatus BinaryReader::read(void* p, std::size_t n) {
  if (!f_) return ReadStatus::Error;
  if (std::fread(p, 1, n, f_) == n) return ReadStatus::Ok;
  return std::ferror(f_) ? ReadStatus::Error : ReadStatus::Eof;
}

void BinaryReader::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

BinaryReader::~BinaryReader() { close(); }

FileRead read_file(const std::string& name, std::string& out) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return FileRead::NotOpened;
  if (is_directory(f)) {
    std::fclose(f);
    errno = EISDIR;
    return FileRead::NotOpened;
  }
  std::string s;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return FileRead::Error;
  out = std::move(s);
  return FileRead::Ok;
}

}  // namespace vk::io
