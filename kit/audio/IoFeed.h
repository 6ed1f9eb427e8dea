#pragma once

#include "kit/audio/TruePeak.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace family
{
// What a level meter takes and clears. The audio thread adds to it with atomic read-modify-writes
// and the reader swaps each field with zero, so every block lands in exactly one reading. The
// sample count stops at its maximum instead of wrapping when nobody reads it for a long time.
struct MeterTap
{
    std::array<std::atomic<float>, 2> peak {};
    std::array<std::atomic<float>, 2> sumSquares {};
    std::atomic<std::uint32_t> samples { 0 };
    std::atomic<int> channels { 2 };
    std::atomic<bool> clip { false };
    std::array<int, 2> fullScaleRun {};
    std::array<TruePeak, 2> truePeak;
};

// What the frame's meters and strip read of the I/O stage, and the one choice they make for it.
// The audio thread writes the taps and the match; the message thread reads them.
struct IoFeed
{
    MeterTap inTap, outTap;
    // The gain match's correction now, in dB (0 while it is off or holds).
    std::atomic<float> matchDb { 0.0f };
    // Which peak the taps measure, set by a click on a meter.
    std::atomic<bool> truePeakMode { false };
};
} // namespace family
