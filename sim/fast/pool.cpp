#include "pool.h"

#include "cpuquota.h"

#include <atomic>
#include <cstdlib>
#include <chrono>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define VARMOK_POOL_MXCSR 1
#endif

namespace vk::pool {

namespace {

// After a job a worker watches for the next one before it sleeps, for as
// long as the gaps between the calling thread's jobs have lately been, and
// twice that: the stages between the passes of a step and between steps
// are short, and a worker that sleeps through them costs a wake-up at every
// pass. The watch is kSpinMicros at least; gaps longer than kMaxWatchMicros
// (the output steps of a large system, a pause of the process) do not count,
// and the workers sleep through them. The calling thread waits for the
// chunks that workers are doing kSpinMicros before it only yields. While
// watching or waiting a thread offers its processor to any other thread
// every few hundred nanoseconds: where the threads outnumber the cores the process
// really gets (a container's quota, other work on the machine), the thread
// with a chunk in hand runs instead of the one that waits for it.
constexpr int kSpinMicros = 50;
constexpr int kMaxWatchMicros = 2000;

// The ticket of the job: one word, so that a thread takes a chunk with one
// compare-and-swap, and only a chunk of the job in hand.
//   bits 20-31  job number (wraps)
//   bits 10-19  chunks
//   bits 0-9    next chunk to take
constexpr int kMaxWorkers = 127;
inline unsigned job_of(unsigned t) { return t >> 20; }
inline unsigned chunks_of(unsigned t) { return (t >> 10) & 0x3FFu; }
inline unsigned next_of(unsigned t) { return t & 0x3FFu; }

inline void cpu_pause() {
#if defined(VARMOK_POOL_MXCSR)
  _mm_pause();
#endif
}

// A clock in microseconds for the spin limits.
long long now_micros() {
#if defined(_WIN32)
  // Performance-counter ticks in a microsecond, or a little more (the
  // frequency is fixed at boot; reading it costs no more than the counter).
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<long long>(c.QuadPart) / (static_cast<long long>(f.QuadPart) / 1000000 + 1);
#else
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
#endif
}

inline void yield_thread() {
#if defined(_WIN32)
  SwitchToThread();
#else
  std::this_thread::yield();
#endif
}

// Spins until done() holds (true) or the clock reaches `until` (false),
// yielding the processor between rounds. A round is a few pauses only: where
// the threads share a core, every thread that has nothing to do spends a
// round each time the one with work yields or is preempted (32 pauses a
// round cost a step at 100 bodies on one core 5 to 10 % more than one
// thread alone; 4 cost 1 to 3 %, and on free cores the same).
template <class Done>
bool spin_until(long long until, Done done) {
  for (;;) {
    for (int i = 0; i < 4; ++i) {
      if (done()) return true;
      cpu_pause();
    }
    if (now_micros() >= until) return false;
    yield_thread();
  }
}

// The lock and the condition a worker sleeps on.
class Sleep {
 public:
#if defined(_WIN32)
  Sleep() {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&cond_);
  }
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  void wait() { SleepConditionVariableSRW(&cond_, &lock_, INFINITE, 0); }
  void wake() { WakeConditionVariable(&cond_); }

 private:
  SRWLOCK lock_;
  CONDITION_VARIABLE cond_;
#else
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  void wait() {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    cond_.wait(held);
    held.release();
  }
  void wake() { cond_.notify_one(); }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
#endif
};

struct Worker {
  // The job number when the worker was started: the jobs after it are the
  // worker's to take part in (it may start running after the next job).
  unsigned first_job = 0;
  std::atomic<bool> asleep{false};
  Sleep sleep;
};

struct Pool {
  // The job; fn, ctx, per and count do not change while a chunk is being
  // done. A chunk of the ticket is `per` consecutive parts of the caller's
  // job, the last one fewer (the ticket counts kMaxChunks at most).
  void (*fn)(void*, int) = nullptr;
  void* ctx = nullptr;
  int per = 1;
  int parts = 0;
  std::atomic<int> threads{1};  // workers 1 .. threads - 1 may take chunks
  std::atomic<unsigned> ticket{0};
  std::atomic<int> done{0};  // chunks of the job done
  int count = 0;             // workers started
  Worker worker[kMaxWorkers + 1];
  std::atomic<bool> stopping{false};  // the process ends: the workers return
  // How long a worker watches after a job, in microseconds: set by the
  // calling thread from the gaps between its jobs, which it alone keeps.
  std::atomic<int> watch{kSpinMicros};
  long long last_end = 0;  // when the last job ended (now_micros)
  long long gap = 0;       // the longest recent gap (decaying)
#if defined(_WIN32)
  HANDLE handle[kMaxWorkers + 1] = {};
#else
  std::thread thread[kMaxWorkers + 1];
  cpu_set_t affinity;  // the process's, before a benchmark pinned the threads
  bool affinity_saved = false;
#endif
};

// Never freed: the workers live as long as the process, and stop at its end.
Pool* the_pool = nullptr;

Pool& pool() {
  if (the_pool == nullptr) the_pool = new Pool;
  return *the_pool;
}

// New threads do not take the mode of the thread that made them (on
// Windows they start with the system's default).
void set_worker_fp_mode() {
#if defined(VARMOK_POOL_MXCSR)
  _mm_setcsr(kKernelMxcsr);
#endif
}

// Takes chunks of the job of ticket t, one at a time, until none is left
// or a newer job is in hand. A thread that took a chunk reads fn and ctx
// only then, when they are sure to be those of its chunk's job, and touches
// nothing of the job after counting the chunk done.
void take_chunks(Pool& P, unsigned t) {
  const unsigned job = job_of(t);
  while (job_of(t) == job && next_of(t) < chunks_of(t)) {
    if (P.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      const int first = static_cast<int>(next_of(t)) * P.per;
      const int end = P.parts - first < P.per ? P.parts : first + P.per;
      for (int c = first; c < end; ++c) P.fn(P.ctx, c);
      P.done.fetch_add(1, std::memory_order_release);
      t = P.ticket.load(std::memory_order_acquire);
    }
  }
}

// A worker watches for the jobs it is one of the threads of and takes
// chunks of them while there are any: one that comes late (the other
// threads have taken every chunk) does nothing, and nobody waits for it.
// After every job it sees, its own or not, it watches for the pool's watch
// time; then it sleeps until the calling thread wakes it for a job that has
// it among its threads.
void worker_loop(Pool& P, int index) {
  set_worker_fp_mode();
  Worker& me = P.worker[index];
  unsigned last = me.first_job;
  long long watch_until = 0;
  for (;;) {
    if (P.stopping.load(std::memory_order_acquire)) return;
    unsigned t = P.ticket.load(std::memory_order_acquire);
    if (job_of(t) != last) {
      last = job_of(t);
      if (index < P.threads.load(std::memory_order_relaxed)) take_chunks(P, t);
      watch_until = now_micros() + P.watch.load(std::memory_order_relaxed);
      continue;
    }
    auto called = [&] {
      return job_of(P.ticket.load(std::memory_order_acquire)) != last || P.stopping.load(std::memory_order_acquire);
    };
    if (spin_until(watch_until, called)) continue;
    me.sleep.lock();
    me.asleep.store(true, std::memory_order_seq_cst);
    while (job_of(P.ticket.load(std::memory_order_seq_cst)) == last && !P.stopping.load(std::memory_order_seq_cst))
      me.sleep.wait();
    me.asleep.store(false, std::memory_order_relaxed);
    me.sleep.unlock();
  }
}

// A job starts at `now`: the gap since the last one sets the watch of the
// workers. The longest recent gap loses an eighth at each job, so that it
// keeps the longest of the gaps of a step (before each pass and the pair
// search) from one step to the next and forgets a size the run has left.
void follow_gap(Pool& P, long long now) {
  const long long gap = now - P.last_end;
  if (P.last_end == 0 || gap > kMaxWatchMicros) {
    P.gap -= P.gap / 8;
  } else {
    P.gap = gap > P.gap - P.gap / 8 ? gap : P.gap - P.gap / 8;
  }
  const long long watch = kSpinMicros + 2 * P.gap;
  P.watch.store(watch < kMaxWatchMicros ? static_cast<int>(watch) : kMaxWatchMicros, std::memory_order_relaxed);
}

#if defined(_WIN32)
// A new thread's stack is only 4-byte aligned in 32-bit Windows.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
DWORD WINAPI
thread_entry(LPVOID arg) {
  worker_loop(*the_pool, static_cast<int>(reinterpret_cast<INT_PTR>(arg)));
  return 0;
}
#endif

}  // namespace

void stop_workers() {
  if (the_pool == nullptr || the_pool->count == 0) return;
  Pool& P = *the_pool;
  P.stopping.store(true, std::memory_order_seq_cst);
  for (int w = 1; w <= P.count; ++w) {
    Worker& x = P.worker[w];
    x.sleep.lock();
    x.sleep.unlock();
    x.sleep.wake();
  }
  for (int w = 1; w <= P.count; ++w) {
#if defined(_WIN32)
    WaitForSingleObject(P.handle[w], INFINITE);
    CloseHandle(P.handle[w]);
#else
    P.thread[w].join();
#endif
  }
  P.count = 0;
}

int processors() {
  int n = 0;
#if defined(_WIN32)
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++n;
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = static_cast<int>(info.dwNumberOfProcessors);
  }
#else
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n == 0) n = static_cast<int>(std::thread::hardware_concurrency());
  const int quota = cpu_quota_under("");
  if (quota > 0 && quota < n) n = quota;
#endif
  return n < 1 ? 1 : n;
}

void ensure_workers(int n) {
  Pool& P = pool();
  if (n > kMaxWorkers) n = kMaxWorkers;
  while (P.count < n) {
    const int index = P.count + 1;
    P.worker[index].first_job = job_of(P.ticket.load(std::memory_order_relaxed));
    // Where no more threads can be made, the jobs run on those there are.
#if defined(_WIN32)
    HANDLE h =
        CreateThread(nullptr, 0, thread_entry, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(index)), 0, nullptr);
    if (h == nullptr) return;
    P.handle[index] = h;
#else
    try {
      P.thread[index] = std::thread(worker_loop, std::ref(P), index);
    } catch (const std::system_error&) {
      return;
    }
#endif
    if (P.count == 0) std::atexit(stop_workers);
    P.count = index;
  }
}

void pin_threads_for_benchmark(int cpu) {
#if defined(_WIN32)
  (void)cpu;
#else
  Pool& P = pool();
  if (!P.affinity_saved) P.affinity_saved = sched_getaffinity(0, sizeof P.affinity, &P.affinity) == 0;
  if (!P.affinity_saved) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const cpu_set_t& set = cpu < 0 ? P.affinity : one;
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  for (int w = 1; w <= P.count; ++w) pthread_setaffinity_np(P.thread[w].native_handle(), sizeof set, &set);
#endif
}

int workers() { return the_pool == nullptr ? 0 : the_pool->count; }

void run(int threads, int parts, void (*fn)(void*, int), void* ctx) {
  if (threads <= 1 || parts <= 1 || workers() == 0) {
    for (int c = 0; c < parts; ++c) fn(ctx, c);
    return;
  }
  Pool& P = *the_pool;
  follow_gap(P, now_micros());
  P.fn = fn;
  P.ctx = ctx;
  P.parts = parts;
  P.per = (parts + kMaxChunks - 1) / kMaxChunks;
  const int chunks = (parts + P.per - 1) / P.per;
  P.threads.store(threads, std::memory_order_relaxed);
  P.done.store(0, std::memory_order_relaxed);
  const unsigned job = (job_of(P.ticket.load(std::memory_order_relaxed)) + 1u) & 0xFFFu;
  const unsigned t = job << 20 | static_cast<unsigned>(chunks) << 10;
  P.ticket.store(t, std::memory_order_seq_cst);
  for (int w = 1; w < threads && w <= P.count; ++w) {
    Worker& x = P.worker[w];
    if (x.asleep.load(std::memory_order_seq_cst)) {
      // It sleeps, or is about to: once the lock is ours it waits.
      x.sleep.lock();
      x.sleep.unlock();
      x.sleep.wake();
    }
  }
  take_chunks(P, t);
  // Wait for the chunks that workers are doing.
  auto all_done = [&] { return P.done.load(std::memory_order_acquire) == chunks; };
  if (!spin_until(now_micros() + kSpinMicros, all_done))
    while (!all_done()) yield_thread();
  P.last_end = now_micros();
}

}  // namespace vk::pool
