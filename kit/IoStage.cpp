/*
 * Wraps a processor's block: beginBlock runs before the processing and endBlock after it, on the
 * same buffer. beginBlock keeps the raw input in a ring, measures its weighted power, applies the
 * input gain and feeds the input meter; once bypass has fully faded in, it plays the delayed ring
 * instead and returns false, the block being finished. endBlock turns the smoothed difference
 * between input and output power into a matching gain, ramps to it together with the output gain,
 * fades to or from the delayed input and feeds the output meter. It relies on the ring position,
 * delay and input power that beginBlock left for the same block.
 */
#include "kit/IoStage.h"

#include <cmath>

namespace family
{
namespace
{
double decibelsToGain (double db)
{
    // At -100 dB and below the gain is exactly zero, so the bottom of a range mutes; -6 dB gives
    // 10^-0.3, about 0.501.
    return db > -100.0 ? std::pow (10.0, db / 20.0) : 0.0;
}
} // namespace

//==============================================================================
void IoStage::Weigher::design (double rate) noexcept
{
    {
        const auto w = 10568.157151291465 / rate;
        const auto alpha = std::sin (w) / 1.41435048;
        const auto a = 1.258914095721333;
        const auto c = std::cos (w);
        const auto root = 2.0 * std::sqrt (a) * alpha;
        // Dividing by a0 here lets the recursion in power() leave it out. The shelf passes the
        // lowest frequencies at unity and raises the top by a squared, about 1.585 or 4 dB.
        const auto a0 = (a + 1.0) - (a - 1.0) * c + root;
        shelf.b0 = a * ((a + 1.0) + (a - 1.0) * c + root) / a0;
        shelf.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
        shelf.b2 = a * ((a + 1.0) + (a - 1.0) * c - root) / a0;
        shelf.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
        shelf.a2 = ((a + 1.0) - (a - 1.0) * c - root) / a0;
    }
    {
        const auto w = 239.61222478638788 / rate;
        const auto alpha = std::sin (w) / 1.00065408;
        const auto c = std::cos (w);
        // The numerator below sums to zero, so a constant offset in the signal adds nothing to the
        // settled power; at half the sample rate the gain is one.
        const auto a0 = 1.0 + alpha;
        highPass.b0 = (1.0 + c) / 2.0 / a0;
        highPass.b1 = -(1.0 + c) / a0;
        highPass.b2 = highPass.b0;
        highPass.a1 = -2.0 * c / a0;
        highPass.a2 = (1.0 - alpha) / a0;
    }
    designedRate = rate;
}

void IoStage::Weigher::reset() noexcept
{
    // Only the filter memory goes; the coefficients stay valid until power() sees another rate.
    shelfState = {};
    highPassState = {};
}

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double rate) noexcept
{
    if (rate != designedRate)
        design (rate);

    const auto n = buffer.getNumSamples();
    const auto channels = std::min (buffer.getNumChannels(), 2);
    if (n < 1 || channels < 1)
        return 0.0;

    // Transposed form: z holds two partial sums, so y needs only z[0]. The order matters, because
    // z[0] has to take the old z[1] before that is overwritten.
    const auto run = [] (const Section& s, std::array<double, 2>& z, double x)
    {
        const auto y = s.b0 * x + z[0];
        z[0] = s.b1 * x - s.a1 * y + z[1];
        z[1] = s.b2 * x - s.a2 * y;
        return y;
    };

    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        auto& zs = shelfState[(size_t) c];
        auto& zh = highPassState[(size_t) c];
        for (int i = 0; i < n; ++i)
        {
            const auto y = run (highPass, zh, run (shelf, zs, (double) data[i]));
            sum += y * y;
        }
    }
    // The mean over samples and channels, so the same signal in one channel or in both reads the
    // same.
    return sum / ((double) n * (channels >= 2 ? 2.0 : 1.0));
}

//==============================================================================
float IoStage::gainOf (const std::atomic<float>* db) noexcept
{
    return db == nullptr ? 1.0f : (float) decibelsToGain ((double) db->load (std::memory_order_relaxed));
}

juce::AudioBuffer<float> IoStage::viewOf (juce::AudioBuffer<float>& buffer, int channels) const noexcept
{
    // The view refers to the buffer's own samples, so whatever is written through it lands in the
    // caller's buffer.
    return { buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples() };
}

void IoStage::prepare (double newSampleRate, bool truePeak)
{
    truePeakMode.store (truePeak);
    sampleRate = newSampleRate;
    for (auto& ring : bypassRing)
        ring.assign ((size_t) ringSize, 0.0f);
    bypassWrite = 0;
    // The bypass mix and both gains start at their present settings, so the first block after
    // prepare neither fades nor ramps in from old values.
    bypassMix = isOn (bypass) ? 1.0f : 0.0f;
    inWeigher.reset();
    outWeigher.reset();
    inLoudness = outLoudness = 0.0;
    loudnessStarted = false;
    matchState = 0.0f;
    inputGainNow = gainOf (inGain);
    outputGainNow = gainOf (outGain);
    matchDb.store (0.0f);
}

// A ramp from one gain to another across the block; returns the gain reached. Unity to unity
// touches nothing, so neutral gains leave every sample as it was.
float IoStage::ramp (juce::AudioBuffer<float>& view, float from, float to) noexcept
{
    if (std::abs (from - 1.0f) < 1e-6f && std::abs (to - 1.0f) < 1e-6f)
        return 1.0f;
    const auto n = view.getNumSamples();
    // The last sample stops one step short of the target, and the next block starts on it: 0.5 to
    // 1.0 over four samples gives 0.5, 0.625, 0.75, 0.875. The division needs n of at least 1,
    // which beginBlock ensures.
    const auto step = (to - from) / (float) n;
    for (int c = 0; c < view.getNumChannels(); ++c)
    {
        auto* data = view.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            data[i] *= from + step * (float) i;
    }
    return to;
}

bool IoStage::beginBlock (juce::AudioBuffer<float>& buffer, int viewChannels, int latency) noexcept
{
    const auto n = buffer.getNumSamples();
    blockPassesThrough = n < 1 || viewChannels < 1 || bypassRing[0].empty();
    if (blockPassesThrough)
        return true;

    auto view = viewOf (buffer, viewChannels);
    const auto stageChannels = std::min (viewChannels, 2);
    // Wrapping by mask needs ringSize to be a power of two. It also brings negative positions back
    // into the ring: -64 becomes ringSize - 64.
    constexpr auto mask = ringSize - 1;

    // The raw input, kept for the bypass.
    blockStart = bypassWrite;
    for (int c = 0; c < stageChannels; ++c)
    {
        const auto* in = view.getReadPointer (c);
        auto* ring = bypassRing[(size_t) c].data();
        for (int i = 0; i < n; ++i)
            ring[(blockStart + i) & mask] = in[i];
    }
    bypassWrite = (blockStart + n) & mask;
    blockDelay = std::clamp (latency, 0, maxDelay);

    if (isOn (bypass) && bypassMix >= 1.0f)
    {
        // Fully bypassed: the input from the latency ago; the band engine stays frozen.
        for (int c = 0; c < stageChannels; ++c)
        {
            auto* out = view.getWritePointer (c);
            const auto* ring = bypassRing[(size_t) c].data();
            for (int i = 0; i < n; ++i)
                out[i] = ring[(blockStart + i - blockDelay) & mask];
        }
        feedMeter (inTap, view);
        feedMeter (outTap, view);
        matchDb.store (0.0f, std::memory_order_relaxed);
        return false;
    }

    // A new input gain rescales the output estimate, so the match need not learn it again.
    const auto g = gainOf (inGain);
    // The estimate is a power, so it scales with the square of the gain: going from 0.5 to 1.0
    // multiplies it by 4, which lowers the match's goal by 6 dB at once.
    if (loudnessStarted && inputGainNow > 1e-6f && std::abs (g - inputGainNow) > 1e-6f)
        outLoudness *= ((double) g / inputGainNow) * ((double) g / inputGainNow);

    // Measured ahead of the input gain, so the match also makes up for the level that gain adds or
    // takes away.
    blockInPower = inWeigher.power (view, sampleRate);
    inputGainNow = ramp (view, inputGainNow, g);
    feedMeter (inTap, view);
    return true;
}

void IoStage::endBlock (juce::AudioBuffer<float>& buffer, int viewChannels) noexcept
{
    if (blockPassesThrough)
        return;

    auto view = viewOf (buffer, viewChannels);
    const auto n = buffer.getNumSamples();
    // Measured before the output gain, or the match would work against the output knob.
    const auto outPower = outWeigher.power (view, sampleRate);
    const auto matchOn = isOn (gainMatch) && ! (listening != nullptr && *listening > 0.5f);

    // Loudness is tracked only while there is something to hear; near silence holds the match.
    if (blockInPower >= 1e-7)
    {
        if (! loudnessStarted)
        {
            // The first audible block seeds both averages outright; rising from zero would give a
            // meaningless ratio at the start. The floor keeps the division and logarithm below
            // finite when the output is silent.
            inLoudness = blockInPower;
            outLoudness = std::max (outPower, 1e-12);
            loudnessStarted = true;
        }
        else
        {
            // An average with a time constant of one second whatever the block size: 480 samples
            // at 48 kHz give k of about 0.01.
            const auto k = 1.0 - std::exp (-n / sampleRate);
            inLoudness += k * (blockInPower - inLoudness);
            outLoudness += k * (outPower - outLoudness);
        }
        // Positive when the output is quieter than the input. Input power 0.01 against output
        // power 0.04 gives about -6 dB. The state then follows with a time constant of a quarter
        // of a second.
        const auto diff = std::clamp (10.0 * std::log10 (inLoudness / std::max (outLoudness, 1e-12)), -24.0, 24.0);
        matchState += (float) ((diff - matchState) * (1.0 - std::exp (-4.0 * n / sampleRate)));
    }

    const auto match = matchOn ? (float) decibelsToGain (matchState) : 1.0f;
    const auto target = match * gainOf (outGain);
    outputGainNow = ramp (view, outputGainNow, target);

    // Crossfade towards the raw input, delayed by the latency, over 8 ms.
    const auto bypassOn = isOn (bypass);
    // Runs on after bypass is switched off, until the mix is back at zero.
    if (bypassOn || bypassMix > 0.0f)
    {
        constexpr auto mask = ringSize - 1;
        const auto step = (float) (1.0 / (0.008 * sampleRate));
        const auto toward = bypassOn ? 1.0f : 0.0f;
        const auto stageChannels = std::min (viewChannels, 2);
        for (int i = 0; i < n; ++i)
        {
            // The clamp lets the mix land exactly on 0 or 1 without overshoot, and reaching 1 is
            // what lets beginBlock take its fully bypassed path. At 48 kHz a full fade takes 384
            // samples.
            bypassMix += std::clamp (toward - bypassMix, -step, step);
            for (int c = 0; c < stageChannels; ++c)
            {
                auto* out = view.getWritePointer (c);
                const auto dry = bypassRing[(size_t) c][(size_t) ((blockStart - blockDelay + i) & mask)];
                out[i] = out[i] * (1.0f - bypassMix) + dry * bypassMix;
            }
        }
    }

    feedMeter (outTap, view);
    matchDb.store (matchOn ? matchState : 0.0f, std::memory_order_relaxed);
}

void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = std::min (buffer.getNumChannels(), 2);
    tap.channels = channels;
    const auto truePeak = truePeakMode.load (std::memory_order_relaxed);
    bool clipping = false;

    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        // The run outlives the block, so a flat top split across two blocks is still counted as
        // one.
        auto& run = tap.fullScaleRun[(size_t) c];
        auto& estimator = tap.truePeak[(size_t) c];
        float peak = 0.0f, sum = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            const auto x = data[i];
            const auto magnitude = std::abs (x);
            if (magnitude > 1.0f)
            {
                clipping = true;
            }
            else if (magnitude >= 0.9995f)
            {
                // The third sample in a row at full scale counts as a clip.
                clipping = clipping || run >= 2;
                ++run;
            }
            else
            {
                run = 0;
            }
            sum += x * x;
            peak = std::max (peak, truePeak ? estimator.push (x) : magnitude);
        }

        auto& tapPeak = tap.peak[(size_t) c];
        tapPeak.store (std::max (tapPeak.load (std::memory_order_relaxed), peak), std::memory_order_relaxed);
        auto& tapSum = tap.sumSquares[(size_t) c];
        tapSum.store (tapSum.load (std::memory_order_relaxed) + sum, std::memory_order_relaxed);
    }

    tap.samples.store (tap.samples.load (std::memory_order_relaxed) + n, std::memory_order_relaxed);
    if (clipping)
        tap.clip.store (true, std::memory_order_relaxed);
}
} // namespace family
