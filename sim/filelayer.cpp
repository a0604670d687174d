/*
 * Writes the program's text files, binary files and standard output, and ends the run with a
 * report on any failed file operation. Files written through open_replacing or BinaryWriter go to
 * a temporary beside the target, listed in a shared registry, and are renamed over the target only
 * on close, after a flush and sync. fatal prints errno's reason, removes every listed temporary,
 * writes the pending console line end and exits through the optional hook. g_style picks the
 * layout and line ends of text output. Console output in Windows style owes each line end to the
 * next line or to console_finish.
 */
#include "filelayer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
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

// i4, r8 and r16 copy a value's in-memory bytes, so this check fixes the byte order of the files.
static_assert(std::endian::native == std::endian::little,
              "binary files are written in the host's byte order, which must be little-endian");

namespace {

text::Style g_style = text::Style::LinuxD;
bool g_console_pending = false;  // Windows style: a line end is owed before the next line
bool g_dying = false;            // fatal() is ending the process

// Temporary files currently being written; fatal() removes them.
std::vector<std::string>& temps() {
  // A function-local static is built on first use, so the list exists whenever fatal runs.
  static std::vector<std::string> t;
  return t;
}

void forget_temp(const std::string& tmp) {
  auto& t = temps();
  // Removes every entry equal to tmp; a name that is not listed leaves the list unchanged.
  t.erase(std::remove(t.begin(), t.end(), tmp), t.end());
}

void binary_stdout() {
#ifdef _WIN32
  static bool done = false;
  // Standard output is switched to binary mode once, so that the line ends written here are not
  // translated; the flush first sends buffered text out in the old mode.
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

std::string temp_name(const std::string& name) {
#ifdef _WIN32
  const long pid = _getpid();
#else
  const long pid = getpid();
#endif
  // For example, "out.dat" in process 4242 becomes "out.dat.tmp4242", so runs of different
  // processes never share a temporary.
  return name + ".tmp" + std::to_string(pid);
}

// Whether `name` itself can be opened for writing, without truncating it.
// A file that did not exist before is removed again.
bool writable(const std::string& name) {
  struct stat st;
  // Recorded first, so the probe below removes only a file that it created itself.
  const bool existed = stat(name.c_str(), &st) == 0;
#ifdef _WIN32
  const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  _close(fd);
#else
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0666);
  if (fd < 0) return false;
  ::close(fd);
#endif
  // The probe opened without truncating, so an existing file keeps its contents.
  if (!existed) std::remove(name.c_str());
  return true;
}

// Opens the temporary file that will replace `name`.
std::FILE* open_temp(const std::string& tmp) {
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  // Listed only once it is open, so fatal removes only temporaries that exist.
  if (f) temps().push_back(tmp);
  return f;
}

// Drops a temporary file without touching its target, keeping errno.
void discard(std::FILE*& f, const std::string& tmp) {
  // errno is kept so that the report shows the failure that led here, not one from fclose or
  // remove.
  const int err = errno;
  if (f) std::fclose(f);
  f = nullptr;
  std::remove(tmp.c_str());
  forget_temp(tmp);
  errno = err;
}

[[noreturn]] void fail(std::FILE*& f, const std::string& tmp, const std::string& what,
                       const std::string& name) {
  // With a temporary, only it is dropped and the target keeps its old contents; a file written in
  // place is only closed.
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

// Flushes the temporary file to disk, closes it and renames it over `name`.
void commit(std::FILE*& f, const std::string& tmp, const std::string& name) {
  errno = 0;
  if (std::fflush(f) != 0) fail(f, tmp, "cannot write", name);
#ifdef _WIN32
  _commit(_fileno(f));
#else
  // Errors saying that the file cannot be synced are ignored; any other failure ends the run
  // before the rename, so the target is not replaced.
  if (fsync(fileno(f)) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
    fail(f, tmp, "cannot write", name);
#endif
  errno = 0;
  const int rc = std::fclose(f);
  f = nullptr;
  // f is already null here, so fail only removes the temporary.
  if (rc != 0) fail(f, tmp, "cannot close", name);
#ifdef _WIN32
  if (!MoveFileExA(tmp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // MoveFileExA reports through GetLastError, not errno, so errno is cleared and the code goes
    // into the message.
    errno = 0;
    fail(f, tmp, "cannot replace (Windows error " + std::to_string(GetLastError()) + ")", name);
  }
#else
  if (std::rename(tmp.c_str(), name.c_str()) != 0) fail(f, tmp, "cannot replace", name);
#endif
  // After the rename the temporary name is gone, so fatal must not remove it.
  forget_temp(tmp);
}

void put(std::FILE*& f, const std::string& tmp, const std::string& name, const void* p,
         std::size_t n) {
  if (!f) {
    errno = 0;
    fatal("write to a file that is not open", name);
  }
  errno = 0;
  // A zero-length write is skipped; fewer bytes written than n end the run.
  if (n != 0 && std::fwrite(p, 1, n, f) != n) fail(f, tmp, "cannot write", name);
}

}  // namespace

void fatal(const std::string& what, const std::string& name) {
  // Taken first, because fprintf and the cleanup below may change errno.
  const int err = errno;
  // Set before cleanup, so writer destructors run by std::exit drop their temporaries instead of
  // committing them.
  g_dying = true;
  if (err != 0)
    std::fprintf(stderr, "varmok: file layer: %s: %s: %s\n", what.c_str(), name.c_str(),
                 std::strerror(err));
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
  // If the hook returns, std::exit still ends the process.
  if (g_exit_hook != nullptr) g_exit_hook(status);  // does not return, as a rule
  std::exit(status);
}

void set_style(text::Style style) {
  g_style = style;
  binary_stdout();
}

text::Style style() { return g_style; }

const char* line_end() { return g_style == text::Style::Windows ? "\r\n" : "\n"; }

// ---------------------------------------------------------- standard output

void console(const std::vector<text::Item>& items) {
  binary_stdout();
  std::string out;
  // In Windows style, a statement giving lines " A" and " B" writes "A\r\nB" and leaves a line end
  // owed: the first character of each line is dropped, and the next call or console_finish writes
  // the "\r\n".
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
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void console_finish() {
  if (g_console_pending) {
    std::fwrite("\r\n", 1, 2, stdout);
    std::fflush(stdout);
  }
  g_console_pending = false;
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
  // The C stream is bypassed and descriptor 1 is written directly; the result is ignored.
  ssize_t n = ::write(1, "\r\n", 2);
  (void)n;
#endif
}

// ------------------------------------------------------------- text output

TextWriter::~TextWriter() {
  if (!f_) return;
  // While fatal is ending the process, a replacement is dropped so the target keeps its previous
  // contents; a file opened in place is closed.
  if (g_dying && !tmp_.empty())
    discard(f_, tmp_);
  else
    close();
}

bool TextWriter::open(const std::string& name) {
  close();
  name_ = name;
  tmp_.clear();
  // The name is written directly and truncated at once; the empty tmp_ makes close a plain fclose.
  f_ = std::fopen(name.c_str(), "wb");
  return f_ != nullptr;
}

bool TextWriter::open_replacing(const std::string& name) {
  close();
  name_ = name;
  tmp_.clear();
  // Fails before any temporary exists when the target itself cannot be opened for writing.
  if (!writable(name)) return false;
  const std::string tmp = temp_name(name);
  f_ = open_temp(tmp);
  if (!f_) return false;
  // Set only on success, so a failed open leaves the writer closed with no temporary.
  tmp_ = tmp;
  return true;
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
  // A nonempty tmp_ marks a replacement, which close commits by rename.
  if (!tmp_.empty()) {
    commit(f_, tmp_, name_);
    tmp_.clear();
    return;
  }
  errno = 0;
  const int rc = std::fclose(f_);
  f_ = nullptr;
  if (rc != 0) fatal("cannot close", name_);
}

// ------------------------------------------------------------ binary output

BinaryWriter::BinaryWriter(const std::string& name) : name_(name), tmp_(temp_name(name)) {
  // Cleared so that the report carries only an errno set by the probe or by fopen.
  errno = 0;
  if (!writable(name)) fatal("cannot create", name);
  f_ = open_temp(tmp_);
  // Reported under the temporary's name, the file that could not be created.
  if (!f_) fatal("cannot create", tmp_);
}

BinaryWriter::~BinaryWriter() {
  if (!f_) return;
  // A BinaryWriter always has a temporary, so during fatal it is always discarded.
  if (g_dying)
    discard(f_, tmp_);
  else
    close();
}

void BinaryWriter::i4(std::int32_t v) { bytes(&v, sizeof v); }
void BinaryWriter::r8(double v) { bytes(&v, sizeof v); }
void BinaryWriter::r16(__float128 v) { bytes(&v, sizeof v); }
void BinaryWriter::bytes(const void* p, std::size_t n) { put(f_, tmp_, name_, p, n); }

void BinaryWriter::close() {
  // commit nulls f_, so a second close or the destructor does nothing.
  if (f_) commit(f_, tmp_, name_);
}

// ------------------------------------------------------------- binary input

bool BinaryReader::open(const std::string& name) {
  close();
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  // Opening a directory can succeed, so it is rejected here with EISDIR as the reason.
  if (is_directory(f)) {
    std::fclose(f);
    errno = EISDIR;
    return false;
  }
  f_ = f;
  return true;
}

bool BinaryReader::bytes(void* p, std::size_t n) {
  if (!f_) return false;
  // A short read returns false, whether at end of file or on an error.
  return std::fread(p, 1, n, f_) == n;
}

void BinaryReader::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

BinaryReader::~BinaryReader() { close(); }

bool read_file(const std::string& name, std::string& out) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  if (is_directory(f)) {
    std::fclose(f);
    errno = EISDIR;
    return false;
  }
  std::string s;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  // The loop stops when fread returns 0, at end of file or on an error; ferror tells them apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  // out is assigned only on success, so a failure leaves the caller's string unchanged.
  out = std::move(s);
  return true;
}

}  // namespace vk::io
