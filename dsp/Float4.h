/*
 * Wraps four float lanes in one value type, so a loop can load, combine and store four elements
 * per step. The SSE2 half keeps the lanes in a __m128 and the plain half in an array, and both
 * offer the same operations, so calling code compiles against either. An operation added to one
 * half is needed in the other too.
 */
#pragma once

// Four floats processed as one, for loops the compiler does not vectorise by itself. Each
// operation is the same IEEE operation per lane as scalar code, so results match it exactly.
// SSE2 or plain C++ as dsp/SimdLevel.h decides for the whole build.
#include "dsp/SimdLevel.h"

#if TARN_SIMD_SSE2
#include <emmintrin.h>
#define TARN_FLOAT4_SSE 1
#endif

namespace tarn
{
// An aggregate without constructors: a plain declaration leaves the lanes unset, so sums have to
// start from zero().
struct Float4
{
#if TARN_FLOAT4_SSE
    __m128 v;

    static Float4 zero() noexcept
    {
        return { _mm_setzero_ps() };
    }
    // Reads four consecutive floats, which need no particular alignment; store writes under the
    // same terms.
    static Float4 load (const float* p) noexcept
    {
        return { _mm_loadu_ps (p) };
    }
    void store (float* p) const noexcept
    {
        _mm_storeu_ps (p, v);
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept
    {
        return { _mm_add_ps (a.v, b.v) };
    }
    friend Float4 operator- (Float4 a, Float4 b) noexcept
    {
        return { _mm_sub_ps (a.v, b.v) };
    }
    friend Float4 operator* (Float4 a, Float4 b) noexcept
    {
        return { _mm_mul_ps (a.v, b.v) };
    }
    friend Float4 operator- (Float4 a) noexcept
    {
        // Flipping the sign bit also turns 0 into -0, which subtracting from zero would not.
        return { _mm_xor_ps (a.v, _mm_set1_ps (-0.0f)) };
    }
    Float4 reversed() const noexcept
    {
        // _MM_SHUFFLE names the highest lane first, so lanes 1, 2, 3, 4 become 4, 3, 2, 1.
        return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)) };
    }
    // Per lane: a > b ? a : b.
    friend Float4 greaterOf (Float4 a, Float4 b) noexcept
    {
        // Operand order matters: when either lane is NaN the result is b's.
        return { _mm_max_ps (a.v, b.v) };
    }
    static Float4 broadcast (float x) noexcept
    {
        return { _mm_set1_ps (x) };
    }
    friend Float4 abs (Float4 a) noexcept
    {
        // andnot inverts its first operand, so every bit but the sign is kept.
        return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) };
    }
#else
    float v[4];

    static Float4 zero() noexcept
    {
        return { { 0.0f, 0.0f, 0.0f, 0.0f } };
    }
    static Float4 load (const float* p) noexcept
    {
        return { { p[0], p[1], p[2], p[3] } };
    }
    void store (float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    friend Float4 operator+ (Float4 a, Float4 b) noexcept
    {
        return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
    }
    friend Float4 operator- (Float4 a, Float4 b) noexcept
    {
        return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
    }
    friend Float4 operator* (Float4 a, Float4 b) noexcept
    {
        return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
    }
    friend Float4 operator- (Float4 a) noexcept
    {
        return { { -a.v[0], -a.v[1], -a.v[2], -a.v[3] } };
    }
    Float4 reversed() const noexcept
    {
        return { { v[3], v[2], v[1], v[0] } };
    }
    friend Float4 greaterOf (Float4 a, Float4 b) noexcept
    {
        Float4 r;
        // The strict comparison yields b on ties and NaN, as _mm_max_ps does.
        for (int i = 0; i < 4; ++i)
            r.v[i] = a.v[i] > b.v[i] ? a.v[i] : b.v[i];
        return r;
    }
    static Float4 broadcast (float x) noexcept
    {
        return { { x, x, x, x } };
    }
    friend Float4 abs (Float4 a) noexcept
    {
        // a is a copy, so changing its lanes leaves the caller's value alone.
        for (auto& x : a.v)
            x = x < 0.0f ? -x : x;
        return a;
    }
#endif
};
} // namespace tarn
