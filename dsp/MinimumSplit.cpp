#include "dsp/MinimumSplit.h"

#include "dsp/Double2.h"

#include <cmath>

namespace tarn
{
namespace
{
constexpr double twoPi = 6.283185307179586;

template <typename T>
struct Section
{
    T b0, b1, b2, a1, a2;
};

inline Section<double> scalarSection (const MinimumSplit::Coefficients& c) noexcept
{
    return { c.b0, c.b1, c.b2, c.a1, c.a2 };
}

inline Section<Double2> stereoSection (const MinimumSplit::Coefficients& c) noexcept
{
    return { Double2::broadcast (c.b0), Double2::broadcast (c.b1), Double2::broadcast (c.b2),
             Double2::broadcast (c.a1), Double2::broadcast (c.a2) };
}

inline double roundToFloat (double x) noexcept
{
    return (double) (float) x;
}

inline Double2 roundToFloat (Double2 x) noexcept
{
    return x.roundedToFloat();
}

// y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y, rounded to float on the way out.
template <typename T>
inline T runSection (const Section<T>& s, T& z1, T& z2, T x) noexcept
{
    const T y = s.b0 * x + z1;
    z1 = s.b1 * x - s.a1 * y + z2;
    z2 = s.b2 * x - s.a2 * y;
    return roundToFloat (y);
}
} // namespace

MinimumSplit::MinimumSplit()
{
    designedFrequency.fill (-1.0f);
}

void MinimumSplit::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void MinimumSplit::reset() noexcept
{
    crossoverState = {};
    allpassState = {};
}

void MinimumSplit::setBandCount (int count) noexcept
{
    bandCount = count < 2 ? 2 : (count > maxBands ? maxBands : count);
}

void MinimumSplit::updateCrossover (int crossover, float frequency) noexcept
{
    const auto j = (size_t) crossover;
    if (std::abs (frequency - designedFrequency[j]) >= 1e-6f || designedRate[j] != sampleRate)
    {
        design (crossover, frequency);
        designedFrequency[j] = frequency;
        designedRate[j] = sampleRate;
    }
}

void MinimumSplit::design (int crossover, float frequency) noexcept
{
    const auto w = twoPi * (double) frequency / sampleRate;
    const auto s = std::sin (w);
    const auto c = std::cos (w);
    const auto alpha = s / 1.4142135623730951;
    const auto a0 = 1.0 + alpha;
    const auto a1 = -2.0 * c / a0;
    const auto a2 = (1.0 - alpha) / a0;

    auto& lp = lowPass[(size_t) crossover];
    lp.b0 = (1.0 - c) / 2.0 / a0;
    lp.b1 = (1.0 - c) / a0;
    lp.b2 = lp.b0;
    lp.a1 = a1;
    lp.a2 = a2;

    auto& hp = highPass[(size_t) crossover];
    hp.b0 = (1.0 + c) / 2.0 / a0;
    hp.b1 = -(1.0 + c) / a0;
    hp.b2 = hp.b0;
    hp.a1 = a1;
    hp.a2 = a2;

    auto& ap = allpass[(size_t) crossover];
    ap.b0 = a2;
    ap.b1 = a1;
    ap.b2 = a0 / a0;
    ap.a1 = a1;
    ap.a2 = a2;
}

void MinimumSplit::process (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept
{
    if (numSamples < 1)
        return;

    if (numChannels < 2)
    {
        processChannel (in[0], 0, numSamples, out);
        return;
    }

    switch (bandCount)
    {
        case 2: processStereo<2> (in, numSamples, out); break;
        case 3: processStereo<3> (in, numSamples, out); break;
        case 4: processStereo<4> (in, numSamples, out); break;
        case 5: processStereo<5> (in, numSamples, out); break;
        default: processStereo<6> (in, numSamples, out); break;
    }
}

void MinimumSplit::processChannel (const float* in, int channel, int numSamples, float* out[][2]) noexcept
{
    const auto c = (size_t) channel;
    const auto crossovers = bandCount - 1;
    std::array<double, maxBands> band {};

    for (int i = 0; i < numSamples; ++i)
    {
        double x = in[i];

        for (int j = 0; j < crossovers; ++j)
        {
            auto& st = crossoverState[(size_t) j];
            const auto lp = scalarSection (lowPass[(size_t) j]);
            const auto hp = scalarSection (highPass[(size_t) j]);
            const auto low = runSection (lp, st[0][0][c], st[0][1][c], x);
            band[(size_t) j] = runSection (lp, st[1][0][c], st[1][1][c], low);
            const auto high = runSection (hp, st[2][0][c], st[2][1][c], x);
            x = runSection (hp, st[3][0][c], st[3][1][c], high);
        }
        band[(size_t) crossovers] = x;

        for (int k = 0; k + 2 < bandCount; ++k)
            for (int m = k + 1; m < crossovers; ++m)
            {
                auto& st = allpassState[(size_t) k][(size_t) (m - k - 1)];
                band[(size_t) k] = runSection (scalarSection (allpass[(size_t) m]), st[0][c], st[1][c], band[(size_t) k]);
            }

        for (int k = 0; k < bandCount; ++k)
            out[k][c][i] = (float) band[(size_t) k];
    }
}

template <int bands>
void MinimumSplit::processStereo (const float* const* in, int numSamples, float* out[][2]) noexcept
{
    constexpr int crossovers = bands - 1;

    // Coefficients broadcast and state loaded once per call; the loops below unroll completely.
    std::array<Section<Double2>, (std::size_t) crossovers> lp, hp, ap;
    std::array<std::array<Double2, 2 * sectionsPerCrossover>, (std::size_t) crossovers> xs;
    std::array<std::array<Double2, 2 * maxAllpassBands>, maxAllpassBands> as;

    for (int j = 0; j < crossovers; ++j)
    {
        lp[(size_t) j] = stereoSection (lowPass[(size_t) j]);
        hp[(size_t) j] = stereoSection (highPass[(size_t) j]);
        ap[(size_t) j] = stereoSection (allpass[(size_t) j]);
        for (int s = 0; s < sectionsPerCrossover; ++s)
            for (int w = 0; w < 2; ++w)
                xs[(size_t) j][(size_t) (2 * s + w)] = Double2::load (crossoverState[(size_t) j][(size_t) s][(size_t) w].data());
    }
    for (int k = 0; k + 2 < bands; ++k)
        for (int m = 0; m + k + 2 < bands; ++m)
            for (int w = 0; w < 2; ++w)
                as[(size_t) k][(size_t) (2 * m + w)] = Double2::load (allpassState[(size_t) k][(size_t) m][(size_t) w].data());

    const auto* inL = in[0];
    const auto* inR = in[1];

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<Double2, (std::size_t) bands> band;
        auto x = Double2::fromFloats (inL[i], inR[i]);

        for (int j = 0; j < crossovers; ++j)
        {
            auto& st = xs[(size_t) j];
            const auto low = runSection (lp[(size_t) j], st[0], st[1], x);
            band[(size_t) j] = runSection (lp[(size_t) j], st[2], st[3], low);
            const auto high = runSection (hp[(size_t) j], st[4], st[5], x);
            x = runSection (hp[(size_t) j], st[6], st[7], high);
        }
        band[(size_t) crossovers] = x;

        for (int k = 0; k + 2 < bands; ++k)
            for (int m = k + 1; m < crossovers; ++m)
            {
                auto& st = as[(size_t) k];
                const auto n = (size_t) (2 * (m - k - 1));
                band[(size_t) k] = runSection (ap[(size_t) m], st[n], st[n + 1], band[(size_t) k]);
            }

        for (int k = 0; k < bands; ++k)
            band[(size_t) k].storeFloats (out[k][0][i], out[k][1][i]);
    }

    for (int j = 0; j < crossovers; ++j)
        for (int s = 0; s < sectionsPerCrossover; ++s)
            for (int w = 0; w < 2; ++w)
                xs[(size_t) j][(size_t) (2 * s + w)].store (crossoverState[(size_t) j][(size_t) s][(size_t) w].data());
    for (int k = 0; k + 2 < bands; ++k)
        for (int m = 0; m + k + 2 < bands; ++m)
            for (int w = 0; w < 2; ++w)
                as[(size_t) k][(size_t) (2 * m + w)].store (allpassState[(size_t) k][(size_t) m][(size_t) w].data());
}

} // namespace tarn
