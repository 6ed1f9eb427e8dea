#pragma once

// Two doubles processed as one: the left and right channel of a filter running in lock-step.
// Every operation is the same IEEE operation per lane as the scalar code, so results match the
// scalar path bit for bit. SSE2 or plain C++ as dsp/SimdLevel.h decides for the whole build.
#include "dsp/SimdLevel.h"

#if TARN_SIMD_SSE2
#include <emmintrin.h>
#define TARN_DOUBLE2_SSE2 1
#endif

namespace tarn
{
struct Double2
{
#if TARN_DOUBLE2_SSE2
    __m128d v;

    static Double2 broadcast (double x) noexcept
    {
        return { _mm_set1_pd (x) };
    }
    static Double2 load (const double* lr) noexcept
    {
        return { _mm_loadu_pd (lr) };
    }
    void store (double* lr) const noexcept
    {
        _mm_storeu_pd (lr, v);
    }
    static Double2 fromFloats (float left, float right) noexcept
    {
        return { _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, right, left)) };
    }
    // Rounds each lane to single precision and back, as storing to a float would.
    Double2 roundedToFloat() const noexcept
    {
        return { _mm_cvtps_pd (_mm_cvtpd_ps (v)) };
    }
    void storeFloats (float& left, float& right) const noexcept
    {
        const auto f = _mm_cvtpd_ps (v);
        left = _mm_cvtss_f32 (f);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
    }
    friend Double2 operator+ (Double2 a, Double2 b) noexcept
    {
        return { _mm_add_pd (a.v, b.v) };
    }
    friend Double2 operator- (Double2 a, Double2 b) noexcept
    {
        return { _mm_sub_pd (a.v, b.v) };
    }
    friend Double2 operator* (Double2 a, Double2 b) noexcept
    {
        return { _mm_mul_pd (a.v, b.v) };
    }
#else
    double l, r;

    static Double2 broadcast (double x) noexcept
    {
        return { x, x };
    }
    static Double2 load (const double* lr) noexcept
    {
        return { lr[0], lr[1] };
    }
    void store (double* lr) const noexcept
    {
        lr[0] = l;
        lr[1] = r;
    }
    static Double2 fromFloats (float left, float right) noexcept
    {
        return { left, right };
    }
    Double2 roundedToFloat() const noexcept
    {
        return { (double) (float) l, (double) (float) r };
    }
    void storeFloats (float& left, float& right) const noexcept
    {
        left = (float) l;
        right = (float) r;
    }
    friend Double2 operator+ (Double2 a, Double2 b) noexcept
    {
        return { a.l + b.l, a.r + b.r };
    }
    friend Double2 operator- (Double2 a, Double2 b) noexcept
    {
        return { a.l - b.l, a.r - b.r };
    }
    friend Double2 operator* (Double2 a, Double2 b) noexcept
    {
        return { a.l * b.l, a.r * b.r };
    }
#endif
};
} // namespace tarn
