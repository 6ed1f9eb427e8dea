/*
 * Renders test signals offline through the plug-in's processor and reduces the output to single
 * figures such as levels, deviations and null depths. Lists of parameter values and moves go into
 * a Session, which sets them, prepares the processor and feeds it the signal block by block; the
 * analysis functions then work on the returned buffer. The free render functions build a new
 * Session per call, so no processor state passes from one measurement to the next. Output keeps
 * the processor's delay, and measures that compare samples with the input allow for it themselves.
 * Noise is seeded, so its input repeats from run to run.
 */
#include "tools/SoundMeasures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace soundcheck
{
namespace
{
constexpr double pi = 3.141592653589793;
// Bins either side of a tone or harmonic that belong to it: the window spreads an on-bin
// sinusoid over six either side.
constexpr int guardBins = 8;

// A channel count other than 1 is treated as stereo, so test signals should have one or two
// channels.
juce::AudioChannelSet setFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// Appends the move's value to each of its parameters. Session applies settings in order, so these
// entries override earlier ones with the same id.
Settings withValue (Settings settings, const Move& move, float value)
{
    for (const auto& id : move.ids)
        settings.push_back ({ id, value });
    return settings;
}

int samplesOf (double seconds, double sampleRate)
{
    return (int) std::lround (seconds * sampleRate);
}

// One section of a Butterworth cascade, transposed direct form II in double.
struct HighPassSection
{
    // High-pass biquad from the bilinear transform, with each coefficient divided by a0 so that
    // process needs no division. The numerator coefficients sum to zero, which removes DC, and the
    // gain at Nyquist is 1. The cutoff must lie between 0 and half the sample rate.
    HighPassSection (double hz, double sampleRate, double q)
    {
        const auto w = 2.0 * pi * hz / sampleRate;
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / (2.0 * q);
        const auto a0 = 1.0 + alpha;
        b0 = b2 = (1.0 + cosW) * 0.5 / a0;
        b1 = -(1.0 + cosW) / a0;
        a1 = -2.0 * cosW / a0;
        a2 = (1.0 - alpha) / a0;
    }

    double process (double x) noexcept
    {
        const auto y = b0 * x + z1;
        // z1 has to be updated first, because it needs the z2 left by the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    double b0, b1, b2, a1, a2;
    // The filter's memory, starting from silence. It belongs to one channel of one signal, so
    // sections must not be shared between channels.
    double z1 = 0.0, z2 = 0.0;
};

// Sidelobes 180 dB down; an on-bin sinusoid spreads over its own bin and six either side.
std::vector<double> blackmanHarris7 (int n)
{
    constexpr double a[] = { 0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                             0.01081174209837, 0.00077658482522, 0.00001388721735 };
    std::vector<double> w ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // The terms alternate in sign, so at i = n / 2 they all add up and the window peaks at
        // about 1. Dividing by n and not n - 1 makes the window periodic, which is what confines
        // an on-bin sinusoid to the seven-term spread.
        double sum = 0.0;
        for (int k = 0; k < 7; ++k)
            sum += (k % 2 == 0 ? 1.0 : -1.0) * a[k] * std::cos (2.0 * pi * k * i / n);
        w[(size_t) i] = sum;
    }
    return w;
}

// |sum x[n] e^(-j w n)| for each frequency, the phasor advanced by multiplication.
std::vector<double> magnitudesAt (const float* x, int count, double sampleRate, const std::vector<double>& hz)
{
    // Evaluates the sum directly for each frequency, so the frequencies need not fall on FFT bins.
    // The cost is count times the number of frequencies.
    std::vector<double> result;
    result.reserve (hz.size());
    for (const auto f : hz)
    {
        const auto step = std::polar (1.0, -2.0 * pi * f / sampleRate);
        std::complex<double> phasor (1.0, 0.0), sum;
        for (int i = 0; i < count; ++i)
        {
            sum += (double) x[i] * phasor;
            phasor *= step;
            // Repeated multiplication lets rounding errors change the phasor's length. Every 1024
            // samples it is scaled back to 1, which keeps its angle.
            if ((i & 1023) == 1023)
                phasor /= std::abs (phasor);
        }
        result.push_back (std::abs (sum));
    }
    return result;
}
} // namespace

// Covers each slot the processor has, not just the bands in use, so the result holds for any
// setting of "bands".
Settings allBands (const char* suffix, float value)
{
    Settings s;
    for (int n = 0; n < TarnAudioProcessor::numBandSlots; ++n)
        s.push_back ({ TarnAudioProcessor::bandId (n, suffix), value });
    return s;
}

// Keeps the order, with b after a, so where both set the same parameter b's value is the one left
// in force.
Settings operator+ (Settings a, const Settings& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

Move moveOf (const juce::String& id, float from, float to)
{
    return { juce::StringArray { id }, from, to };
}

Move moveOnAllBands (const char* suffix, float from, float to)
{
    Move m { {}, from, to };
    for (int n = 0; n < TarnAudioProcessor::numBandSlots; ++n)
        m.ids.add (TarnAudioProcessor::bandId (n, suffix));
    return m;
}

// The order matters: the layout is chosen first, then the parameters are set, and prepareToPlay
// comes last so that the processor is prepared with the requested values already in place.
Session::Session (double rate, int block, const Settings& settings, int channels)
    : sampleRate (rate)
    , blockSize (block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (channels));
    // A layout needs an entry for each bus. With the second input disabled, the buffers carry just
    // the main channels.
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (setFor (channels));
    if (! processor.setBusesLayout (layout))
        throw std::runtime_error ("the processor refused the layout");
    for (const auto& s : settings)
        set (s.id, s.value);
    processor.prepareToPlay (sampleRate, blockSize);
}

// Takes the value in the parameter's own units, such as -40 for a threshold in dB, and converts it
// to the 0 to 1 range that setValueNotifyingHost expects. An unknown id throws, so a misspelt name
// ends the run and does not silently measure the defaults.
void Session::set (const juce::String& id, float value)
{
    auto* p = processor.ioState().getParameter (id);
    if (p == nullptr)
        throw std::invalid_argument ("no parameter " + id.toStdString());
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Returns as many samples as it was given, still delayed by the processor, so callers that need
// the delayed end must add the latency to the input length. Processor state carries on if the same
// Session renders again.
juce::AudioBuffer<float> Session::render (const juce::AudioBuffer<float>& input,
                                          const std::function<void (int)>& beforeBlock)
{
    const auto channels = input.getNumChannels();
    const auto total = input.getNumSamples();
    juce::AudioBuffer<float> out (channels, total);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 256 give 256, 256, 256 and 232.
        const auto n = std::min (blockSize, total - pos);
        // Runs before the block is processed, so parameters set in the callback are in place from
        // sample pos on.
        if (beforeBlock)
            beforeBlock (pos);
        // Gives the processor a buffer of exactly n samples. The last argument reuses the memory
        // already allocated when the final block is shorter.
        block.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, input, c, pos, n);
        processor.processBlock (block, midi);
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, pos, block, c, 0, n);
    }
    return out;
}

// Builds a fresh Session with as many channels as the input, so filters and envelopes start from
// their initial state.
juce::AudioBuffer<float>
render (double sampleRate, int blockSize, const Settings& settings, const juce::AudioBuffer<float>& input)
{
    Session session (sampleRate, blockSize, settings, input.getNumChannels());
    return session.render (input);
}

juce::AudioBuffer<float> renderStep (double sampleRate,
                                     int blockSize,
                                     const Settings& settings,
                                     const Move& move,
                                     int atSample,
                                     const juce::AudioBuffer<float>& input)
{
    Session session (sampleRate, blockSize, withValue (settings, move, move.from), input.getNumChannels());
    bool done = false;
    return session.render (input,
                           [&] (int start)
                           {
                               // Acts at the start of the first block at or after atSample, so the
                               // step lands exactly there just when atSample is a multiple of the
                               // block size. The flag makes it happen once.
                               if (done || start < atSample)
                                   return;
                               for (const auto& id : move.ids)
                                   session.set (id, move.to);
                               done = true;
                           });
}

juce::AudioBuffer<float> renderRamp (double sampleRate,
                                     int blockSize,
                                     const Settings& settings,
                                     const Move& move,
                                     int fromSample,
                                     int toSample,
                                     const juce::AudioBuffer<float>& input)
{
    Session session (sampleRate, blockSize, withValue (settings, move, move.from), input.getNumChannels());
    return session.render (input,
                           [&] (int start)
                           {
                               // Clamping holds the start value before the ramp and the end value
                               // after it. For 0 to -40 dB at 48 kHz from sample 24064 over 24000
                               // samples, the block at 36096 gets t = 12032 / 24000, about 0.501,
                               // and so -20.05 dB. toSample must be greater than fromSample.
                               const auto t =
                                   std::clamp ((double) (start - fromSample) / (toSample - fromSample), 0.0, 1.0);
                               const auto value = (float) (move.from + (move.to - move.from) * t);
                               for (const auto& id : move.ids)
                                   session.set (id, value);
                           });
}

juce::AudioBuffer<float> sine (int channels, int numSamples, double sampleRate, double hz, double peakDbfs)
{
    const auto amplitude = std::pow (10.0, peakDbfs / 20.0);
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is computed from the sample index, so no error builds up over a long tone.
        // Each channel gets the same value.
        const auto x = (float) (amplitude * std::sin (2.0 * pi * hz * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, x);
    }
    return b;
}

double onBin (double hz, double sampleRate)
{
    // A harmonic n whose frequency is (nearly) a multiple of the rate folds back onto (or next
    // to) another harmonic, where no alias can be told apart: a tone that divides the rate, 3 kHz
    // at 48 kHz, would hide every one of them. The nearest bin whose first 64 harmonics all stay
    // two guard bands clear of the rate's multiples is taken.
    const auto binHz = sampleRate / spectrumSize;
    const auto clear = [] (long long bin)
    {
        for (long long n = 1; n <= 64; ++n)
        {
            // Position of harmonic n within one period of the spectrum; the smaller of r and its
            // complement is the distance to the nearest multiple of the rate. For 3 kHz at 48 kHz
            // the bin is a sixteenth of spectrumSize, so n = 16 gives r = 0 and the bin is
            // refused.
            const auto r = (n * bin) % spectrumSize;
            if (std::min (r, spectrumSize - r) < 2 * guardBins)
                return false;
        }
        return true;
    };
    const auto nearest = std::llround (hz / binHz);
    // Searches outwards from the nearest bin in the order 0, 1, -1, 2, -2, so the closest
    // acceptable bin is taken and a tie goes to the higher one.
    for (long long offset = 0;; offset = offset > 0 ? -offset : 1 - offset)
        if (clear (nearest + offset))
            return (double) (nearest + offset) * binHz;
}

// Reads the last spectrumSize samples, so whatever comes before them serves as settling time.
// toneHz should come from onBin: between bins, the tone and its harmonics would spread beyond the
// excluded ranges and count as aliases.
Component strongestNonHarmonic (const juce::AudioBuffer<float>& signal, double sampleRate, double toneHz)
{
    const auto half = spectrumSize / 2;
    const auto binHz = sampleRate / spectrumSize;
    const auto toneBin = (int) std::lround (toneHz / binHz);
    if (signal.getNumSamples() < spectrumSize || toneBin <= guardBins || toneBin >= half)
        throw std::invalid_argument ("the signal is too short, or the tone is not below Nyquist");

    // Bins that belong to DC, the tone or a harmonic below Nyquist. A harmonic within the guard
    // above Nyquist counts as one at Nyquist: its fold lies beside it, and which side it falls
    // on is only a matter of how the tone was nudged onto a bin.
    std::vector<bool> excluded ((size_t) half + 1, false);
    // Leaves out everything up to 20 Hz plus the guard, so a constant offset or slow drift is not
    // reported as an alias.
    const auto dcEnd = (int) std::ceil (20.0 / binHz) + guardBins;
    for (int k = 0; k <= std::min (dcEnd, half); ++k)
        excluded[(size_t) k] = true;
    for (int h = toneBin; h <= half + guardBins; h += toneBin)
    {
        // A harmonic just above Nyquist is mirrored below it: h = half + 3 becomes half - 3.
        const auto at = std::min (h, spectrumSize - h);
        for (int k = std::max (0, at - guardBins); k <= std::min (half, at + guardBins); ++k)
            excluded[(size_t) k] = true;
    }

    // Computed once and kept for later calls, since its size does not change.
    static const auto window = blackmanHarris7 (spectrumSize);
    juce::dsp::FFT fft (spectrumOrder);
    // The transform works in place and needs twice its size in floats, with the samples in the
    // first half.
    std::vector<float> data (2 * (size_t) spectrumSize);
    Component worst { -400.0, 0.0 };
    const auto start = signal.getNumSamples() - spectrumSize;
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        // The previous channel's transform has overwritten the array, so it is cleared before the
        // next one is loaded.
        std::fill (data.begin(), data.end(), 0.0f);
        const auto* x = signal.getReadPointer (c, start);
        for (size_t i = 0; i < (size_t) spectrumSize; ++i)
            data[i] = (float) ((double) x[i] * window[i]);
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        // The reference is the tone in this channel's own output, so the window's gain and the
        // transform's scaling cancel in the ratio. The bounds checked on toneBin keep both
        // neighbours inside the spectrum.
        const auto tone = std::max ({ data[(size_t) toneBin - 1], data[(size_t) toneBin], data[(size_t) toneBin + 1] });
        for (int k = 0; k <= half; ++k)
            if (! excluded[(size_t) k])
            {
                const auto level = decibels ((double) data[(size_t) k] / (double) tone);
                // Keeps the strongest component over all channels. With nothing outside the
                // excluded bins the starting value of -400 dB stands.
                if (level > worst.levelDb)
                    worst = { level, k * binHz };
            }
    }
    return worst;
}

Component colourAlias (double sampleRate, double toneHz, double peakDbfs)
{
    // The same shifted frequency is used to make the tone and to analyse it, so that the excluded
    // bins match the signal.
    const auto hz = onBin (toneHz, sampleRate);
    // The quarter second in front of the analysed samples lets the processor settle and does not
    // enter the spectrum.
    const auto input = sine (2, samplesOf (0.25, sampleRate) + spectrumSize, sampleRate, hz, peakDbfs);
    const auto settings = allBands ("ratio", 1.0f) + allBands ("color", 100.0f);
    return strongestNonHarmonic (render (sampleRate, 512, settings, input), sampleRate, hz);
}

double highBandPeakDbfs (const juce::AudioBuffer<float>& signal,
                         double sampleRate,
                         int fromSample,
                         int toSample,
                         double cutoffHz)
{
    // Butterworth poles of order 8: Q = 1 / (2 cos theta), theta = (2k + 1) pi / 16.
    double peak = 0.0;
    const auto end = std::min (toSample, signal.getNumSamples());
    for (int c = 0; c < signal.getNumChannels(); ++c)
    {
        std::vector<HighPassSection> sections;
        // For k = 0 to 3 the Q values are about 0.51, 0.60, 0.90 and 2.56. Together the four
        // sections fall at 48 dB per octave, so a tone a decade below the cutoff is lowered by at
        // least 160 dB and leaves the band above clear for the measurement.
        for (int k = 0; k < 4; ++k)
            sections.emplace_back (cutoffHz, sampleRate, 1.0 / (2.0 * std::cos ((2 * k + 1) * pi / 16.0)));
        const auto* x = signal.getReadPointer (c);
        // The filter runs from the first sample although peaks count from fromSample on. Starting
        // it there would let its response to the sudden onset of the tone be taken for a click.
        for (int i = 0; i < end; ++i)
        {
            auto y = (double) x[i];
            for (auto& s : sections)
                y = s.process (y);
            if (i >= fromSample)
                peak = std::max (peak, std::abs (y));
        }
    }
    return decibels (peak);
}

// Returns the gain in dB at each frequency, from the spectrum of the output that follows a single
// quiet impulse. It reads the left channel, as both inputs are the same.
std::vector<double> smallSignalResponse (double sampleRate, const Settings& settings, const std::vector<double>& hz)
{
    constexpr double amplitude = 0.001; // -60 dBFS
    Session session (sampleRate, 512, settings);
    const auto at = samplesOf (0.5, sampleRate);
    // Leaves room for the processor's delay and for half a second of response after it.
    const auto length = session.latency() + samplesOf (0.5, sampleRate);
    juce::AudioBuffer<float> input (2, at + length);
    input.clear();
    for (int c = 0; c < 2; ++c)
        input.setSample (c, at, (float) amplitude);
    const auto out = session.render (input);

    // Starts at the input impulse and not at the delayed one. A delay changes the phase but not
    // the magnitude, so no alignment is needed as long as the whole response lies within length.
    auto response = magnitudesAt (out.getReadPointer (0, at), length, sampleRate, hz);
    // Dividing by the impulse height makes unity gain read 0 dB: an unchanged impulse sums to
    // 0.001, and 0.001 / 0.001 is 1.
    for (auto& r : response)
        r = decibels (r / amplitude);
    return response;
}

// Subtracting decibels divides the gains. Both responses must have been measured on the same
// frequency grid, because entries are matched by index.
std::vector<double> relativeTo (const std::vector<double>& responseDb, const std::vector<double>& referenceDb)
{
    std::vector<double> r (responseDb.size());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = responseDb[i] - referenceDb[i];
    return r;
}

std::vector<double> relativeToOwn (const std::vector<double>& responseDb, std::size_t index)
{
    return relativeTo (responseDb, std::vector<double> (responseDb.size(), responseDb[index]));
}

// Spaces count points evenly in pitch from low to high, both included, and merges the extra ones
// in ascending order. count must be at least 2 because of the division by count - 1.
std::vector<double> logFrequencies (double low, double high, int count, const std::vector<double>& extra)
{
    std::vector<double> f (extra);
    for (int i = 0; i < count; ++i)
        f.push_back (low * std::pow (high / low, (double) i / (count - 1)));
    std::sort (f.begin(), f.end());
    // unique removes neighbours that are equal, which is why the sort comes first. Values that
    // differ by a rounding error both stay, so an extra frequency can still be found exactly.
    f.erase (std::unique (f.begin(), f.end()), f.end());
    return f;
}

// The list must not be empty, as both iterators are dereferenced.
Span spanOf (const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    return { *low, *high };
}

// Adds the parts sample by sample and compares the sum with the reference, each read from its own
// start so that a delay can be lined up. The result is the energy of the remainder relative to the
// reference, over all channels: a ratio of 1e-14 reads -140 dB. The reference must not be silent.
double nullDepthDb (const std::vector<const juce::AudioBuffer<float>*>& parts,
                    int partsStart,
                    const juce::AudioBuffer<float>& reference,
                    int referenceStart,
                    int count)
{
    double residual = 0.0, power = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
        {
            const auto r = (double) reference.getSample (c, referenceStart + i);
            auto sum = 0.0;
            for (const auto* p : parts)
                sum += (double) p->getSample (c, partsStart + i);
            residual += (sum - r) * (sum - r);
            power += r * r;
        }
    return residual > 0.0 ? 10.0 * std::log10 (residual / power) : -400.0;
}

// Works in float like the buffers, so a result of 0 from finite samples means that they are equal
// in value.
float largestDifference (const juce::AudioBuffer<float>& a,
                         int aStart,
                         const juce::AudioBuffer<float>& b,
                         int bStart,
                         int count)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));
    return worst;
}

// For amplitudes, not power: 0.001 gives -60. Zero has no logarithm and is given the value -400,
// as are negative inputs.
double decibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -400.0;
}

double tonePeakAbove10kDbfs (const Settings& settings, const Move& move, Change how, double sampleRate, int blockSize)
{
    // The change starts on the first block boundary after half a second and lasts half a second
    // as a ramp; the measure runs on for half a second after it ends. What a step throws up
    // depends on where in the tone's cycle it lands (at 48 kHz, block 256, 20 dB between the
    // best and the worst place), so a step is made at three successive block boundaries, a
    // third of a cycle apart there, and the worst counts.
    const auto changeStart = (samplesOf (0.5, sampleRate) + blockSize - 1) / blockSize * blockSize;
    // A step needs room for the latest of its three positions, two blocks after the first. The
    // held cases use the same length, so they are measured over the same stretch as the step.
    const auto changeLength = how == Change::ramp ? samplesOf (0.5, sampleRate) : 2 * blockSize;
    const auto total = changeStart + changeLength + samplesOf (0.5, sampleRate);
    const auto tone = sine (2, total, sampleRate, 1000.0, -12.0);
    // Counts peaks from a quarter second into the signal to its end, which takes in the change
    // itself. The part before that lets the processor and the filter settle on the tone.
    const auto peakOf = [&] (const juce::AudioBuffer<float>& out)
    { return highBandPeakDbfs (out, sampleRate, samplesOf (0.25, sampleRate), total); };

    switch (how)
    {
        case Change::step:
        {
            auto worst = -400.0;
            // Each position gets its own render. One block of 256 samples at 48 kHz is 5 1/3
            // cycles of the 1 kHz tone, so three positions cover the thirds of a cycle.
            for (int k = 0; k < 3; ++k)
                worst = std::max (
                    worst,
                    peakOf (renderStep (sampleRate, blockSize, settings, move, changeStart + k * blockSize, tone)));
            return worst;
        }
        case Change::ramp:
            return peakOf (
                renderRamp (sampleRate, blockSize, settings, move, changeStart, changeStart + changeLength, tone));
        case Change::holdFrom:
            // The value is in place before the Session is prepared and does not change, which
            // gives the floor to judge the step against.
            return peakOf (render (sampleRate, blockSize, withValue (settings, move, move.from), tone));
        case Change::holdTo: return peakOf (render (sampleRate, blockSize, withValue (settings, move, move.to), tone));
    }
    return 0.0;
}

// Uniform noise between plus and minus the peak. One generator fills the channels in turn, so they
// differ from each other, and the same seed and sizes give the same samples again.
juce::AudioBuffer<float> noise (int channels, int numSamples, double peakDbfs, int seed)
{
    const auto amplitude = (float) std::pow (10.0, peakDbfs / 20.0);
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// The response is already relative to the input, so a flat sum lies at 0 dB and the largest
// magnitude is the deviation itself.
double minimumPhaseSumDeviationDb (double sampleRate, int bands)
{
    const auto settings = Settings { { "bands", (float) bands } } + allBands ("ratio", 1.0f) + allBands ("color", 0.0f);
    return spanOf (smallSignalResponse (sampleRate, settings, logFrequencies (20.0, 20000.0, 120))).largestMagnitude();
}

LinearNull linearPhaseNull (double sampleRate)
{
    const auto settings = Settings { { "phase", 1.0f } } + allBands ("ratio", 1.0f);
    Session session (sampleRate, 512, settings);
    const auto latency = session.latency();
    const auto length = samplesOf (1.0, sampleRate);
    // Longer than the compared stretch by the latency, so that the delayed output still covers
    // length samples.
    const auto input = noise (2, latency + length, -6.0, 17);
    const auto out = session.render (input);
    const auto noiseDb = nullDepthDb ({ &out }, latency, input, 0, length);

    // A fresh bank, so the kernels fill with the constant alone: from twice the latency on.
    juce::AudioBuffer<float> dc (2, 3 * latency + length);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, dc.getNumSamples());
    const auto dcOut = render (sampleRate, 512, settings, dc);
    // The output is read from twice the latency for latency + length samples, which ends exactly
    // at the end of the buffer. The input is constant, so the position it is read from does not
    // affect the comparison.
    return { noiseDb, largestDifference (dcOut, 2 * latency, dc, latency, latency + length) };
}

// Looks at the whole output from the first sample on, over all channels, so a sound made while
// starting up counts too.
float silenceOutPeak (double sampleRate, const Settings& settings)
{
    juce::AudioBuffer<float> silence (2, samplesOf (2.0, sampleRate));
    silence.clear();
    const auto out = render (sampleRate, 512, settings, silence);
    return out.getMagnitude (0, out.getNumSamples());
}

// Renders the same noise twice, once normally and once with "delta" on, and checks how closely the
// two outputs add up to the delayed input.
double deltaNullDb (double sampleRate, const Settings& settings)
{
    const auto input = noise (2, samplesOf (1.5, sampleRate), -6.0, 23);
    // Uses a Session directly because the latency is needed to line up the input, and the free
    // render function does not return it.
    Session plain (sampleRate, 512, settings);
    const auto latency = plain.latency();
    const auto out = plain.render (input);
    const auto delta = render (sampleRate, 512, settings + Settings { { "delta", 1.0f } }, input);
    // Both outputs are read from the plain session's latency, so they have to share the same
    // delay. The count is shortened by that amount to stay inside the buffers.
    return nullDepthDb ({ &out, &delta }, latency, input, 0, input.getNumSamples() - latency);
}
} // namespace soundcheck
