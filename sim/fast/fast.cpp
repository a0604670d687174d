// The engine of the pair loops (fast.h): the choice of the path and of the
// thread count, the workspace, and the binary64 passes over blocks of bodies
// on the worker threads (the binary128 passes are in fast_quad.cpp).
#include "fast.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "pool.h"

#if !defined(VARMOK_QUAD)
#include "fast_kernels.h"
#endif

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define VARMOK_FAST_MXCSR 1
#endif

namespace vk::fast {

namespace {

// Threads a pass may take at most, whatever the processor has.
constexpr int kMaxThreads = 128;
// The cost of a loop on one thread, in picoseconds for an ordered pair of
// live bodies with AVX-512 (a vector of half the width takes about twice as
// long), and the work, in nanoseconds on one thread, that makes a thread
// worth its share of a job and that makes a job worth more than one thread.
#if defined(VARMOK_QUAD)
// binary128 with the shared quantities of a pair and the fast arithmetic:
// every loop takes as many threads as the limit allows from a few dozen
// bodies on.
constexpr long long kPicosPerPair[3] = {600000, 1400000, 100000};  // first, second, search
constexpr long long kWorkPerThread = 25000;
constexpr long long kLeastSharedWork = 2 * kWorkPerThread;
#else
// Measured with bench_fast (BM_*Threads, 30 to 3,000 bodies, 1 to 8
// threads) on an 8-core AMD EPYC (Zen 5). While the workers watch for jobs
// a job costs its threads about 5 us however many they are, on top of the
// work: a loop of less than 10 us on one thread takes one thread (the
// first pass at 60 bodies, 6 us: no count is faster), and from there each
// thread takes about 2 us of work, so that a loop of 16 us or more takes 8
// (the second pass at 60 bodies, 11 us: 7.8 us on 4 threads; at 100
// bodies, 31 us: 10.5 us on 8; the pair search at 300 bodies, 20 us: 8.4
// us on 8).
constexpr long long kPicosPerPair[3] = {1300, 2700, 210};  // first, second, search
constexpr long long kWorkPerThread = 2000;
constexpr long long kLeastSharedWork = 10000;
#endif
// Chunks a thread takes on average: a thread that starts late, or is held
// up by other work on the machine, leaves its chunks to the others.
constexpr int kChunksPerThread = 4;
// Chunks of a binary64 loop at most.
constexpr int kMaxChunks = kMaxThreads * kChunksPerThread;
static_assert(kMaxChunks == Engine::kMaxChunks);

// Small systems: the least number of slots at which each loop (first pass,
// second pass, pair search) takes the fast path of each path, when the path
// is the program's own choice. Measured with bench_step, each loop's plain
// loop against its fast path at 2 to 64 bodies: the plain pair search, one
// square root a pair, stays the faster longest.
#if defined(VARMOK_QUAD)
constexpr int kPlainBelow[kPaths][3] = {{INT_MAX, INT_MAX, INT_MAX}, {0, 0, 4}};
#else
constexpr int kPlainBelow[kPaths][3] = {
    {INT_MAX, INT_MAX, INT_MAX},  // reference
    {8, 8, 64},                   // SSE2
    {6, 6, 24},                   // AVX2
    {4, 4, 24},                   // AVX-512
};
#endif

int width_of(Path p);

#if !defined(VARMOK_QUAD)
const Kernels* kernels_of(Path p) {
  switch (p) {
    case Path::SSE2: return kernels_sse2();
    case Path::AVX2: return kernels_avx2();
    case Path::AVX512: return kernels_avx512();
    case Path::Reference: break;
  }
  return nullptr;
}

#endif

// The widest available path not wider than p.
Path best_up_to(Path p) {
  for (int i = static_cast<int>(p); i > 0; --i)
    if (path_available(static_cast<Path>(i))) return static_cast<Path>(i);
  return Path::Reference;
}

// A value of VARMOK_PATH or VARMOK_THREADS that is none of the documented
// forms: one line on standard error, the value and what is taken instead.
void not_understood(const char* name, const char* value, const char* forms, const char* taken) {
  std::fprintf(stderr, "varmok: %s=\"%s\" is not %s; taking %s\n", name, value, forms, taken);
  std::fflush(stderr);
}

// VARMOK_PATH: auto, or a path's name; unset or empty is auto.
Path path_from_environment(bool& named) {
  named = false;
  const Path widest = best_up_to(static_cast<Path>(kPaths - 1));
  const char* v = std::getenv("VARMOK_PATH");
  if (v == nullptr || *v == '\0' || std::strcmp(v, "auto") == 0) return widest;
  for (int i = 0; i < kPaths; ++i)
    if (std::strcmp(v, path_name(static_cast<Path>(i))) == 0) {
      named = true;
      return best_up_to(static_cast<Path>(i));
    }
#if defined(VARMOK_QUAD)
  const char* forms = "auto, reference or shared";
#else
  const char* forms = "auto, reference, sse2, avx2 or avx512";
#endif
  char taken[64];
  std::snprintf(taken, sizeof taken, "auto (%s)", path_name(widest));
  not_understood("VARMOK_PATH", v, forms, taken);
  return widest;
}

// Every processor the process may run on, up to kMaxThreads.
int processors() {
  const int n = pool::processors();
  return n > kMaxThreads ? kMaxThreads : n;
}

// VARMOK_THREADS: a whole number from 1 up, in decimal digits (a number
// above the processors is as many as there are); unset or empty is every
// processor.
int limit_from_environment() {
  const int n = processors();
  const char* v = std::getenv("VARMOK_THREADS");
  if (v == nullptr || *v == '\0') return n;
  long long cap = 0;
  const char* p = v;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (cap < kMaxThreads) cap = cap * 10 + (*p - '0');
  if (*p != '\0' || cap < 1) {
    char taken[64];
    std::snprintf(taken, sizeof taken, "%d thread%s", n, n == 1 ? "" : "s");
    not_understood("VARMOK_THREADS", v, "a whole number from 1 up", taken);
    return n;
  }
  return cap < n ? static_cast<int>(cap) : n;
}

#if !defined(VARMOK_QUAD)

// The kernel floating-point mode on the calling thread for the life of the
// object; in the Windows convention it then tells whether an invalid
// operation, a division by zero or an overflow was met.
class KernelMode {
 public:
#if defined(VARMOK_FAST_MXCSR)
  KernelMode() : saved_(_mm_getcsr()) { _mm_setcsr(pool::kKernelMxcsr); }
  ~KernelMode() { _mm_setcsr(saved_); }
  bool trapped() const { return kWindows && (_mm_getcsr() & (0x01u | 0x04u | 0x08u)) != 0; }

 private:
  unsigned saved_;
#else
  bool trapped() const { return false; }
#endif
  KernelMode(const KernelMode&) = delete;
  KernelMode& operator=(const KernelMode&) = delete;
};

// A loop split into chunks of consecutive entries of the live list, which
// the threads take as they come free.
struct Job {
  Job(Loop kind_, const Kernels* k_, const Bodies& b_, double ZERO_) : kind(kind_), k(k_), b(&b_), ZERO(ZERO_) {}
  Loop kind;
  const Kernels* k;
  const Bodies* b;
  double ZERO;
  double dt25 = 0, rstart = 0;
  const FirstSums* first = nullptr;
  const SecondSums* second = nullptr;
  PairSearch* part = nullptr;  // the pair search: the best pair of each chunk
  int chunk = 0, chunks = 0;   // bodies a chunk, chunks
  std::atomic<bool> handover{false};
};

// One chunk, in the kernel floating-point mode; any hand-over (or, in the
// Windows convention, any trap flag) hands the whole loop over.
void run_chunk(void* ctx, int c) {
  Job& j = *static_cast<Job*>(ctx);
  if (j.handover.load(std::memory_order_relaxed)) return;
  const Bodies& b = *j.b;
  const int i0 = c * j.chunk;
  const int i1 = b.n - i0 < j.chunk ? b.n : i0 + j.chunk;
  KernelMode mode;
  bool fine = true;
  switch (j.kind) {
    case Loop::First: fine = j.k->first(b, i0, i1, j.ZERO, j.dt25, *j.first); break;
    case Loop::Second: fine = j.k->second(b, i0, i1, j.ZERO, *j.second); break;
    case Loop::Search:
      j.part[c] = PairSearch{j.rstart, 0, 0, false, j.ZERO};
      fine = j.k->search(b, i0, i1, j.ZERO, j.rstart, j.part[c]);
      break;
  }
  if (mode.trapped()) fine = false;
  if (!fine) j.handover.store(true, std::memory_order_relaxed);
}

// Runs the job on `threads` threads; HandOver when a chunk asked for it.
Outcome run_job(Job& j, int threads) {
  const int n = j.b->n;
  const int w = j.k->width;
  // Chunks of whole vectors, about kChunksPerThread a thread; one thread
  // takes the loop in one chunk.
  int per = threads > 1 ? threads * kChunksPerThread : 1;
  if (per > kMaxChunks) per = kMaxChunks;
  const int vectors = (n + w - 1) / w;
  j.chunk = w * ((vectors + per - 1) / per);
  if (j.chunk < w) j.chunk = w;
  j.chunks = (n + j.chunk - 1) / j.chunk;
  pool::run(threads, j.chunks, run_chunk, &j);
  return j.handover.load(std::memory_order_relaxed) ? Outcome::HandOver : Outcome::Done;
}

#endif

}  // namespace

#if defined(VARMOK_QUAD)

const char* path_name(Path p) { return p == Path::Shared ? "shared" : "reference"; }

bool path_available(Path) { return true; }

#else

const char* path_name(Path p) {
  switch (p) {
    case Path::Reference: return "reference";
    case Path::SSE2: return "sse2";
    case Path::AVX2: return "avx2";
    case Path::AVX512: return "avx512";
  }
  return "?";
}

bool path_available(Path p) {
  if (p == Path::Reference) return true;
  if (kernels_of(p) == nullptr) return false;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // These also ask the system whether it saves the wider registers.
  if (p == Path::AVX2) return __builtin_cpu_supports("avx2");
  if (p == Path::AVX512) return __builtin_cpu_supports("avx512f");
#endif
  return p == Path::SSE2;
}

#endif

namespace {
int width_of(Path p) {
#if defined(VARMOK_QUAD)
  (void)p;
  return 8;
#else
  const Kernels* k = kernels_of(p);
  return k == nullptr ? 1 : k->width;
#endif
}
}  // namespace

Choice choice_from_environment() {
  bool named = false;
  const Path p = path_from_environment(named);
  return {p, named, limit_from_environment(), 0};
}

Choice forced(Path p, int threads) {
  return {best_up_to(p), true, processors(), threads > 0 ? (threads < kMaxThreads ? threads : kMaxThreads) : 0};
}

Engine::Engine(const Choice& choice) : choice_(choice) {
  const Path p = choice_.path;
  for (int l = 0; l < 3; ++l) {
    // Ordered pairs that take `nanos` on one thread.
    auto pairs_in = [&](long long nanos) { return nanos * 1000 * width_of(p) / (kPicosPerPair[l] * 8); };
    pairs_per_thread_[l] = pairs_in(kWorkPerThread);
    if (pairs_per_thread_[l] < 1) pairs_per_thread_[l] = 1;
    least_shared_[l] = pairs_in(kLeastSharedWork);
  }
  for (int l = 0; l < 3; ++l)
    plain_below_[l] = choice_.every_size && p != Path::Reference ? 0 : kPlainBelow[static_cast<int>(p)][l];
  const int threads = choice_.threads > choice_.limit ? choice_.threads : choice_.limit;
  pool::ensure_workers(threads - 1);
}

int Engine::threads_for(Loop loop, int n) const {
  if (choice_.threads > 0) return choice_.threads;
  if (choice_.path == Path::Reference) return 1;
  const long long pairs = static_cast<long long>(n) * (n - 1);
  const long long per = pairs_per_thread_[static_cast<int>(loop)];
  if (pairs < least_shared_[static_cast<int>(loop)]) return 1;
  const long long t = pairs / per < 2 ? 2 : pairs / per;
  return t < choice_.limit ? static_cast<int>(t) : choice_.limit;
}

Bodies Engine::live_bodies(const Store& S, const vk::Bodies& B) {
  int n = 0;
  for (i32 k = S.Kbeg; k <= S.Kend; ++k)
    if (B.OM(k) != S.ZERO) ws_.live[n++] = k;
  return {
    B.OM.v, B.RA.v, {B.X.c[0], B.X.c[1], B.X.c[2]}, {B.U.c[0], B.U.c[1], B.U.c[2]}, {B.DU.c[0], B.DU.c[1], B.DU.c[2]},
        {B.D3U.c[0], B.D3U.c[1], B.D3U.c[2]}, ws_.live, n
#if defined(VARMOK_QUAD)
        ,
        ws_.terms, ws_.row_min, ws_.row_max, ws_.row_partner
#endif
  };
}

SecondSums Engine::second_sums_workspace() {
  return {{ws_.snap[0], ws_.snap[1], ws_.snap[2]}, {ws_.crackle[0], ws_.crackle[1], ws_.crackle[2]}};
}

#if !defined(VARMOK_QUAD)

Outcome Engine::first_pass_sums(const Bodies& b, Real ZERO, Real dt25, const FirstSums& out) {
  const Kernels* k = kernels_of(choice_.path);
  if (k == nullptr) return Outcome::HandOver;
  Job j(Loop::First, k, b, ZERO);
  j.dt25 = dt25;
  j.first = &out;
  return run_job(j, threads_for(Loop::First, b.n));
}

Outcome Engine::second_pass_sums(const Bodies& b, Real ZERO, const SecondSums& out) {
  const Kernels* k = kernels_of(choice_.path);
  if (k == nullptr) return Outcome::HandOver;
  Job j(Loop::Second, k, b, ZERO);
  j.second = &out;
  return run_job(j, threads_for(Loop::Second, b.n));
}

Outcome Engine::closest_pair(const Bodies& b, Real ZERO, Real rstart, PairSearch& out) {
  const Kernels* k = kernels_of(choice_.path);
  if (k == nullptr) return Outcome::HandOver;
  Job j(Loop::Search, k, b, ZERO);
  j.rstart = rstart;
  j.part = part_;
  if (run_job(j, threads_for(Loop::Search, b.n)) == Outcome::HandOver) return Outcome::HandOver;
  // The chunks' best pairs in chunk order, which is the order of the pairs.
  out = PairSearch{rstart, 0, 0, false, ZERO};
  for (int c = 0; c < j.chunks; ++c) {
    const PairSearch& p = part_[c];
    if (p.found && comes_first(p.rmin, p.llm, p.lkm, out)) {
      out.rmin = p.rmin;
      out.llm = p.llm;
      out.lkm = p.lkm;
      out.found = true;
    }
    if (p.rmax > out.rmax) out.rmax = p.rmax;
  }
  return Outcome::Done;
}

#endif

}  // namespace vk::fast
