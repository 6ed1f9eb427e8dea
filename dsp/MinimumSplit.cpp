#include "dsp/MinimumSplit.h"

#include "dsp/Double2.h"
#include "dsp/SimdLevel.h"

#include <algorithm>
#include <cmath>

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace tarn
{
namespace
{
// Coefficients on lanes, for the stereo paths; the plain path runs the shared scalar section.
template <typename T>
struct Section
{
    T b0, b1, b2, a1, a2;
};

inline Section<Double2> stereoSection (const MinimumSplit::Coefficients& c) noexcept
{
    return { Double2::broadcast (c.b0),
             Double2::broadcast (c.b1),
             Double2::broadcast (c.b2),
             Double2::broadcast (c.a1),
             Double2::broadcast (c.a2) };
}

// runBiquad on two lanes, rounded to float on the way out as the plain path's float output is.
inline Double2 runSection (const Section<Double2>& s, Double2& z1, Double2& z2, Double2 x) noexcept
{
    const auto y = s.b0 * x + z1;
    z1 = s.b1 * x - s.a1 * y + z2;
    z2 = s.b2 * x - s.a2 * y;
    return y.roundedToFloat();
}
} // namespace

#if TARN_SIMD_AVX2
namespace
{
// Four lanes: left and right of two sections that share their input or their coefficients.
struct Quad
{
    __m256d b0, b1, b2, a1, a2;
};

__attribute__ ((target ("avx2,fma"))) inline __m256d pair (__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
}

__attribute__ ((target ("avx2,fma"))) inline Quad quadOf (const MinimumSplit::Coefficients& low,
                                                          const MinimumSplit::Coefficients& high) noexcept
{
    return { _mm256_set_pd (high.b0, high.b0, low.b0, low.b0),
             _mm256_set_pd (high.b1, high.b1, low.b1, low.b1),
             _mm256_set_pd (high.b2, high.b2, low.b2, low.b2),
             _mm256_set_pd (high.a1, high.a1, low.a1, low.a1),
             _mm256_set_pd (high.a2, high.a2, low.a2, low.a2) };
}

// The same section as runSection, on four lanes, with fused multiply-adds: each double result
// differs from the plain one by at most its last bit, which the rounding to float then removes.
__attribute__ ((target ("avx2,fma"))) inline __m256d
runQuad (const Quad& q, __m256d& z1, __m256d& z2, __m256d x) noexcept
{
    const auto y = _mm256_fmadd_pd (q.b0, x, z1);
    z1 = _mm256_fmadd_pd (q.b1, x, _mm256_fnmadd_pd (q.a1, y, z2));
    z2 = _mm256_fnmadd_pd (q.a2, y, _mm256_mul_pd (q.b2, x));
    return _mm256_cvtps_pd (_mm256_cvtpd_ps (y));
}
} // namespace

// Stereo with four lanes: each crossover runs its low-pass and high-pass side by side (they share
// their input), and the allpasses take two bands at a time (they share coefficients). Every lane
// does what the plain path does, so the output matches it to float rounding.
//
// Sample by sample, each crossover waits on the one before it, and the processor cannot look far
// enough ahead to overlap consecutive samples. So the stages run skewed: in step i, crossover j
// takes sample i - j and allpass stage m takes the sample the stage before it finished a step
// earlier. The stages of one step are independent, and each filter still sees its samples in
// order, so the results are those of the sample-by-sample order to the bit.
template <int bands>
__attribute__ ((target ("avx2,fma"))) void
MinimumSplit::processStereoWide (const float* const* in, int numSamples, float* out[][2]) noexcept
{
    constexpr int crossovers = bands - 1;
    constexpr auto xc = (std::size_t) crossovers;
    constexpr int stages = crossovers + (crossovers - 1); // the crossovers, then allpass m = 1..xc-1
    constexpr int tile = 128;

    std::array<Quad, xc> first, second;
    __m256d z1[xc][2], z2[xc][2]; // [crossover][low/high section pair]
    for (std::size_t j = 0; j < xc; ++j)
    {
        first[j] = quadOf (lowPass[j], highPass[j]);
        second[j] = first[j];
        const auto& st = crossoverState[j];
        for (std::size_t s = 0; s < 2; ++s)
        {
            // Sections s (low-pass) and s + 2 (high-pass).
            z1[j][s] = pair (_mm_loadu_pd (st[s][0].data()), _mm_loadu_pd (st[s + 2][0].data()));
            z2[j][s] = pair (_mm_loadu_pd (st[s][1].data()), _mm_loadu_pd (st[s + 2][1].data()));
        }
    }

    // Allpass m (1..crossovers-1) serves bands 0..m-1: in pairs (k, k+1), and one left over.
    std::array<Quad, xc> allQuad;
    std::array<Section<Double2>, xc> allSingle;
    __m256d pz1[xc][2] {}, pz2[xc][2] {};
    std::array<Double2, xc> sz1 {}, sz2 {};
    for (std::size_t m = 1; m < xc; ++m)
    {
        allQuad[m] = quadOf (allpass[m], allpass[m]);
        allSingle[m] = stereoSection (allpass[m]);
        std::size_t k = 0, p = 0;
        for (; k + 1 < m; k += 2, ++p)
        {
            const auto& a = allpassState[k][m - k - 1];
            const auto& b = allpassState[k + 1][m - k - 2];
            pz1[m][p] = pair (_mm_loadu_pd (a[0].data()), _mm_loadu_pd (b[0].data()));
            pz2[m][p] = pair (_mm_loadu_pd (a[1].data()), _mm_loadu_pd (b[1].data()));
        }
        if (k < m)
        {
            sz1[m] = Double2::load (allpassState[k][m - k - 1][0].data());
            sz2[m] = Double2::load (allpassState[k][m - k - 1][1].data());
        }
    }

    // band[k][s]: left and right of band k for sample s of the tile; band[xc] carries the part
    // above the crossovers done so far.
    __m128d band[(std::size_t) bands][tile];

    for (int pos = 0; pos < numSamples; pos += tile)
    {
        const auto n = std::min (tile, numSamples - pos);
        const auto* inL = in[0] + pos;
        const auto* inR = in[1] + pos;

        for (int step = 0; step < n + stages - 1; ++step)
        {
            for (std::size_t j = 0; j < xc; ++j)
            {
                const auto s = step - (int) j;
                if (s < 0 || s >= n)
                    continue;
                const auto x = j == 0 ? _mm256_cvtps_pd (_mm_set_ps (inR[s], inL[s], inR[s], inL[s]))
                                      : pair (band[xc][s], band[xc][s]);
                const auto y1 = runQuad (first[j], z1[j][0], z2[j][0], x);
                const auto y2 = runQuad (second[j], z1[j][1], z2[j][1], y1);
                band[j][s] = _mm256_castpd256_pd128 (y2);
                band[xc][s] = _mm256_extractf128_pd (y2, 1);
            }

            for (std::size_t m = 1; m < xc; ++m)
            {
                const auto s = step - (int) (xc + m - 1);
                if (s < 0 || s >= n)
                    continue;
                std::size_t k = 0, p = 0;
                for (; k + 1 < m; k += 2, ++p)
                {
                    const auto y = runQuad (allQuad[m], pz1[m][p], pz2[m][p], pair (band[k][s], band[k + 1][s]));
                    band[k][s] = _mm256_castpd256_pd128 (y);
                    band[k + 1][s] = _mm256_extractf128_pd (y, 1);
                }
                if (k < m)
                    band[k][s] = runSection (allSingle[m], sz1[m], sz2[m], Double2 { band[k][s] }).v;
            }
        }

        for (std::size_t k = 0; k < (std::size_t) bands; ++k)
            for (int s = 0; s < n; ++s)
                Double2 { band[k][s] }.storeFloats (out[k][0][pos + s], out[k][1][pos + s]);
    }

    for (std::size_t j = 0; j < xc; ++j)
    {
        auto& st = crossoverState[j];
        for (std::size_t s = 0; s < 2; ++s)
        {
            _mm_storeu_pd (st[s][0].data(), _mm256_castpd256_pd128 (z1[j][s]));
            _mm_storeu_pd (st[s + 2][0].data(), _mm256_extractf128_pd (z1[j][s], 1));
            _mm_storeu_pd (st[s][1].data(), _mm256_castpd256_pd128 (z2[j][s]));
            _mm_storeu_pd (st[s + 2][1].data(), _mm256_extractf128_pd (z2[j][s], 1));
        }
    }
    for (std::size_t m = 1; m < xc; ++m)
    {
        std::size_t k = 0, p = 0;
        for (; k + 1 < m; k += 2, ++p)
        {
            auto& a = allpassState[k][m - k - 1];
            auto& b = allpassState[k + 1][m - k - 2];
            _mm_storeu_pd (a[0].data(), _mm256_castpd256_pd128 (pz1[m][p]));
            _mm_storeu_pd (b[0].data(), _mm256_extractf128_pd (pz1[m][p], 1));
            _mm_storeu_pd (a[1].data(), _mm256_castpd256_pd128 (pz2[m][p]));
            _mm_storeu_pd (b[1].data(), _mm256_extractf128_pd (pz2[m][p], 1));
        }
        if (k < m)
        {
            sz1[m].store (allpassState[k][m - k - 1][0].data());
            sz2[m].store (allpassState[k][m - k - 1][1].data());
        }
    }
}
#endif

MinimumSplit::MinimumSplit()
{
    designedFrequency.fill (-1.0f);
    targetFrequency.fill (-1.0f);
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
    fresh = true;
}

void MinimumSplit::setBandCount (int count) noexcept
{
    bandCount = count < 2 ? 2 : (count > maxBands ? maxBands : count);
}

void MinimumSplit::updateCrossover (int crossover, float frequency) noexcept
{
    if (! std::isfinite (frequency))
        return;

    const auto j = (size_t) crossover;
    targetFrequency[j] = frequency;
    if (fresh || designedRate[j] != sampleRate)
        designAndRest (crossover, frequency);
}

double MinimumSplit::warp (double frequency) const noexcept
{
    return std::log (std::tan (3.141592653589793 / sampleRate * std::clamp (frequency, 1.0, 0.49 * sampleRate)));
}

void MinimumSplit::designAndRest (int crossover, float frequency) noexcept
{
    designAt (crossover, frequency);
    glide[(size_t) crossover] = { warp (frequency), warp (frequency) };
}

void MinimumSplit::designAt (int crossover, float frequency) noexcept
{
    const auto j = (size_t) crossover;
    // Written so that a NaN left in the designed value still counts as a move.
    if (! (std::abs (frequency - designedFrequency[j]) < 1e-6f) || designedRate[j] != sampleRate)
    {
        design (crossover, frequency);
        designedFrequency[j] = frequency;
        designedRate[j] = sampleRate;
    }
}

bool MinimumSplit::isGliding() const noexcept
{
    for (size_t j = 0; j + 1 < (size_t) bandCount; ++j)
        if (! (std::abs (targetFrequency[j] - designedFrequency[j]) < 1e-6f) && std::isfinite (targetFrequency[j]))
            return true;
    return false;
}

// One sample of every glide, on log tan(pi f / fs): the axis the bilinear transform warps onto, so
// steps shrink where coefficients change fastest, near the top of the band. Two one-pole stages
// in a row: the path has no corner, and the coefficients move a little every sample, so neither
// leaves anything audible above the signal.
void MinimumSplit::advanceGlides() noexcept
{
    const auto coefficient = 1.0 - std::exp (-6.64 / (glideSeconds * sampleRate));
    for (int j = 0; j + 1 < bandCount; ++j)
    {
        const auto target = targetFrequency[(size_t) j];
        const auto from = designedFrequency[(size_t) j];
        if (std::abs (target - from) < 1e-6f || ! std::isfinite (target))
            continue;
        if (! std::isfinite (from) || from <= 0.0f)
        {
            designAndRest (j, target);
            continue;
        }
        auto& [first, second] = glide[(size_t) j];
        const auto goal = warp (target);
        first += (goal - first) * coefficient;
        second += (first - second) * coefficient;
        if (std::abs (goal - first) < 1e-9 && std::abs (goal - second) < 1e-9)
        {
            designAndRest (j, target);
            continue;
        }
        designAt (j, (float) (std::atan (std::exp (second)) * sampleRate / 3.141592653589793));
    }
}

void MinimumSplit::design (int crossover, float frequency) noexcept
{
    // Fourth-order Linkwitz-Riley: each side is two Butterworth sections.
    const auto w = biquad::angle ((double) frequency, sampleRate);
    lowPass[(size_t) crossover] = biquad::lowPass (w, biquad::butterworthQ);
    highPass[(size_t) crossover] = biquad::highPass (w, biquad::butterworthQ);
    allpass[(size_t) crossover] = biquad::allpass (w, biquad::butterworthQ);
}

void MinimumSplit::runFrom (const float* const* in, int numChannels, int start, int n, float* out[][2]) noexcept
{
    const float* part[] = { in[0] + start, in[numChannels > 1 ? 1 : 0] + start };
    float* partOut[maxBands][2];
    for (int k = 0; k < bandCount; ++k)
        for (size_t c = 0; c < 2; ++c)
            partOut[k][c] = out[k][c] != nullptr ? out[k][c] + start : nullptr;
    processRun (part, numChannels, n, partOut);
}

void MinimumSplit::process (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept
{
    if (numSamples < 1)
        return;

    // While a crossover glides, sample by sample; the rest of the block in one run.
    int start = 0;
    for (; start < numSamples && isGliding(); ++start)
    {
        advanceGlides();
        runFrom (in, numChannels, start, 1, out);
    }
    if (start < numSamples)
        runFrom (in, numChannels, start, numSamples - start, out);
    fresh = false;
    tidyState();
}

// A section's two words are flushed together: one flushed alone leaves the other to ring on at
// the threshold, and the bank never settles in silence. Only the sections in use run, so only
// they are looked at.
void MinimumSplit::tidyState() noexcept
{
    bool finite = true;
    forEachSectionInUse (*this,
                         [&finite] (Words& words)
                         {
                             for (size_t c = 0; c < (size_t) maxChannels; ++c)
                             {
                                 auto& z1 = words[0][c];
                                 auto& z2 = words[1][c];
                                 finite = finite && std::isfinite (z1) && std::isfinite (z2);
                                 if (std::abs (z1) < 1e-30 && std::abs (z2) < 1e-30)
                                     z1 = z2 = 0.0;
                             }
                         });
    if (! finite)
        reset();
}

bool MinimumSplit::atRest() const noexcept
{
    if (fresh)
        return false;
    for (int j = 0; j + 1 < bandCount; ++j)
        if (! (std::abs (targetFrequency[(size_t) j] - designedFrequency[(size_t) j]) < 1e-6f))
            return false;
    auto zero = true;
    forEachSectionInUse (*this,
                         [&zero] (const Words& words)
                         {
                             for (const auto& word : words)
                                 for (const auto z : word)
                                     zero = zero && z == 0.0;
                         });
    return zero;
}

bool MinimumSplit::hasSubnormalState() const noexcept
{
    const auto subnormal = [] (double z) { return std::fpclassify (z) == FP_SUBNORMAL; };
    for (const auto& crossover : crossoverState)
        for (const auto& words : crossover)
            for (const auto& word : words)
                if (subnormal (word[0]) || subnormal (word[1]))
                    return true;
    for (const auto& band : allpassState)
        for (const auto& words : band)
            for (const auto& word : words)
                if (subnormal (word[0]) || subnormal (word[1]))
                    return true;
    return false;
}

void MinimumSplit::processRun (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept
{
    if (numChannels < 2)
    {
        processChannel (in[0], 0, numSamples, out);
        return;
    }

    // Each variant matches processChannel sample for sample.
    switch (activeSimdLevel())
    {
#if TARN_SIMD_AVX2
        case SimdLevel::avx512:
        case SimdLevel::avx2:
            withCount<2, maxBands> (bandCount,
                                    [&] (auto bands)
                                    { processStereoWide<decltype (bands)::value> (in, numSamples, out); });
            return;
#endif
#if TARN_SIMD_SSE2
        case SimdLevel::sse2:
            withCount<2, maxBands> (bandCount,
                                    [&] (auto bands) { processStereo<decltype (bands)::value> (in, numSamples, out); });
            return;
#endif
        default:
            processChannel (in[0], 0, numSamples, out);
            processChannel (in[1], 1, numSamples, out);
            return;
    }
}

void MinimumSplit::processChannel (const float* in, int channel, int numSamples, float* out[][2]) noexcept
{
    const auto c = (size_t) channel;
    const auto crossovers = bandCount - 1;
    std::array<float, maxBands> band {};

    for (int i = 0; i < numSamples; ++i)
    {
        auto x = in[i];

        for (int j = 0; j < crossovers; ++j)
        {
            auto& st = crossoverState[(size_t) j];
            const auto& lp = lowPass[(size_t) j];
            const auto& hp = highPass[(size_t) j];
            const auto low = runBiquad (lp, st[0][0][c], st[0][1][c], x);
            band[(size_t) j] = runBiquad (lp, st[1][0][c], st[1][1][c], low);
            const auto high = runBiquad (hp, st[2][0][c], st[2][1][c], x);
            x = runBiquad (hp, st[3][0][c], st[3][1][c], high);
        }
        band[(size_t) crossovers] = x;

        for (int k = 0; k + 2 < bandCount; ++k)
            for (int m = k + 1; m < crossovers; ++m)
            {
                auto& st = allpassState[(size_t) k][(size_t) (m - k - 1)];
                band[(size_t) k] = runBiquad (allpass[(size_t) m], st[0][c], st[1][c], band[(size_t) k]);
            }

        for (int k = 0; k < bandCount; ++k)
            out[k][c][i] = band[(size_t) k];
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
                xs[(size_t) j][(size_t) (2 * s + w)] =
                    Double2::load (crossoverState[(size_t) j][(size_t) s][(size_t) w].data());
    }
    for (int k = 0; k + 2 < bands; ++k)
        for (int m = 0; m + k + 2 < bands; ++m)
            for (int w = 0; w < 2; ++w)
                as[(size_t) k][(size_t) (2 * m + w)] =
                    Double2::load (allpassState[(size_t) k][(size_t) m][(size_t) w].data());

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
