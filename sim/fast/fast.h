// Fast paths of the pair loops: the sums of the first and second derivative
// passes and the closest-pair search of the step completion, on blocks of
// bodies on several threads, every sum the same bits as the plain loops of
// pass1.cpp, pass2.cpp and completion.cpp give.
//
// binary64 (varmokd, varmokw): several bodies at once in the lanes of a
// vector register (SSE2: 2, AVX2: 4, AVX-512: 8). Each lane is one body L:
// it takes its partners K in ascending slot order and adds their terms to
// its own sums with the same IEEE operations, in the same order, as the
// one-body loops. The widest instruction set the processor has is chosen
// once at start-up.
//
// binary128 (varmokq): the quantities of a pair formed once for both of its
// visits, and the arithmetic of quad_arith.h (fast_quad.cpp says why the
// bits are the same).
//
// A thread takes whole bodies and writes each body's sums to its slot.
//
// The kernels see plain columns (1-based slots, the store's layout) and the
// sorted list of live slots; they never change a body. A pass that meets
// anything the plain loop would treat otherwise answers HandOver and the
// caller runs the plain pass for that step (the output arrays then hold
// partial sums that must not be used):
//   first pass:  a pair with NOT (r > R) (touching, or not a number), or
//                with NOT ((r2 r) / M > 5 dt^2) (the approach test would go
//                on past its first check);
//   every kernel, Windows convention: an invalid operation, a division by
//                zero or an overflow anywhere in the kernel (the kernels
//                compute with every exception masked and read the flags
//                afterwards; the plain pass then traps as it always does).
//
// Floating-point mode: the kernels compute in the mode of the build whatever
// the calling thread's: Linux builds flush-to-zero and denormals-are-zero,
// the Windows convention gradual underflow; round to nearest, every
// exception masked. The calling thread's mode is restored afterwards.
//
// Environment (read by start()):
//   VARMOK_PATH    reference | sse2 | avx2 | avx512 (binary64) | shared
//                  (binary128) | auto (the default): the path to take. A
//                  path the processor or the build lacks gives the widest
//                  one it has below it; reference makes every kernel answer
//                  HandOver, so the plain passes run.
//   VARMOK_THREADS n >= 1: at most n threads (1: no threads besides the
//                  calling one). Without it, as many as the process may run
//                  on at once (its processor affinity).
#pragma once

#include <cstdint>

#include "config.h"

namespace vk::fast {

// The ways of computing the pair sums, narrowest first.
#if defined(VARMOK_QUAD)
enum class Path { Reference, Shared };
inline constexpr int kPaths = 2;
#else
enum class Path { Reference, SSE2, AVX2, AVX512 };
inline constexpr int kPaths = 4;
#endif

const char* path_name(Path p);
// True when the processor (and the system) can run the path.
bool path_available(Path p);

// Chooses the path and the thread limit from the processor, the process's
// affinity and the environment, and starts the worker threads. Call once
// before the time loop; later calls do nothing.
void start();
// For tests and benchmarks: take `p` (or the widest available below it) at
// every number of bodies and exactly `threads` threads (0: as many as the
// work and the limit give). Starts the threads the count needs, beyond the
// limit if asked.
void force(Path p, int threads);
// For benchmarks: back to the choice start() made (the path, the thread
// limit and the plain loops of small systems).
void unforce();

Path path();         // the path in force
int thread_limit();  // threads a pass may take at most

// The three loops.
enum class Loop { First, Second, Search };
// Threads the loop takes over n live bodies on the path in force: the
// forced count if any, else one for each 25 microseconds or so of work
// (on one thread), within the limit.
int threads_for(Loop loop, int n);

// Small systems: the plain loop of `loop` runs without asking the fast path
// when the run's slots Kbeg..Kend number fewer than plain_below[loop]; below
// that the plain loop is the faster (the vectors' unused lanes and the
// set-up of a pass cost more than they save). Set by start() for the path in
// force: 0 for a path named in VARMOK_PATH or forced (the fast path at every
// size), a very large number for the reference path.
extern int plain_below[3];
inline bool small_system(Loop loop, int slots) { return slots < plain_below[static_cast<int>(loop)]; }

// The body columns, slots 1..; component c of slot k is X[c][k].
struct Bodies {
  const Real* OM;            // mass
  const Real* RA;            // radius (first pass)
  const Real* X[3];          // position
  const Real* U[3];          // velocity
  const Real* A[3];          // acceleration (second pass)
  const Real* J[3];          // jerk (second pass)
  const std::int32_t* live;  // the live slots, ascending
  int n;                     // number of live slots
#if defined(VARMOK_QUAD)
  // Storage the binary128 path works in (the store's workspace): the terms
  // of every ordered pair of live bodies, kTermsPerPair n^2 numbers, and the
  // least and greatest distance of each row of the pair search with the
  // partner of the least (n each).
  Real* terms;
  Real* row_min;
  Real* row_max;
  std::int32_t* row_partner;
#endif
};

// Sums by slot, written for every live slot.
struct FirstSums {
  Real* A[3];  // acceleration
  Real* J[3];  // jerk
};
struct SecondSums {
  Real* S[3];  // snap
  Real* C[3];  // crackle
};

// Closest and widest pair.
struct PairSearch {
  Real rmin;              // least distance below the starting value, else the starting value
  std::int32_t llm, lkm;  // its pair, llm < lkm (set only when found)
  bool found;
  Real rmax;  // greatest distance above ZERO, else ZERO
};

enum class Outcome { Done, HandOver };

// First-pass sums of every live body: over its partners K, with
// x = X(K) - X(L), u = U(K) - U(L), r2 and s = x.u from ZERO, r = sqrt(r2),
// q = OM(K) / (r2 r), h = 3 (s / r) q / r:
//   A += q x,   J = (J + q u) - h x,   both from ZERO.
// dt25 = dt * (dt * 5) as the step coefficients form it.
Outcome first_pass_sums(const Bodies& b, Real ZERO, Real dt25, const FirstSums& out);

// Snap and crackle sums of every live body, the pair terms of the second
// pass.
Outcome second_pass_sums(const Bodies& b, Real ZERO, const SecondSums& out);

// Closest and widest pair of live bodies, r = sqrt(d.d) from ZERO: as the
// loop over L < K that keeps r when r < its least so far (starting at
// `rstart`) and r when r > its greatest so far (starting at ZERO).
Outcome closest_pair(const Bodies& b, Real ZERO, Real rstart, PairSearch& out);

}  // namespace vk::fast
