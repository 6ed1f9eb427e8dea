#pragma once

// The spectrum picture's axes, shared by the analysis that fills it and the view that draws it:
// 20 Hz to 20 kHz on a log scale across, 0 dB down to the floor.
namespace spectrumAxes
{
inline constexpr float lowestHz = 20.0f;
inline constexpr float highestHz = 20000.0f;
inline constexpr float floorDb = -84.0f;
} // namespace spectrumAxes
