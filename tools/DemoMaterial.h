#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tools
{
// A few seconds of program-like stereo material made in code: a drum groove, a bass line and
// chords, with a quieter and a louder section, so a render shows what the dynamics do.
juce::AudioBuffer<float> makeDemoMaterial (double sampleRate, double seconds = 8.0);
} // namespace tools
