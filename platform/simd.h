// Whether the SSE2 fast paths are compiled. Every fast path has a portable
// twin that gives the same answers; the SSE2 one is used where the compiler
// targets SSE2 (every x86-64) and the build has not switched the fast paths
// off (CMake option RANKELLE_SIMD=OFF defines RANKELLE_NO_SIMD). This is the
// one place that asks: code tests RANKELLE_HAVE_SSE2, never __SSE2__.
#pragma once

#if defined(__SSE2__) && !defined(RANKELLE_NO_SIMD)
#define RANKELLE_HAVE_SSE2 1
#else
#define RANKELLE_HAVE_SSE2 0
#endif
