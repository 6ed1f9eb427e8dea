#pragma once

#include <cmath>

namespace tarn
{
// Largest magnitude an input sample may have: 100 dB over full scale. Beyond it, or not finite,
// a sample is broken, and it is read as silence so that no filter or detector state inherits it.
inline constexpr float maxSampleMagnitude = 1.0e5f;

inline float safeSample (float x) noexcept
{
    return std::abs (x) <= maxSampleMagnitude ? x : 0.0f;
}

inline void makeSafe (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        samples[i] = safeSample (samples[i]);
}

// A parameter value the audio path can use: the value itself when it is a number, else neutral.
inline float finiteOr (float value, float neutral) noexcept
{
    return std::isfinite (value) ? value : neutral;
}
} // namespace tarn
