#include "pool.h"

#include <atomic>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sched.h>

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

// A worker watches for the next job this many times (a pause each) before it
// sleeps: some tens of microseconds, longer than the stages between the
// passes of a step with few bodies take.
constexpr int kSpins = 20000;
// The word that publishes a job holds a job counter above 8 bits of its
// number of parts, so that a worker reads both at once.
constexpr int kMaxWorkers = 127;
constexpr unsigned kPartBits = 8, kPartMask = (1u << kPartBits) - 1u;

inline void cpu_pause() {
#if defined(VARMOK_POOL_MXCSR)
  _mm_pause();
#endif
}

inline void yield_thread() {
#if defined(_WIN32)
  SwitchToThread();
#else
  std::this_thread::yield();
#endif
}

// The lock and the condition the workers sleep on.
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
  void wake_all() { WakeAllConditionVariable(&cond_); }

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
  void wake_all() { cond_.notify_all(); }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
#endif
};

struct Pool {
  // The job, published by a new value of `epoch` (counter << 8 | parts).
  void (*fn)(void*, int) = nullptr;
  void* ctx = nullptr;
  std::atomic<unsigned> epoch{0};
  std::atomic<int> pending{0};  // worker parts not yet done
  std::atomic<int> sleepers{0};
  int count = 0;  // workers started
  // The value of `epoch` when worker w was started: the jobs after it are
  // the worker's (it may start running after the next job is published).
  unsigned first_seen[kMaxWorkers + 1] = {};
  Sleep sleep;
};

// Never freed: the workers live as long as the process.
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

void worker_loop(Pool& P, int index) {
  set_worker_fp_mode();
  unsigned seen = P.first_seen[index];
  for (;;) {
    unsigned now = seen;
    for (int i = 0; i < kSpins && now == seen; ++i) {
      cpu_pause();
      now = P.epoch.load(std::memory_order_acquire);
    }
    if (now == seen) {
      P.sleep.lock();
      P.sleepers.fetch_add(1, std::memory_order_seq_cst);
      while ((now = P.epoch.load(std::memory_order_seq_cst)) == seen) P.sleep.wait();
      P.sleepers.fetch_sub(1, std::memory_order_relaxed);
      P.sleep.unlock();
    }
    seen = now;
    // fn and ctx stay as they are until every part of this job is done.
    if (static_cast<unsigned>(index) < (now & kPartMask)) {
      P.fn(P.ctx, index);
      P.pending.fetch_sub(1, std::memory_order_release);
    }
  }
}

#if defined(_WIN32)
// A new thread's stack is only 4-byte aligned in 32-bit Windows.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
DWORD WINAPI thread_entry(LPVOID arg) {
  worker_loop(*the_pool, static_cast<int>(reinterpret_cast<INT_PTR>(arg)));
  return 0;
}
#endif

}  // namespace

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
#endif
  return n < 1 ? 1 : n;
}

void ensure_workers(int n) {
  Pool& P = pool();
  if (n > kMaxWorkers) n = kMaxWorkers;
  while (P.count < n) {
    const int index = P.count + 1;
    P.first_seen[index] = P.epoch.load(std::memory_order_relaxed);
    // Where no more threads can be made, the jobs run on those there are.
#if defined(_WIN32)
    HANDLE h = CreateThread(nullptr, 0, thread_entry, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(index)), 0,
                            nullptr);
    if (h == nullptr) return;
    CloseHandle(h);
#else
    try {
      std::thread(worker_loop, std::ref(P), index).detach();
    } catch (const std::system_error&) {
      return;
    }
#endif
    P.count = index;
  }
}

int workers() { return the_pool == nullptr ? 0 : the_pool->count; }

void run(int parts, void (*fn)(void*, int), void* ctx) {
  if (parts <= 1) {
    fn(ctx, 0);
    return;
  }
  Pool& P = pool();
  if (parts - 1 > P.count) parts = P.count + 1;
  P.fn = fn;
  P.ctx = ctx;
  P.pending.store(parts - 1, std::memory_order_relaxed);
  const unsigned job = (P.epoch.load(std::memory_order_relaxed) >> kPartBits) + 1u;
  P.epoch.store((job << kPartBits) | static_cast<unsigned>(parts), std::memory_order_seq_cst);
  if (P.sleepers.load(std::memory_order_seq_cst) > 0) {
    P.sleep.lock();
    P.sleep.unlock();
    P.sleep.wake_all();
  }
  fn(ctx, 0);
  for (int i = 0; P.pending.load(std::memory_order_acquire) != 0; ++i) {
    if (i < kSpins)
      cpu_pause();
    else
      yield_thread();
  }
}

}  // namespace vk::pool
