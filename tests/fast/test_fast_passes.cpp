// The fast paths against the program's own passes on a store: the sums of
// the first pass are its accelerations and jerks (DU, D3U), the crackle sums
// of the second pass its DUP, and the pair search after the completion its
// closest pair and widest distance, bit for bit, on every path and thread
// count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fast.h"
#include "fp_modes.h"
#include "pool.h"
#include "rmath.h"
#include "stages.h"

namespace {

using vk::Store;
using vk::fast::Outcome;
using vk::fast::Path;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// n live bodies in `slots` slots (every fourth slot empty, from the start),
// apart and slow: no merger, no approach.
std::unique_ptr<Store> make_store(int slots, double ZERO, unsigned seed) {
  auto S = std::make_unique<Store>();
  Store& s = *S;
  s.ZERO = ZERO;
  s.THIRD = 1.0 / 3;
  s.Kbeg = 1;
  s.Kend = slots;
  s.Lt = 2;  // with the pop term
  s.Lc = 1;
  s.dt0 = s.dt = s.dtStep = 1e-4;
  s.FDT = 0.5;
  s.Rdice = 1e7;
  s.Pi[36] = 1;  // the widest distance too
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int side = 1;
  while (side * side * side < slots) ++side;
  for (int k = 1; k <= slots; ++k) {
    const int c[3] = {k % side, (k / side) % side, k / (side * side)};
    for (int i = 1; i <= 3; ++i) {
      s.X(k, i) = 0.1 * c[i - 1] + 0.02 * u(gen);
      s.U(k, i) = 0.1 * u(gen);
      s.DUP(k, i) = u(gen);
    }
    s.OM(k) = k % 4 == 1 ? ZERO : 0.006 + 0.004 * u(gen);
    s.RA(k) = 0.0001;
  }
  return S;
}

struct Columns {
  std::vector<std::int32_t> live;
  vk::fast::Bodies b;
};

Columns columns_of(const Store& s) {
  Columns c;
  for (int k = s.Kbeg; k <= s.Kend; ++k)
    if (s.OM(k) != s.ZERO) c.live.push_back(k);
  c.b = {s.OM.v,
         s.RA.v,
         {s.X.c[0], s.X.c[1], s.X.c[2]},
         {s.U.c[0], s.U.c[1], s.U.c[2]},
         {s.DU.c[0], s.DU.c[1], s.DU.c[2]},
         {s.D3U.c[0], s.D3U.c[1], s.D3U.c[2]},
         c.live.data(),
         static_cast<int>(c.live.size())};
  return c;
}

using fasttest::ProgramMode;

TEST(AgainstThePasses, SumsAndClosestPairAreThePassesBits) {
  // The capacity of the build: 300 slots, or 2,400 of the 30,000.
  const int slots = vk::NBMAX < 2400 ? vk::NBMAX : 2400;
  for (double ZERO : {0.0, -0.0}) {
    ProgramMode mode;
    auto S = make_store(slots, ZERO, 99);
    Store& s = *S;
    const auto initial = std::make_unique<Store>(s);
    const Columns before = columns_of(*initial);

    // The passes on the plain loops.
    const auto plain = std::make_unique<vk::fast::Engine>(vk::fast::forced(Path::Reference, 1));
    const vk::StepCoefficients co = vk::form_coefficients(s.dt);
    ASSERT_EQ(vk::PassEnd::Go, vk::first_pass(s, co, vk::bodies(s), vk::watch(s), *plain).end);
    const auto after1 = std::make_unique<Store>(s);
    vk::second_pass(s, co, vk::bodies(s), *plain);
    const auto after2 = std::make_unique<Store>(s);
    vk::step_completion(s, vk::bodies(s), vk::diagnostics(s), *plain);
    ASSERT_EQ(1, s.Pi[36]);

    std::set<int> counts = {1, 2, 3, vk::pool::processors()};
    for (Path p : {Path::SSE2, Path::AVX2, Path::AVX512}) {
      if (!vk::fast::path_available(p)) continue;
      for (int t : counts) {
        SCOPED_TRACE(std::string(vk::fast::path_name(p)) + "/" + std::to_string(t) +
                     (std::signbit(ZERO) ? ", ZERO = -0" : ""));
        const auto E = std::make_unique<vk::fast::Engine>(vk::fast::forced(p, t));
        // First pass on the state before it.
        std::vector<double> A[3], J[3];
        for (int i = 0; i < 3; ++i) A[i].assign(slots + 1, 0.0), J[i].assign(slots + 1, 0.0);
        ASSERT_EQ(Outcome::Done, E->first_pass_sums(before.b, ZERO, co.dt25,
                                                    {{A[0].data(), A[1].data(), A[2].data()},
                                                     {J[0].data(), J[1].data(), J[2].data()}}));
        // Second pass on the accelerations and jerks of the first.
        const Columns mid = columns_of(*after1);
        std::vector<double> Sn[3], Cr[3];
        for (int i = 0; i < 3; ++i) Sn[i].assign(slots + 1, 0.0), Cr[i].assign(slots + 1, 0.0);
        ASSERT_EQ(Outcome::Done, E->second_pass_sums(mid.b, ZERO,
                                                     {{Sn[0].data(), Sn[1].data(), Sn[2].data()},
                                                      {Cr[0].data(), Cr[1].data(), Cr[2].data()}}));
        int bad = 0;
        for (int k : before.live)
          for (int i = 1; i <= 3 && bad < 5; ++i) {
            const bool a = same_bits(after1->DU(k, i), A[i - 1][k]), j = same_bits(after1->D3U(k, i), J[i - 1][k]);
            const bool c = same_bits(after2->DUP(k, i), Cr[i - 1][k]);
            if (!a || !j || !c) {
              ++bad;
              ADD_FAILURE() << "slot " << k << " component " << i << (a ? "" : ": acceleration") << (j ? "" : ": jerk")
                            << (c ? "" : ": crackle");
            }
          }
        // Pair search on the moved positions.
        const Columns moved = columns_of(s);
        vk::fast::PairSearch pair;
        ASSERT_EQ(Outcome::Done, E->closest_pair(moved.b, ZERO, vk::R1E7, pair));
        ASSERT_TRUE(pair.found);
        EXPECT_TRUE(same_bits(s.r2min, pair.rmin));
        EXPECT_EQ(s.llm, pair.llm);
        EXPECT_EQ(s.lkm, pair.lkm);
        EXPECT_TRUE(same_bits(s.Rwide, vk::square_root(pair.rmax)));
      }
    }
  }
}

}  // namespace
