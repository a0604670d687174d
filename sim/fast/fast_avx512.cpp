// The pair kernels with AVX-512 (AVX512F): eight bodies a vector, under the
// same rules as fast_avx2.cpp. AVX512F has fused multiply-adds, but the
// build never contracts (-ffp-contract=off) and these kernels name none.
#include "fast_kernels.h"

#if !defined(VARMOK_QUAD) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include "config.h"

#define VK_WIDE_TARGET "avx512f"
#include "wide_formulas.h"

namespace vk::fast {

namespace {

constexpr int W = 8;
typedef double V __attribute__((vector_size(64)));  // __m512d without may_alias, a template argument
using Mk = __mmask8;

#define VK_TARGET __attribute__((target(VK_WIDE_TARGET)))
#define VK_INLINE __attribute__((target(VK_WIDE_TARGET), always_inline)) inline

VK_INLINE V splat(double d) { return _mm512_set1_pd(d); }
// (_mm512_sqrt_pd reads an undefined vector, which GCC 12 warns about.)
VK_INLINE V vsqrt(V v) { return _mm512_maskz_sqrt_pd(0xFF, v); }
VK_INLINE Mk gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OS); }  // signalling predicates
VK_INLINE Mk lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OS); }
VK_INLINE Mk both(Mk a, Mk b) { return static_cast<Mk>(a & b); }
VK_INLINE Mk either(Mk a, Mk b) { return static_cast<Mk>(a | b); }
VK_INLINE Mk invert(Mk a) { return static_cast<Mk>(~a); }
VK_INLINE Mk lanes(unsigned bits) { return static_cast<Mk>(bits); }
VK_INLINE bool all_set(Mk m) { return m == 0xFF; }
[[maybe_unused]] VK_INLINE bool any_set(Mk m) { return m != 0; }
VK_INLINE V pick(Mk m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }

#include "fast_body.inl"

#undef VK_TARGET
#undef VK_INLINE

constexpr Kernels kKernels{W, first_range, second_range, search_range};

}  // namespace

const Kernels* kernels_avx512() { return &kKernels; }

}  // namespace vk::fast

#elif !defined(VARMOK_QUAD)

const vk::fast::Kernels* vk::fast::kernels_avx512() { return nullptr; }

#endif
