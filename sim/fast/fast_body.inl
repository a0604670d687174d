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
// The operations and their order are those of the one-body loops; the
// comments name the formula each group computes.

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

// Lanes l < nv other than `self` (-1: none): the proper lanes of a masked
// iteration of the two passes.
VK_INLINE Mk proper_lanes(int nv, int self) {
  unsigned bits = (1u << nv) - 1u;
  if (self >= 0) bits &= ~(1u << self);
  return lanes(bits);
}

// ------------------------------------------------------------ first pass

struct First {
  V x1, x2, x3, u1, u2, u3, om, ra;  // own values
  V a1, a2, a3, j1, j2, j3;          // sums
  Mk ok;                             // lanes with no pair to hand over
};

// Partner K for every lane (Masked: only the lanes of `m`).
template <bool Masked>
VK_INLINE void first_partner(First& s, const Bodies& b, std::int32_t K, Mk m,
                                                             V Z, V D25) {
  V pX1 = splat(b.X[0][K]), pX2 = splat(b.X[1][K]), pX3 = splat(b.X[2][K]);
  V pU1 = splat(b.U[0][K]), pU2 = splat(b.U[1][K]), pU3 = splat(b.U[2][K]);
  V pOM = splat(b.OM[K]), pRA = splat(b.RA[K]);
  V oX1 = s.x1, oX2 = s.x2, oX3 = s.x3, oU1 = s.u1, oU2 = s.u2, oU3 = s.u3, oOM = s.om, oRA = s.ra;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    pX1 = pick(m, pX1, one), pX2 = pick(m, pX2, one), pX3 = pick(m, pX3, one);
    pU1 = pick(m, pU1, zero), pU2 = pick(m, pU2, zero), pU3 = pick(m, pU3, zero);
    pOM = pick(m, pOM, one), pRA = pick(m, pRA, zero);
    oX1 = pick(m, oX1, zero), oX2 = pick(m, oX2, zero), oX3 = pick(m, oX3, zero);
    oU1 = pick(m, oU1, zero), oU2 = pick(m, oU2, zero), oU3 = pick(m, oU3, zero);
    oOM = pick(m, oOM, zero), oRA = pick(m, oRA, zero);
  }
  // Relative position and velocity, squared distance and x.u from ZERO.
  const V x1 = pX1 - oX1, x2 = pX2 - oX2, x3 = pX3 - oX3;
  const V u1 = pU1 - oU1, u2 = pU2 - oU2, u3 = pU3 - oU3;
  const V r2 = ((Z + x1 * x1) + x2 * x2) + x3 * x3;
  const V sd = ((Z + x1 * u1) + x2 * u2) + x3 * u3;
  const V r = vsqrt(r2);
  const V Vra = sd / r;
  const V R = oRA + pRA;
  const V M = oOM + pOM;
  // Apart, and too far apart for the approach test to go on.
  const V r3 = r2 * r;
  Mk fine = both(gt(r, R), gt(r3 / M, D25));
  if constexpr (Masked) fine = either(fine, invert(m));
  s.ok = both(s.ok, fine);
  // Acceleration and jerk of K on L.
  const V q = pOM / r3;
  const V h = ((splat(3.0) * Vra) * q) / r;
  V j1 = (s.j1 + q * u1) - h * x1;
  V j2 = (s.j2 + q * u2) - h * x2;
  V j3 = (s.j3 + q * u3) - h * x3;
  V a1 = s.a1 + q * x1;
  V a2 = s.a2 + q * x2;
  V a3 = s.a3 + q * x3;
  if constexpr (Masked) {
    j1 = pick(m, j1, s.j1), j2 = pick(m, j2, s.j2), j3 = pick(m, j3, s.j3);
    a1 = pick(m, a1, s.a1), a2 = pick(m, a2, s.a2), a3 = pick(m, a3, s.a3);
  }
  s.j1 = j1, s.j2 = j2, s.j3 = j3;
  s.a1 = a1, s.a2 = a2, s.a3 = a3;
}

VK_TARGET bool first_range(const Bodies& b, int i0, int i1, double ZERO, double dt25, const FirstSums& out) {
  const std::int32_t* const live = b.live;
  const int n = b.n;
  const V Z = splat(ZERO), D25 = splat(dt25);
  const Mk none = lanes(0);
  for (int i = i0; i < i1; i += W) {
    const Slots bs = block_slots(live, i, i1);
    First s;
    s.x1 = gather(b.X[0], bs), s.x2 = gather(b.X[1], bs), s.x3 = gather(b.X[2], bs);
    s.u1 = gather(b.U[0], bs), s.u2 = gather(b.U[1], bs), s.u3 = gather(b.U[2], bs);
    s.om = gather(b.OM, bs), s.ra = gather(b.RA, bs);
    s.a1 = s.a2 = s.a3 = s.j1 = s.j2 = s.j3 = Z;
    s.ok = lanes((1u << W) - 1u);
    for (int p = 0; p < i; ++p) first_partner<false>(s, b, live[p], none, Z, D25);
    for (int p = i; p < i + bs.nv; ++p) first_partner<true>(s, b, live[p], proper_lanes(bs.nv, p - i), Z, D25);
    for (int p = i + bs.nv; p < n; ++p) first_partner<false>(s, b, live[p], none, Z, D25);
    if (!all_set(s.ok)) return false;
    for (int l = 0; l < bs.nv; ++l) {
      const std::int32_t L = bs.s[l];
      out.A[0][L] = s.a1[l], out.A[1][L] = s.a2[l], out.A[2][L] = s.a3[l];
      out.J[0][L] = s.j1[l], out.J[1][L] = s.j2[l], out.J[2][L] = s.j3[l];
    }
  }
  return true;
}

// ----------------------------------------------------------- second pass

struct Second {
  V x1, x2, x3, u1, u2, u3, a1, a2, a3, j1, j2, j3;  // own values
  V s1, s2, s3, c1, c2, c3;                          // snap and crackle sums
  Mk neg;                                            // lanes with r2 < 0 (Windows check)
};

template <bool Masked>
VK_INLINE void second_partner(Second& s, const Bodies& b, std::int32_t K, Mk m, V Z) {
  V pX1 = splat(b.X[0][K]), pX2 = splat(b.X[1][K]), pX3 = splat(b.X[2][K]);
  V pU1 = splat(b.U[0][K]), pU2 = splat(b.U[1][K]), pU3 = splat(b.U[2][K]);
  V pA1 = splat(b.A[0][K]), pA2 = splat(b.A[1][K]), pA3 = splat(b.A[2][K]);
  V pJ1 = splat(b.J[0][K]), pJ2 = splat(b.J[1][K]), pJ3 = splat(b.J[2][K]);
  V pOM = splat(b.OM[K]);
  V oX1 = s.x1, oX2 = s.x2, oX3 = s.x3, oU1 = s.u1, oU2 = s.u2, oU3 = s.u3;
  V oA1 = s.a1, oA2 = s.a2, oA3 = s.a3, oJ1 = s.j1, oJ2 = s.j2, oJ3 = s.j3;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    pX1 = pick(m, pX1, one), pX2 = pick(m, pX2, one), pX3 = pick(m, pX3, one);
    pU1 = pick(m, pU1, zero), pU2 = pick(m, pU2, zero), pU3 = pick(m, pU3, zero);
    pA1 = pick(m, pA1, zero), pA2 = pick(m, pA2, zero), pA3 = pick(m, pA3, zero);
    pJ1 = pick(m, pJ1, zero), pJ2 = pick(m, pJ2, zero), pJ3 = pick(m, pJ3, zero);
    pOM = pick(m, pOM, one);
    oX1 = pick(m, oX1, zero), oX2 = pick(m, oX2, zero), oX3 = pick(m, oX3, zero);
    oU1 = pick(m, oU1, zero), oU2 = pick(m, oU2, zero), oU3 = pick(m, oU3, zero);
    oA1 = pick(m, oA1, zero), oA2 = pick(m, oA2, zero), oA3 = pick(m, oA3, zero);
    oJ1 = pick(m, oJ1, zero), oJ2 = pick(m, oJ2, zero), oJ3 = pick(m, oJ3, zero);
  }
  const V x1 = pX1 - oX1, v1 = pU1 - oU1, a1 = pA1 - oA1, j1 = pJ1 - oJ1;
  const V x2 = pX2 - oX2, v2 = pU2 - oU2, a2 = pA2 - oA2, j2 = pJ2 - oJ2;
  const V x3 = pX3 - oX3, v3 = pU3 - oU3, a3 = pA3 - oA3, j3 = pJ3 - oJ3;
  // Dot products from ZERO, components 1, 2, 3 in order.
  const V r2 = ((Z + x1 * x1) + x2 * x2) + x3 * x3;
  if constexpr (kWindows) s.neg = either(s.neg, lt(r2, splat(0.0)));  // the check of the square root
  const V r = vsqrt(r2);
  const V vx = ((Z + v1 * x1) + v2 * x2) + v3 * x3;
  const V vv = ((Z + v1 * v1) + v2 * v2) + v3 * v3;
  const V xa = ((Z + x1 * a1) + x2 * a2) + x3 * a3;
  const V va = ((Z + v1 * a1) + v2 * a2) + v3 * a3;
  const V xj = ((Z + x1 * j1) + x2 * j2) + x3 * j3;
  const V vr = vx / r;
  const V vr2 = vr * vr;
  const V q = vv + xa;
  const V sr = r * vr;
  const V g = pOM / ((r2 * r2) * r);
  // Second and third time derivatives of OM(K) x / r^3.
  const V c_sn = splat(15.0) * vr2 - splat(3.0) * q;
  const V s6 = splat(6.0) * sr;
  const V kx = (((splat(30.0) * vr) * (q - vr2)) / r - splat(9.0) * va) - splat(3.0) * xj;
  const V kv = splat(9.0) * q - splat(15.0) * vr2;
  const V s4 = splat(4.0) * sr;
  const V c5 = (splat(5.0) * vr) / r;
  const V sn1 = g * ((x1 * c_sn - v1 * s6) + r2 * a1);
  const V sn2 = g * ((x2 * c_sn - v2 * s6) + r2 * a2);
  const V sn3 = g * ((x3 * c_sn - v3 * s6) + r2 * a3);
  const V cr1 = g * (((x1 * kx - v1 * kv) - a1 * s4) + r2 * j1) - sn1 * c5;
  const V cr2 = g * (((x2 * kx - v2 * kv) - a2 * s4) + r2 * j2) - sn2 * c5;
  const V cr3 = g * (((x3 * kx - v3 * kv) - a3 * s4) + r2 * j3) - sn3 * c5;
  if constexpr (Masked) {
    s.s1 = pick(m, s.s1 + sn1, s.s1), s.s2 = pick(m, s.s2 + sn2, s.s2), s.s3 = pick(m, s.s3 + sn3, s.s3);
    s.c1 = pick(m, s.c1 + cr1, s.c1), s.c2 = pick(m, s.c2 + cr2, s.c2), s.c3 = pick(m, s.c3 + cr3, s.c3);
  } else {
    s.s1 = s.s1 + sn1, s.s2 = s.s2 + sn2, s.s3 = s.s3 + sn3;
    s.c1 = s.c1 + cr1, s.c2 = s.c2 + cr2, s.c3 = s.c3 + cr3;
  }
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
    s.x1 = gather(b.X[0], bs), s.x2 = gather(b.X[1], bs), s.x3 = gather(b.X[2], bs);
    s.u1 = gather(b.U[0], bs), s.u2 = gather(b.U[1], bs), s.u3 = gather(b.U[2], bs);
    s.a1 = gather(b.A[0], bs), s.a2 = gather(b.A[1], bs), s.a3 = gather(b.A[2], bs);
    s.j1 = gather(b.J[0], bs), s.j2 = gather(b.J[1], bs), s.j3 = gather(b.J[2], bs);
    s.s1 = s.s2 = s.s3 = s.c1 = s.c2 = s.c3 = Z;
    s.neg = none;
    for (int p = 0; p < i; ++p) second_partner<false>(s, b, live[p], none, Z);
    for (int p = i; p < i + bs.nv; ++p) second_partner<true>(s, b, live[p], proper_lanes(bs.nv, p - i), Z);
    for (int p = i + bs.nv; p < n; ++p) second_partner<false>(s, b, live[p], none, Z);
    if constexpr (kWindows) fine = fine && !any_set(s.neg);
    for (int l = 0; l < bs.nv; ++l) {
      const std::int32_t L = bs.s[l];
      out.S[0][L] = s.s1[l], out.S[1][L] = s.s2[l], out.S[2][L] = s.s3[l];
      out.C[0][L] = s.c1[l], out.C[1][L] = s.c2[l], out.C[2][L] = s.c3[l];
    }
  }
  return fine;
}

// ------------------------------------------------------ closest pair

struct Search {
  V x1, x2, x3;    // own position
  V best, bestK;   // least distance of each lane and its partner's slot
  V rmax;          // greatest distance of each lane
};

template <bool Masked>
VK_INLINE void search_partner(Search& s, const Bodies& b, std::int32_t K, Mk m, V Z) {
  V pX1 = splat(b.X[0][K]), pX2 = splat(b.X[1][K]), pX3 = splat(b.X[2][K]);
  V oX1 = s.x1, oX2 = s.x2, oX3 = s.x3;
  if constexpr (Masked) {
    const V zero = splat(0.0), one = splat(1.0);
    pX1 = pick(m, pX1, one), pX2 = pick(m, pX2, one), pX3 = pick(m, pX3, one);
    oX1 = pick(m, oX1, zero), oX2 = pick(m, oX2, zero), oX3 = pick(m, oX3, zero);
  }
  const V d1 = pX1 - oX1, d2 = pX2 - oX2, d3 = pX3 - oX3;
  const V r = vsqrt(((Z + d1 * d1) + d2 * d2) + d3 * d3);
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
    s.x1 = gather(b.X[0], bs), s.x2 = gather(b.X[1], bs), s.x3 = gather(b.X[2], bs);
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
