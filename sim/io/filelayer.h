// The file layer: every file the program opens, reads, writes and closes,
// and standard output. Its own failures (a file that cannot be created,
// written or closed) end the process here with a report on standard error;
// a read that meets the end of its file in the Linux builds gets the same
// report, from run_program, which the reader tells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "textio.h"

namespace vk::io {

using text::ReadStatus;

// Exit status of a stop of the file layer.
inline constexpr int kFileLayerExit = 1;

// The file layer's stop: report on standard error and exit(kFileLayerExit).
// Open C streams are flushed by exit().
[[noreturn]] void fatal(const std::string& what, const std::string& name);
// The same report for a read that meets the end of its file (the Linux
// builds; the report carries no system error), without ending the process:
// the reader reports the end to run_program, which ends the run with the
// status returned (kFileLayerExit).
int report_end_of_file(const std::string& name);

// A limit on file size (ulimit -f) would kill the process with SIGXFSZ in the
// middle of a write, leaving no report; with the signal ignored the write
// fails and the file layer reports it like any failed write. Called once at
// start-up.
void catch_size_limit();

// Style and line end of the build (set once at start-up; tests may change it).
void set_style(text::Style style);
text::Style style();
const char* line_end();  // "\n" or "\r\n"

// ---------------------------------------------------------- standard output
// One write statement to standard output (a write that fails is the file
// layer's stop, as for any file). In the Windows style the first
// character of every line is taken as carriage control and not shown, and the
// line end of a line is written just before the next line; console_finish()
// writes the last one when the run ends.
void console(const std::vector<text::Item>& items);
void console_finish();
// The same for an end of the process from a signal or exception handler (a
// floating-point trap): no C stream, one system call.
void console_finish_raw();

// ------------------------------------------------------------- text output
// A text file written from its beginning. open() answers false when the file
// cannot be opened (the callers have messages of their own for that); every
// later failure is fatal.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  // Plain create-or-truncate.
  bool open(const std::string& name);
  // Write to a temporary file beside `name` and rename it over `name` at
  // close(), so that an interrupted write never leaves `name` half written.
  // The temporary file has one fixed hidden name per target (".<name>.tmp"),
  // which the next write reuses; the replacement keeps the mode of the old
  // file, and a symbolic link stays a link (its target is replaced). Where
  // no new file can be created beside the target but the target itself can
  // be written, it is written in place. Answers false, creating nothing,
  // when `name` itself cannot be opened for writing (a directory of that
  // name, no permission).
  bool open_replacing(const std::string& name);
  bool is_open() const { return f_ != nullptr; }

  void write(const std::vector<text::Item>& items);  // one write statement
  void close();

 private:
  std::FILE* f_ = nullptr;
  std::string name_;    // as the program names the file (for the reports)
  std::string target_;  // the file written in the end
  std::string tmp_;     // the temporary of open_replacing ("" when in place)
  bool replacing_ = false;
};

// ------------------------------------------------------------ binary output
// Raw little-endian values with no record markers, replacing the target as
// TextWriter::open_replacing does; every failure is fatal.
class BinaryWriter {
 public:
  explicit BinaryWriter(const std::string& name);
  ~BinaryWriter();
  void i4(std::int32_t v);
  void r8(double v);
  void r16(__float128 v);
  void bytes(const void* p, std::size_t n);
  void close();

 private:
  std::FILE* f_ = nullptr;
  std::string name_;
  std::string target_;
  std::string tmp_;
};

// ------------------------------------------------------------- binary input
class BinaryReader {
 public:
  // false when the file does not open (absent, unreadable, a directory)
  bool open(const std::string& name);
  bool is_open() const { return f_ != nullptr; }
  // Eof when fewer bytes than asked for are left, Error when the system
  // cannot read the file.
  ReadStatus read(void* p, std::size_t n);
  bool bytes(void* p, std::size_t n) { return read(p, n) == ReadStatus::Ok; }
  void close();
  ~BinaryReader();

 private:
  std::FILE* f_ = nullptr;
};

// Whole contents of a text file.
enum class FileRead { Ok, NotOpened, Error };
FileRead read_file(const std::string& name, std::string& out);

}  // namespace vk::io
