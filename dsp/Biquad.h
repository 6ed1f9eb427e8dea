#pragma once

#include <cmath>

// Second-order sections and the cookbook designs the crossovers, the sidechain filter and the
// loudness weighting share. Plain C++ with no framework, so the editor can draw the same curves
// the audio thread runs. Every design is inline: each translation unit compiles it with its own
// floating-point flags, and the DSP sources turn contraction off, which keeps results identical
// wherever they are computed.
namespace tarn
{
// One section normalised by a0. Designs are double; a single-precision path narrows them.
template <typename Real>
struct BasicBiquad
{
    Real b0 = Real (1), b1 = Real (0), b2 = Real (0), a1 = Real (0), a2 = Real (0);
};
using Biquad = BasicBiquad<double>;

inline BasicBiquad<float> narrowed (const Biquad& k) noexcept
{
    return { (float) k.b0, (float) k.b1, (float) k.b2, (float) k.a1, (float) k.a2 };
}

// One step of a transposed direct form II section: y = b0 x + z1; z1 = b1 x - a1 y + z2;
// z2 = b2 x - a2 y. The arithmetic and the state are in the coefficients' precision; only the
// output is rounded to the sample type, so a float output never feeds back into the state.
template <typename Real, typename Sample>
inline Sample runBiquad (const BasicBiquad<Real>& k, Real& z1, Real& z2, Sample x) noexcept
{
    const auto v = static_cast<Real> (x);
    const Real y = k.b0 * v + z1;
    z1 = k.b1 * v - k.a1 * y + z2;
    z2 = k.b2 * v - k.a2 * y;
    return static_cast<Sample> (y);
}

namespace biquad
{
constexpr double twoPi = 6.283185307179586;
// Butterworth: the second-order low-pass and high-pass with no peak, -3 dB at the corner.
constexpr double butterworthQ = 0.7071067811865476;

// Radians per sample of a frequency in Hz.
inline double angle (double frequency, double sampleRate) noexcept
{
    return twoPi * frequency / sampleRate;
}

namespace detail
{
// What the low-pass, high-pass and allpass of one corner and Q share: cos w, a0 and the
// normalised feedback. The order of operations here and below is part of the result: renders
// are compared bit for bit.
struct Poles
{
    double c, a0, a1, a2;
};

inline Poles poles (double w, double q) noexcept
{
    const auto s = std::sin (w);
    const auto c = std::cos (w);
    const auto alpha = s / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    return { c, a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}
} // namespace detail

// w in radians per sample (see angle), q the section's quality factor.
inline Biquad lowPass (double w, double q) noexcept
{
    const auto p = detail::poles (w, q);
    const auto b0 = (1.0 - p.c) / 2.0 / p.a0;
    return { b0, (1.0 - p.c) / p.a0, b0, p.a1, p.a2 };
}

inline Biquad highPass (double w, double q) noexcept
{
    const auto p = detail::poles (w, q);
    const auto b0 = (1.0 + p.c) / 2.0 / p.a0;
    return { b0, -(1.0 + p.c) / p.a0, b0, p.a1, p.a2 };
}

// Unity magnitude, with the phase of the low-pass and high-pass of the same w and q.
inline Biquad allpass (double w, double q) noexcept
{
    const auto p = detail::poles (w, q);
    return { p.a2, p.a1, p.a0 / p.a0, p.a1, p.a2 };
}

// amplitude = 10^(dB / 40): the top of the shelf is amplitude squared.
inline Biquad highShelf (double w, double q, double amplitude) noexcept
{
    const auto a = amplitude;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto c = std::cos (w);
    const auto root = 2.0 * std::sqrt (a) * alpha;
    const auto a0 = (a + 1.0) - (a - 1.0) * c + root;
    return { a * ((a + 1.0) + (a - 1.0) * c + root) / a0,
             -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
             a * ((a + 1.0) + (a - 1.0) * c - root) / a0,
             2.0 * ((a - 1.0) - (a + 1.0) * c) / a0,
             ((a + 1.0) - (a - 1.0) * c - root) / a0 };
}

// K-weighting of ITU-R BS.1770, redesigned for any rate from its analogue prototype: a high
// shelf of +4 dB near 1.68 kHz, then a high-pass near 38 Hz. The constants are the prototype's
// corner in radians per second, half its alpha divisor (the Q), and the shelf's amplitude.
constexpr double kShelfCorner = 10568.157151291465;
constexpr double kShelfQ = 0.70717524;
constexpr double kShelfAmplitude = 1.258914095721333;
constexpr double kHighPassCorner = 239.61222478638788;
constexpr double kHighPassQ = 0.50032704;

inline Biquad kWeightingShelf (double sampleRate) noexcept
{
    return highShelf (kShelfCorner / sampleRate, kShelfQ, kShelfAmplitude);
}

inline Biquad kWeightingHighPass (double sampleRate) noexcept
{
    return highPass (kHighPassCorner / sampleRate, kHighPassQ);
}
} // namespace biquad
} // namespace tarn
