/*
 * Lists the live slots of Kbeg..Kend in the store's workspace and returns the body columns with
 * that list for the fast paths.
 */
#include "livebodies.h"

namespace vk {

fast::Bodies live_bodies(const Store& S, const Bodies& B) {
  int n = 0;
  // A slot is live when its mass differs from ZERO; walking k upward keeps the list ascending.
  for (i32 k = S.Kbeg; k <= S.Kend; ++k)
    if (B.OM(k) != S.ZERO) S.live[n++] = k;
  return {
    B.OM.v, B.RA.v, {B.X.c[0], B.X.c[1], B.X.c[2]}, {B.U.c[0], B.U.c[1], B.U.c[2]}, {B.DU.c[0], B.DU.c[1], B.DU.c[2]},
        {B.D3U.c[0], B.D3U.c[1], B.D3U.c[2]}, S.live, n
#if defined(VARMOK_QUAD)
        ,
        S.terms, S.row_min, S.row_max, S.row_partner
#endif
  };
}

}  // namespace vk
