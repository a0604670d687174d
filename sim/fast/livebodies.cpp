#include "livebodies.h"

namespace vk {

namespace {
i32 g_live[NBMAX + 1];
}  // namespace

fast::Bodies live_bodies(const Store& S) {
  int n = 0;
  for (i32 k = S.Kbeg; k <= S.Kend; ++k)
    if (!empty(S, k)) g_live[n++] = k;
  return {S.OM.v,
          S.RA.v,
          {S.X.c[0], S.X.c[1], S.X.c[2]},
          {S.U.c[0], S.U.c[1], S.U.c[2]},
          {S.DU.c[0], S.DU.c[1], S.DU.c[2]},
          {S.D3U.c[0], S.D3U.c[1], S.D3U.c[2]},
          g_live,
          n};
}

}  // namespace vk
