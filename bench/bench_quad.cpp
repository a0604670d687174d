// binary128 arithmetic: the library operations (libgcc's soft-float
// routines, libquadmath's sqrtq) against those of quad_arith.h, in ns per
// operation on random normal operands, and a pair loop of the kind the
// derivative passes run, with the program's pair formulas
// (sim/base/pair_formulas.h) instantiated with __float128 and with
// vk::qa::Q.
//
//   out/<dir>/bench/bench_quad
//
// Each operation runs over 1024 independent operand pairs per iteration
// (throughput; "items_per_second" gives operations per second), and over a
// chain where each result is an operand of the next (latency). The
// per-operation time is the iteration's time over 1024.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "pair_formulas.h"
#include "quad_arith.h"

namespace {

using vk::qa::Q;

constexpr int kOperands = 1024;

// Random normal numbers of either sign with exponents within 2^-20 to 2^20,
// as the quantities of a pair loop have; `positive` for square roots.
std::vector<__float128> operands(std::uint64_t seed, bool positive) {
  std::mt19937_64 gen(seed);
  std::vector<__float128> v(kOperands);
  for (__float128& x : v) {
    const unsigned __int128 frac =
        (static_cast<unsigned __int128>(gen()) << 64 | gen()) & ((static_cast<unsigned __int128>(1) << 112) - 1);
    const unsigned __int128 expo = 16383 - 20 + gen() % 41;
    const unsigned __int128 sign = positive ? 0 : gen() & 1;
    const unsigned __int128 b = sign << 127 | expo << 112 | frac;
    __builtin_memcpy(&x, &b, sizeof x);
  }
  return v;
}

struct Lib {
  static __float128 add(__float128 a, __float128 b) { return a + b; }
  static __float128 sub(__float128 a, __float128 b) { return a - b; }
  static __float128 mul(__float128 a, __float128 b) { return a * b; }
  static __float128 div(__float128 a, __float128 b) { return a / b; }
  static __float128 sqrt(__float128 a, __float128) { return sqrtq(a); }
  static __float128 lt(__float128 a, __float128 b) { return a < b ? a : b; }
};

struct Fast {
  static __float128 add(__float128 a, __float128 b) { return vk::qa::add(a, b); }
  static __float128 sub(__float128 a, __float128 b) { return vk::qa::sub(a, b); }
  static __float128 mul(__float128 a, __float128 b) { return vk::qa::mul(a, b); }
  static __float128 div(__float128 a, __float128 b) { return vk::qa::div(a, b); }
  static __float128 sqrt(__float128 a, __float128) { return vk::qa::sqrt(a); }
  static __float128 lt(__float128 a, __float128 b) { return vk::qa::lt(a, b) ? a : b; }
};

template <__float128 (*Op)(__float128, __float128), bool Positive>
void BM_Throughput(benchmark::State& state) {
  const auto a = operands(1, Positive), b = operands(2, Positive);
  std::vector<__float128> c(kOperands);
  for (auto _ : state) {
    for (int i = 0; i < kOperands; ++i) c[i] = Op(a[i], b[i]);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// x = Op(x, c[i]) for i in turn, each step waiting for the one before. The
// operands come in pairs that undo each other (b and -b for add, b and 1/b
// for mul and div), so x stays of order one.
enum class Undo { Negate, Invert };

template <__float128 (*Op)(__float128, __float128), Undo U>
void BM_Latency(benchmark::State& state) {
  std::vector<__float128> c = operands(2, U == Undo::Invert);
  for (int i = 1; i < kOperands; i += 2) c[i] = U == Undo::Negate ? -c[i - 1] : 1 / c[i - 1];
  __float128 x = 1;
  for (auto _ : state) {
    for (int i = 0; i < kOperands; ++i) x = Op(x, c[i]);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

// x = sqrt(x c[i]): x tends to the geometric mean of the operands.
template <__float128 (*Mul)(__float128, __float128), __float128 (*Sqrt)(__float128, __float128)>
void BM_SqrtLatency(benchmark::State& state) {
  const std::vector<__float128> c = operands(2, true);
  __float128 x = 1;
  for (auto _ : state) {
    for (int i = 0; i < kOperands; ++i) x = Sqrt(Mul(x, c[i]), 0);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations() * kOperands);
}

#define OP_BENCHMARKS(op, positive)                                                \
  BENCHMARK(BM_Throughput<Lib::op, positive>)->Name("throughput/" #op "/library"); \
  BENCHMARK(BM_Throughput<Fast::op, positive>)->Name("throughput/" #op "/fast");

OP_BENCHMARKS(add, false)
OP_BENCHMARKS(sub, false)
OP_BENCHMARKS(mul, false)
OP_BENCHMARKS(div, false)
OP_BENCHMARKS(sqrt, true)
OP_BENCHMARKS(lt, false)
BENCHMARK(BM_Latency<Lib::add, Undo::Negate>)->Name("latency/add/library");
BENCHMARK(BM_Latency<Fast::add, Undo::Negate>)->Name("latency/add/fast");
BENCHMARK(BM_Latency<Lib::mul, Undo::Invert>)->Name("latency/mul/library");
BENCHMARK(BM_Latency<Fast::mul, Undo::Invert>)->Name("latency/mul/fast");
BENCHMARK(BM_Latency<Lib::div, Undo::Invert>)->Name("latency/div/library");
BENCHMARK(BM_Latency<Fast::div, Undo::Invert>)->Name("latency/div/fast");
BENCHMARK(BM_SqrtLatency<Lib::mul, Lib::sqrt>)->Name("latency/mul+sqrt/library");
BENCHMARK(BM_SqrtLatency<Fast::mul, Fast::sqrt>)->Name("latency/mul+sqrt/fast");

// ----------------------------------------------------------------------
// A pair loop: acceleration and jerk of body L from every other body, with
// the operations of the first derivative pass (6 differences, 2 dot
// products, a square root, 3 divisions, 21 products and sums after them),
// with the pair formulas of the program for both types.

// The library's arithmetic as the pair formulas take it; Q's is
// vk::qa::QArith.
struct LibArith {
  static __float128 c(int k) { return k; }
  static __float128 root(__float128 x) { return sqrtq(x); }
};
template <class T>
using ArithOf = std::conditional_t<std::is_same_v<T, Q>, vk::qa::QArith, LibArith>;

template <class T>
struct Bodies {
  std::vector<T> m, x1, x2, x3, u1, u2, u3;
};

template <class T>
Bodies<T> bodies(int n) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Bodies<T> b;
  for (int k = 0; k < n; ++k) {
    b.m.push_back(T(__float128(1) / n));
    for (auto* c : {&b.x1, &b.x2, &b.x3}) c->push_back(T(__float128(u(gen))));
    for (auto* c : {&b.u1, &b.u2, &b.u3}) c->push_back(T(__float128(0.1 * u(gen))));
  }
  return b;
}

template <class T>
void pair_loop(const Bodies<T>& b, int L, T zero, T out[6]) {
  namespace pair = vk::pair;
  using A = ArithOf<T>;
  pair::V3<T> a{{zero, zero, zero}}, j{{zero, zero, zero}};
  const int n = static_cast<int>(b.m.size());
  for (int K = 0; K < n; ++K) {
    if (K == L) continue;
    const pair::V3<T> x = pair::minus<T>({{b.x1[K], b.x2[K], b.x3[K]}}, {{b.x1[L], b.x2[L], b.x3[L]}});
    const pair::V3<T> u = pair::minus<T>({{b.u1[K], b.u2[K], b.u3[K]}}, {{b.u1[L], b.u2[L], b.u3[L]}});
    const pair::FirstScalars<T> p = pair::first_scalars<A>(zero, x, u, zero, zero, b.m[L], b.m[K]);
    pair::add_first_terms(a, j, pair::first_terms(pair::first_factors<A>(b.m[K], pair::cube(p), p.Vra, p.r), x, u));
  }
  out[0] = a.c[0], out[1] = a.c[1], out[2] = a.c[2], out[3] = j.c[0], out[4] = j.c[1], out[5] = j.c[2];
}

template <class T>
void BM_PairLoop(benchmark::State& state) {
  constexpr int n = 300;
  const Bodies<T> b = bodies<T>(n);
  T out[6];
  for (auto _ : state) {
    for (int L = 0; L < n; ++L) {
      pair_loop(b, L, T(0), out);
      benchmark::DoNotOptimize(out);
    }
  }
  const double pairs = static_cast<double>(n) * (n - 1);
  state.counters["time_per_pair"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairLoop<__float128>)->Name("pair_loop/library")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairLoop<Q>)->Name("pair_loop/fast")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
