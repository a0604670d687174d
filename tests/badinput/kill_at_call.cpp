// Loaded into a program under test with LD_PRELOAD: counts the program's
// calls that change or may change the file system (open, fopen, fflush,
// fsync, fchmod, fclose, rename, remove, unlink) and, when the count
// reaches KILL_AT_CALL, kills the process with SIGKILL before the call is
// made. A test that steps KILL_AT_CALL through 1, 2, 3, ... thus stops a
// run at every point between two such calls, without depending on timing.
// Buffered writes (fwrite) are not counted: they reach the file system only
// at the next fflush or fclose, which are.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> calls{0};

long kill_at() {
  static const long at = [] {
    const char* v = std::getenv("KILL_AT_CALL");
    return v ? std::atol(v) : 0L;
  }();
  return at;
}

void count() {
  const long n = calls.fetch_add(1) + 1;
  if (n == kill_at()) raise(SIGKILL);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// open and open64 take a mode only with O_CREAT.
int forward_open(const char* name, const char* path, int flags, va_list ap) {
  const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
  count();
  return next<int (*)(const char*, int, ...)>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = forward_open("open", path, flags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const int fd = forward_open("open64", path, flags, ap);
  va_end(ap);
  return fd;
}

FILE* fopen(const char* path, const char* how) {
  count();
  return next<FILE* (*)(const char*, const char*)>("fopen")(path, how);
}

FILE* fopen64(const char* path, const char* how) {
  count();
  return next<FILE* (*)(const char*, const char*)>("fopen64")(path, how);
}

int fflush(FILE* f) {
  count();
  return next<int (*)(FILE*)>("fflush")(f);
}

int fclose(FILE* f) {
  count();
  return next<int (*)(FILE*)>("fclose")(f);
}

int fsync(int fd) {
  count();
  return next<int (*)(int)>("fsync")(fd);
}

int fchmod(int fd, mode_t mode) {
  count();
  return next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int rename(const char* from, const char* to) {
  count();
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int remove(const char* path) {
  count();
  return next<int (*)(const char*)>("remove")(path);
}

int unlink(const char* path) {
  count();
  return next<int (*)(const char*)>("unlink")(path);
}

}  // extern "C"
