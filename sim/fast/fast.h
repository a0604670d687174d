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
//   first pass:  a pair that the fast path may not take (pair::fast_pair in
//                pair_formulas.h: touching, not a number, or close enough
//                for the approach test to go on past its first check);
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
// Everything the fast paths keep is in one object, the Engine, which the
// run makes before the time loop and hands to the passes: the path and the
// thread limit in force, the thresholds of small systems, the workspace of
// the passes and the scratch of the pair search. Only the worker threads
// (pool.h) are shared by every engine of a process.
#pragma once

#include <cstdint>

#include "store.h"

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

// The three loops.
enum class Loop { First, Second, Search };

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
  // Storage the binary128 path works in (the engine's workspace): the terms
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

#if defined(VARMOK_QUAD)
// Terms of one ordered pair that the binary128 path keeps: the first pass 9
// (q u, h x, q x), the second 6 (snap and crackle terms).
inline constexpr int kTermsPerPair = 9;
#endif

// What an engine takes: the path, the sizes at which it runs, the threads.
struct Choice {
  Path path;        // available on this processor
  bool every_size;  // the fast path at every size; else the plain loops of small systems
  int limit;        // threads a loop may take at most
  int threads;      // exactly this many threads (0: one for each 25 microseconds or so of work)
};

// The program's choice, made at the time-loop entry: the widest path the
// processor and the system have, or the one VARMOK_PATH names, and at most
// as many threads as the process may run on at once (its affinity and
// CPU quota) or VARMOK_THREADS gives. A value of no documented form gives
// one line on standard error:
//   VARMOK_PATH    reference | sse2 | avx2 | avx512 (binary64) | shared
//                  (binary128) | auto (the default): a path the processor
//                  lacks gives the widest one it has below it; reference
//                  makes every kernel answer HandOver, so the plain passes
//                  run. A named path runs at every size; auto takes the
//                  plain loops of small systems.
//   VARMOK_THREADS n >= 1: at most n threads (1: no threads besides the
//                  calling one).
Choice choice_from_environment();
// For tests and benchmarks: `p` (or the widest available below it) at every
// number of bodies, on exactly `threads` threads (0: as many as the work
// takes, within the processors of the process).
Choice forced(Path p, int threads);

// The engine of the pair loops. Its constructor starts the worker threads
// the choice needs (before the first step: nothing is started or allocated
// during one).
class Engine {
 public:
  explicit Engine(const Choice& choice);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Path path() const { return choice_.path; }
  int thread_limit() const { return choice_.limit; }
  // Threads the loop takes over n live bodies: the forced count if any;
  // else one below about 10 microseconds of work (on one thread), and above
  // it one for each 2 microseconds or so, within the limit (binary128: one
  // for each 25 microseconds from 50 on).
  int threads_for(Loop loop, int n) const;
  // Small systems: the plain loop of `loop` runs without asking the fast
  // path when the run's slots Kbeg..Kend number fewer than the loop's
  // threshold on the path in force; below it the plain loop is the faster
  // (the vectors' unused lanes and the set-up of a pass cost more than they
  // save). 0 at every size for a path named or forced, never below for the
  // reference path.
  bool small_system(Loop loop, int slots) const { return slots < plain_below_[static_cast<int>(loop)]; }

  // The bodies B over the run's range of S, the live slots listed anew in
  // the workspace (which the next call reuses).
  Bodies live_bodies(const Store& S, const vk::Bodies& B);
  // Snap and crackle by slot, in the workspace, for the second pass.
  SecondSums second_sums_workspace();

  // First-pass sums of every live body: over its partners K, with
  // x = X(K) - X(L), u = U(K) - U(L), r2 and s = x.u from ZERO,
  // r = sqrt(r2), q = OM(K) / (r2 r), h = 3 (s / r) q / r:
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

  // Chunks of a binary64 loop at most (128 threads, 4 chunks a thread).
  static constexpr int kMaxChunks = 512;

 private:
  // Storage of the passes' pair loops, filled and read within one call of
  // a pass: the list of live slots, the second pass's sums by slot and, in
  // the binary128 build, the terms of every ordered pair.
  struct Workspace {
    std::int32_t live[NBMAX + 1];                    // live slots of the run range, ascending
    Real snap[3][NBMAX + 1], crackle[3][NBMAX + 1];  // second pass, by slot
#if defined(VARMOK_QUAD)
    // The terms of one pass for every ordered pair of live bodies (only
    // here: NBMAX x NBMAX of them would be far too many in the 30,000 slots
    // of the Windows program, whose fast paths do not keep terms).
    alignas(64) Real terms[static_cast<std::size_t>(NBMAX) * NBMAX * kTermsPerPair];
    // The closest and widest pair of each row of the pair search: least and
    // greatest distance, and the partner of the least (0: none below the
    // start).
    Real row_min[NBMAX + 1], row_max[NBMAX + 1];
    std::int32_t row_partner[NBMAX + 1];
#endif
  };

  Choice choice_;
  // Ordered pairs of live bodies that make a thread's worth of work in each
  // loop on the path in force, and the least that takes more than one.
  long long pairs_per_thread_[3];
  long long least_shared_[3];
  int plain_below_[3];
  Workspace ws_;
#if !defined(VARMOK_QUAD)
  // The best pair of each chunk of the pair search.
  PairSearch part_[kMaxChunks];
#endif
};

}  // namespace vk::fast
