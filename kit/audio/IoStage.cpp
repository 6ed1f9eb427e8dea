/*
 * Frames a processor's block between beginBlock and endBlock. beginBlock stores the input in a
 * ring, applies the input gain and meters it, or plays the delayed ring when bypass is complete.
 * endBlock weighs the output against the input that produced it, read back from the ring, moves
 * the loudness match, ramps the output gain, fades the bypass and meters the result. For silent
 * stretches atRest tells whether the held state has settled, and restBlock then advances positions
 * and counters without touching samples. Stereo weighing has a four-lane path that falls back to
 * separate measurements. prepare has to size the ring first.
 */
#include "kit/audio/IoStage.h"

#include "dsp/Double2.h"
#include "dsp/Float4.h"
#include "dsp/SafeSample.h"
#include "dsp/SimdLevel.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace family
{
namespace
{
double decibelsToGain (double db)
{
    // At -100 dB and below the result is exactly zero rather than a tiny gain; +6 dB gives about
    // 1.995.
    return db > -100.0 ? std::pow (10.0, db / 20.0) : 0.0;
}

// Lock-free read-modify-writes the reader's exchange with zero cannot split: each update lands
// either wholly before or wholly after it.
void addTo (std::atomic<float>& total, float amount) noexcept
{
    auto old = total.load (std::memory_order_relaxed);
    // A failed exchange puts the current value into old, so the retry adds to what is really
    // there. If the reader has just taken the total and left zero, the amount goes into the new
    // reading.
    while (! total.compare_exchange_weak (old, old + amount, std::memory_order_relaxed))
    {
    }
}

void raiseTo (std::atomic<float>& highest, float value) noexcept
{
    auto old = highest.load (std::memory_order_relaxed);
    // Stops without writing once the stored peak is at least as high. After a reader's reset, old
    // is reloaded as zero and the value is tried again.
    while (old < value && ! highest.compare_exchange_weak (old, value, std::memory_order_relaxed))
    {
    }
}

void addSaturating (std::atomic<std::uint32_t>& count, std::uint32_t amount) noexcept
{
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    auto old = count.load (std::memory_order_relaxed);
    // The test subtracts from the maximum because old + amount could wrap before it was compared.
    // With an amount of 512, a count above 4294966783 goes to the maximum and stays there.
    while (! count.compare_exchange_weak (old, old > most - amount ? most : old + amount, std::memory_order_relaxed))
    {
    }
}
} // namespace

//==============================================================================
void IoStage::Weigher::design (double rate) noexcept
{
    shelf = tarn::biquad::kWeightingShelf (rate);
    highPass = tarn::biquad::kWeightingHighPass (rate);
    // Remembering the rate lets power() and powersTogether() design only on a change, and lets
    // atRest() see that a design is still due.
    designedRate = rate;
}

void IoStage::Weigher::reset() noexcept
{
    shelfState = {};
    highPassState = {};
}

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double rate) noexcept
{
    // A new rate changes the coefficients only; the filter states carry on from where they were.
    if (rate != designedRate)
        design (rate);

    const auto n = buffer.getNumSamples();
    const auto channels = std::min (buffer.getNumChannels(), 2);
    if (n < 1 || channels < 1)
        return 0.0;

    if (channels == 2)
    {
        const auto sum = stereoPower (buffer);
        tidy();
        // Divided by two channels as well as by n, so a signal present equally in both reads the
        // same as it does in mono.
        return sum / ((double) n * 2.0);
    }

    double sum = 0.0;
    const auto* data = buffer.getReadPointer (0);
    auto& zs = shelfState[0];
    auto& zh = highPassState[0];
    for (int i = 0; i < n; ++i)
    {
        // The shelf feeds the high-pass, and both keep their states from one call to the next, so
        // blocks of any length measure one continuous signal.
        const auto u = tarn::runBiquad (shelf, zs[0], zs[1], (double) data[i]);
        const auto y = tarn::runBiquad (highPass, zh[0], zh[1], u);
        sum += y * y;
    }
    tidy();
    return sum / (double) n;
}

bool IoStage::Weigher::atRest (double rate) const noexcept
{
    // Comparing with exactly zero works because tidy() writes true zeros once a filter has decayed
    // far enough. The rate has to match too, or the next measurement would still have to redesign.
    for (const auto* states : { &shelfState, &highPassState })
        for (const auto& channel : *states)
            for (const auto z : channel)
                if (z != 0.0)
                    return false;
    return rate == designedRate;
}

// States decaying in silence are flushed before they turn subnormal, whatever the FPU's mode;
// a state that stopped being finite starts again from silence. A filter's two words go together:
// one flushed alone leaves the other to ring on at the threshold, and the state never settles.
void IoStage::Weigher::tidy() noexcept
{
    // One verdict covers both filters and both channels, because reset() clears them together. A
    // NaN fails the magnitude test below, so only the finite check catches it.
    bool finite = true;
    for (auto* states : { &shelfState, &highPassState })
        for (auto& words : *states)
        {
            finite = finite && std::isfinite (words[0]) && std::isfinite (words[1]);
            if (std::abs (words[0]) < 1e-30 && std::abs (words[1]) < 1e-30)
                words = {};
        }
    if (! finite)
        reset();
}

// Both channels side by side: the same filters and sums per channel, one pass.
double IoStage::Weigher::stereoPower (const juce::AudioBuffer<float>& buffer) noexcept
{
    using tarn::Double2;
    struct Coefficients
    {
        Double2 b0, b1, b2, a1, a2;
    };
    const auto broadcast = [] (const tarn::Biquad& s)
    {
        return Coefficients { Double2::broadcast (s.b0),
                              Double2::broadcast (s.b1),
                              Double2::broadcast (s.b2),
                              Double2::broadcast (s.a1),
                              Double2::broadcast (s.a2) };
    };
    const auto sh = broadcast (shelf);
    const auto hp = broadcast (highPass);
    // States are stored by channel and then by word, whereas the loop needs one word of both
    // channels in a vector: word 0 gives { left z0, right z0 }.
    const auto lanes = [] (const std::array<std::array<double, 2>, 2>& z, int word)
    {
        const std::array<double, 2> pair { z[0][(std::size_t) word], z[1][(std::size_t) word] };
        return Double2::load (pair.data());
    };
    auto s1 = lanes (shelfState, 0), s2 = lanes (shelfState, 1);
    auto h1 = lanes (highPassState, 0), h2 = lanes (highPassState, 1);
    auto sum = Double2::broadcast (0.0);

    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = Double2::fromFloats (left[i], right[i]);
        // Grouped so each state waits on one multiply and one subtraction after the output,
        // not on a further addition: the recursion is what bounds this loop's speed.
        const auto u = sh.b0 * x + s1;
        s1 = (sh.b1 * x + s2) - sh.a1 * u;
        s2 = sh.b2 * x - sh.a2 * u;
        const auto y = hp.b0 * u + h1;
        h1 = (hp.b1 * u + h2) - hp.a1 * y;
        h2 = hp.b2 * u - hp.a2 * y;
        sum = sum + y * y;
    }

    // The inverse of lanes: writes the vectors back by channel, so that a later mono or four-lane
    // pass can continue from the same states.
    const auto store = [] (std::array<std::array<double, 2>, 2>& z, int word, Double2 value)
    {
        std::array<double, 2> pair {};
        value.store (pair.data());
        z[0][(std::size_t) word] = pair[0];
        z[1][(std::size_t) word] = pair[1];
    };
    store (shelfState, 0, s1);
    store (shelfState, 1, s2);
    store (highPassState, 0, h1);
    store (highPassState, 1, h2);
    std::array<double, 2> sums {};
    sum.store (sums.data());
    // The channels stay apart until here; power() turns the total into a mean.
    return sums[0] + sums[1];
}

#if TARN_SIMD_AVX2
namespace
{
// Lanes: input left, input right, output left, output right.
__attribute__ ((target ("avx2"))) __m256d lanesOf (const IoStage::Weigher& in,
                                                   const IoStage::Weigher& out,
                                                   const std::array<std::array<double, 2>, 2> IoStage::Weigher::*states,
                                                   int word)
{
    // The member pointer selects the shelf or the high-pass states. _mm256_set_pd takes its
    // highest lane first, hence the reversed arguments.
    const auto& a = in.*states;
    const auto& b = out.*states;
    return _mm256_set_pd (b[1][(size_t) word], b[0][(size_t) word], a[1][(size_t) word], a[0][(size_t) word]);
}

__attribute__ ((target ("avx2"))) void storeLanes (__m256d lanes,
                                                   IoStage::Weigher& in,
                                                   IoStage::Weigher& out,
                                                   std::array<std::array<double, 2>, 2> IoStage::Weigher::*states,
                                                   int word)
{
    // _mm256_store_pd requires 32-byte alignment, which a plain array of doubles does not promise.
    alignas (32) std::array<double, 4> v {};
    _mm256_store_pd (v.data(), lanes);
    (in.*states)[0][(size_t) word] = v[0];
    (in.*states)[1][(size_t) word] = v[1];
    (out.*states)[0][(size_t) word] = v[2];
    (out.*states)[1][(size_t) word] = v[3];
}

struct Section
{
    __m256d b0, b1, b2, a1, a2;
};

__attribute__ ((target ("avx2"))) Section sectionOf (const tarn::Biquad& in, const tarn::Biquad& out)
{
    // Input coefficients fill the two low lanes and output coefficients the two high ones,
    // matching lanesOf, so each weigher keeps its own filters within the shared pass.
    return { _mm256_set_pd (out.b0, out.b0, in.b0, in.b0),
             _mm256_set_pd (out.b1, out.b1, in.b1, in.b1),
             _mm256_set_pd (out.b2, out.b2, in.b2, in.b2),
             _mm256_set_pd (out.a1, out.a1, in.a1, in.a1),
             _mm256_set_pd (out.a2, out.a2, in.a2, in.a2) };
}

// The stereo pass (Weigher::stereoPower) on four lanes, run by run of the input; each input run
// ends as a power() call ends: its mean, its states tidied.
__attribute__ ((target ("avx2"))) void powersWide (IoStage::Weigher& in,
                                                   const std::array<IoStage::Weigher::Run, 2>& inRuns,
                                                   std::array<double, 2>& inPowers,
                                                   IoStage::Weigher& out,
                                                   IoStage::Weigher::Run outRun,
                                                   double& outPower,
                                                   void (*tidy) (IoStage::Weigher&))
{
    using W = IoStage::Weigher;
    // The coefficients are read once for the whole pass, so both weighers have to be designed for
    // the rate before the call; powersTogether sees to that.
    const auto sh = sectionOf (in.shelf, out.shelf);
    const auto hp = sectionOf (in.highPass, out.highPass);
    auto s1 = lanesOf (in, out, &W::shelfState, 0), s2 = lanesOf (in, out, &W::shelfState, 1);
    auto h1 = lanesOf (in, out, &W::highPassState, 0), h2 = lanesOf (in, out, &W::highPassState, 1);
    auto sum = _mm256_setzero_pd();

    // Position in the output, which is one stretch while the input may be split at the ring's end.
    // For 512 samples with 200 before the split, the first run pairs with outputs 0 to 199 and the
    // second with 200 to 511.
    auto done = 0;
    for (size_t r = 0; r < inRuns.size(); ++r)
    {
        const auto& run = inRuns[r];
        // An empty run leaves its entry of inPowers unwritten, so the caller must pass over it by
        // its count.
        if (run.count < 1)
            continue;
        for (int i = 0; i < run.count; ++i)
        {
            const auto k = done + i;
            const auto x = _mm256_cvtps_pd (_mm_set_ps (outRun.right[k], outRun.left[k], run.right[i], run.left[i]));
            // Grouped as the stereo pass groups them.
            const auto u = _mm256_add_pd (_mm256_mul_pd (sh.b0, x), s1);
            s1 = _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (sh.b1, x), s2), _mm256_mul_pd (sh.a1, u));
            s2 = _mm256_sub_pd (_mm256_mul_pd (sh.b2, x), _mm256_mul_pd (sh.a2, u));
            const auto y = _mm256_add_pd (_mm256_mul_pd (hp.b0, u), h1);
            h1 = _mm256_sub_pd (_mm256_add_pd (_mm256_mul_pd (hp.b1, u), h2), _mm256_mul_pd (hp.a1, y));
            h2 = _mm256_sub_pd (_mm256_mul_pd (hp.b2, u), _mm256_mul_pd (hp.a2, y));
            sum = _mm256_add_pd (sum, _mm256_mul_pd (y, y));
        }
        done += run.count;

        alignas (32) std::array<double, 4> sums {};
        _mm256_store_pd (sums.data(), sum);
        // The states go through memory so that tidy can work on the input weigher between runs,
        // and the reload below picks up anything it flushed. The output states make the same trip
        // unchanged, since the output's measurement is still under way.
        storeLanes (s1, in, out, &W::shelfState, 0);
        storeLanes (s2, in, out, &W::shelfState, 1);
        storeLanes (h1, in, out, &W::highPassState, 0);
        storeLanes (h2, in, out, &W::highPassState, 1);
        tidy (in);
        inPowers[r] = (sums[0] + sums[1]) / ((double) run.count * 2.0);
        s1 = lanesOf (in, out, &W::shelfState, 0);
        s2 = lanesOf (in, out, &W::shelfState, 1);
        h1 = lanesOf (in, out, &W::highPassState, 0);
        h2 = lanesOf (in, out, &W::highPassState, 1);
        // Clears the two input lanes for the next run's own mean and keeps the output lanes, whose
        // sum spans both runs.
        sum = _mm256_blend_pd (sum, _mm256_setzero_pd(), 0b0011);
    }

    alignas (32) std::array<double, 4> sums {};
    _mm256_store_pd (sums.data(), sum);
    // The output counts as a single power() call, so it is tidied once, after the last run, and
    // divided by the full count.
    tidy (out);
    outPower = (sums[2] + sums[3]) / ((double) outRun.count * 2.0);
}
} // namespace
#endif

bool IoStage::Weigher::powersTogether (Weigher& in,
                                       const std::array<Run, 2>& inRuns,
                                       std::array<double, 2>& inPowers,
                                       Weigher& out,
                                       Run outRun,
                                       double& outPower,
                                       double sampleRate) noexcept
{
#if TARN_SIMD_AVX2
    // Refuses before any state or coefficient is touched, so the caller can measure the same block
    // the ordinary way. The counts have to agree because one loop steps through input and output
    // together.
    if (tarn::activeSimdLevel() < tarn::SimdLevel::avx2 || inRuns[0].count + inRuns[1].count != outRun.count ||
        outRun.count < 1)
        return false;
    for (auto* w : { &in, &out })
        if (sampleRate != w->designedRate)
            w->design (sampleRate);
    powersWide (in, inRuns, inPowers, out, outRun, outPower, [] (Weigher& w) { w.tidy(); });
    return true;
#else
    juce::ignoreUnused (in, inRuns, inPowers, out, outRun, outPower, sampleRate);
    return false;
#endif
}

//==============================================================================
float IoStage::gainOf (const std::atomic<float>* db) noexcept
{
    // Without a parameter the stage runs at unity.
    return db == nullptr
               ? 1.0f
               : (float) decibelsToGain ((double) tarn::finiteOr (db->load (std::memory_order_relaxed), 0.0f));
}

juce::AudioBuffer<float> IoStage::viewOf (juce::AudioBuffer<float>& buffer, int channels) const noexcept
{
    // Wraps the first channels of the caller's buffer without copying, so gains and fades applied
    // to the view change the buffer itself.
    return { buffer.getArrayOfWritePointers(), channels, buffer.getNumSamples() };
}

void IoStage::prepare (double newSampleRate, bool truePeak)
{
    feed.truePeakMode.store (truePeak);
    sampleRate = newSampleRate;
    // Clearing the ring means that bypass gives silence, not old audio, for the first samples of
    // its delay.
    for (auto& ring : bypassRing)
        ring.assign ((size_t) ringSize, 0.0f);
    bypassWrite = 0;
    // The mix and the gains start at their present settings instead of moving there audibly. The
    // frozen flags are cleared too, so the first block is not reported as a resumption.
    bypassMix = tarn::isOn (bypass) ? 1.0f : 0.0f;
    pathFrozen = resuming = false;
    inWeigher.reset();
    outWeigher.reset();
    inLoudness = outLoudness = 0.0;
    loudnessStarted = false;
    matchState = 0.0f;
    inputGainNow = gainOf (inGain);
    outputGainNow = gainOf (outGain);
    feed.matchDb.store (0.0f);
}

// A ramp from one gain to another across the block; returns the gain reached. Unity to unity
// touches nothing, so neutral gains leave every sample as it was.
float IoStage::landing (float from, float to) noexcept
{
    // The value ramp() would return for the same arguments, found without touching a sample, so
    // atRest() can tell whether another ramp would change anything.
    return std::abs (from - 1.0f) < 1e-6f && std::abs (to - 1.0f) < 1e-6f ? 1.0f : to;
}

float IoStage::ramp (juce::AudioBuffer<float>& view, float from, float to) noexcept
{
    if (std::abs (from - 1.0f) < 1e-6f && std::abs (to - 1.0f) < 1e-6f)
        return 1.0f;
    const auto n = view.getNumSamples();
    // Each block ends one step short and the next begins on the target: 1.0 to 0.5 over four
    // samples gives 1.0, 0.875, 0.75, 0.625. An empty view must not get here, since n divides.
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
    resuming = false;
    // Nothing to process or no ring yet: the block goes on untouched, and endBlock sees the flag
    // and leaves it alone as well.
    blockPassesThrough = n < 1 || viewChannels < 1 || bypassRing[0].empty();
    if (blockPassesThrough)
        return true;

    auto view = viewOf (buffer, viewChannels);
    const auto stageChannels = std::min (viewChannels, 2);
    constexpr auto mask = ringSize - 1;

    // Comes before the ring copy, so the bypass, the meters and the weighers all work from the
    // samples this leaves.
    for (int c = 0; c < viewChannels; ++c)
        tarn::makeSafe (view.getWritePointer (c), n);

    // The raw input, kept for the bypass: up to the ring's end, then from its start (of a block
    // longer than the ring, only the part the ring can hold).
    blockStart = bypassWrite;
    const auto kept = std::min (n, ringSize);
    // In a ring of 8 starting at 6, a block of 4 puts two samples at 6 and 7 and two at 0 and 1. A
    // block of 10 keeps its last 8, which start at (6 + 10 - 8) & 7 = 0. The mask needs ringSize
    // to be a power of two.
    const auto keptStart = (blockStart + n - kept) & mask;
    const auto firstRun = std::min (kept, ringSize - keptStart);
    for (int c = 0; c < stageChannels; ++c)
    {
        const auto* in = view.getReadPointer (c) + (n - kept);
        auto* ring = bypassRing[(size_t) c].data();
        std::copy_n (in, firstRun, ring + keptStart);
        std::copy_n (in + firstRun, kept - firstRun, ring);
    }
    bypassWrite = (blockStart + n) & mask;
    blockDelay = std::clamp (latency, 0, maxDelay);

    // A mix of 1 means endBlock has finished its fade, so switching to the plain ring makes no
    // step. Until then the normal path keeps running.
    if (tarn::isOn (bypass) && bypassMix >= 1.0f)
    {
        // Fully bypassed: the input from the latency ago; the band engine stays frozen.
        for (int c = 0; c < stageChannels; ++c)
        {
            auto* out = view.getWritePointer (c);
            const auto* ring = bypassRing[(size_t) c].data();
            // The position may be negative, and the mask wraps it: block start 0 with a delay of
            // 64 reads from ringSize - 64.
            for (int i = 0; i < n; ++i)
                out[i] = ring[(blockStart + i - blockDelay) & mask];
        }
        feedMeter (feed.inTap, view);
        feedMeter (feed.outTap, view);
        feed.matchDb.store (0.0f, std::memory_order_relaxed);
        pathFrozen = true;
        return false;
    }
    // True for the first processed block after a frozen stretch and false again on the next, which
    // marks the moment when the state of the frozen path is out of date.
    resuming = pathFrozen;
    pathFrozen = false;

    // A new input gain rescales the output estimate, so the match need not learn it again.
    const auto g = gainOf (inGain);
    // Power follows the square of the gain, so going from 1.0 to 0.5 quarters the estimate and the
    // match aims 6 dB higher straight away. The test on the old gain avoids dividing by zero after
    // a mute.
    if (loudnessStarted && inputGainNow > 1e-6f && std::abs (g - inputGainNow) > 1e-6f)
        outLoudness *= ((double) g / inputGainNow) * ((double) g / inputGainNow);

    inputGainNow = ramp (view, inputGainNow, g);
    feedMeter (feed.inTap, view);
    return true;
}

// The K-weighted power of the raw input this block's output is made of: the input from the
// latency ago, read from the bypass ring. Measured on the current input instead, a linear-phase
// start would find input and no output yet, and the match would jump by several dB.
std::pair<double, double> IoStage::blockPowers (const juce::AudioBuffer<float>& view, int channels) noexcept
{
    const auto n = view.getNumSamples();
    if (channels == 2)
    {
        // The start is taken back by the latency and wrapped, and the run is cut at the ring's
        // end. Without a wrap the second run has a count of zero.
        const auto first = (blockStart - blockDelay) & (ringSize - 1);
        const auto firstRun = std::min (n, ringSize - first);
        const std::array<Weigher::Run, 2> inRuns {
            { { bypassRing[0].data() + first, bypassRing[1].data() + first, firstRun },
              { bypassRing[0].data(), bypassRing[1].data(), n - firstRun } }
        };
        std::array<double, 2> inPowers {};
        double outPower = 0.0;
        // When this declines, no state has moved, so the separate measurements below still see the
        // block for the first time.
        if (Weigher::powersTogether (inWeigher,
                                     inRuns,
                                     inPowers,
                                     outWeigher,
                                     { view.getReadPointer (0), view.getReadPointer (1), n },
                                     outPower,
                                     sampleRate))
        {
            // Summed as alignedInputPower sums its runs.
            double sum = 0.0;
            for (size_t r = 0; r < inRuns.size(); ++r)
                if (inRuns[r].count >= 1)
                    sum += inPowers[r] * (double) inRuns[r].count;
            // Each run's mean is weighted by its length, so an uneven split gives the same result
            // as one stretch: means of 0.1 over 200 samples and 0.2 over 312 come to about 0.161.
            return { sum / (double) n, outPower };
        }
    }
    const auto inPower = alignedInputPower (n, channels);
    return { inPower, outWeigher.power (view, sampleRate) };
}

double IoStage::alignedInputPower (int n, int channels) noexcept
{
    const auto first = (blockStart - blockDelay) & (ringSize - 1);
    const auto firstRun = std::min (n, ringSize - first);
    double sum = 0.0;
    // Oldest samples first, because the weigher's filters carry their states from the first run
    // into the second.
    for (const auto& [start, count] : { std::pair { first, firstRun }, std::pair { 0, n - firstRun } })
    {
        if (count < 1)
            continue;
        // In mono both entries point at ring 0 and only the first is used. The segment refers to
        // the ring directly, so nothing is copied.
        const std::array<float*, 2> pointers { bypassRing[0].data() + start,
                                               bypassRing[(size_t) channels - 1].data() + start };
        const juce::AudioBuffer<float> segment (pointers.data(), channels, count);
        sum += inWeigher.power (segment, sampleRate) * (double) count;
    }
    return sum / (double) n;
}

void IoStage::endBlock (juce::AudioBuffer<float>& buffer, int viewChannels) noexcept
{
    if (blockPassesThrough)
        return;

    auto view = viewOf (buffer, viewChannels);
    const auto n = buffer.getNumSamples();
    // Has to come before the output ramp and the bypass fade: measured later, the match would
    // cancel the output knob and count the dry signal as processed output.
    const auto [inPower, outPower] = blockPowers (view, std::min (viewChannels, 2));
    blockInPower = inPower;
    const auto monitoring = listening != nullptr && *listening > 0.5f;
    const auto matchOn = matchApplies();

    // Loudness is tracked only while there is something to hear and the output is the processed
    // signal: near silence holds the match, and so does delta, listen or a solo, whose output is
    // not what the match must follow once they are switched off.
    if (blockInPower >= 1e-7 && ! monitoring)
    {
        if (! loudnessStarted)
        {
            // The first audible block sets both averages directly, so the match starts from a real
            // ratio. The floor of 1e-12 keeps the ratio finite when the output is silent.
            inLoudness = blockInPower;
            outLoudness = std::max (outPower, 1e-12);
            loudnessStarted = true;
        }
        else
        {
            // A one-second average whatever the block size: 480 samples at 48 kHz move it by about
            // 1 %.
            const auto k = 1.0 - std::exp (-n / sampleRate);
            inLoudness += k * (blockInPower - inLoudness);
            outLoudness += k * (outPower - outLoudness);
        }
        // Positive when the output is the quieter one: powers of 0.04 in and 0.01 out ask for
        // about +6 dB. The limit of 24 dB keeps a nearly silent output from calling for a huge
        // boost, and the match follows with a time constant of a quarter of a second.
        const auto diff = std::clamp (10.0 * std::log10 (inLoudness / std::max (outLoudness, 1e-12)), -24.0, 24.0);
        matchState += (float) ((diff - matchState) * (1.0 - std::exp (-4.0 * n / sampleRate)));
    }

    // outputTarget() reads matchState, so it has to be asked after the update above.
    outputGainNow = ramp (view, outputGainNow, outputTarget());

    // Crossfade towards the raw input, delayed by the latency, over 8 ms: a raised cosine, whose
    // smooth ends leave nothing audible above the tone (a straight line's corners click).
    const auto bypassOn = tarn::isOn (bypass);
    // Still runs after bypass is switched off, until the mix has returned to zero.
    if (bypassOn || bypassMix > 0.0f)
    {
        constexpr auto mask = ringSize - 1;
        const auto step = (float) (1.0 / (0.008 * sampleRate));
        const auto toward = bypassOn ? 1.0f : 0.0f;
        const auto stageChannels = std::min (viewChannels, 2);
        for (int i = 0; i < n; ++i)
        {
            // Moves once per sample, outside the channel loop, so both channels fade alike. The
            // clamp makes it land exactly on 0 or 1; at 48 kHz the whole way takes 384 samples.
            bypassMix += std::clamp (toward - bypassMix, -step, step);
            // The mix stays linear and only the share is curved: a mix of 0.25 gives about 0.146,
            // 0.5 gives 0.5 and 1 gives 1, which meets the fully bypassed path without a step.
            const auto share = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * bypassMix);
            for (int c = 0; c < stageChannels; ++c)
            {
                auto* out = view.getWritePointer (c);
                const auto dry = bypassRing[(size_t) c][(size_t) ((blockStart - blockDelay + i) & mask)];
                out[i] = out[i] * (1.0f - share) + dry * share;
            }
        }
    }

    feedMeter (feed.outTap, view);
    feed.matchDb.store (matchOn ? matchState : 0.0f, std::memory_order_relaxed);
}

bool IoStage::matchApplies() const noexcept
{
    // While monitoring, the match is left out of the output and endBlock holds its state, so it
    // comes back at the value it had.
    const auto monitoring = listening != nullptr && *listening > 0.5f;
    return tarn::isOn (gainMatch) && ! monitoring;
}

float IoStage::outputTarget() const noexcept
{
    // The match multiplies the output knob's gain: +6 dB of match with the knob at -6 dB comes to
    // about unity.
    const auto match = matchApplies() ? (float) decibelsToGain (matchState) : 1.0f;
    return match * gainOf (outGain);
}

bool IoStage::atRest (int viewChannels) const noexcept
{
    if (viewChannels < 1 || bypassRing[0].empty())
        return false;
    // restBlock() does not touch the run counters. A run still open would join full-scale samples
    // on the far side of the silence and count them as one clip, so a real block has to end it
    // first.
    const auto runsClear = [] (const MeterTap& tap) { return tap.fullScaleRun[0] == 0 && tap.fullScaleRun[1] == 0; };
    if (! runsClear (feed.inTap) || ! runsClear (feed.outTap))
        return false;
    // Fully bypassed, the path is frozen and the ring's silence is all that plays.
    if (fullyBypassed())
        return true;
    // A fade under way needs real blocks to finish, and a frozen path needs one to report that it
    // is resuming.
    if (tarn::isOn (bypass) || bypassMix > 0.0f || pathFrozen)
        return false;
    // Exact comparison is enough, since ramp() returns the very target it was given. A match still
    // moving the output target, or filters still ringing, also keep the stage awake.
    return landing (inputGainNow, gainOf (inGain)) == inputGainNow &&
           landing (outputGainNow, outputTarget()) == outputGainNow && inWeigher.atRest (sampleRate) &&
           outWeigher.atRest (sampleRate);
}

bool IoStage::restBlock (int numSamples, int viewChannels) noexcept
{
    resuming = false;
    blockPassesThrough = false;
    // The position moves on but nothing is written to the ring, so what it already holds stands in
    // for this block's input. That fits only while the ring is silent.
    blockStart = bypassWrite;
    bypassWrite = (blockStart + numSamples) & (ringSize - 1);
    for (auto* tap : { &feed.inTap, &feed.outTap })
    {
        tap->channels.store (std::min (viewChannels, 2), std::memory_order_relaxed);
        // Silent samples are still counted although no squares are added, so a mean taken from the
        // two falls as it should.
        addSaturating (tap->samples, (std::uint32_t) std::max (numSamples, 0));
    }
    if (fullyBypassed())
    {
        feed.matchDb.store (0.0f, std::memory_order_relaxed);
        // Same outcome as the fully bypassed path of beginBlock: the match shows 0, the result is
        // false, and the next processed block is marked as resuming.
        pathFrozen = true;
        return false;
    }
    feed.matchDb.store (matchApplies() ? matchState : 0.0f, std::memory_order_relaxed);
    return true;
}

void IoStage::readHistory (int channel, float* destination, int count, float gain) const noexcept
{
    constexpr auto mask = ringSize - 1;
    const auto* ring = bypassRing[(size_t) std::clamp (channel, 0, 1)].data();
    // Reads the samples just before the current block, oldest first, so it depends on the
    // blockStart set by beginBlock() or restBlock(). They are the stored input without the input
    // gain; gain is applied to the copy. The block and count together have to fit in the ring, or
    // the oldest samples asked for have already been overwritten.
    for (int i = 0; i < count; ++i)
        destination[i] = ring[(blockStart - count + i) & mask] * gain;
}

void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = std::min (buffer.getNumChannels(), 2);
    tap.channels.store (channels, std::memory_order_relaxed);
    const auto truePeak = feed.truePeakMode.load (std::memory_order_relaxed);
    bool clipping = false;

    for (int c = 0; c < channels; ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        auto& run = tap.fullScaleRun[(size_t) c];
        auto& estimator = tap.truePeak[(std::size_t) c];
        // Peak and sum four lanes at a time; the clip rule needs a sample-by-sample look only
        // when something came near full scale.
        auto lanesPeak = tarn::Float4::zero(), lanesSum = tarn::Float4::zero();
        int i = 0;
        // Takes whole groups of four; the scalar loop further down finishes the remainder. For 10
        // samples that is two groups and then samples 8 and 9.
        for (; i + 4 <= n; i += 4)
        {
            const auto x = tarn::Float4::load (data + i);
            lanesPeak = greaterOf (abs (x), lanesPeak);
            lanesSum = lanesSum + x * x;
        }
        std::array<float, 4> p {}, q {};
        lanesPeak.store (p.data());
        lanesSum.store (q.data());
        auto peak = std::max ({ p[0], p[1], p[2], p[3] });
        auto sum = (q[0] + q[1]) + (q[2] + q[3]);
        for (; i < n; ++i)
        {
            peak = std::max (peak, std::abs (data[i]));
            sum += data[i] * data[i];
        }

        // Uses the plain sample peak, so it has to come before the true-peak estimate raises it.
        // Below the threshold no sample can belong to a run, so the run ends here without a second
        // pass.
        if (peak < 0.9995f)
            run = 0;
        else
            clipping = clipRule (data, n, run) || clipping;

        // In sample mode the estimator still keeps its history, so a switch back reads this signal.
        if (truePeak)
            peak = std::max (peak, estimator.process (data, n));
        else
            estimator.remember (data, n);

        // Merged with what the reader has not yet taken, so several blocks between two readings
        // give their highest peak and their total energy.
        raiseTo (tap.peak[(size_t) c], peak);
        addTo (tap.sumSquares[(size_t) c], sum);
    }

    addSaturating (tap.samples, (std::uint32_t) std::max (n, 0));
    if (clipping)
        tap.clip.store (true, std::memory_order_relaxed);
}

// Over full scale, or the third sample in a row at 0.9995 to 1.0, is a clip.
bool IoStage::clipRule (const float* data, int n, int& run) noexcept
{
    // The run comes in by reference and outlives the block: two samples at 1.0 ending one block
    // and one at the start of the next make a clip.
    bool clipping = false;
    for (int i = 0; i < n; ++i)
    {
        const auto magnitude = std::abs (data[i]);
        if (magnitude > 1.0f)
        {
            clipping = true;
        }
        else if (magnitude >= 0.9995f)
        {
            clipping = clipping || run >= 2;
            ++run;
        }
        else
        {
            run = 0;
        }
    }
    return clipping;
}
} // namespace family
