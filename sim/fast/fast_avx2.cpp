// The pair kernels with AVX2: four bodies a vector. Everything compiled for
// AVX2 is in an anonymous namespace and carries the target attribute itself
// (no file-wide option), so no function that other files share can get an
// AVX2 copy; only the table of entry points is seen from outside, and it is
// used only where the processor has AVX2. No "fma": products and sums stay
// separate roundings.
#include "fast_kernels.h"

#if !defined(VARMOK_QUAD) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include "config.h"

#define VK_WIDE_TARGET "avx2"
#include "wide_formulas.h"

namespace vk::fast {

namespace {

constexpr int W = 4;
typedef double V __attribute__((vector_size(32)));  // __m256d without may_alias, a template argument
using Mk = __m256d;                                 // all ones in a chosen lane

#define VK_TARGET __attribute__((target(VK_WIDE_TARGET)))
#define VK_INLINE __attribute__((target(VK_WIDE_TARGET), always_inline)) inline

VK_INLINE V splat(double d) { return _mm256_set1_pd(d); }
VK_INLINE V vsqrt(V v) { return _mm256_sqrt_pd(v); }
VK_INLINE Mk gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }  // signalling predicates
VK_INLINE Mk lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
VK_INLINE Mk both(Mk a, Mk b) { return _mm256_and_pd(a, b); }
VK_INLINE Mk either(Mk a, Mk b) { return _mm256_or_pd(a, b); }
VK_INLINE Mk invert(Mk a) { return _mm256_xor_pd(a, _mm256_castsi256_pd(_mm256_set1_epi32(-1))); }
VK_INLINE Mk lanes(unsigned bits) {
  const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
  const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), bit);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(set, bit));
}
VK_INLINE bool all_set(Mk m) { return _mm256_movemask_pd(m) == 15; }
[[maybe_unused]] VK_INLINE bool any_set(Mk m) { return _mm256_movemask_pd(m) != 0; }
VK_INLINE V pick(Mk m, V a, V b) { return _mm256_blendv_pd(b, a, m); }

#include "fast_body.inl"

#undef VK_TARGET
#undef VK_INLINE

constexpr Kernels kKernels{W, first_range, second_range, search_range};

}  // namespace

const Kernels* kernels_avx2() { return &kKernels; }

}  // namespace vk::fast

#elif !defined(VARMOK_QUAD)

const vk::fast::Kernels* vk::fast::kernels_avx2() { return nullptr; }

#endif
