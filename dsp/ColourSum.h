#pragma once

#include "dsp/ColourStage.h"

#include <array>

namespace tarn
{
// Where the bands meet again while any of them has colour: per channel, the sum of the bands at
// the base rate goes up to the higher rate, the coloured bands' rests (ColourStage) are added
// there, and the whole comes back down. Every band so passes the same filters: a partly coloured
// split still sums flat, and a coloured band's plain and shaped parts stay in step. With no colour
// anywhere the chain is out of the path (the sum passes untouched, as it always did); it fades in
// and out over 20 ms, a raised cosine, when colour arrives or leaves while the audio runs.
class ColourSum
{
public:
    static constexpr int maxFactor = ColourStage::maxFactor;
    static constexpr int maxChannels = 2;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Whether the chain is (still) in the path: some band has colour, or the fade has not ended.
    bool isRunning() const noexcept { return wanted || position > 0; }

    // Once per row, before the channels: whether some band has colour. Colour already there when
    // the first row after prepare or reset comes starts with the chain fully in; colour arriving
    // later starts it from the sum's recent past (see remember), so its filters do not ring up.
    void setWanted (bool anyColour) noexcept;

    // While the chain is out of the path: the sum of one channel as it went out.
    void remember (int channel, const float* sum, int n) noexcept;

    // The share of the chain's output in the next sample (both channels take the same).
    float nextMix() noexcept;

    // One sample of one channel: the bands' sum at the base rate and their rests at the higher
    // rate, mixed with the dry sum by mix. The plain statement of what mixRow computes.
    float mixSample (int channel, float sum, const double* rests, float mix) noexcept;

    // mixSample over a row, in place; mixRow takes nextMix for every sample itself, so call it
    // for the first channel with advance true and for the second with the same row of mixes.
    void mixRow (int channel, float* sum, const double* rests, float* mixes, int n, bool advance) noexcept;

    void tidy() noexcept;

    // Silence in leaves the sum as it is: no fade under way, and a chain in the path holds zero.
    bool atRest() const noexcept
    {
        if (fresh || position != (wanted ? fadeLength : 0))
            return false;
        return ! isRunning() || (chain[0].atRest() && chain[1].atRest());
    }

private:
    int fadeLength = 960;
    int position = 0; // 0 (chain out of the path) .. fadeLength (all chain)
    bool wanted = false;
    bool fresh = true; // no row since prepare or reset
    std::array<Oversampler, maxChannels> chain;
    // About a thousand samples: the slowest pole of the half-bands has decayed by 100 dB.
    static constexpr int historyLength = 1024;
    std::array<std::array<float, historyLength>, maxChannels> history {};
    std::array<int, maxChannels> historyWrite {};
    void prime() noexcept;
};
} // namespace tarn
