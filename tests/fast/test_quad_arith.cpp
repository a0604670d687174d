// quad_arith.h against the library operations it stands in for: libgcc's
// soft-float +, -, *, / and libquadmath's sqrtq, bit for bit, on millions
// of operands of every kind: random bit patterns, random numbers of nearby
// exponents (cancellation), results constructed to lie exactly on or next
// to a midpoint between two binary128 numbers, results at the ends of the
// normal range, and zeros, infinities, NaNs and subnormal numbers. Also the
// comparisons, the value type Q, and the integer square root through a
// correctly rounded root (sqrt_rounded, defined here) against an exact
// integer check.
//
// Every set of operands comes from a fixed seed. VARMOK_QUAD_SCALE=<n>
// multiplies the number of random operands by n. A mismatch prints the
// operands and both results as bit patterns.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "quad_arith.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

constexpr u128 kOne = 1;
constexpr u128 kSign = kOne << 127;
constexpr u128 kFrac = (kOne << 112) - 1;

u128 bits(__float128 x) {
  u128 u;
  __builtin_memcpy(&u, &x, sizeof u);
  return u;
}

__float128 real(u128 u) {
  __float128 x;
  __builtin_memcpy(&x, &u, sizeof x);
  return x;
}

u128 pattern(u64 sign, u64 biased_exponent, u128 frac) {
  return static_cast<u128>(sign) << 127 | static_cast<u128>(biased_exponent) << 112 | (frac & kFrac);
}

std::string hex(u128 u) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx_%016llx", static_cast<unsigned long long>(u >> 64),
                static_cast<unsigned long long>(u));
  return buf;
}

// The number of random operands: the count given, times VARMOK_QUAD_SCALE,
// an eighth of it under the sanitizers.
long scaled(long n) {
  const char* env = std::getenv("VARMOK_QUAD_SCALE");
  if (env != nullptr && std::atol(env) > 0) n *= std::atol(env);
#if defined(__SANITIZE_ADDRESS__)
  n /= 8;
#endif
  return n;
}

// splitmix64: fast, and the same sequence everywhere.
struct Rng {
  u64 s;
  u64 next() {
    u64 z = (s += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  u128 wide() { return static_cast<u128>(next()) << 64 | next(); }
  u64 below(u64 n) { return next() % n; }
  long in(long lo, long hi) { return lo + static_cast<long>(below(static_cast<u64>(hi - lo + 1))); }
  bool coin() { return (next() & 1) != 0; }
  // A 112-bit fraction: random, or all ones, or with many trailing zeros.
  u128 frac() {
    switch (below(8)) {
      case 0: return kFrac;
      case 1: return kFrac - below(4);
      case 2: return wide() & ~((kOne << below(112)) - 1) & kFrac;
      default: return wide() & kFrac;
    }
  }
  // A significand with its integer bit, [2^112, 2^113).
  u128 signif() { return (kOne << 112) | frac(); }
};

// The binary128 number m 2^e for 0 < m < 2^113, or 0 when it is not a
// normal number.
u128 number(u64 sign, u128 m, long e) {
  int len = 0;
  for (u128 t = m; t != 0; t >>= 1) ++len;
  const int sh = 113 - len;
  const long biased = e - sh + 112 + 16383;
  if (biased < 1 || biased > 32766) return 0;
  return pattern(sign, static_cast<u64>(biased), m << sh);
}

// The 256-bit product of two 128-bit numbers.
struct U256 {
  u128 hi, lo;
};

U256 mul_wide(u128 a, u128 b) {
  const u128 a0 = static_cast<u64>(a), a1 = a >> 64, b0 = static_cast<u64>(b), b1 = b >> 64;
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | static_cast<u64>(p00)};
}

bool less(U256 a, U256 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

U256 plus(U256 a, long r) {
  const u128 lo = a.lo + static_cast<u128>(static_cast<i128>(r));
  if (r > 0 && lo < a.lo) ++a.hi;
  if (r < 0 && lo > a.lo) --a.hi;
  return {a.hi, lo};
}

// x such that x b = 1 modulo 2^128, b odd.
u128 inverse(u128 b) {
  u128 x = b;  // right in the low 3 bits
  for (int i = 0; i < 6; ++i) x *= 2 - b * x;
  return x;
}

// x with x^2 = c modulo 2^115, for c = 1 modulo 8 (bit by bit).
u128 root_mod(u128 c) {
  const u128 m115 = (kOne << 115) - 1;
  u128 x = 1;
  for (int k = 3; k < 115; ++k) {
    const u128 mask = (kOne << (k + 1)) - 1;
    if (((x * x - c) & mask) != 0) x += kOne << (k - 1);
  }
  EXPECT_EQ((x * x - c) & m115, 0u);
  return x;
}

// A significand A (of 112 or 113 bits) with A 2^115 = m^2 + r, m odd of 114
// bits, for r = 7 modulo 8 (so that m^2 = -r modulo 2^115 has a solution;
// r determines m up to its sign): sqrt(A 2^(2t + 115)) lies about r / (2 m)
// units of its 114th bit from the midpoint m 2^t.
u128 near_midpoint_square(long r) {
  const u128 m115 = (kOne << 115) - 1;
  const u128 x = root_mod(static_cast<u128>(-static_cast<i128>(r)) & m115) & ((kOne << 114) - 1);
  const u128 m = x >= (kOne << 113) ? x : (kOne << 114) - x;
  const U256 p = plus(mul_wide(m, m), r);
  EXPECT_EQ(p.lo & m115, 0u);
  return (p.hi << 13) | (p.lo >> 115);
}

// ----------------------------------------------------------------------
// The operations and how each set of operands is made.

enum class Op { Add, Sub, Mul, Div, Sqrt };
enum class Set { RandomBits, Nearby, Halfway, Edges, Specials };

// Random operands of mul (div) whose product (quotient) has the biased
// exponent er before normalisation; false when no exponent of b fits the
// one drawn for a.
bool with_result_exponent(Op op, Rng& g, long er, u128& a, u128& b) {
  const long ea = g.in(1, 32766);
  const long eb = op == Op::Mul ? er + 16383 - ea : ea + 16383 - er;
  if (eb < 1 || eb > 32766) return false;
  a = pattern(g.coin(), static_cast<u64>(ea), g.frac());
  b = pattern(g.coin(), static_cast<u64>(eb), g.frac());
  return true;
}

const char* name(Op op) {
  switch (op) {
    case Op::Add: return "add";
    case Op::Sub: return "sub";
    case Op::Mul: return "mul";
    case Op::Div: return "div";
    case Op::Sqrt: return "sqrt";
  }
  return "?";
}

const char* name(Set set) {
  switch (set) {
    case Set::RandomBits: return "random_bits";
    case Set::Nearby: return "nearby";
    case Set::Halfway: return "halfway";
    case Set::Edges: return "edges";
    case Set::Specials: return "specials";
  }
  return "?";
}

struct Checker {
  explicit Checker(Op o) : op(o) {}
  Op op;
  long checked = 0, wrong = 0;
  std::string report;

  void check(u128 ua, u128 ub) {
    const __float128 a = real(ua), b = real(ub);
    __float128 want = 0, got = 0;
    switch (op) {
      case Op::Add: want = a + b, got = vk::qa::add(a, b); break;
      case Op::Sub: want = a - b, got = vk::qa::sub(a, b); break;
      case Op::Mul: want = a * b, got = vk::qa::mul(a, b); break;
      case Op::Div: want = a / b, got = vk::qa::div(a, b); break;
      case Op::Sqrt: want = sqrtq(a), got = vk::qa::sqrt(a); break;
    }
    ++checked;
    if (bits(want) != bits(got) && ++wrong <= 10) {
      report += std::string(name(op)) + "(" + hex(ua) + (op == Op::Sqrt ? "" : ", " + hex(ub)) +
                ") = " + hex(bits(got)) + ", library " + hex(bits(want)) + "\n";
    }
  }
};

// Random bit patterns: every class of operand at its natural frequency,
// and for mul and div mostly results far outside the normal range.
void random_bits(Checker& c, Rng& g, long n) {
  for (long i = 0; i < n; ++i) c.check(g.wide(), g.wide());
}

// Random numbers whose exponents are near each other (for mul and div:
// whose result's exponent is in the normal range); for add and sub a
// quarter with the same leading bits, down to x - x.
void nearby(Checker& c, Rng& g, long n) {
  for (long i = 0; i < n; ++i) {
    const u64 sa = g.coin() ? 1 : 0, sb = g.coin() ? 1 : 0;
    switch (c.op) {
      case Op::Add:
      case Op::Sub: {
        const long ea = g.in(1, 32766);
        const u128 a = pattern(sa, static_cast<u64>(ea), g.frac());
        if (g.below(4) == 0) {
          // The same number but for the low k bits, the exponent the same or
          // one apart.
          const unsigned k = static_cast<unsigned>(g.below(114));
          u128 b = (a & ~((kOne << k) - 1)) | (g.wide() & ((kOne << k) - 1));
          const long eb = std::min(32766L, std::max(1L, ea + g.in(-1, 1)));
          b = pattern(sb, static_cast<u64>(eb), b);
          c.check(a, b);
        } else {
          const long eb = std::min(32766L, std::max(1L, ea + g.in(-130, 130)));
          c.check(a, pattern(sb, static_cast<u64>(eb), g.frac()));
        }
        break;
      }
      case Op::Mul:
      case Op::Div: {
        u128 a, b;
        if (!with_result_exponent(c.op, g, g.in(1, 32766), a, b)) {
          --i;
          continue;
        }
        c.check(a, b);
        break;
      }
      case Op::Sqrt: {
        // Mostly the binary64 range, where the Newton steps are taken here.
        const long e = g.below(8) == 0 ? g.in(1, 32766) : g.in(16383 - 1022, 16383 + 1023);
        c.check(pattern(0, static_cast<u64>(e), g.frac()), 0);
        break;
      }
    }
  }
}

// An exponent for a constructed case: mostly moderate, one in eight at the
// ends of the normal range.
long some_exponent(Rng& g, long lo, long hi) {
  if (g.below(8) == 0) return g.coin() ? lo + g.in(0, 3) : hi - g.in(0, 3);
  return g.in(std::max(lo, 16383L - 2000), std::min(hi, 16383L + 2000));
}

// Results on a midpoint between two binary128 numbers, and one or a few
// units of the last place of an operand either side of it.
void halfway(Checker& c, Rng& g, long n) {
  for (long i = 0; i < n; ++i) {
    switch (c.op) {
      case Op::Add:
      case Op::Sub: {
        // b's bits below the last place of a are 100...0, +-1: the sum lies
        // on (next to) a midpoint. Its carry into the next binade, or the
        // borrow from it, moves the midpoint; then it lies a bit off.
        const long ea = some_exponent(g, 1, 32766);
        const long k = g.in(1, 116);
        if (ea - k < 1) {
          --i;
          continue;
        }
        u128 mb = g.signif();
        if (k <= 113) {
          const long delta = g.in(-1, 1);
          const u128 low = (kOne << (k - 1)) + static_cast<u128>(static_cast<i128>(delta));
          const u128 mask = k == 113 ? ~static_cast<u128>(0) : (kOne << k) - 1;
          mb = (mb & ~mask) | (low & mask);
          if (mb < (kOne << 112)) {
            --i;
            continue;
          }
        }
        const u64 sa = g.coin() ? 1 : 0, sb = g.coin() ? 1 : 0;
        const u128 a = pattern(sa, static_cast<u64>(ea), g.frac());
        const u128 b = pattern(sb, static_cast<u64>(ea - k), mb);
        if (c.op == Op::Add) {
          c.check(a, b);
          c.check(b, a);
        } else {
          c.check(a, b ^ kSign);
          c.check(b ^ kSign, a);
        }
        break;
      }
      case Op::Mul: {
        const long ea = some_exponent(g, 1, 32766);
        const long eb = some_exponent(g, 1, 32766);
        if (g.coin()) {
          // ma mb = 2^112 + r modulo 2^113: a midpoint (r = 0) or r units of
          // the product's last 113 bits beside one.
          const u128 mb = g.signif() | 1;
          const long r = g.in(-8, 8);
          const u128 ma = ((kOne << 112) + static_cast<u128>(static_cast<i128>(r))) * inverse(mb) & ((kOne << 113) - 1);
          if (ma < (kOne << 112)) {
            --i;
            continue;
          }
          c.check(pattern(g.coin(), static_cast<u64>(ea), ma), pattern(g.coin(), static_cast<u64>(eb), mb));
        } else {
          // x y of 114 or 115 bits from odd factors of p and q bits: the
          // product of the significands x 2^(113 - p) and y 2^(113 - q) is
          // exactly on a midpoint, or one unit above it.
          const long p = g.in(1, 113);
          const long q = std::min(113L, std::max(1L, 114 - p + g.in(0, 1)));
          const u128 x = (g.wide() & ((kOne << p) - 1)) | (kOne << (p - 1)) | 1;
          const u128 y = (g.wide() & ((kOne << q) - 1)) | (kOne << (q - 1)) | 1;
          c.check(pattern(g.coin(), static_cast<u64>(ea), x << (113 - p)),
                  pattern(g.coin(), static_cast<u64>(eb), y << (113 - q)));
        }
        break;
      }
      case Op::Div: {
        // a = (m mb + r) / 2^114 with m of 114 bits: a / b lies r / mb units
        // of the quotient's 114th bit from m (odd m: a midpoint; even m: a
        // binary128 number).
        const u128 mb = g.signif() | 1;
        const long r = g.in(-8, 8);
        const u128 m = static_cast<u128>(-static_cast<i128>(r)) * inverse(mb) & ((kOne << 114) - 1);
        if (r == 0 || m < (kOne << 113)) {
          --i;
          continue;
        }
        const U256 p = plus(mul_wide(m, mb), r);
        EXPECT_EQ(p.lo & ((kOne << 114) - 1), 0u);
        const u128 A = (p.hi << 14) | (p.lo >> 114);
        // b = mb 2^(eb - 16495), a = A 2^(eq + eb - 16495): a / b is m 2^(eq - 114).
        const long eb = some_exponent(g, 1, 32766);
        const long eq = some_exponent(g, 1, 32766) - 16383;
        const u128 a = number(g.coin(), A, eq + eb - 16495);
        if (a == 0) {
          --i;
          continue;
        }
        c.check(a, pattern(g.coin(), static_cast<u64>(eb), mb));
        break;
      }
      case Op::Sqrt: {
        if (g.coin()) {
          // Roots next to a midpoint.
          const u128 A = near_midpoint_square(8 * g.in(-(1L << 40), 1L << 40) - 1);
          const long t = g.below(8) == 0 ? g.in(-8300, 8000) : g.in(-620, 395);
          c.check(number(0, A, 2 * t + 115), 0);
        } else {
          // Perfect squares k^2 (k up to 56 bits) and the numbers next to them.
          const u64 k = (g.next() >> g.in(8, 63)) | 1;
          const u128 sq = static_cast<u128>(k) * k;
          const long t = g.below(8) == 0 ? g.in(-8100, 8100) : g.in(-500, 500);
          const u128 x = number(0, sq, 2 * t);
          c.check(x, 0);
          c.check(x + 1, 0);
          c.check(x - 1, 0);
        }
        break;
      }
    }
  }
}

// Results at the ends of the normal range: just below overflow, rounding
// up to infinity, just above the smallest normal number, rounding up to it
// from below, subnormal.
void edges(Checker& c, Rng& g, long n) {
  for (long i = 0; i < n; ++i) {
    const u64 sa = g.coin() ? 1 : 0, sb = g.coin() ? 1 : 0;
    switch (c.op) {
      case Op::Add:
      case Op::Sub: {
        // Both operands in the lowest or the highest binades.
        const bool low = g.coin();
        const long ea = low ? g.in(1, 4) : g.in(32762, 32766);
        const long eb = low ? g.in(1, 4) : g.in(32762, 32766);
        c.check(pattern(sa, static_cast<u64>(ea), g.frac()), pattern(sb, static_cast<u64>(eb), g.frac()));
        break;
      }
      case Op::Mul:
      case Op::Div: {
        // The result's exponent (before normalisation) within a few binades
        // of either end, or down in the subnormal range.
        long er;
        switch (g.below(3)) {
          case 0: er = g.in(-3, 4); break;
          case 1: er = g.in(-116, 0); break;
          default: er = g.in(32762, 32769); break;
        }
        u128 a, b;
        if (!with_result_exponent(c.op, g, er, a, b)) {
          --i;
          continue;
        }
        c.check(a, b);
        break;
      }
      case Op::Sqrt: {
        // The ends of the binary64 range, where the Newton steps start, and
        // of the binary128 range.
        static const long ends[] = {1,     2,     3,     15359, 15360, 15361, 15362, 15363,
                                    17404, 17405, 17406, 17407, 17408, 32764, 32765, 32766};
        c.check(pattern(0, static_cast<u64>(ends[g.below(16)]), g.frac()), 0);
        break;
      }
    }
  }
}

std::vector<u128> special_values() {
  std::vector<u128> v;
  const u128 inf = static_cast<u128>(0x7fff) << 112;
  const u128 positive[] = {
      0,                                                            // zero
      inf,                                                          // infinity
      inf | (kOne << 111),                                          // quiet NaN
      inf | (kOne << 111) | 0x1234,                                 // quiet NaN with a payload
      inf | 1,                                                      // signalling NaN
      inf | (kOne << 110) | (kOne << 64),                           // signalling NaN with a payload
      1,                                                            // smallest subnormal
      kFrac,                                                        // largest subnormal
      kOne << 111,                                                  // a subnormal
      0x0123456789abcdefu,                                          // a small subnormal
      pattern(0, 1, 0),                                             // smallest normal
      pattern(0, 1, 1),                                             // next to it
      pattern(0, 1, kFrac),                                         // below 2^-16381
      pattern(0, 2, 0),                                             // 2^-16381
      pattern(0, 32766, kFrac),                                     // largest normal
      pattern(0, 32766, kFrac - 1),                                 // next to it
      pattern(0, 32766, 0),                                         // 2^16383
      pattern(0, 16383, 0),                                         // 1
      pattern(0, 16383, 1),                                         // 1 + ulp
      pattern(0, 16382, kFrac),                                     // 1 - ulp/2
      pattern(0, 16384, kOne << 111),                               // 3
      pattern(0, 16382, 0),                                         // 0.5
      pattern(0, 16383 - 1022, 0),                                  // DBL_MIN
      pattern(0, 16383 - 1022, 0) - 1,                              // below it
      pattern(0, 16383 + 1023, kFrac & ~((kOne << 60) - 1)),        // DBL_MAX
      pattern(0, 16383 + 1023, (kFrac & ~((kOne << 60) - 1)) + 1),  // above it
      pattern(0, 16383 + 1024, 0),                                  // 2^1024
  };
  for (const u128 p : positive) {
    v.push_back(p);
    v.push_back(p | kSign);
  }
  return v;
}

// Every pair of special values, and each with random normal and subnormal
// numbers on either side.
void specials(Checker& c, Rng& g, long n) {
  const std::vector<u128> s = special_values();
  if (c.op == Op::Sqrt) {
    // Each special value, and random numbers of both signs, normal and
    // subnormal.
    for (const u128 a : s) c.check(a, 0);
    for (long i = 0; i < n; ++i) {
      c.check(g.coin() ? pattern(g.coin(), static_cast<u64>(g.in(1, 32766)), g.frac())
                       : pattern(g.coin(), 0, g.wide() >> g.in(16, 127)),
              0);
    }
    return;
  }
  for (const u128 a : s)
    for (const u128 b : s) c.check(a, b);
  const long per = std::max(1L, n / static_cast<long>(2 * s.size()));
  for (const u128 a : s) {
    for (long i = 0; i < per; ++i) {
      const u128 r = g.coin() ? pattern(g.coin(), static_cast<u64>(g.in(1, 32766)), g.frac())
                              : pattern(g.coin(), 0, g.wide() >> g.in(16, 127));
      c.check(a, r);
      c.check(r, a);
    }
  }
}

// ----------------------------------------------------------------------

struct Case {
  Op op;
  Set set;
  long count;  // random operands before scaling
};

void PrintTo(const Case& k, std::ostream* os) { *os << name(k.op) << " " << name(k.set); }

class QuadArith : public ::testing::TestWithParam<Case> {};

TEST_P(QuadArith, SameBitsAsTheLibrary) {
  const Case& k = GetParam();
  Checker c(k.op);
  Rng g{0x5eed0000u + 16u * static_cast<u64>(k.op) + static_cast<u64>(k.set)};
  const long n = scaled(k.count);
  switch (k.set) {
    case Set::RandomBits: random_bits(c, g, n); break;
    case Set::Nearby: nearby(c, g, n); break;
    case Set::Halfway: halfway(c, g, n); break;
    case Set::Edges: edges(c, g, n); break;
    case Set::Specials: specials(c, g, n); break;
  }
  EXPECT_EQ(c.wrong, 0) << c.wrong << " of " << c.checked << " results differ:\n" << c.report;
  RecordProperty("operands", std::to_string(c.checked));
  std::printf("%s %s: %ld operands\n", name(k.op), name(k.set), c.checked);
}

std::vector<Case> cases() {
  std::vector<Case> v;
  for (Op op : {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Sqrt}) {
    v.push_back({op, Set::RandomBits, 2000000});
    v.push_back({op, Set::Nearby, 8000000});
    v.push_back({op, Set::Halfway, 5000000});
    v.push_back({op, Set::Edges, 2000000});
    v.push_back({op, Set::Specials, 400000});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Ops, QuadArith, ::testing::ValuesIn(cases()), [](const ::testing::TestParamInfo<Case>& info) {
  return std::string(name(info.param.op)) + "_" + name(info.param.set);
});

// ----------------------------------------------------------------------
// Comparisons: every pair of special values, random pairs, equal pairs and
// pairs one unit apart, against the library's comparison operators.

TEST(QuadCompare, SameAsTheLibrary) {
  std::vector<u128> v = special_values();
  Rng g{0xc0fe};
  for (int i = 0; i < 200; ++i) v.push_back(pattern(g.coin(), static_cast<u64>(g.in(16380, 16386)), g.frac()));
  long wrong = 0, checked = 0;
  std::string report;
  auto check = [&](u128 ua, u128 ub) {
    const __float128 a = real(ua), b = real(ub);
    const bool want[6] = {a<b, a <= b, a> b, a >= b, a == b, a != b};
    const bool got[6] = {vk::qa::lt(a, b), vk::qa::le(a, b), vk::qa::gt(a, b),
                         vk::qa::ge(a, b), vk::qa::eq(a, b), vk::qa::ne(a, b)};
    ++checked;
    for (int k = 0; k < 6; ++k) {
      if (want[k] != got[k] && ++wrong <= 10) {
        static const char* const ops[] = {"lt", "le", "gt", "ge", "eq", "ne"};
        report += std::string(ops[k]) + "(" + hex(ua) + ", " + hex(ub) + ") = " + (got[k] ? "true" : "false") + "\n";
      }
    }
  };
  for (const u128 a : v) {
    for (const u128 b : v) check(a, b);
    check(a, a);
    check(a, a + 1);
    check(a + 1, a);
    check(a, a ^ kSign);
  }
  for (long i = 0; i < scaled(1000000); ++i) check(g.wide(), g.wide());
  EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " comparisons differ:\n" << report;
}

// ----------------------------------------------------------------------
// The value type: kernel code written with operators gives the library's
// bits when instantiated with Q.

template <class T>
T root(T x);
template <>
__float128 root(__float128 x) {
  return sqrtq(x);
}
template <>
vk::qa::Q root(vk::qa::Q x) {
  return sqrt(x);
}

// A pair term as the derivative passes form it, with compound assignment,
// unary minus, mixed operands and comparisons thrown in.
template <class T>
T pair_term(T x1, T x2, T x3, T u1, T u2, T u3, T m, T zero) {
  const T r2 = ((zero + x1 * x1) + x2 * x2) + x3 * x3;
  const T r = root(r2);
  const T vr = (((zero + x1 * u1) + x2 * u2) + x3 * u3) / r;
  T q = m / (r2 * r);
  q *= T(3);
  T s = -(q * vr) + x1 / r;
  s -= u2;
  s /= r2;
  s += q;
  if (s < zero || s <= m || !(s > r) || s >= r2 || s == vr || s != zero) s = s - zero;
  return s;
}

TEST(QuadValueType, KernelGivesTheLibraryBits) {
  Rng g{0x9a1};
  long wrong = 0;
  for (int i = 0; i < 100000; ++i) {
    __float128 v[7];
    for (__float128& x : v) x = real(pattern(g.coin(), static_cast<u64>(g.in(16370, 16390)), g.frac()));
    const __float128 zero = g.coin() ? 0 : -static_cast<__float128>(0);
    const __float128 want = pair_term<__float128>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], zero);
    const vk::qa::Q got = pair_term<vk::qa::Q>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], zero);
    if (bits(want) != bits(static_cast<__float128>(got)) && ++wrong <= 5)
      ADD_FAILURE() << "operands " << hex(bits(v[0])) << " ...: " << hex(bits(got.v)) << ", library "
                    << hex(bits(want));
  }
  EXPECT_EQ(wrong, 0);
}

// ----------------------------------------------------------------------
// Correctly rounded square root: floor(sqrt(N)) of N = m 2^142 or m 2^143
// (m the significand; the even power keeps the exponent's half an integer)
// has 128 bits. The exact root is never halfway between two binary128
// numbers (N has at least 142 trailing zero bits, the square of a midpoint
// 28), so the bit below the last kept one decides the rounding on its own.
//
// This is the root newer libquadmath versions compute; the one the program
// links does not round correctly (vk::qa::sqrt reproduces it). Here it
// checks the integer square root that both rest on.
inline __float128 sqrt_rounded(__float128 a) {
  using namespace vk::qa::detail;
  const u128 ha = bits(a);
  const unsigned top = static_cast<unsigned>(ha >> 112);  // sign and exponent
  if (top - 1 >= 0x7ffeu) [[unlikely]]
    return sqrt_other(a);  // not a positive normal number
  const u128 s = isqrt_wide(signif(ha) << (14 + ((top & 1u) ^ 1u)));
  const int e = static_cast<int>((top + 1) >> 1) + 8191;
  return real(pack(e, (s >> 15) + (static_cast<unsigned>(s >> 14) & 1u)));
}

// sqrt_rounded: the nearest binary128 number to the exact root. For x =
// m 2^e (m of 113 bits, e even after moving a bit into m) and the result
// y = s 2^t: (2 s - 1)^2 2^(2t - 2) < x < (2 s + 1)^2 2^(2t - 2), checked in
// integers; below a power of two the spacing halves, (4 s - 1)^2 2^(2t - 4)
// < x.

bool correctly_rounded_root(u128 x, u128 y) {
  long ex = static_cast<long>((x >> 112) & 0x7fff) - 16383 - 112;
  u128 mx = (x & kFrac) | (kOne << 112);
  if (ex % 2 != 0) {
    mx <<= 1;
    --ex;
  }
  const long ty = static_cast<long>((y >> 112) & 0x7fff) - 16383 - 112;
  const u128 sy = (y & kFrac) | (kOne << 112);
  // x / 2^(2 ty - 2) = mx 2^(ex - 2 ty + 2); the shift is even and the
  // squares have 227 or 228 bits.
  const long sh = ex - 2 * ty + 2;
  if (sh < 0 || sh > 140) return false;
  auto shifted = [mx](long k) {
    return k >= 128 ? U256{mx << (k - 128), 0} : U256{k == 0 ? 0 : mx >> (128 - k), mx << k};
  };
  const U256 xs = shifted(sh);
  const bool below = sy == (kOne << 112) ? less(mul_wide(4 * sy - 1, 4 * sy - 1), shifted(sh + 2))
                                         : less(mul_wide(2 * sy - 1, 2 * sy - 1), xs);
  return below && less(xs, mul_wide(2 * sy + 1, 2 * sy + 1));
}

TEST(QuadSqrtRounded, NearestToTheExactRoot) {
  Rng g{0x5a7};
  long wrong = 0, checked = 0;
  std::string report;
  auto check = [&](u128 x) {
    const u128 y = bits(sqrt_rounded(real(x)));
    ++checked;
    if (!correctly_rounded_root(x, y) && ++wrong <= 10) report += "sqrt_rounded(" + hex(x) + ") = " + hex(y) + "\n";
  };
  for (long i = 0; i < scaled(1000000); ++i) {
    check(pattern(0, static_cast<u64>(g.in(1, 32766)), g.frac()));
    // Next to midpoints and perfect squares, as in the halfway set.
    check(number(0, near_midpoint_square(8 * g.in(-(1L << 40), 1L << 40) - 1), 2 * g.in(-8000, 8000) + 115));
    const u64 k = (g.next() >> g.in(8, 63)) | 1;
    check(number(0, static_cast<u128>(k) * k, 2 * g.in(-8000, 8000)) + g.in(-1, 1));
  }
  // The special cases are sqrtq's.
  for (const u128 a : special_values()) {
    if (((a >> 112) & 0x7fff) - 1 < 0x7ffe && (a >> 127) == 0) continue;
    const __float128 x = real(a);
    EXPECT_EQ(bits(sqrt_rounded(x)), bits(sqrtq(x))) << hex(a);
  }
  EXPECT_EQ(wrong, 0) << wrong << " of " << checked << " roots are not the nearest:\n" << report;
}

}  // namespace
