#pragma once

// The one place that decides which vector instructions the DSP uses.
//
// At compile time: TARN_SIMD_SSE2 says Float4 and Double2 (and the variants built on them) use
// SSE2 intrinsics; TARN_SIMD_AVX2 says the AVX2+FMA and AVX-512 variants are compiled in (with
// per-function target attributes, so the rest of the build still runs on any x86-64). Defining
// TARN_PORTABLE_SIMD for the whole build (CMake: RUVI_PORTABLE_SIMD=ON) turns both off: plain C++
// only, to check the code every other processor runs.
//
// At run time: activeSimdLevel() says which of the compiled variants the processor can run.

#include <type_traits>
#include <vector>

#if ! defined(TARN_PORTABLE_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#define TARN_SIMD_SSE2 1
#else
#define TARN_SIMD_SSE2 0
#endif

#if TARN_SIMD_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARN_SIMD_AVX2 1
#else
#define TARN_SIMD_AVX2 0
#endif

// The target of the AVX-512 variants. GCC otherwise keeps to 256-bit vectors when it vectorises.
#if defined(__clang__)
#define TARN_TARGET_AVX512 __attribute__ ((target ("avx512f,avx2,fma")))
#else
#define TARN_TARGET_AVX512 __attribute__ ((target ("avx512f,avx2,fma,prefer-vector-width=512")))
#endif

namespace tarn
{
// Ordered: each level can also run every level below it.
enum class SimdLevel
{
    plain, // scalar C++, the reference every variant must match
    sse2,
    avx2,   // AVX2 with FMA
    avx512, // AVX-512F as well: only the widest loops have a variant of their own; the rest run as AVX2
};

const char* nameOf (SimdLevel level) noexcept;

// The widest level that both this build and this processor have.
SimdLevel detectedSimdLevel() noexcept;

// The level the DSP runs: the detected one, or the override while one is set. Cheap enough to
// ask once per processing call.
SimdLevel activeSimdLevel() noexcept;

// Process-wide, so tests and benchmarks can run each variant. A level above the detected one
// runs as the detected one.
void setSimdLevelOverride (SimdLevel level) noexcept;
void clearSimdLevelOverride() noexcept;

// Every level activeSimdLevel() can return on this machine, plain first.
std::vector<SimdLevel> availableSimdLevels();

class ScopedSimdLevel
{
public:
    explicit ScopedSimdLevel (SimdLevel level) noexcept { setSimdLevelOverride (level); }
    ~ScopedSimdLevel() { clearSimdLevelOverride(); }
    ScopedSimdLevel (const ScopedSimdLevel&) = delete;
    ScopedSimdLevel& operator= (const ScopedSimdLevel&) = delete;
};

// Calls fn with n as a std::integral_constant in first..last (values outside are clamped), so
// the variant it calls can be a template on the count and unroll its loops.
template <int first, int last, typename Fn>
void withCount (int n, Fn&& fn)
{
    if constexpr (first >= last)
        fn (std::integral_constant<int, last> {});
    else if (n <= first)
        fn (std::integral_constant<int, first> {});
    else
        withCount<first + 1, last> (n, fn);
}
} // namespace tarn
