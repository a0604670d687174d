// Worker threads for the pair loops: started once, before the time loop,
// and kept for the whole run. A job is split into parts; the calling thread
// runs part 0 and worker w runs part w if it joins the job in time: a worker
// that wakes only after the calling thread has finished its part (on a busy
// machine) does nothing, so the parts must share their work out among
// themselves as they come (fast.cpp takes chunks from a counter). Nothing is
// allocated while a job runs. After a job a worker keeps watching for the
// next one for a short while (the stages between two passes are short) and
// then sleeps.
//
// Linux: std::thread. Windows: CreateThread with a slim reader/writer lock
// and a condition variable (all in KERNEL32.dll).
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

// Processors the process may run on (its affinity), at least 1.
int processors();

// Makes sure that at least n workers exist (threads besides the calling
// one). Not to be called while a job runs.
void ensure_workers(int n);

// Workers started so far.
int workers();

// Runs fn(ctx, 0) on the calling thread and fn(ctx, w) on each worker
// w = 1 .. parts - 1 that joins before part 0 is over; returns when every
// part that ran is done. Parts beyond workers() + 1 do not run. One job at a
// time.
void run(int parts, void (*fn)(void* ctx, int part), void* ctx);

}  // namespace vk::pool
