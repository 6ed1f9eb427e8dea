#pragma once

// The parameters the kit's I/O strip and header controls attach to. Every plug-in of the family
// gives them these IDs in its parameter tree; saved projects store values under them, so they
// never change.
namespace family::parameterIds
{
inline constexpr const char* inGain = "inGain";
inline constexpr const char* outGain = "outGain";
inline constexpr const char* gainMatch = "gainMatch";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* sidechainFilter = "scFilter";
inline constexpr const char* sidechainListen = "scListen";
inline constexpr const char* delta = "delta";
inline constexpr const char* live = "live";
} // namespace family::parameterIds
