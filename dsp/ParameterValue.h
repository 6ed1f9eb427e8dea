#pragma once

#include "dsp/SafeSample.h"

#include <atomic>

// Reading a parameter's current value on the audio thread: one relaxed atomic load, with the
// parameter's neutral value when it is missing or not a number.
namespace tarn
{
inline float valueOr (const std::atomic<float>* value, float neutral) noexcept
{
    return value != nullptr ? finiteOr (value->load (std::memory_order_relaxed), neutral) : neutral;
}

// A switch counts as on above 0.5; a missing one is off.
inline bool isOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}
} // namespace tarn
