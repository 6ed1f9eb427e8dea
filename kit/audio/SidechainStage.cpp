/*
 * Keeps a latency-delayed copy of the dry input in two rings, turns the external sidechain into a
 * gained and high-passed key, and can replace the processed output with the dry-minus-processed
 * difference or with that key. Within a block, captureDry has to see the buffer before the engine
 * overwrites it, and finishBlock then combines that delayed copy with the engine's result.
 * routeSidechain fills scBuffer, which keyMirrors and finishBlock read afterwards. The ring
 * position, key filter state and sidechain latch carry over between blocks until prepare resets
 * them.
 */
#include "kit/audio/SidechainStage.h"

#include <algorithm>
#include <cmath>

namespace family
{
void SidechainStage::prepare (double newSampleRate, int maxBlock)
{
    sampleRate = newSampleRate;
    // Blocks longer than this are cut to it by captureDry and finishBlock, and refused by
    // routeSidechain and keyMirrors, since both buffers hold only this many samples.
    capacity = std::max (4096, maxBlock);
    dryBuffer.setSize (2, capacity);
    dryBuffer.clear();
    scBuffer.setSize (2, capacity);
    scBuffer.clear();
    filterState = {};
    // No setting from 20 Hz up lies within 0.01 of -1, so the first routed block designs the
    // filter for the new sample rate.
    designedFrequency = -1.0f;
    sidechainActive.store (false, std::memory_order_relaxed);
    sidechainSeen = false;
    for (auto& ring : dryRing)
        ring.assign ((size_t) ringSize, 0.0f);
    dryWrite = 0;
}

void SidechainStage::captureDry (const juce::AudioBuffer<float>& buffer, int numChannels, int latency) noexcept
{
    if (dryRing[0].empty())
        return;

    const auto delay = std::clamp (latency, 0, maxAlignment);
    const auto m = std::min (buffer.getNumSamples(), capacity);
    constexpr auto mask = ringSize - 1;

    // Each segment is written into the ring, then read back delayed, in contiguous runs; segments
    // no longer than the ring minus the largest delay read what sample-by-sample order would.
    constexpr int segment = ringSize - maxAlignment;
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        auto* ring = dryRing[(size_t) c].data();
        auto* dry = dryBuffer.getWritePointer (c);
        // With the largest delay, a segment of 16384 - 8192 = 8192 samples reads back to 8192
        // before its start and writes up to 8191 after it: exactly one ring length. A longer
        // segment would overwrite samples still to be read. Writing comes first because a delay
        // shorter than the segment reads samples of this same block.
        for (int start = 0; start < m; start += segment)
        {
            const auto end = std::min (m, start + segment);
            for (int i = start; i < end;)
            {
                // A run stops at the ring's end: with w = 16000 and 512 samples left, 384 are
                // copied, then the other 128 from index 0.
                const auto w = (dryWrite + i) & mask;
                const auto run = std::min (end - i, ringSize - w);
                std::copy_n (in + i, run, ring + w);
                i += run;
            }
            for (int i = start; i < end;)
            {
                // The sum may be negative; the mask wraps it, so -256 becomes 16128.
                const auto r = (dryWrite + i - delay) & mask;
                const auto run = std::min (end - i, ringSize - r);
                std::copy_n (ring + r, run, dry + i);
                i += run;
            }
        }
    }
    // Moved only after both channels, which must start from the same position.
    dryWrite = (dryWrite + m) & mask;
}

void SidechainStage::primeDry (const float* const* history, int numChannels, int numSamples) noexcept
{
    if (dryRing[0].empty())
        return;
    // The delay never exceeds maxAlignment, so older history could not be read; of 10000 samples
    // the first 1808 are skipped.
    const auto count = std::min (numSamples, maxAlignment);
    constexpr auto mask = ringSize - 1;
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const auto* in = history[c] + (numSamples - count);
        auto* ring = dryRing[(size_t) c].data();
        // Fills the places just behind dryWrite without moving it, so the next captureDry finds
        // them as its past. It must therefore run before that block's captureDry.
        for (int i = 0; i < count; ++i)
            ring[(dryWrite - count + i) & mask] = in[i];
    }
}

bool SidechainStage::routeSidechain (const float* const* sidechain,
                                     int numSidechainChannels,
                                     int numSamples,
                                     float inGainDb) noexcept
{
    // Cleared first so that each early return below leaves it false.
    sidechainActive.store (false, std::memory_order_relaxed);

    // The sidechain takes the input gain too, so thresholds keep their meaning.
    const auto gain = inGainDb > -100.0f ? std::pow (10.0f, inGainDb / 20.0f) : 0.0f;

    if (numSamples < 1 || numSidechainChannels < 1 || sidechain == nullptr || numSamples > capacity)
        return false;

    // A latch: one peak of 1e-7 (-140 dB) or more, measured before the gain, keeps the sidechain
    // in use through later silence until prepare.
    if (! sidechainSeen)
    {
        float peak = 0.0f;
        for (int c = 0; c < numSidechainChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                peak = std::max (peak, std::abs (tarn::safeSample (sidechain[c][i])));
        if (peak < 1e-7f)
            return false;
        sidechainSeen = true;
    }

    sidechainActive.store (true, std::memory_order_relaxed);

    const auto f =
        filterFrequency != nullptr ? tarn::finiteOr (filterFrequency->load (std::memory_order_relaxed), 20.0f) : 20.0f;
    if (std::abs (f - designedFrequency) > 0.01f)
    {
        design (f);
        // Stores the unclamped value: a parameter at 1500 is designed at 1000 Hz, yet still
        // compares equal next block and causes no redesign.
        designedFrequency = f;
    }

    for (int c = 0; c < 2; ++c)
    {
        // A mono sidechain feeds both key channels.
        const auto* source = sidechain[std::min (c, numSidechainChannels - 1)];
        auto* out = scBuffer.getWritePointer (c);
        auto& z = filterState[(size_t) c];

        // A non-finite or absurd key sample counts as silence, like a broken main input sample.
        for (int i = 0; i < numSamples; ++i)
            out[i] = tarn::safeSample (source[i]) * gain;

        if (f > 21.0f)
        {
            for (int i = 0; i < numSamples; ++i)
                out[i] = tarn::runBiquad (filter, z[0], z[1], out[i]);
            // A non-finite word would feed back into all later output. Tiny ones are zeroed so
            // that a decaying tail reaches the exact zero atRest looks for.
            for (auto& word : z)
                word = std::isfinite (word) && std::abs (word) >= 1e-30f ? word : 0.0f;
        }
        else
        {
            // The lowest setting switches the filter off.
            z = {};
        }
    }
    return true;
}

namespace
{
// std::equal's answer (== per sample, so -0 matches 0 and NaN matches nothing), 64 samples at a
// time with no early exit inside a run, so the comparison vectorises: hosts that feed an unused
// sidechain a copy of the input make this run on every block.
bool sameSamples (const float* a, const float* b, int n) noexcept
{
    constexpr int run = 64;
    int i = 0;
    // For 480 samples, seven runs cover 448 and the loop below checks the last 32.
    for (; i + run <= n; i += run)
    {
        unsigned differ = 0;
        for (int j = i; j < i + run; ++j)
            differ |= a[j] != b[j] ? 1u : 0u;
        if (differ != 0)
            return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
} // namespace

// Compares the key after gain and filter, so it means something only once routeSidechain has
// accepted this block; a refused block leaves older samples in scBuffer.
bool SidechainStage::keyMirrors (const juce::AudioBuffer<float>& buffer, int numChannels) const noexcept
{
    const auto n = buffer.getNumSamples();
    if (n > capacity || numChannels < 1)
        return false;
    for (int k = 0; k < 2; ++k)
    {
        const auto* key = scBuffer.getReadPointer (k);
        const auto* own = buffer.getReadPointer (std::min (k, numChannels - 1));
        if (! sameSamples (key, own, n))
            return false;
    }
    return true;
}

void SidechainStage::design (float frequency) noexcept
{
    const auto f = (double) std::clamp (frequency, 20.0f, 1000.0f);
    filter = tarn::narrowed (tarn::biquad::highPass (tarn::biquad::angle (f, sampleRate), tarn::biquad::butterworthQ));
}

bool SidechainStage::atRest (int numSidechainChannels, int numSamples) const noexcept
{
    // What routeSidechain answers for a silent key.
    const auto used = numSamples >= 1 && numSidechainChannels >= 1 && numSamples <= capacity && sidechainSeen;
    // A silent key cannot set the latch, so an unseen sidechain stays unused; a differing flag
    // means the next block would change it.
    if (sidechainActive.load (std::memory_order_relaxed) != used)
        return false;
    // An unused sidechain returns from routeSidechain before the frequency is read, so a pending
    // redesign matters only here.
    if (used)
    {
        const auto f = filterFrequency != nullptr
                           ? tarn::finiteOr (filterFrequency->load (std::memory_order_relaxed), 20.0f)
                           : 20.0f;
        if (std::abs (f - designedFrequency) > 0.01f)
            return false;
    }
    for (const auto& z : filterState)
        if (z[0] != 0.0f || z[1] != 0.0f)
            return false;
    const auto listening = tarn::isOn (delta) || (used && tarn::isOn (listen));
    return listenActive == (listening ? 1.0f : 0.0f);
}

void SidechainStage::finishBlock (juce::AudioBuffer<float>& buffer, int numChannels, bool used) noexcept
{
    const auto n = std::min (buffer.getNumSamples(), capacity);
    const auto engineChannels = std::min (numChannels, 2);
    const auto deltaOn = tarn::isOn (delta);
    const auto listenOn = tarn::isOn (listen);

    if (deltaOn)
        for (int c = 0; c < engineChannels; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto* dry = dryBuffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = dry[i] - out[i];
        }

    // Comes after delta and overwrites it, so listen wins when both are on.
    if (used && listenOn && sidechainActive.load (std::memory_order_relaxed) && buffer.getNumChannels() > 0)
    {
        buffer.copyFrom (0, 0, scBuffer, 0, 0, n);
        if (engineChannels == 2)
            buffer.copyFrom (1, 0, scBuffer, 1, 0, n);
    }

    listenActive = (deltaOn || (used && listenOn)) ? 1.0f : 0.0f;
}
} // namespace family
