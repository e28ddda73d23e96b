#pragma once
// Arithmetic that runs both in the graphics card's kernels and on the
// processor: headers that include this one compile as CUDA device code under
// nvcc and as plain C++ everywhere else, so the tests check on the processor
// the very functions the kernels call.
#include <cstdint>

#if defined(__CUDACC__)
#define LUMETRA_HD __host__ __device__ inline
#else
#define LUMETRA_HD inline
#endif

namespace lumetra::dense {

// The number of arguments of a kernel whose argument list is written one
// letter per argument ('p' pointer, 'i' integer, 'f' float, 'P' block).
constexpr int KernelArity(const char* arguments) { return *arguments ? 1 + KernelArity(arguments + 1) : 0; }

}  // namespace lumetra::dense

namespace lumetra::dense::dev {

// The standard library's min, max and math are not device code; these are.
template <typename T>
LUMETRA_HD T Min(T a, T b) { return b < a ? b : a; }
template <typename T>
LUMETRA_HD T Max(T a, T b) { return a < b ? b : a; }
template <typename T>
LUMETRA_HD T Clamp(T v, T lo, T hi) { return v < lo ? lo : (hi < v ? hi : v); }
LUMETRA_HD int Abs(int v) { return v < 0 ? -v : v; }

LUMETRA_HD int PopCount64(uint64_t v) {
#if defined(__CUDA_ARCH__)
  return __popcll(v);
#else
  return __builtin_popcountll(v);
#endif
}

}  // namespace lumetra::dense::dev
