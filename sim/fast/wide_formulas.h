// The pair formulas compiled for one wider instruction set: the file that
// includes this defines VK_WIDE_TARGET as the target's name ("avx2",
// "avx512f") first. Every function of pair_formulas.h is an inline template
// that the file's kernels instantiate with their vector type (and so with
// internal linkage through KArith), inlined into them; nothing of it is
// shared with the other files. GCC takes the target from its pragma, clang
// from an attribute it applies to every function of the header.
#ifndef VK_WIDE_TARGET
#error "define VK_WIDE_TARGET before including wide_formulas.h"
#endif

#define VK_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define VK_TARGET_PUSH(t) VK_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
VK_TARGET_PUSH(VK_WIDE_TARGET)
#include "pair_formulas.h"
#pragma clang attribute pop
#else
#define VK_TARGET_PUSH(t) VK_PRAGMA(GCC target(t))
#pragma GCC push_options
VK_TARGET_PUSH(VK_WIDE_TARGET)
#include "pair_formulas.h"
#pragma GCC pop_options
#endif
#undef VK_TARGET_PUSH
#undef VK_PRAGMA
