#pragma once

#include <algorithm>
#include <cmath>

namespace tarn
{
// A value that follows its target through two one-pole stages in a row: its path has no corner,
// so a step of the target moves it without the click a linear ramp's corners make (their
// spectrum falls only as 1 / f^2; this one's as 1 / f^3). Within 1 % of a step after `seconds`;
// once both stages are within a ten-millionth of the target it lands there exactly and stops.
class SmoothRamp
{
public:
    void reset (double sampleRate, double seconds) noexcept
    {
        coefficient = seconds > 0.0 ? 1.0 - std::exp (-6.64 / (seconds * sampleRate)) : 1.0;
        first = second = target;
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        if (std::isfinite (value))
            first = second = target = value;
    }

    void setTargetValue (float value) noexcept
    {
        if (std::isfinite (value))
            target = value;
    }

    bool isSmoothing() const noexcept { return first != target || second != target; }
    float getTargetValue() const noexcept { return (float) target; }
    float getCurrentValue() const noexcept { return (float) second; }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return (float) target;
        first += (target - first) * coefficient;
        second += (first - second) * coefficient;
        const auto close = 1e-7 * std::max (1.0, std::abs (target));
        if (std::abs (target - first) <= close && std::abs (target - second) <= close)
            first = second = target;
        return (float) second;
    }

private:
    double coefficient = 1.0;
    double target = 0.0, first = 0.0, second = 0.0;
};
} // namespace tarn
