#include "store.h"

namespace vk {

void setup_counters_and_codes(Store& S) {
  S.Nb = 0;
  S.Lsls = 0;
  S.T = 0;
  S.T0 = 0;
  S.TOFF = 0;
  S.Lout = 0;
  S.Nres = 0;
  for (int k = 1; k <= S.Kend; ++k) S.IC[k] = S.JPP[1];
  // A later triple naming the same slot overwrites an earlier one.
  for (int t = 1; t <= S.NTRIP; ++t) S.IC[S.KPP[t]] = S.IPP[t];
}

void count_bodies(Store& S) {
  for (int k = S.Kbeg; k <= S.Kend; ++k)
    if (!empty(S, k)) ++S.Nb;
}

}  // namespace vk
