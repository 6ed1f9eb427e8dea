#pragma once

#include <array>
#include <cstddef>

// The eleven parameters of each band slot, in creation order: one row each holds everything the
// parameter layout, the audio thread's snapshot and the editor's band panel need to know of it.
enum class BandParam
{
    threshold,
    ratio,
    knee,
    attack,
    release,
    range,
    gain,
    colour,
    expand,
    solo,
    bypass
};

struct BandParamSpec
{
    const char* suffix; // the ID is "b", the slot number, "_" and this
    const char* word;   // the name is "Band ", the slot number, " " and this
    bool isSwitch;      // an on/off parameter; the range fields below do not apply
    float start, end, step;
    float centre; // value at half travel; 0 leaves the mapping linear
    float defaultValue;
    const char* label;
    float neutral; // what the audio path uses when the value is missing or not a number
};

inline constexpr std::size_t numBandParams = 11;

// The band slots the parameters hold; the bands in use are the first "bands" of them.
inline constexpr int numBandSlots = 6;

// How close neighbouring crossovers come, as a frequency factor. The audio path keeps them at
// least playedSpacing apart whatever the parameters say; the window keeps a dragged crossover
// dragSpacing from its neighbours and a new band splitSpacing inside the band it splits, both
// wider, so what the window sets is what plays.
inline constexpr float playedSpacing = 1.08f;
inline constexpr float dragSpacing = 1.12f;
inline constexpr float splitSpacing = 1.15f;
static_assert (playedSpacing < dragSpacing && dragSpacing < splitSpacing);

inline constexpr std::array<BandParamSpec, numBandParams> bandParamSpecs { {
    { "thr", "Threshold", false, -60.0f, 0.0f, 0.1f, 0.0f, -24.0f, "dB", 0.0f },
    { "ratio", "Ratio", false, 1.0f, 20.0f, 0.1f, 4.0f, 3.0f, ":1", 1.0f },
    { "knee", "Knee", false, 0.0f, 24.0f, 0.1f, 0.0f, 6.0f, "dB", 0.0f },
    { "att", "Attack", false, 0.1f, 250.0f, 0.01f, 15.0f, 15.0f, "ms", 15.0f },
    { "rel", "Release", false, 10.0f, 2000.0f, 1.0f, 200.0f, 150.0f, "ms", 150.0f },
    { "range", "Range", false, 0.0f, 40.0f, 0.1f, 0.0f, 24.0f, "dB", 0.0f },
    { "gain", "Gain", false, -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB", 0.0f },
    { "color", "Color", false, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, "%", 0.0f },
    { "expand", "Expand", true, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", 0.0f },
    { "solo", "Solo", true, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", 0.0f },
    { "bypass", "Bypass", true, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", 0.0f },
} };

constexpr const BandParamSpec& specOf (BandParam p) noexcept
{
    return bandParamSpecs[static_cast<std::size_t> (p)];
}
