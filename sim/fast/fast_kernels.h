// The kernels of one instruction set (fast.h): each works on the bodies
// live[i0..i1) against every live partner and returns false where the pass
// must be handed over (the Windows-convention flags are read by the caller).
#pragma once

#include "fast.h"

#if !defined(VARMOK_QUAD)

namespace vk::fast {

struct Kernels {
  int width;  // bodies per vector
  bool (*first)(const Bodies& b, int i0, int i1, double ZERO, double dt25, const FirstSums& out);
  bool (*second)(const Bodies& b, int i0, int i1, double ZERO, const SecondSums& out);
  // Pairs (L, K) with L in live[i0..i1) and K after it; the best pair found
  // goes into `acc` when it comes before acc's (by distance, then L, then K).
  // Each lane keeps its least distance below rstart.
  bool (*search)(const Bodies& b, int i0, int i1, double ZERO, double rstart, PairSearch& acc);
};

// nullptr where the compiler cannot build the instruction set.
const Kernels* kernels_sse2();
const Kernels* kernels_avx2();
const Kernels* kernels_avx512();

// True when the candidate (r, L, K) comes before the best pair in `acc`:
// a smaller distance, or the same distance and an earlier pair in the
// order of the plain loop (L, then K). Never true for a distance that is
// not below acc.rmin when nothing was found yet.
inline bool comes_first(double r, std::int32_t L, std::int32_t K, const PairSearch& acc) {
  if (r < acc.rmin) return true;
  if (!acc.found || !(r == acc.rmin)) return false;
  return L < acc.llm || (L == acc.llm && K < acc.lkm);
}

}  // namespace vk::fast

#endif
