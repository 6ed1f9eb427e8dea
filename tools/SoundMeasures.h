// How the plug-in sounds, measured through the processor as a mastering engineer would: tones and
// impulses rendered the way a host plays them, and what is heard in the result (aliases, clicks
// above 10 kHz, the small-signal response, nulls). Shared by ovruvi-soundcheck and the tests.
#pragma once

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace soundcheck
{
// One parameter and its value in its own units (dB, ms, Hz, %; 1 for a switch that is on).
struct Setting
{
    juce::String id;
    float value;
};
using Settings = std::vector<Setting>;

// The same value on all six band slots.
Settings allBands (const char* suffix, float value);
Settings operator+ (Settings a, const Settings& b);

// One or more parameters moved together from one value to another.
struct Move
{
    juce::StringArray ids;
    float from, to;
};
Move moveOf (const juce::String& id, float from, float to);
Move moveOnAllBands (const char* suffix, float from, float to);

// A processor in a stereo (or mono) layout at a rate and host block size, parameters set, then
// prepared: everything a host does before it starts playing.
class Session
{
public:
    Session (double sampleRate, int blockSize, const Settings& settings, int channels = 2);

    void set (const juce::String& id, float value);

    // Runs the input through in host blocks; beforeBlock (first sample of the block) is called
    // ahead of each, where a host would change parameters.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input,
                                     const std::function<void (int)>& beforeBlock = {});

    int latency() const { return processor.getLatencySamples(); }

    const double sampleRate;
    const int blockSize;
    TarnAudioProcessor processor;
};

juce::AudioBuffer<float>
render (double sampleRate, int blockSize, const Settings& settings, const juce::AudioBuffer<float>& input);

// The move made in one step, at the first block that starts at or after atSample.
juce::AudioBuffer<float> renderStep (double sampleRate,
                                     int blockSize,
                                     const Settings& settings,
                                     const Move& move,
                                     int atSample,
                                     const juce::AudioBuffer<float>& input);

// The move made as a host automation ramp: each block starts at the value of the line from
// (fromSample, from) to (toSample, to).
juce::AudioBuffer<float> renderRamp (double sampleRate,
                                     int blockSize,
                                     const Settings& settings,
                                     const Move& move,
                                     int fromSample,
                                     int toSample,
                                     const juce::AudioBuffer<float>& input);

// A sine at peakDbfs, the same on every channel.
juce::AudioBuffer<float> sine (int channels, int numSamples, double sampleRate, double hz, double peakDbfs);
// White noise, peak at peakDbfs, different on every channel.
juce::AudioBuffer<float> noise (int channels, int numSamples, double peakDbfs, int seed);

// The spectra below take this many samples, the last ones of a signal.
inline constexpr int spectrumOrder = 14;
inline constexpr int spectrumSize = 1 << spectrumOrder;

// A frequency near hz with a whole number of cycles in spectrumSize samples, so the tone, its
// harmonics and their aliases all sit on bins, and chosen so no alias of its first 64 harmonics
// lands on or beside a harmonic.
double onBin (double hz, double sampleRate);

struct Component
{
    double levelDb; // relative to the tone
    double hz;
};

// The strongest component of a tone's render that is neither the tone, nor one of its harmonics
// below Nyquist, nor below 20 Hz: a harmonic above Nyquist folds back, and that alias counts
// (bar one within a few bins of Nyquist, whose fold is beside it).
// 7-term Blackman-Harris window over the last spectrumSize samples of each channel (the worst
// channel is given); the window's sidelobes lie 180 dB down, so what is found is in the signal.
Component strongestNonHarmonic (const juce::AudioBuffer<float>& signal, double sampleRate, double toneHz);

// A stereo tone at peakDbfs (moved onto a bin) through all bands at colour 100 % and ratio 1, a
// quarter second in (the drive and the DC blocker settled): its strongest non-harmonic component.
Component colourAlias (double sampleRate, double toneHz, double peakDbfs);

// Peak (dBFS, every channel) after an 8th-order Butterworth high-pass at cutoffHz, over samples
// [fromSample, toSample). The filter runs from the start, so pick fromSample after its settling
// and the signal's own onset.
double highBandPeakDbfs (const juce::AudioBuffer<float>& signal,
                         double sampleRate,
                         int fromSample,
                         int toSample,
                         double cutoffHz = 10000.0);

// Magnitude (dB re the input) at each frequency of the processor's response to a -60 dBFS
// impulse, after half a second of silence so ramps and smoothing have settled.
std::vector<double> smallSignalResponse (double sampleRate, const Settings& settings, const std::vector<double>& hz);

std::vector<double> relativeTo (const std::vector<double>& responseDb, const std::vector<double>& referenceDb);
// A response relative to its own value at the frequency hz[index].
std::vector<double> relativeToOwn (const std::vector<double>& responseDb, std::size_t index);

// count frequencies from low to high, evenly spaced on a log axis; extra ones are added.
std::vector<double> logFrequencies (double low, double high, int count, const std::vector<double>& extra = {});

struct Span
{
    double low, high;
    double largestMagnitude() const { return std::max (std::abs (low), std::abs (high)); }
};
Span spanOf (const std::vector<double>& values);

// RMS of the sum of parts (from partsStart) minus the reference (from referenceStart) over count
// samples of every channel, in dB relative to the reference's RMS; computed in double.
double nullDepthDb (const std::vector<const juce::AudioBuffer<float>*>& parts,
                    int partsStart,
                    const juce::AudioBuffer<float>& reference,
                    int referenceStart,
                    int count);

// Largest absolute difference between a and b over count samples of every channel.
float largestDifference (const juce::AudioBuffer<float>& a,
                         int aStart,
                         const juce::AudioBuffer<float>& b,
                         int bStart,
                         int count);

// 20 log10, and -400 for 0.
double decibels (double linear);

// How a parameter change is made in the tone measure below.
enum class Change
{
    step,     // at once, half a second in (the worst of three successive block boundaries)
    ramp,     // block by block over the half second after that
    holdFrom, // never: the value stays at move.from (the steady-state floor)
    holdTo    // never, at move.to
};

// A 1 kHz tone at -12 dBFS, stereo, through the processor while the move is made: the peak above
// 10 kHz in dBFS from 0.25 s (after the onset) to half a second after the change ends.
double tonePeakAbove10kDbfs (const Settings& settings,
                             const Move& move,
                             Change how,
                             double sampleRate = 48000.0,
                             int blockSize = 256);

// Everything neutral (ratio 1 on every band, colour 0): the largest deviation in dB of the
// minimum-phase sum's small-signal response from flat, 20 Hz to 20 kHz.
double minimumPhaseSumDeviationDb (double sampleRate, int bands);

struct LinearNull
{
    double noiseDb; // output minus the input delayed by the latency, dB re the input
    float dcError;  // largest difference for a constant input once the kernels are full (0: exact)
};
// Everything neutral in linear phase.
LinearNull linearPhaseNull (double sampleRate);

// Largest output sample for two seconds of digital silence.
float silenceOutPeak (double sampleRate, const Settings& settings);

// Delta's output plus the normal output, minus the input aligned by the latency, for noise that
// the settings compress: dB re the input.
double deltaNullDb (double sampleRate, const Settings& settings);
} // namespace soundcheck
