#include "fpmode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "filelayer.h"
#include "pool.h"
#include "rmath.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <float.h>
#include <io.h>
#include <windows.h>
#else
#include <cfenv>
#include <csignal>
#include <unistd.h>
#endif

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define VARMOK_HAVE_MXCSR 1
#endif

namespace vk {

namespace {

// The report of a trap: fixed texts only, written with one system call, so
// that it is safe inside a signal or exception handler.
constexpr char kPrefix[] = "varmok: floating-point trap: ";
constexpr char kInvalid[] = "invalid operation";
constexpr char kDivide[] = "division by zero";
constexpr char kOverflow[] = "overflow";
constexpr char kIntDivide[] = "integer division by zero";
constexpr char kUnknown[] = "invalid operation, division by zero or overflow";

[[maybe_unused]] [[noreturn]] void trap_exit(const char* what) {
  char msg[160];
  std::size_t n = 0;
  for (const char* p = kPrefix; *p != '\0' && n < sizeof msg - 3; ++p) msg[n++] = *p;
  for (const char* p = what; *p != '\0' && n < sizeof msg - 3; ++p) msg[n++] = *p;
#if defined(_WIN32)
  msg[n++] = '\r';  // as the C library's text-mode standard error writes it
#endif
  msg[n++] = '\n';
  io::console_finish_raw();  // the run ends: standard output gets its last line end
#if defined(_WIN32)
  // The workers are idle (their loops compute with every exception masked):
  // they return before the process ends.
  pool::stop_workers();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, static_cast<DWORD>(n), &written, nullptr);
  // ExitProcess: no library clean-up after a fault.
  ExitProcess(static_cast<UINT>(kTrapExit));
#else
  ssize_t w = write(2, msg, n);
  (void)w;
  _exit(kTrapExit);
#endif
}

// MXCSR: exception flags in bits 0-5, masks in bits 7-12.
constexpr unsigned kMxInvalid = 0x01u, kMxDivide = 0x04u, kMxOverflow = 0x08u;
constexpr unsigned kMxAllMasks = 0x1F80u;
#if defined(_WIN32)
// Only the Windows programs unmask exceptions and read the flags of a trap.
constexpr unsigned kMxAllFlags = 0x3Fu;
constexpr unsigned kMxTrapMasks = 0x0080u | 0x0200u | 0x0400u;  // invalid, zero divide, overflow
#endif

// The cause named by a set of MXCSR (or x87 status) flags.
[[maybe_unused]] const char* cause_of_flags(unsigned flags) {
  if (flags & kMxDivide) return kDivide;
  if (flags & kMxOverflow) return kOverflow;
  if (flags & kMxInvalid) return kInvalid;
  return kUnknown;
}

#if defined(_WIN32)

// Every floating-point exception ends the run; any other goes on to the
// handlers after this one.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  switch (code) {
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: trap_exit(kDivide);
    case EXCEPTION_FLT_OVERFLOW: trap_exit(kOverflow);
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_STACK_CHECK: trap_exit(kInvalid);
    case EXCEPTION_INT_DIVIDE_BY_ZERO: trap_exit(kIntDivide);
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_UNDERFLOW: trap_exit(kUnknown);
    case 0xC00002B4u:    // STATUS_FLOAT_MULTIPLE_FAULTS (SSE)
    case 0xC00002B5u: {  // STATUS_FLOAT_MULTIPLE_TRAPS (SSE)
      unsigned csr = 0;
#if defined(_WIN64)
      csr = info->ContextRecord->MxCsr;
#elif defined(_X86_) || defined(__i386__)
      // FXSAVE image: MXCSR at byte 24.
      std::memcpy(&csr, info->ContextRecord->ExtendedRegisters + 24, sizeof csr);
#endif
      trap_exit(cause_of_flags(csr & kMxAllFlags));
    }
    default: return EXCEPTION_CONTINUE_SEARCH;
  }
}

#else

void on_sigfpe(int, siginfo_t* info, void*) {
  const char* what = kUnknown;
  switch (info != nullptr ? info->si_code : 0) {
    case FPE_FLTDIV: what = kDivide; break;
    case FPE_FLTOVF: what = kOverflow; break;
    case FPE_FLTINV: what = kInvalid; break;
    case FPE_INTDIV: what = kIntDivide; break;
    default: break;
  }
  trap_exit(what);
}

#endif

#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
// x87 control word: precision control in bits 8-9 (10 = 53 bits), exception
// masks in bits 0-5 (invalid 0, zero divide 2, overflow 3).
void x87_precision_and_traps() {
  unsigned short cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  cw = static_cast<unsigned short>((cw & ~0x0300u) | 0x0200u);
  cw = static_cast<unsigned short>((cw | 0x003Fu) & ~(0x0001u | 0x0004u | 0x0008u));
  // Clear pending flags first: an unmasked flag left standing would fault at
  // the next x87 instruction.
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw));
}
#endif

}  // namespace

void set_fp_mode() {
#if defined(VARMOK_HAVE_MXCSR)
  unsigned csr = _mm_getcsr();
  if constexpr (!kWindows) {
    csr |= 0x8000u;  // flush-to-zero: denormal results become zero
    csr |= 0x0040u;  // denormals-are-zero: denormal operands read as zero
  } else {
    csr &= ~(0x8000u | 0x0040u | 0x6000u);  // gradual underflow, round to nearest
  }
  csr |= kMxAllMasks;  // every exception masked ...
  _mm_setcsr(csr);
#endif
  if constexpr (!kWindows) return;

    // ... except, in the Windows convention, the three that end the run.
#if defined(_WIN32)
  AddVectoredExceptionHandler(1, on_exception);
#if defined(__i386__)
  // 53-bit significands for whatever the run-time library computes on the
  // x87 (the program's own doubles are computed in SSE2 registers).
  _controlfp(_PC_53, _MCW_PC);
#endif
#if defined(__i386__) || defined(__x86_64__)
  x87_precision_and_traps();
#endif
#if defined(VARMOK_HAVE_MXCSR)
  _mm_setcsr((_mm_getcsr() & ~kMxAllFlags) & ~kMxTrapMasks);
#endif
#else
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sigfpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGFPE, &sa, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
#endif
}

}  // namespace vk
