/*
 * Blends each channel's sum with the same sum taken through an oversampling chain, where the rests
 * are added. For a row, setWanted comes first; then remember stores the outgoing sum while the
 * chain is out, or mixRow runs it. The channels share one fade position but have their own filters
 * and history rings.
 */
#include "dsp/ColourSum.h"

#include <algorithm>
#include <cmath>

namespace tarn
{
void ColourSum::prepare (double sampleRate) noexcept
{
    // At least one step, because nextMix divides by it; 48 kHz gives 960.
    fadeLength = std::max (1, (int) (0.02 * sampleRate));
    for (auto& c : chain)
        c.setFactor (Oversampler::factorFor (sampleRate));
    reset();
}

void ColourSum::reset() noexcept
{
    position = 0;
    wanted = false;
    fresh = true;
    for (auto& c : chain)
        c.reset();
    for (auto& h : history)
        h.fill (0.0f);
    historyWrite = {};
}

void ColourSum::remember (int channel, const float* sum, int n) noexcept
{
    // Runs every chunk while colour is off, so it copies in at most two runs.
    auto& h = history[(std::size_t) channel];
    auto& write = historyWrite[(std::size_t) channel];
    // A row longer than the ring keeps only its tail. With write at 1000 and n = 100, 24 samples
    // fill the end, 76 wrap to the start and write becomes 76.
    const auto first = std::max (0, n - historyLength);
    const auto count = n - first;
    const auto run = std::min (count, historyLength - write);
    std::copy_n (sum + first, run, h.data() + write);
    std::copy_n (sum + first + run, count - run, h.data());
    write = (write + count) % historyLength;
}

void ColourSum::prime() noexcept
{
    std::array<double, maxFactor> up {};
    for (std::size_t c = 0; c < chain.size(); ++c)
    {
        chain[c].reset();
        for (int k = 0; k < historyLength; ++k)
        {
            // The write index is at the oldest sample, so the ring replays in time order; only the
            // filter state is wanted, not the output.
            chain[c].up (history[c][(std::size_t) ((historyWrite[c] + k) % historyLength)], up.data());
            chain[c].down (up.data());
        }
    }
}

void ColourSum::setWanted (bool anyColour) noexcept
{
    // Must come before wanted changes, or isRunning would already be true. Colour returning during
    // a fade-out finds live filters and skips priming.
    if (anyColour && ! isRunning() && ! fresh)
        prime();
    wanted = anyColour;
    if (fresh && wanted)
        position = fadeLength;
    fresh = false;
}

float ColourSum::nextMix() noexcept
{
    // A reversal in mid-fade continues from the present position, so the mix does not jump.
    position = std::clamp (position + (wanted ? 1 : -1), 0, fadeLength);
    const auto t = (double) position / fadeLength;
    return (float) (0.5 - 0.5 * std::cos (3.141592653589793 * t));
}

float ColourSum::mixSample (int channel, float sum, const double* rests, float mix) noexcept
{
    auto& c = chain[(std::size_t) channel];
    std::array<double, maxFactor> up {};
    c.up (sum, up.data());
    for (std::size_t j = 0; j < (std::size_t) c.getFactor(); ++j)
        up[j] += rests[j];
    const auto through = c.down (up.data());
    return (float) ((double) sum + (double) mix * (through - (double) sum));
}

void ColourSum::mixRow (int channel, float* sum, const double* rests, float* mixes, int n, bool advance) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Advancing for the second channel as well would run the shared fade at double speed.
        if (advance)
            mixes[i] = nextMix();
        sum[i] = mixSample (channel, sum[i], rests + i * chain[(std::size_t) channel].getFactor(), mixes[i]);
    }
}

void ColourSum::tidy() noexcept
{
    if (! isRunning())
        return; // out of the path: primed or reset before it is used again
    for (auto& c : chain)
        if (! c.tidy())
            c.reset();
}
} // namespace tarn
