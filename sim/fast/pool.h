// Worker threads for the pair loops: started once, before the time loop,
// and kept for the whole run. A job is a number of chunks that the calling
// thread and the workers take one at a time from a shared counter; a worker
// that comes late, when every chunk is taken (on a busy machine), does
// nothing, and the calling thread waits only for chunks being done. Nothing
// is allocated while a job runs. After a job a worker keeps watching for the
// next one for a short while (the stages between two passes are short) and
// then sleeps until a job counts it among its threads.
//
// Linux: std::thread, a mutex and a condition variable for each worker.
// Windows: CreateThread, a slim reader/writer lock and a condition variable
// for each worker (all in KERNEL32.dll).
//
// Workers start in the floating-point mode of the build with every
// exception masked (see fast.h); a job sets what it needs itself.
#pragma once

#include "config.h"

namespace vk::pool {

// MXCSR of the mode the workers start in: every exception masked (bits
// 7-12), round to nearest, and in the Linux builds flush-to-zero (bit 15) and
// denormals-are-zero (bit 6).
inline constexpr unsigned kKernelMxcsr = kWindows ? 0x1F80u : 0x9FC0u;

// Processors the process may run on (its affinity), at least 1; on Linux
// no more than its control groups' CPU quota grants, rounded up.
int processors();

// Makes sure that at least n workers exist (threads besides the calling
// one). Not to be called while a job runs.
void ensure_workers(int n);

// Workers started so far.
int workers();

// Every worker returns and is waited for, so that the process ends with its
// one thread (under Wine a thread still talking to the Wine server while the
// process is taken down can make Wine report errors). Called at the exit of
// the process, and by the Windows build's floating-point trap before it ends
// the process; no job may be running. Nothing happens without workers.
void stop_workers();

// For benchmarks: binds the calling thread and every worker to processor
// `cpu` (Linux; elsewhere nothing), as when the affinity promises more
// processors than the process really gets; cpu < 0 gives every thread the
// process's affinity at the first call back.
void pin_threads_for_benchmark(int cpu);

// Runs fn(ctx, c) once for every part c = 0 .. parts - 1 (any number of
// them), in any order, on the calling thread and on workers 1 .. threads - 1
// as they come; returns when every part is done. One job at a time. The
// threads take the parts in at most kMaxChunks chunks of consecutive parts.
inline constexpr int kMaxChunks = 1023;
void run(int threads, int parts, void (*fn)(void* ctx, int part), void* ctx);

}  // namespace vk::pool
