// The pair kernels, written once over the vector primitives of an
// instruction set. Included by fast_sse2.cpp, fast_avx2.cpp and
// fast_avx512.cpp inside an anonymous namespace, after they define:
//   W                  lanes (bodies) per vector
//   V                  a vector of W doubles (arithmetic by the operators)
//   Mk                 a mask of W lanes
//   VK_TARGET          the target attribute of the kernels
//   VK_INLINE          the same, for the inline helpers
//   splat(d)           every lane d
//   vsqrt(v)           IEEE square root, lane by lane
//   gt(a, b), lt(a, b) a > b, a < b, signalling on a not-a-number
//   both(m, n), either(m, n), invert(m), lanes(bits), all_set(m), any_set(m)
//   pick(m, a, b)      a where m, else b
//
// A block is W consecutive entries of the live list, one body a lane; a
// block short of W bodies fills its spare lanes with its first body, whose
// terms they then repeat and whose sums are not stored. Every lane takes the
// partners in ascending slot order. The iterations whose partner is one of
// the block's own bodies are "masked": the lanes for which the partner is
// not a proper one (the body itself, a spare lane, or for the pair search a
// partner up to the body) compute on harmless stand-in values (a separation
// of (1, 1, 1), no velocity, unit mass, zero radius), so that they raise no
// flag, and keep their sums as they were.
//
// The arithmetic of a pair is that of the one-body loops: the formulas of
// pair_formulas.h, which the including file has compiled for its
// instruction set, instantiated with V (KArith below).

// The vector type as the pair formulas take it.
struct KArith {
  VK_INLINE static V c(int k) { return splat(static_cast<double>(k)); }
  VK_INLINE static V root(V v) { return vsqrt(v); }
  VK_INLINE static Mk gt(V a, V b) { return fast::gt(a, b); }
  VK_INLINE static Mk both(Mk a, Mk b) { return fast::both(a, b); }
};

using V3 = pair::V3<V>;

// The own values of a block: lane l holds body live[i + l], or live[i] for
// a spare lane.
struct Slots {
  std::int32_t s[W];
  int nv;  // bodies in the block
};

VK_INLINE Slots block_slots(const std::int32_t* live, int i, int i1) {
  Slots b;
  b.nv = i1 - i < W ? i1 - i : W;
  for (int l = 0; l < W; ++l) b.s[l] = live[l < b.nv ? i + l : i];
  return b;
}

VK_INLINE V gather(const double* col, const Slots& b) {
  alignas(64) double t[W];
  for (int l = 0; l < W; ++l) t[l] = col[b.s[l]];
  V v;
  __builtin_memcpy(&v, t, sizeof v);
  return v;
}

VK_INLINE V3 gather3(const double* const* cols, const Slots& b) {
  return {{gather(cols[0], b), gather(cols[1], b), gather(cols[2], b)}};
}

VK_INLINE V3 splat3(const double* const* cols, std::int32_t K) {
  return {{splat(cols[0][K]), splat(cols[1][K]), splat(cols[2][K])}};
}

// a where m, else b, component by component.
VK_INLINE V3 pick3(Mk m, const V3& a, const V3& b) {
  return {{pick(m, a.c[0], b.c[0]), pick(m, a.c[1], b.c[1]), pick(m, a.c[2], b.c[2])}};
}

// Lanes l < nv other than `self` (-1: none): the proper lanes of a masked
// iteration of the two passes.
VK_INLINE Mk proper_lanes(int nv, int self) {
  unsigned bits = (1u << nv) - 1u;
  if (self >= 0) bits &= ~(1u << self);
  return lanes(bits);
}

// ------------------------------------------------------------ first pass

struct First {
  V3 x, u;   // own position and velocity
  V om, ra;  // own mass and radius
  V3 a, j;   // sums
  Mk ok;     // lanes with no pair to hand over
};

// Partner K for every lane (Masked: only the lanes of `m`).
template <bool Masked>
VK_INLINE void first_partner(First& s, const Bodies& b, std::int32_t K, Mk m, V Z, V D25) {
  V3 pX = splat3(b.X, K), pU = splat3(b.U, K);
  V pOM = splat(b.OM[K]), pRA = splat(b.RA[K]);
  V3 oX = s.x, oU = s.u;
  V oOM = s.om, oRA = s.ra;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    const V3 ones{{one, one, one}}, zeros{{zero, zero, zero}};
    pX = pick3(m, pX, ones), pU = pick3(m, pU, zeros);
    pOM = pick(m, pOM, one), pRA = pick(m, pRA, zero);
    oX = pick3(m, oX, zeros), oU = pick3(m, oU, zeros);
    oOM = pick(m, oOM, zero), oRA = pick(m, oRA, zero);
  }
  const V3 x = pair::minus(pX, oX), u = pair::minus(pU, oU);
  const pair::FirstScalars<V> p = pair::first_scalars<KArith>(Z, x, u, oRA, pRA, oOM, pOM);
  // A pair that the fast path takes, or the pass is handed over.
  const V r3 = pair::cube(p);
  Mk fine = pair::fast_path_takes<KArith>(p, r3, D25);
  if constexpr (Masked) fine = either(fine, invert(m));
  s.ok = both(s.ok, fine);
  // Acceleration and jerk of K on L.
  V3 a = s.a, j = s.j;
  pair::add_first_terms(a, j, pair::first_terms(pair::first_factors<KArith>(pOM, r3, p.Vra, p.r), x, u));
  if constexpr (Masked) {
    j = pick3(m, j, s.j);
    a = pick3(m, a, s.a);
  }
  s.j = j;
  s.a = a;
}

VK_TARGET bool first_range(const Bodies& b, int i0, int i1, double ZERO, double dt25, const FirstSums& out) {
  const std::int32_t* const live = b.live;
  const int n = b.n;
  const V Z = splat(ZERO), D25 = splat(dt25);
  const Mk none = lanes(0);
  for (int i = i0; i < i1; i += W) {
    const Slots bs = block_slots(live, i, i1);
    First s;
    s.x = gather3(b.X, bs), s.u = gather3(b.U, bs);
    s.om = gather(b.OM, bs), s.ra = gather(b.RA, bs);
    s.a = s.j = V3{{Z, Z, Z}};
    s.ok = lanes((1u << W) - 1u);
    for (int p = 0; p < i; ++p) first_partner<false>(s, b, live[p], none, Z, D25);
    for (int p = i; p < i + bs.nv; ++p) first_partner<true>(s, b, live[p], proper_lanes(bs.nv, p - i), Z, D25);
    for (int p = i + bs.nv; p < n; ++p) first_partner<false>(s, b, live[p], none, Z, D25);
    if (!all_set(s.ok)) return false;
    for (int l = 0; l < bs.nv; ++l) {
      const std::int32_t L = bs.s[l];
      for (int c = 0; c < 3; ++c) out.A[c][L] = s.a.c[c][l], out.J[c][L] = s.j.c[c][l];
    }
  }
  return true;
}

// ----------------------------------------------------------- second pass

struct Second {
  V3 x, u, a, j;  // own values
  V3 sn, cr;      // snap and crackle sums
  Mk neg;         // lanes with r2 < 0 (Windows check)
};

template <bool Masked>
VK_INLINE void second_partner(Second& s, const Bodies& b, std::int32_t K, Mk m, V Z) {
  V3 pX = splat3(b.X, K), pU = splat3(b.U, K), pA = splat3(b.A, K), pJ = splat3(b.J, K);
  V pOM = splat(b.OM[K]);
  V3 oX = s.x, oU = s.u, oA = s.a, oJ = s.j;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    const V3 ones{{one, one, one}}, zeros{{zero, zero, zero}};
    pX = pick3(m, pX, ones), pU = pick3(m, pU, zeros), pA = pick3(m, pA, zeros), pJ = pick3(m, pJ, zeros);
    pOM = pick(m, pOM, one);
    oX = pick3(m, oX, zeros), oU = pick3(m, oU, zeros), oA = pick3(m, oA, zeros), oJ = pick3(m, oJ, zeros);
  }
  const pair::Relative<V> d{pair::minus(pX, oX), pair::minus(pU, oU), pair::minus(pA, oA), pair::minus(pJ, oJ)};
  const pair::SecondScalars<V> p = pair::second_scalars<KArith>(Z, d, pOM);
  if constexpr (kWindows) s.neg = either(s.neg, lt(p.r2, splat(0.0)));  // the check of the square root
  V3 sn = s.sn, cr = s.cr;
  pair::add_second_terms(sn, cr, pair::second_terms(p.g, pair::second_brackets(d, p), p.c5));
  if constexpr (Masked) {
    sn = pick3(m, sn, s.sn);
    cr = pick3(m, cr, s.cr);
  }
  s.sn = sn;
  s.cr = cr;
}

VK_TARGET bool second_range(const Bodies& b, int i0, int i1, double ZERO, const SecondSums& out) {
  const std::int32_t* const live = b.live;
  const int n = b.n;
  const V Z = splat(ZERO);
  const Mk none = lanes(0);
  bool fine = true;
  for (int i = i0; i < i1; i += W) {
    const Slots bs = block_slots(live, i, i1);
    Second s;
    s.x = gather3(b.X, bs), s.u = gather3(b.U, bs), s.a = gather3(b.A, bs), s.j = gather3(b.J, bs);
    s.sn = s.cr = V3{{Z, Z, Z}};
    s.neg = none;
    for (int p = 0; p < i; ++p) second_partner<false>(s, b, live[p], none, Z);
    for (int p = i; p < i + bs.nv; ++p) second_partner<true>(s, b, live[p], proper_lanes(bs.nv, p - i), Z);
    for (int p = i + bs.nv; p < n; ++p) second_partner<false>(s, b, live[p], none, Z);
    if constexpr (kWindows) fine = fine && !any_set(s.neg);
    for (int l = 0; l < bs.nv; ++l) {
      const std::int32_t L = bs.s[l];
      for (int c = 0; c < 3; ++c) out.S[c][L] = s.sn.c[c][l], out.C[c][L] = s.cr.c[c][l];
    }
  }
  return fine;
}

// ------------------------------------------------------ closest pair

struct Search {
  V3 x;           // own position
  V best, bestK;  // least distance of each lane and its partner's slot
  V rmax;         // greatest distance of each lane
};

template <bool Masked>
VK_INLINE void search_partner(Search& s, const Bodies& b, std::int32_t K, Mk m, V Z) {
  V3 pX = splat3(b.X, K), oX = s.x;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    pX = pick3(m, pX, V3{{one, one, one}});
    oX = pick3(m, oX, V3{{zero, zero, zero}});
  }
  const V r = pair::pair_distance<KArith>(Z, pair::minus(pX, oX));
  Mk closer = lt(r, s.best), wider = gt(r, s.rmax);
  if constexpr (Masked) closer = both(closer, m), wider = both(wider, m);
  s.best = pick(closer, r, s.best);
  s.bestK = pick(closer, splat(static_cast<double>(K)), s.bestK);
  s.rmax = pick(wider, r, s.rmax);
}

VK_TARGET bool search_range(const Bodies& b, int i0, int i1, double ZERO, double rstart, PairSearch& acc) {
  const std::int32_t* const live = b.live;
  const int n = b.n;
  const V Z = splat(ZERO);
  const Mk none = lanes(0);
  for (int i = i0; i < i1; i += W) {
    const Slots bs = block_slots(live, i, i1);
    Search s;
    s.x = gather3(b.X, bs);
    s.best = splat(rstart);
    s.bestK = splat(0.0);
    s.rmax = Z;
    // Partner live[p] comes after the lanes l < p - i of the block.
    for (int p = i + 1; p < i + bs.nv; ++p) search_partner<true>(s, b, live[p], lanes((1u << (p - i)) - 1u), Z);
    for (int p = i + bs.nv; p < n; ++p) search_partner<false>(s, b, live[p], none, Z);
    for (int l = 0; l < bs.nv; ++l) {
      // A lane's pair is the first of its least distance below rstart.
      const double r = s.best[l];
      if (r < rstart) {
        const std::int32_t K = static_cast<std::int32_t>(s.bestK[l]);
        if (comes_first(r, bs.s[l], K, acc)) {
          acc.rmin = r;
          acc.llm = bs.s[l];
          acc.lkm = K;
          acc.found = true;
        }
      }
      if (s.rmax[l] > acc.rmax) acc.rmax = s.rmax[l];
    }
  }
  return true;
}
