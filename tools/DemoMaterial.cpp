/*
 * Adds short synthesised voices into a stereo buffer on a grid of sixteenths at 120 beats a
 * minute. A voice is a function of its own time in seconds; the mixer samples it, pans it and adds
 * it at a start index, so drums, bass and chords are laid down one after another and overlap
 * freely. The noise comes from one generator with a fixed seed, drawn in step order, so the same
 * rate and length repeat the same material. The closing gain depends on the peak of the whole mix
 * and has to come last.
 */
#include "tools/DemoMaterial.h"

#include <array>
#include <cmath>

namespace tools
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double tempo = 120.0;

struct Mixer
{
    juce::AudioBuffer<float>& out;
    double sampleRate;

    // Samples that fall before the buffer or past its end are dropped, so a voice started near the
    // end is cut there and callers need not trim its length.
    void add (int64_t start, int length, float pan, const std::function<float (double t)>& voice)
    {
        // Equal-power pan: -1 left, 0 centre, +1 right.
        const auto angle = (pan + 1.0) * twoPi / 8.0;
        // The angle runs from 0 to a quarter turn, so the squares of the two gains sum to 1;
        // centre gives about 0.707 on both sides.
        const auto gainL = std::cos (angle);
        const auto gainR = std::sin (angle);
        for (int i = 0; i < length; ++i)
        {
            const auto index = start + i;
            if (index < 0 || index >= out.getNumSamples())
                continue;
            const auto v = voice (i / sampleRate);
            out.addSample (0, (int) index, (float) (v * gainL));
            out.addSample (1, (int) index, (float) (v * gainR));
        }
    }
};

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// Band-limited enough for a demo: a sum of the first harmonics of a saw.
double saw (double phase, int harmonics)
{
    double sum = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        sum += std::sin (phase * h) / h;
    return sum * 0.55;
}
} // namespace

juce::AudioBuffer<float> makeDemoMaterial (double sampleRate, double seconds)
{
    const auto total = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> out (2, total);
    out.clear();

    Mixer mix { out, sampleRate };
    juce::Random random (20261216);
    const auto beat = 60.0 / tempo;
    const auto sixteenth = beat / 4.0;
    const auto numSixteenths = (int) (seconds / sixteenth);

    // The second half plays louder, like a chorus after a verse.
    const auto sectionGain = [&] (int step) { return step * sixteenth < seconds * 0.5 ? 0.55 : 1.0; };
    // Computed from the step number rather than summed, so rounding does not pile up: at 44100 Hz
    // a step is 5512.5 samples, step 1 starts at 5513 and step 2 at 11025.
    const auto at = [&] (int step) { return (int64_t) std::llround (step * sixteenth * sampleRate); };

    for (int step = 0; step < numSixteenths; ++step)
    {
        const auto g = sectionGain (step);
        const auto inBar = step % 16;

        if (inBar == 0 || inBar == 6 || inBar == 8 || inBar == 11)
            mix.add (at (step),
                     (int) (0.35 * sampleRate),
                     0.0f,
                     [g] (double t)
                     {
                         // The phase is the integral of a frequency of 45 + 90 * exp(-30t), so the
                         // pitch falls from 135 Hz towards 45 Hz without a jump.
                         const auto phase = twoPi * (45.0 * t + 90.0 * (1.0 - std::exp (-t * 30.0)) / 30.0);
                         return g * 0.9 * std::sin (phase) * std::exp (-t * 9.0);
                     });

        if (inBar == 4 || inBar == 12)
        {
            std::vector<float> noise ((size_t) (0.25 * sampleRate));
            for (auto& n : noise)
                n = random.nextFloat() * 2.0f - 1.0f;
            mix.add (at (step),
                     (int) noise.size(),
                     0.1f,
                     [g, noise, sr = sampleRate] (double t)
                     {
                         // Turns the time back into an index into the noise; the division and
                         // multiplication may round, and the min keeps the result inside the
                         // array.
                         const auto i = std::min ((size_t) (t * sr), noise.size() - 1);
                         return g * (0.45 * noise[i] * std::exp (-t * 18.0) +
                                     0.3 * std::sin (twoPi * 190.0 * t) * std::exp (-t * 25.0));
                     });
        }

        // Hats: noise minus its previous sample (a crude high-pass), alternating accents.
        {
            std::vector<float> noise ((size_t) (0.06 * sampleRate));
            float previous = 0.0f;
            for (auto& n : noise)
            {
                const auto white = random.nextFloat() * 2.0f - 1.0f;
                n = white - previous;
                previous = white;
            }
            const auto accent = (inBar % 4 == 2) ? 1.0 : 0.55;
            mix.add (at (step),
                     (int) noise.size(),
                     0.45f,
                     [g, accent, noise, sr = sampleRate] (double t)
                     {
                         const auto i = std::min ((size_t) (t * sr), noise.size() - 1);
                         return g * accent * 0.12 * noise[i] * std::exp (-t * 60.0);
                     });
        }
    }

    // Bass: one note per beat, following the chord roots.
    const std::array<int, 4> roots { 33, 29, 36, 31 }; // A1 F1 C2 G1
    const auto numBeats = (int) (seconds / beat);
    for (int b = 0; b < numBeats; ++b)
    {
        const auto root = roots[(size_t) ((b / 4) % 4)];
        const auto note = (b % 4 == 3) ? root + 12 : root;
        const auto g = sectionGain (b * 4);
        // The note stops after 0.9 of a beat, and the min ramps it in over 5 ms so that it does
        // not start with a click.
        mix.add (at (b * 4),
                 (int) (beat * 0.9 * sampleRate),
                 -0.05f,
                 [g, hz = noteHz (note)] (double t)
                 { return g * 0.35 * saw (twoPi * hz * t, 8) * std::min (1.0, t * 200.0) * std::exp (-t * 2.5); });
    }

    // Chords: a bar each, slightly detuned saws on both sides.
    const std::array<std::array<int, 3>, 4> chords {
        { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } }
    };
    // The extra bar covers a last bar that is cut short. For 8 seconds it makes 5 bars of 2
    // seconds, and the fifth, starting at the very end, is dropped by the mixer.
    const auto numBars = (int) (seconds / (4.0 * beat)) + 1;
    for (int bar = 0; bar < numBars; ++bar)
    {
        const auto g = sectionGain (bar * 16);
        for (size_t v = 0; v < 3; ++v)
        {
            const auto hz = noteHz (chords[(size_t) (bar % 4)][v]);
            const auto pan = v == 0 ? -0.6f : (v == 1 ? 0.6f : 0.0f);
            mix.add (at (bar * 16),
                     (int) (4.0 * beat * sampleRate),
                     pan,
                     [g, hz, v] (double t)
                     {
                         // The first note has no detune, so its two saws coincide; the third is
                         // 0.6 % apart and beats.
                         const auto detune = 1.0 + 0.003 * (double) v;
                         const auto envelope = std::min (1.0, t * 8.0) * (0.7 + 0.3 * std::exp (-t * 1.5));
                         return g * 0.07 * (saw (twoPi * hz * t, 6) + saw (twoPi * hz * detune * t, 6)) * envelope;
                     });
        }
    }

    // Keep the loudest section a few dB under full scale.
    const auto peak = out.getMagnitude (0, total);
    // An empty or silent buffer has no peak to divide by.
    if (peak > 0.0f)
        out.applyGain (0.7f / peak);
    return out;
}
} // namespace tools
