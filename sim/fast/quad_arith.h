// binary128 arithmetic for the hot loops of varmokq, done on the bit
// patterns with 64-bit integer instructions.
//
// GCC turns every +, -, *, / and comparison of __float128 into a call to
// libgcc's soft-float routines (__addtf3, __multf3, __lttf2, ...), which
// handle every operand class and rounding mode and raise the exception
// flags; sqrtq of libquadmath makes two Newton steps with them. The
// functions here take the common case, both operands normal and a normal,
// finite result, and hand everything else to the library operation itself,
// so that NaN payloads, signed zeros, overflow and subnormal results are
// the library's:
//
//   add, sub   a zero plus (minus) a normal number is taken here too;
//              subnormal results, overflow, infinities, NaNs and the other
//              zero cases go to a + b, a - b.
//   mul, div   a zero times or over a normal number gives the signed zero
//              here; subnormal, infinite and NaN operands, results beyond
//              the normal range and division by zero go to a * b, a / b.
//              div also hands over the one case in about 2^64 where a
//              partial remainder's high word equals the divisor's.
//   sqrt       x in the binary64 normal range [DBL_MIN, DBL_MAX]; all other
//              x go to sqrtq.
//
// add, sub, mul and div round to nearest with ties to even. The library's
// results are correctly rounded too, and correct rounding leaves one
// possible result. sqrtq of the libquadmath linked here (GCC 12) is not
// correctly rounded: sqrt reproduces its Newton steps exactly (see there).
// (The correctly rounded root, as newer libquadmath versions compute it,
// is in the tests.) tests/fast/test_quad_arith.cpp compares the bits of
// every function here with the library's.
// The exception flags are not raised: the programs run with every
// exception masked and never read the flags; the rounding mode is always
// to nearest.
//
// The value type Q wraps a __float128 with operators and comparisons that
// call these functions, so that kernel code written with operators can be
// instantiated with it.
#pragma once

#include <quadmath.h>

#include <bit>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vk::qa {

namespace detail {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

inline constexpr u128 kSign = static_cast<u128>(1) << 127;
inline constexpr u128 kHidden = static_cast<u128>(1) << 112;  // integer bit of a normal number
inline constexpr u128 kFrac = kHidden - 1;                    // the 112 stored fraction bits
inline constexpr u128 kInf = static_cast<u128>(0x7fff) << 112;

#if defined(__x86_64__)
// Between the SSE register that holds a __float128 and two general
// registers without a trip through memory (a 16-byte store read back as
// two 8-byte loads, or the reverse, stalls store forwarding).
inline u128 bits(__float128 x) {
  __m128i v;
  __builtin_memcpy(&v, &x, sizeof v);
  const u64 lo = static_cast<u64>(_mm_cvtsi128_si64(v));
  const u64 hi = static_cast<u64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
  return (static_cast<u128>(hi) << 64) | lo;
}

inline __float128 real(u128 u) {
  const __m128i v = _mm_set_epi64x(static_cast<long long>(u >> 64), static_cast<long long>(u));
  __float128 x;
  __builtin_memcpy(&x, &v, sizeof x);
  return x;
}
#else
inline u128 bits(__float128 x) { return std::bit_cast<u128>(x); }
inline __float128 real(u128 u) { return std::bit_cast<__float128>(u); }
#endif

// Biased exponent, 0 (zero, subnormal) to 0x7fff (infinity, NaN).
inline unsigned expo(u128 u) { return static_cast<unsigned>(u >> 112) & 0x7fffu; }
inline bool normal_expo(unsigned e) { return e - 1 < 0x7ffeu; }

// Significand with its integer bit: [2^112, 2^113).
inline u128 signif(u128 u) { return (u & kFrac) | kHidden; }

// (hi:lo) / d and its remainder, for hi < d.
inline u64 div_2by1(u64 hi, u64 lo, u64 d, u64& rem) {
#if defined(__x86_64__)
  u64 q;
  __asm__("divq %[d]" : "=a"(q), "=d"(rem) : [d] "rm"(d), "a"(lo), "d"(hi) : "cc");
  return q;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  const u64 q = static_cast<u64>(n / d);
  rem = static_cast<u64>(n - static_cast<u128>(q) * d);
  return q;
#endif
}

// One quotient word of (r:0) / D, D = (d1:d0) with the top bit of d1 set and
// r < D: the estimate from the high words is at most 2 too large (Knuth,
// TAOCP 4.3.1, algorithm D). r becomes the remainder. The caller makes sure
// that the high word of r is below d1.
inline u64 quotient_word(u128& r, u128 D) {
  const u64 d1 = static_cast<u64>(D >> 64), d0 = static_cast<u64>(D);
  u64 rh;
  u64 q = div_2by1(static_cast<u64>(r >> 64), static_cast<u64>(r), d1, rh);
  // (r:0) - q D = rh 2^64 - q d0, which may be negative (then its value is
  // rem - 2^128): add D back once or twice, until a carry out of the sum
  // shows that it is no longer negative. (Branches here measured faster
  // than selections, though a third of the estimates are too large.)
  const u128 x = static_cast<u128>(rh) << 64;
  const u128 p = static_cast<u128>(q) * d0;
  u128 rem = x - p;
  if (x < p) {
    --q;
    u128 t = rem + D;
    if (t >= rem) {
      --q;
      t += D;
    }
    rem = t;
  }
  r = rem;
  return q;
}

// v rounded to nearest, ties to even, after dropping its K low bits.
template <int K>
inline u128 round_off(u128 v) {
  const u128 q = v >> K;
  const u64 low = static_cast<u64>(v) & ((static_cast<u64>(1) << K) - 1);
  return q + ((low + (static_cast<u64>(1) << (K - 1)) - 1 + (static_cast<u64>(q) & 1u)) >> K);
}

// The pattern of a normal number of biased exponent e (1 to 0x7ffe) and
// significand sig in [2^112, 2^113]: the integer bit adds one to the
// exponent field, and a significand rounded up to 2^113 moves into the
// exponent as it should. The result may come out as the infinity pattern
// (overflow); the callers check for that.
inline u128 pack(int e, u128 sig) { return (static_cast<u128>(static_cast<unsigned>(e - 1)) << 112) + sig; }

// The library operations and the cases they are left to.

[[gnu::noinline, gnu::cold]] inline __float128 add_other(__float128 a, __float128 b) {
  const u128 ha = bits(a), hb = bits(b);
  if ((hb & ~kSign) == 0 && normal_expo(expo(ha))) return a;
  if ((ha & ~kSign) == 0 && normal_expo(expo(hb))) return b;
  return a + b;
}

[[gnu::noinline, gnu::cold]] inline __float128 sub_other(__float128 a, __float128 b) {
  const u128 ha = bits(a), hb = bits(b);
  if ((hb & ~kSign) == 0 && normal_expo(expo(ha))) return a;
  if ((ha & ~kSign) == 0 && normal_expo(expo(hb))) return real(hb ^ kSign);
  return a - b;
}

[[gnu::noinline, gnu::cold]] inline __float128 mul_other(__float128 a, __float128 b) {
  const u128 ha = bits(a), hb = bits(b);
  const bool za = (ha & ~kSign) == 0, zb = (hb & ~kSign) == 0;
  if ((za && (zb || normal_expo(expo(hb)))) || (zb && normal_expo(expo(ha)))) return real((ha ^ hb) & kSign);
  return a * b;
}

[[gnu::noinline, gnu::cold]] inline __float128 div_other(__float128 a, __float128 b) {
  const u128 ha = bits(a), hb = bits(b);
  if ((ha & ~kSign) == 0 && normal_expo(expo(hb))) return real((ha ^ hb) & kSign);
  return a / b;
}

[[gnu::noinline, gnu::cold]] inline __float128 sqrt_other(__float128 a) { return sqrtq(a); }

// a + b (Sub false) or a - b (Sub true). Selections by masks, not
// branches, but for the rare cases: the signs and magnitudes of the
// operands of a pair loop follow no pattern a branch predictor could learn.
template <bool Sub>
inline __float128 add_sub(__float128 a, __float128 b) {
  const u128 ha = bits(a), hb = bits(b) ^ (Sub ? kSign : 0);
  if (!(normal_expo(expo(ha)) && normal_expo(expo(hb)))) [[unlikely]] {
    // A sum that starts from zero: 0 + y is y (and 0 - y is -y).
    if ((ha << 1) == 0 && normal_expo(expo(hb))) return real(hb);
    return Sub ? sub_other(a, b) : add_other(a, b);
  }
  // x is the operand of the larger magnitude, y the other: swap is all ones
  // when |a| - |b| (both below 2^127) is negative.
  const u128 swap = static_cast<u128>(static_cast<i128>((ha & ~kSign) - (hb & ~kSign)) >> 127);
  const u128 x = ha ^ ((ha ^ hb) & swap), y = hb ^ ((ha ^ hb) & swap);
  const unsigned ex = expo(x), ey = expo(y);
  // Three bits below the last significand bit: guard, round and a sticky
  // bit that says whether y lost a set bit in the alignment, that is
  // whether the shift exceeds its count of trailing zero bits.
  const u128 mx = signif(x) << 3;
  const u128 my = signif(y) << 3;
  unsigned d = ex - ey;
  d = d < 120 ? d : 120;                                                 // my < 2^116: all of it goes to the sticky bit
  const u64 yl = static_cast<u64>(my), yh = static_cast<u64>(my >> 64);  // yh != 0
  const u64 ylz = static_cast<u64>(0) - static_cast<u64>(yl == 0);
  const unsigned tz =
      static_cast<unsigned>(__builtin_ctzll((yl & ~ylz) | (yh & ylz))) + (64u & static_cast<unsigned>(ylz));
  const u128 ya = (my >> d) | static_cast<u128>(d > tz);
  // y subtracted for opposite signs: mx - ya is not negative.
  const u128 opp = static_cast<u128>(static_cast<i128>(x ^ y) >> 127);
  u128 s = mx + ((ya ^ opp) - opp);  // [0, 2^117)
  if (s == 0) [[unlikely]]
    return real(0);  // exact cancellation: +0
  // Normalise to [2^116, 2^117): the sum of two numbers of the same sign
  // has its top bit at 116 or 115, the difference at 115 or below. A shift
  // by more than two places happens only for d <= 1, where nothing was
  // lost in the alignment; otherwise the sticky bit stays below the
  // rounding bit (bit 3).
  const u64 sl = static_cast<u64>(s), sh = static_cast<u64>(s >> 64);
  const u64 shz = static_cast<u64>(0) - static_cast<u64>(sh == 0);
  const int n = __builtin_clzll((sh & ~shz) | (sl & shz)) + static_cast<int>(64u & static_cast<unsigned>(shz)) - 11;
  s <<= n;
  const int e = static_cast<int>(ex) + 1 - n;
  if (e < 1) [[unlikely]]
    return Sub ? sub_other(a, b) : add_other(a, b);  // subnormal result
  const u128 r = pack(e, round_off<4>(s));
  if (r >= kInf) [[unlikely]]
    return Sub ? sub_other(a, b) : add_other(a, b);  // overflow
  return real(r | (x & kSign));
}

}  // namespace detail

inline __float128 add(__float128 a, __float128 b) { return detail::add_sub<false>(a, b); }
inline __float128 sub(__float128 a, __float128 b) { return detail::add_sub<true>(a, b); }

inline __float128 mul(__float128 a, __float128 b) {
  using namespace detail;
  const u128 ha = bits(a), hb = bits(b);
  const unsigned ea = expo(ha), eb = expo(hb);
  if (!(normal_expo(ea) && normal_expo(eb))) [[unlikely]]
    return mul_other(a, b);
  // The 256-bit product of the significands shifted to the top of 128 bits
  // each: hi in [2^126, 2^128), lo only for the sticky bit. The shifts
  // drop sign and exponent but for the exponent's last bit, where the
  // integer bit goes.
  const u64 ah = static_cast<u64>(ha >> 64), al = static_cast<u64>(ha);
  const u64 bh = static_cast<u64>(hb >> 64), bl = static_cast<u64>(hb);
  const u64 a1 = (ah << 15) | (al >> 49) | (static_cast<u64>(1) << 63), a0 = al << 15;
  const u64 b1 = (bh << 15) | (bl >> 49) | (static_cast<u64>(1) << 63), b0 = bl << 15;
  const u128 p00 = static_cast<u128>(a0) * b0, p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0, p11 = static_cast<u128>(a1) * b1;
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  const u64 lo = static_cast<u64>(p00) | static_cast<u64>(mid);
  // Normalise to [2^127, 2^128) (the bit shifted in is 0; the true one is
  // in lo) and fold the low half into the sticky bit 0.
  const unsigned t = static_cast<unsigned>(hi >> 127);
  hi += hi & (static_cast<u128>(t) - 1);
  hi |= static_cast<u128>(lo != 0);
  const int e = static_cast<int>(ea + eb + t) - 16383;
  if (static_cast<unsigned>(e - 1) >= 0x7ffeu) [[unlikely]]
    return mul_other(a, b);  // subnormal, zero or infinite result
  const u128 r = pack(e, round_off<15>(hi));
  if (r >= kInf) [[unlikely]]
    return mul_other(a, b);
  return real(r | ((ha ^ hb) & kSign));
}

inline __float128 div(__float128 a, __float128 b) {
  using namespace detail;
  const u128 ha = bits(a), hb = bits(b);
  const unsigned ea = expo(ha), eb = expo(hb);
  if (!(normal_expo(ea) && normal_expo(eb))) [[unlikely]]
    return div_other(a, b);
  const int e0 = static_cast<int>(ea) - static_cast<int>(eb) + 16382;
  if (static_cast<unsigned>(e0 - 1) >= 0x7ffdu) [[unlikely]]
    return div_other(a, b);  // the result may leave the normal range
  // q = floor(ma 2^142 / (mb 2^15)) = floor(ma 2^127 / mb), in (2^126, 2^128),
  // two 64-bit quotient words by schoolbook division with a normalised
  // divisor. The dividend's low 128 bits are zero, its high half ma 2^14 is
  // below the divisor.
  const u128 B = signif(hb) << 15;
  u128 r = signif(ha) << 14;
  const u64 q1 = quotient_word(r, B);
  if (static_cast<u64>(r >> 64) >= static_cast<u64>(B >> 64)) [[unlikely]]
    return div_other(a, b);  // the word estimate would not fit in 64 bits
  const u64 q0 = quotient_word(r, B);
  u128 q = (static_cast<u128>(q1) << 64) | q0;
  // Normalise to [2^127, 2^128) as in mul: the quotient bit shifted in is
  // unknown, but only its share in the sticky bit matters.
  const unsigned t = static_cast<unsigned>(q >> 127);
  q += q & (static_cast<u128>(t) - 1);
  q |= static_cast<u128>(r != 0);
  const u128 res = pack(e0 + static_cast<int>(t), round_off<15>(q));
  if (res >= kInf) [[unlikely]]
    return div_other(a, b);
  return real(res | ((ha ^ hb) & kSign));
}

namespace detail {

// floor(sqrt(N)) of N = n 2^128, n in [2^126, 2^128), by the Karatsuba
// square root recursion (Zimmermann, 1999): the root of the top 64 bits,
// then of the top 128 bits (n), then of N, each step one division and at
// most one correction. The result is in [2^127, 2^128).
inline u128 isqrt_wide(u128 n) {
  const u64 n3 = static_cast<u64>(n >> 64), n2 = static_cast<u64>(n);
  // floor(sqrt(n3)), n3 in [2^62, 2^64): from the double square root, within
  // one of the exact value.
  const double d = static_cast<double>(static_cast<std::int64_t>(n3 >> 1)) * 2.0;
  u64 s0 = static_cast<u64>(__builtin_sqrt(d));
  if (s0 > 0xffffffffu) s0 = 0xffffffffu;
  std::int64_t r0 = static_cast<std::int64_t>(n3 - s0 * s0);
  if (r0 < 0) {
    --s0;
    r0 += static_cast<std::int64_t>(2 * s0 + 1);
  } else if (r0 > static_cast<std::int64_t>(2 * s0)) {
    r0 -= static_cast<std::int64_t>(2 * s0 + 1);
    ++s0;
  }
  // floor(sqrt(n)): base 2^32, dividing (r0 2^32 + high half of n2) by 2 s0.
  const u64 half = (static_cast<u64>(r0) << 31) | (n2 >> 33);
  const u64 q = half / s0;  // at most 2^32
  const u64 u = 2 * (half - q * s0) + ((n2 >> 32) & 1u);
  u128 s1 = (static_cast<u128>(s0) << 32) + q;
  i128 r1 = static_cast<i128>((static_cast<u128>(u) << 32) | (n2 & 0xffffffffu)) -
            static_cast<i128>(static_cast<u128>(q) * q);
  if (r1 < 0) {
    r1 += static_cast<i128>(2 * s1 - 1);
    --s1;
  }
  // floor(sqrt(N)): base 2^64, dividing r1 2^64 by 2 s1, that is r1 2^63 by
  // s1. The quotient reaches 2^64 only when r1 = 2 s1, and the root is then
  // one less.
  const u64 sr = static_cast<u64>(s1);
  const u64 dh = static_cast<u64>(static_cast<u128>(r1) >> 1);
  const u64 dl = static_cast<u64>(r1) << 63;
  if (dh >= sr) [[unlikely]]
    return (static_cast<u128>(sr) << 64) | ~static_cast<u64>(0);
  u64 rem;
  const u64 q2 = div_2by1(dh, dl, sr, rem);
  const u128 s = (static_cast<u128>(sr) << 64) | q2;
  // One less when the remainder 2 rem 2^64 - q2^2 is negative.
  const bool over = (rem >> 63) == 0 && (static_cast<u128>(rem << 1) << 64) < static_cast<u128>(q2) * q2;
  return s - over;
}

}  // namespace detail

namespace detail {

// The positive numbers of the binary64 normal range, DBL_MIN to DBL_MAX.
inline constexpr u128 kDblMin = static_cast<u128>(16383 - 1022) << 112;
inline constexpr u128 kDblMax =
    (static_cast<u128>(16383 + 1023) << 112) | (kFrac & ~((static_cast<u128>(1) << 60) - 1));

// (double) x for x in [DBL_MIN, DBL_MAX], rounded to nearest, ties to even.
inline double to_double(u128 x) {
  const u64 hi = static_cast<u64>(x >> 64), lo = static_cast<u64>(x);
  const u64 frac = ((hi & 0xffffffffffffu) << 4) | (lo >> 60);  // top 52 fraction bits
  const u64 rest = lo & ((static_cast<u64>(1) << 60) - 1);
  const u64 halfway = static_cast<u64>(1) << 59;
  u64 d = ((((hi >> 48) & 0x7fffu) - (16383 - 1023)) << 52) + frac;
  d += rest > halfway || (rest == halfway && (frac & 1u) != 0);
  return std::bit_cast<double>(d);
}

// (__float128) d for a positive normal double: exact.
inline __float128 from_double(double d) {
  const u64 b = std::bit_cast<u64>(d);
  const u64 hi = (((b >> 52) + (16383 - 1023)) << 48) | ((b & 0xfffffffffffffu) >> 4);
  return real((static_cast<u128>(hi) << 64) | static_cast<u128>(b << 60));
}

// 0.5 * x: exact for a normal x above the smallest binade.
inline __float128 halve(__float128 x) {
  const u128 h = bits(x);
  if (expo(h) - 2 >= 0x7ffdu) [[unlikely]]
    return mul(x, static_cast<__float128>(0.5));
  return real(h - kHidden);
}

// libquadmath's two Newton steps from the double root y0, operation by
// operation.
[[gnu::noinline]] inline __float128 newton_steps(__float128 x, double y0) {
  __float128 y = from_double(y0);
  y = sub(y, halve(sub(y, div(x, y))));
  y = sub(y, halve(sub(y, div(x, y))));
  return y;
}

// In the square root below, numbers near the root are integers in units of
// 2^G, in [2^125, 2^128); a binary128 number among them is a multiple of
// 2^13, 2^14 or 2^15 by its binade.

// The number of low bits below the 113 significant ones of v.
inline int spare_bits(u128 v) { return 15 - __builtin_clzll(static_cast<u64>(v >> 64)); }

// v rounded to 113 significant bits, to nearest, ties to even.
inline u128 round113(u128 v) {
  const int k = spare_bits(v);
  const u64 low = static_cast<u64>(v) & ((static_cast<u64>(1) << k) - 1);
  const u64 half = static_cast<u64>(1) << (k - 1);
  const u128 q = v >> k;
  return (q + (low > half || (low == half && (static_cast<u64>(q) & 1u) != 0))) << k;
}

// A value known to lie in [v - 1, v + 4], rounded to 113 significant bits,
// or 0 when a midpoint between two binary128 numbers lies in that range (the
// value itself is never one). Midpoints are at least 2^12 away from a power
// of two, where the spacing changes.
inline u128 round113_near(u128 v) {
  const int k = spare_bits(v);
  const u64 low = static_cast<u64>(v) & ((static_cast<u64>(1) << k) - 1);
  const u64 half = static_cast<u64>(1) << (k - 1);
  if (low + 4 >= half && low <= half + 1) [[unlikely]]
    return 0;
  return ((v >> k) + (low > half)) << k;
}

}  // namespace detail

// The square root of the libquadmath linked with the program (GCC 12 and
// earlier). For x in the binary64 normal range it takes y0, the double
// square root of (double) x, and makes two Newton steps y -= 0.5 (y - x / y),
// every operation rounded to binary128. The result is within 1/4 unit in
// the last place of the exact root before the last rounding, so about one
// result in eight is a neighbour of the correctly rounded root. Every other
// x goes to sqrtq.
//
// The steps are taken here without their divisions. y0 - x / y0 is exact
// (the two are within a factor of 2), and so is its half, so the first step
// gives y1 = RN((y0 + q1) / 2), q1 = RN(x / y0), and the second likewise
// y2 = RN((y1 + q2) / 2), q2 = RN(x / y1). With r = sqrt(x) and y = r + D,
//   x / y = 2 r - y + D^2 / y,
// where r is known to one unit from the exact integer root (isqrt_wide) and
// D^2 / y is below 2^24 units for y0 (computed in double, to far better than
// one unit) and below 2^-80 units for y1. Each quotient is so known within a
// few units, which decides its rounding unless a midpoint lies that close:
// fewer than one square root in 1500, which takes the Newton steps
// themselves.
inline __float128 sqrt(__float128 a) {
  using namespace detail;
  const u128 ha = bits(a);
  if (ha - kDblMin > kDblMax - kDblMin) [[unlikely]]
    return sqrt_other(a);  // outside [DBL_MIN, DBL_MAX], negative, NaN
  const double y0 = __builtin_sqrt(to_double(ha));
  // The root: x = m 2^(ex - 16495) = (N / 4) 2^(2G) with N = m 2^(142 + odd)
  // in [2^254, 2^256), r = sqrt(N / 4) in [2^126, 2^127), and S = floor(r).
  const unsigned ex = expo(ha), odd = (ex & 1u) ^ 1u;
  const int G = (static_cast<int>(ex) - 16637 - static_cast<int>(odd)) / 2 + 1;
  const u128 S = isqrt_wide(signif(ha) << (14 + odd)) >> 1;
  // y0 = m0 2^(e0 - 1075) in units of 2^G.
  const u64 b0 = std::bit_cast<u64>(y0);
  const u128 Y0 = static_cast<u128>((b0 & 0xfffffffffffffu) | (static_cast<u64>(1) << 52))
                  << (static_cast<int>(b0 >> 52) - 1075 - G);
  // q1 in [A1, A1 + 3 + tiny): 2 r in [2 S, 2 S + 2), the correction c1 in
  // [floor(c1), floor(c1) + 1 + tiny).
  const i128 D = static_cast<i128>(Y0 - S);
  const double Dd = static_cast<double>(static_cast<std::int64_t>(D >> 24)) * 0x1p24;
  const double Yd = static_cast<double>(static_cast<std::int64_t>(Y0 >> 64)) * 0x1p64;
  const u128 A1 = 2 * S - Y0 + static_cast<u128>(static_cast<std::int64_t>(Dd * Dd / Yd));
  const u128 Q1 = round113_near(A1);
  if (Q1 == 0) [[unlikely]]
    return newton_steps(a, y0);
  const u128 Y1 = round113((Y0 + Q1) >> 1);
  // q2 in [A2, A2 + 2 + tiny).
  const u128 Q2 = round113_near(2 * S - Y1);
  if (Q2 == 0) [[unlikely]]
    return newton_steps(a, y0);
  const u128 Y2 = round113((Y1 + Q2) >> 1);
  const int k = spare_bits(Y2);
  return real(pack(G + k + 112 + 16383, Y2 >> k));
}

// Comparisons with IEEE semantics: false when either operand is a NaN
// (true for ne), and +0 equals -0.
namespace detail {

inline bool unordered(u128 x, u128 y) { return (x & ~kSign) > kInf || (y & ~kSign) > kInf; }

// Orders the non-NaN patterns as their values: the magnitude, negated for
// a negative number (both zeros give 0).
inline i128 order_key(u128 x) {
  const i128 m = static_cast<i128>(x & ~kSign);
  const i128 neg = -static_cast<i128>(x >> 127);  // 0 or all ones
  return (m ^ neg) - neg;
}

}  // namespace detail

inline bool lt(__float128 a, __float128 b) {
  const auto x = detail::bits(a), y = detail::bits(b);
  return !detail::unordered(x, y) && detail::order_key(x) < detail::order_key(y);
}
inline bool le(__float128 a, __float128 b) {
  const auto x = detail::bits(a), y = detail::bits(b);
  return !detail::unordered(x, y) && detail::order_key(x) <= detail::order_key(y);
}
inline bool gt(__float128 a, __float128 b) { return lt(b, a); }
inline bool ge(__float128 a, __float128 b) { return le(b, a); }
inline bool eq(__float128 a, __float128 b) {
  const auto x = detail::bits(a), y = detail::bits(b);
  return !detail::unordered(x, y) && (x == y || ((x | y) & ~detail::kSign) == 0);
}
inline bool ne(__float128 a, __float128 b) { return !eq(a, b); }

// Sign change: only the sign bit flips, NaNs included, as -x does.
inline __float128 neg(__float128 a) { return detail::real(detail::bits(a) ^ detail::kSign); }

// A binary128 number whose operators use the functions above.
struct Q {
  __float128 v;

  Q() = default;
  constexpr Q(__float128 x) : v(x) {}  // NOLINT: converts like a built-in real
  constexpr explicit operator __float128() const { return v; }

  friend Q operator+(Q a, Q b) { return add(a.v, b.v); }
  friend Q operator-(Q a, Q b) { return sub(a.v, b.v); }
  friend Q operator*(Q a, Q b) { return mul(a.v, b.v); }
  friend Q operator/(Q a, Q b) { return div(a.v, b.v); }
  friend Q operator-(Q a) { return neg(a.v); }
  friend Q operator+(Q a) { return a; }
  Q& operator+=(Q b) { return *this = *this + b; }
  Q& operator-=(Q b) { return *this = *this - b; }
  Q& operator*=(Q b) { return *this = *this * b; }
  Q& operator/=(Q b) { return *this = *this / b; }

  friend bool operator<(Q a, Q b) { return lt(a.v, b.v); }
  friend bool operator<=(Q a, Q b) { return le(a.v, b.v); }
  friend bool operator>(Q a, Q b) { return gt(a.v, b.v); }
  friend bool operator>=(Q a, Q b) { return ge(a.v, b.v); }
  friend bool operator==(Q a, Q b) { return eq(a.v, b.v); }
  friend bool operator!=(Q a, Q b) { return ne(a.v, b.v); }

  friend Q sqrt(Q a) { return qa::sqrt(a.v); }
};

// Q as the pair formulas take it (sim/base/pair_formulas.h): integer
// constants and the square root of libquadmath's sqrtq.
struct QArith {
  static Q c(int k) { return Q(static_cast<__float128>(k)); }
  static Q root(Q x) { return sqrt(x); }
  static bool gt(Q a, Q b) { return a > b; }
  static bool both(bool a, bool b) { return a && b; }
};

}  // namespace vk::qa
