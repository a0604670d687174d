#include "livebodies.h"

namespace vk {

fast::Bodies live_bodies(const Store& S) {
  int n = 0;
  for (i32 k = S.Kbeg; k <= S.Kend; ++k)
    if (!empty(S, k)) S.live[n++] = k;
  return {S.OM.v,
          S.RA.v,
          {S.X.c[0], S.X.c[1], S.X.c[2]},
          {S.U.c[0], S.U.c[1], S.U.c[2]},
          {S.DU.c[0], S.DU.c[1], S.DU.c[2]},
          {S.D3U.c[0], S.D3U.c[1], S.D3U.c[2]},
          S.live,
          n
#if defined(VARMOK_QUAD)
          ,
          S.terms,
          S.row_min,
          S.row_max,
          S.row_partner
#endif
  };
}

}  // namespace vk
