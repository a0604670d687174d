// The pair formulas of the method, each written once, over the value type:
//
//   relative values        minus        partner minus own, component by component
//   dot products           dot          from ZERO, adding components 1, 2, 3
//   first pass             first_scalars, first_factors, first_terms,
//                          add_first_terms: distance, radial velocity,
//                          contact distance and mass of the pair, and the
//                          acceleration and jerk terms of K on L
//   hand-over              apart, out_of_reach, fast_path_takes: the pairs
//                          that the fast paths of the first pass take
//   close approach         radial_acceleration, closing: the time until a
//                          gap closes, for the approach test and the step
//                          rule of the closest pair
//   second pass            second_scalars, second_brackets, second_terms,
//                          add_second_terms: the snap and crackle terms
//   pair search            pair_distance: the distance of the closest and
//                          widest pair
//
// Used by the plain loops (pass1.cpp, pass2.cpp, completion.cpp: T = Real,
// RealArith of rmath.h), by every binary64 kernel (fast_body.inl: the
// instruction set's vector type, several bodies a vector) and by the shared
// binary128 path (fast_quad.cpp: qa::Q, QArith of quad_arith.h). Masks,
// lanes, the order in which partners are taken and the hand-over logic stay
// with the callers; these functions are only the arithmetic, every
// operation in the order the method writes it (no reassociation: the
// brackets are the order).
//
// A = the arithmetic of the value type, for what operators cannot say:
//   A::c(k)       the integer constant k as a value of the type (every lane)
//   A::root(x)    the IEEE square root (with the build's own checks)
//   A::gt(a, b)   a > b (false for a not-a-number; a mask of lanes)
//   A::both(m, n) m and n
#pragma once

namespace vk::pair {

// A 3-vector of the value type, components 0, 1, 2.
template <class T>
struct V3 {
  T c[3];
};

template <class T>
[[gnu::always_inline]] inline V3<T> minus(const V3<T>& partner, const V3<T>& own) {
  return {{partner.c[0] - own.c[0], partner.c[1] - own.c[1], partner.c[2] - own.c[2]}};
}

template <class T>
[[gnu::always_inline]] inline V3<T> negated(const V3<T>& a) {
  return {{-a.c[0], -a.c[1], -a.c[2]}};
}

// ((Z + a1 b1) + a2 b2) + a3 b3
template <class T>
[[gnu::always_inline]] inline T dot(T Z, const V3<T>& a, const V3<T>& b) {
  return ((Z + a.c[0] * b.c[0]) + a.c[1] * b.c[1]) + a.c[2] * b.c[2];
}

// ------------------------------------------------------------ pair search

// r = sqrt(d.d), d = X(K) - X(L).
template <class A, class T>
[[gnu::always_inline]] inline T pair_distance(T Z, const V3<T>& d) {
  return A::root(dot(Z, d, d));
}

// ------------------------------------------------------------- first pass

// The pair (L, K) with x = X(K) - X(L), u = U(K) - U(L): r2 = x.x, s = x.u,
// r = sqrt(r2), the radial velocity Vra = s / r, the contact distance
// R = RA(L) + RA(K) and the mass M = OM(L) + OM(K).
template <class T>
struct FirstScalars {
  T r2, s, r, Vra, R, M;
};

template <class A, class T>
[[gnu::always_inline]] inline FirstScalars<T> first_scalars(T Z, const V3<T>& x, const V3<T>& u, T raL, T raK, T omL,
                                                            T omK) {
  FirstScalars<T> p;
  p.r2 = dot(Z, x, x);
  p.s = dot(Z, x, u);
  p.r = A::root(p.r2);
  p.Vra = p.s / p.r;
  p.R = raL + raK;
  p.M = omL + omK;
  return p;
}

// r2 r, which the approach test divides by M and q is formed with.
template <class T>
[[gnu::always_inline]] inline T cube(const FirstScalars<T>& p) {
  return p.r2 * p.r;
}

// The factors of partner mass m: q = m / (r2 r), h = 3 Vra q / r.
template <class T>
struct FirstFactors {
  T q, h;
};

template <class A, class T>
[[gnu::always_inline]] inline FirstFactors<T> first_factors(T m, T r3, T Vra, T r) {
  FirstFactors<T> f;
  f.q = m / r3;
  f.h = ((A::c(3) * Vra) * f.q) / r;
  return f;
}

// The acceleration and jerk terms: q u, h x and q x.
template <class T>
struct FirstTerms {
  V3<T> qu, hx, qx;
};

template <class T>
[[gnu::always_inline]] inline FirstTerms<T> first_terms(const FirstFactors<T>& f, const V3<T>& x, const V3<T>& u) {
  FirstTerms<T> t;
  t.qu = {{f.q * u.c[0], f.q * u.c[1], f.q * u.c[2]}};
  t.hx = {{f.h * x.c[0], f.h * x.c[1], f.h * x.c[2]}};
  t.qx = {{f.q * x.c[0], f.q * x.c[1], f.q * x.c[2]}};
  return t;
}

// J = (J + q u) - h x, A = A + q x.
template <class T>
[[gnu::always_inline]] inline void add_first_terms(V3<T>& a, V3<T>& j, const FirstTerms<T>& t) {
  j.c[0] = (j.c[0] + t.qu.c[0]) - t.hx.c[0];
  j.c[1] = (j.c[1] + t.qu.c[1]) - t.hx.c[1];
  j.c[2] = (j.c[2] + t.qu.c[2]) - t.hx.c[2];
  a.c[0] = a.c[0] + t.qx.c[0];
  a.c[1] = a.c[1] + t.qx.c[1];
  a.c[2] = a.c[2] + t.qx.c[2];
}

// --------------------------------------------------------------- hand-over

// The pair is apart, r > R: not touching, and its distance a number (the
// plain pass treats any other pair as touching).
template <class A, class T>
[[gnu::always_inline]] inline auto apart(const FirstScalars<T>& p) {
  return A::gt(p.r, p.R);
}

// Too far apart for the approach test to go on past its first check:
// (r2 r) / M > 5 dt^2, with r3 = r2 r and dt25 = dt (dt 5).
template <class A, class T>
[[gnu::always_inline]] inline auto out_of_reach(const FirstScalars<T>& p, T r3, T dt25) {
  return A::gt(r3 / p.M, dt25);
}

// The pairs that the fast paths of the first pass take: apart and out of
// reach. A pass that meets any other pair is handed over to the plain pass,
// which treats it (a contact, the approach test).
template <class A, class T>
[[gnu::always_inline]] inline auto fast_path_takes(const FirstScalars<T>& p, T r3, T dt25) {
  return A::both(apart<A>(p), out_of_reach<A>(p, r3, dt25));
}

// --------------------------------------------------------- close approach

// The radial acceleration -M / r2 of a pair of mass M at squared distance
// r2 (the first pass: M and r2 of FirstScalars).
template <class T>
[[gnu::always_inline]] inline T radial_acceleration(T M, T r2) {
  return -M / r2;
}

// The gap g of a pair closes at the root t of g + Vra t + Wra t^2 / 2 = 0:
// with B = Vra / Wra, t = -B +- sqrt(D), D = B^2 - 2 g / Wra.
template <class T>
struct Closing {
  T B, D;
};

template <class T>
[[gnu::always_inline]] inline Closing<T> closing(T Vra, T Wra, T gap) {
  Closing<T> k;
  k.B = Vra / Wra;
  k.D = k.B * k.B - (2 * gap) / Wra;
  return k;
}

// ------------------------------------------------------------ second pass

// The pair (L, K) with x, v, a, j the partner's position, velocity,
// acceleration and jerk minus the body's.
template <class T>
struct Relative {
  V3<T> x, v, a, j;
};

// The scalars of the pair, the same on both of its visits: with
// vr = (v.x) / r and q = v.v + x.a,
//   g    = m / (r2 r2 r)            (m the partner's mass)
//   c_sn = 15 vr^2 - 3 q,  s6 = 6 r vr
//   kx   = 30 vr (q - vr^2) / r - 9 v.a - 3 x.j
//   kv   = 9 q - 15 vr^2,  s4 = 4 r vr,  c5 = 5 vr / r
template <class T>
struct SecondScalars {
  T r2, r, den, g, c_sn, s6, kx, kv, s4, c5;
};

// g = m / (r2 r2 r) of partner mass m.
template <class T>
[[gnu::always_inline]] inline T mass_factor(T m, T den) {
  return m / den;
}

template <class A, class T>
[[gnu::always_inline]] inline SecondScalars<T> second_scalars(T Z, const Relative<T>& d, T m) {
  SecondScalars<T> p;
  p.r2 = dot(Z, d.x, d.x);
  p.r = A::root(p.r2);
  const T vx = dot(Z, d.v, d.x);
  const T vv = dot(Z, d.v, d.v);
  const T xa = dot(Z, d.x, d.a);
  const T va = dot(Z, d.v, d.a);
  const T xj = dot(Z, d.x, d.j);
  const T vr = vx / p.r;
  const T vr2 = vr * vr;
  const T q = vv + xa;
  const T s = p.r * vr;
  p.den = (p.r2 * p.r2) * p.r;
  p.g = mass_factor(m, p.den);
  // Second and third time derivatives of m x / r^3.
  p.c_sn = A::c(15) * vr2 - A::c(3) * q;
  p.s6 = A::c(6) * s;
  p.kx = (((A::c(30) * vr) * (q - vr2)) / p.r - A::c(9) * va) - A::c(3) * xj;
  p.kv = A::c(9) * q - A::c(15) * vr2;
  p.s4 = A::c(4) * s;
  p.c5 = (A::c(5) * vr) / p.r;
  return p;
}

// The brackets of the terms, linear in the relative vectors:
//   w = x c_sn - v s6 + r2 a,   y = x kx - v kv - a s4 + r2 j.
template <class T>
struct SecondBrackets {
  V3<T> w, y;
};

template <class T>
[[gnu::always_inline]] inline SecondBrackets<T> second_brackets(const Relative<T>& d, const SecondScalars<T>& p) {
  SecondBrackets<T> b;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) b.w.c[i] = (d.x.c[i] * p.c_sn - d.v.c[i] * p.s6) + p.r2 * d.a.c[i];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) b.y.c[i] = ((d.x.c[i] * p.kx - d.v.c[i] * p.kv) - d.a.c[i] * p.s4) + p.r2 * d.j.c[i];
  return b;
}

// Snap term sn = g w, crackle term cr = g y - sn c5.
template <class T>
struct SecondTerms {
  V3<T> sn, cr;
};

template <class T>
[[gnu::always_inline]] inline SecondTerms<T> second_terms(T g, const SecondBrackets<T>& b, T c5) {
  SecondTerms<T> t;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) t.sn.c[i] = g * b.w.c[i];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) t.cr.c[i] = g * b.y.c[i] - t.sn.c[i] * c5;
  return t;
}

// The terms of the pair (L, K) with the partner's mass m.
template <class A, class T>
[[gnu::always_inline]] inline SecondTerms<T> second_pair_terms(T Z, const Relative<T>& d, T m) {
  const SecondScalars<T> p = second_scalars<A>(Z, d, m);
  return second_terms(p.g, second_brackets(d, p), p.c5);
}

// S = S + sn, C = C + cr.
template <class T>
[[gnu::always_inline]] inline void add_second_terms(V3<T>& s, V3<T>& c, const SecondTerms<T>& t) {
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) s.c[i] = s.c[i] + t.sn.c[i];
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) c.c[i] = c.c[i] + t.cr.c[i];
}

}  // namespace vk::pair
