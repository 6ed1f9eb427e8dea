#include "dsp/LinearSplit.h"

#include "dsp/Float4.h"
#include "dsp/SimdLevel.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarn
{
namespace
{
constexpr double pi = 3.141592653589793;

// Interleaved bins (as the FFT leaves them) into separate real and imaginary rows, and back.
void splitBins (const float* interleaved, float* re, float* im, int numBins) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        re[k] = interleaved[2 * k];
        im[k] = interleaved[2 * k + 1];
    }
}

void joinBins (const float* re, const float* im, float* interleaved, int numBins) noexcept
{
    for (int k = 0; k < numBins; ++k)
    {
        interleaved[2 * k] = re[k];
        interleaved[2 * k + 1] = im[k];
    }
}
} // namespace

LinearSplit::LinearSplit()
{
    designedFrequency.fill (-1.0f);
    requestedFrequency.fill (-1.0f);

    // The integral of a raised cosine: its slope and curvature start and end at zero, so fades in
    // successive blocks join without a corner and what they spread lies close around the signal.
    for (int i = 0; i < blockSize; ++i)
    {
        const auto x = ((double) i + 0.5) / (double) blockSize;
        fadeIn[(size_t) i] = (float) (x - std::sin (2.0 * pi * x) / (2.0 * pi));
    }
}

void LinearSplit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    partitions = partitionsFor (sampleRate);
    taps = tapsFor (sampleRate);
    centre = centreFor (sampleRate);
    latency = latencyFor (sampleRate);

    window.resize ((size_t) taps);
    // Whole rotation runs, so the last one may reach a little past the centre.
    const auto designLength = (size_t) ((centre + rotationRun - 1) / rotationRun * rotationRun + 1);
    idealScratch.resize (designLength);
    inversePiK.resize (designLength);
    for (size_t k = 1; k < designLength; ++k)
        inversePiK[k] = 1.0 / (pi * (double) k);
    for (int i = 0; i < taps; ++i)
    {
        const auto phase = (double) i / (double) (taps - 1);
        window[(size_t) i] = (float) (0.42 - 0.5 * std::cos (2.0 * pi * phase) + 0.08 * std::cos (4.0 * pi * phase));
    }

    const auto spectrumSize = (size_t) (partitions * binStride);
    for (int m = 0; m < maxCrossovers; ++m)
    {
        kernels[(size_t) m].assign ((size_t) taps, 0.0f);
        kernelRe[(size_t) m].assign (spectrumSize, 0.0f);
        kernelIm[(size_t) m].assign (spectrumSize, 0.0f);
        previousRe[(size_t) m].assign (spectrumSize, 0.0f);
        previousIm[(size_t) m].assign (spectrumSize, 0.0f);
    }
    for (auto& ch : channels)
    {
        ch.spectraRe.assign (spectrumSize, 0.0f);
        ch.spectraIm.assign (spectrumSize, 0.0f);
        ch.dry.assign ((size_t) latency, 0.0f);
        for (auto& f : ch.fifo)
            f.data.assign ((size_t) fifoSize, 0.0f);
    }

    designedFrequency.fill (-1.0f);
    requestedFrequency.fill (-1.0f);
    reset();
}

void LinearSplit::reset() noexcept
{
    for (auto& ch : channels)
    {
        std::fill (ch.spectraRe.begin(), ch.spectraRe.end(), 0.0f);
        std::fill (ch.spectraIm.begin(), ch.spectraIm.end(), 0.0f);
        std::fill (ch.dry.begin(), ch.dry.end(), 0.0f);
        ch.block.fill (0.0f);
        ch.dryPosition = 0;
        ch.spectraPosition = 0;
        ch.fill = 0;
        for (auto& f : ch.fifo)
        {
            std::fill (f.data.begin(), f.data.end(), 0.0f);
            f.read = 0;
            f.count = blockSize;
        }
        ch.crossoversInUse = maxCrossovers;
        ch.fading.fill (false);
    }
    fresh = true;
}

void LinearSplit::setBandCount (int count) noexcept
{
    bandCount = std::clamp (count, 2, maxBands);
}

void LinearSplit::design (int crossover, float frequency) noexcept
{
    auto& h = kernels[(size_t) crossover];
    const auto w = 2.0 * pi * (double) frequency / sampleRate;

    // The ideal low-pass sin (w k) / (pi k) is even in k, so each value serves the taps on both
    // sides of the centre. sin (w k) comes from a rotation by w, started afresh from the library's
    // sin and cos every 256 steps so its error stays far below float precision: a kernel moving
    // every block costs a few thousand multiplies instead of thousands of sin calls. The runs of
    // 256 are independent, so they advance side by side rather than waiting on one another.
    auto* ideal = idealScratch.data();
    ideal[0] = w / pi;
    const auto stepCos = std::cos (w), stepSin = std::sin (w);
    const auto runs = (centre + rotationRun - 1) / rotationRun;
    std::array<double, maxRotationRuns> sine {}, cosine {};
    for (int r = 0; r < runs; ++r)
    {
        const auto k = 1 + r * rotationRun;
        sine[(size_t) r] = std::sin (w * (double) k);
        cosine[(size_t) r] = std::cos (w * (double) k);
        ideal[k] = sine[(size_t) r] * inversePiK[(size_t) k];
    }
    for (int step = 1; step < rotationRun; ++step)
        for (int r = 0; r < runs; ++r)
        {
            auto& s = sine[(size_t) r];
            auto& c = cosine[(size_t) r];
            const auto next = s * stepCos + c * stepSin;
            c = c * stepCos - s * stepSin;
            s = next;
            const auto k = 1 + r * rotationRun + step;
            ideal[k] = s * inversePiK[(size_t) k];
        }

    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        h[(size_t) i] = (float) ((double) window[(size_t) i] * ideal[std::abs (i - centre)]);
        sum += (double) h[(size_t) i];
    }
    const auto scale = 1.0 / sum;
    for (auto& tap : h)
        tap = (float) ((double) tap * scale);

    // Partitions two at a time (there is always an even number of them).
    auto* re = kernelRe[(size_t) crossover].data();
    auto* im = kernelIm[(size_t) crossover].data();
    for (int p = 0; p < partitions; p += 2)
    {
        for (int q = 0; q < 2; ++q)
        {
            auto& t = scratch[(size_t) q].transform;
            t.fill (0.0f);
            const auto first = (p + q) * blockSize;
            std::copy_n (h.data() + first, std::min (blockSize, taps - first), t.data());
        }
        fft.forwardPair (scratch[0].transform.data(), scratch[1].transform.data());
        for (int q = 0; q < 2; ++q)
            splitBins (scratch[(size_t) q].transform.data(),
                       re + (p + q) * binStride,
                       im + (p + q) * binStride,
                       numBins);
    }
}

bool LinearSplit::moved (float frequency, float designed) const noexcept
{
    return std::abs (frequency - designed) > frequency * 0.0001f;
}

bool LinearSplit::updateCrossover (int crossover, float frequency) noexcept
{
    auto& designed = designedFrequency[(size_t) crossover];
    requestedFrequency[(size_t) crossover] = frequency;
    missedCompletion[(size_t) crossover] = false;
    if (! moved (frequency, designed))
        return false;

    designAtOnce (crossover, frequency);
    return true;
}

// A running crossover keeps the kernel its output last came from, so the next block can fade from
// it; a second design before that block only replaces the kernel faded to.
void LinearSplit::designFaded (int crossover, float frequency) noexcept
{
    const auto m = (size_t) crossover;
    if (! channels[0].fading[m])
    {
        std::swap (kernelRe[m], previousRe[m]);
        std::swap (kernelIm[m], previousIm[m]);
        for (auto& ch : channels)
            ch.fading[m] = true;
    }
    design (crossover, frequency);
    designedFrequency[m] = frequency;
}

void LinearSplit::designAtOnce (int crossover, float frequency) noexcept
{
    for (auto& ch : channels)
        ch.fading[(size_t) crossover] = false;
    design (crossover, frequency);
    designedFrequency[(size_t) crossover] = frequency;
}

void LinearSplit::requestCrossover (int crossover, float frequency) noexcept
{
    requestedFrequency[(size_t) crossover] = frequency;
}

// Runs the requested designs this call should run. The preferred call is the last one before a
// block completes (judged by this call's length); a request that met a completion waits for no
// second one.
void LinearSplit::designRequested (int numSamples) noexcept
{
    const auto fill = channels[0].fill;
    const auto completes = fill + numSamples >= blockSize;
    const auto nextCompletes = fill + 2 * numSamples >= blockSize;
    const auto crossovers = bandCount - 1;

    for (int m = 0; m < crossovers; ++m)
    {
        const auto wanted = requestedFrequency[(size_t) m];
        auto& designed = designedFrequency[(size_t) m];
        auto& missed = missedCompletion[(size_t) m];
        if (wanted <= 0.0f || ! moved (wanted, designed))
        {
            missed = false;
            continue;
        }
        const auto needed = fresh || designed < 0.0f || m >= channels[0].crossoversInUse;
        if (needed)
        {
            designAtOnce (m, wanted);
            missed = false;
        }
        else if (missed || (! completes && nextCompletes))
        {
            designFaded (m, wanted);
            missed = false;
        }
        else if (completes)
        {
            missed = true;
        }
    }
}

void LinearSplit::process (const float* const* in, int numChannels, int numSamples, float* out[][2]) noexcept
{
    // Runs of at most maxChunk keep the FIFOs inside their size whatever the caller passes.
    designRequested (numSamples);
    fresh = false;

    for (int start = 0; start < numSamples; start += maxChunk)
    {
        const auto n = std::min (maxChunk, numSamples - start);
        std::array<std::array<float*, maxBands>, 2> bandOut {};
        for (int c = 0; c < std::min (numChannels, 2); ++c)
            for (int k = 0; k < bandCount; ++k)
                bandOut[(size_t) c][(size_t) k] = out[k][c] + start;

        // Channels in step complete their blocks together, so their transforms run side by side.
        if (numChannels >= 2 && channels[0].fill == channels[1].fill)
        {
            const std::array<const float*, 2> chunk { in[0] + start, in[1] + start };
            processBoth (chunk.data(), n, bandOut[0].data(), bandOut[1].data());
            continue;
        }
        for (int c = 0; c < std::min (numChannels, 2); ++c)
            processChannel (channels[(size_t) c], in[c] + start, n, bandOut[(size_t) c].data());
    }
}

bool LinearSplit::atRest (int numChannels) const noexcept
{
    if (fresh)
        return false;
    const auto crossovers = bandCount - 1;
    for (int m = 0; m < crossovers; ++m)
    {
        const auto wanted = requestedFrequency[(size_t) m];
        if ((wanted > 0.0f && moved (wanted, designedFrequency[(size_t) m])) || missedCompletion[(size_t) m])
            return false;
    }
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        const auto& ch = channels[(size_t) c];
        if (ch.crossoversInUse != crossovers)
            return false;
        for (int m = 0; m < crossovers; ++m)
            if (ch.fading[(size_t) m])
                return false;
    }
    return true;
}

void LinearSplit::skipSilence (int numChannels, int numSamples) noexcept
{
    const auto crossovers = bandCount - 1;
    for (int c = 0; c < std::min (numChannels, 2); ++c)
    {
        auto& ch = channels[(size_t) c];
        const auto completions = (ch.fill + numSamples) / blockSize;
        ch.fill = (ch.fill + numSamples) % blockSize;
        ch.spectraPosition = (ch.spectraPosition + completions) % partitions;
        for (int m = 0; m < crossovers; ++m)
        {
            auto& f = ch.fifo[(size_t) m];
            f.read = (f.read + numSamples) % fifoSize;
            f.count += completions * blockSize - numSamples;
        }
        ch.dryPosition = (ch.dryPosition + numSamples) % latency;
    }
}

void LinearSplit::processChannel (Channel& ch, const float* in, int numSamples, float* const* bandOut) noexcept
{
    bringIntoUse (ch);

    // Collect input; every block that completes is transformed before anything is read.
    for (int i = 0; i < numSamples;)
    {
        const auto take = std::min (blockSize - ch.fill, numSamples - i);
        std::copy_n (in + i, take, ch.block.data() + blockSize + ch.fill);
        ch.fill += take;
        i += take;
        if (ch.fill == blockSize)
            completeBlock (ch);
    }
    emit (ch, in, numSamples, bandOut);
}

// processChannel for both channels, which hold equal fills.
void LinearSplit::processBoth (const float* const* in,
                               int numSamples,
                               float* const* bandOut0,
                               float* const* bandOut1) noexcept
{
    auto& left = channels[0];
    auto& right = channels[1];
    bringIntoUse (left);
    bringIntoUse (right);

    for (int i = 0; i < numSamples;)
    {
        const auto take = std::min (blockSize - left.fill, numSamples - i);
        std::copy_n (in[0] + i, take, left.block.data() + blockSize + left.fill);
        std::copy_n (in[1] + i, take, right.block.data() + blockSize + right.fill);
        left.fill += take;
        right.fill += take;
        i += take;
        if (left.fill == blockSize)
            completeBoth();
    }
    emit (left, in[0], numSamples, bandOut0);
    emit (right, in[1], numSamples, bandOut1);
}

void LinearSplit::bringIntoUse (Channel& ch) noexcept
{
    const auto crossovers = bandCount - 1;
    for (int m = ch.crossoversInUse; m < crossovers; ++m)
        reprime (ch, m);
    ch.crossoversInUse = crossovers;
}

// The channel's bands for the samples just collected.
void LinearSplit::emit (Channel& ch, const float* in, int numSamples, float* const* bandOut) noexcept
{
    const auto crossovers = bandCount - 1;

    // Low-pass outputs land in the band buffers first, the delayed input in the top band.
    for (int m = 0; m < crossovers; ++m)
    {
        auto& f = ch.fifo[(size_t) m];
        const auto first = std::min (numSamples, fifoSize - f.read);
        std::copy_n (f.data.data() + f.read, first, bandOut[m]);
        std::copy_n (f.data.data(), numSamples - first, bandOut[m] + first);
        f.read = (f.read + numSamples) % fifoSize;
        f.count -= numSamples;
    }

    // The delay line, in runs up to its end: each slot is read, then refilled with the input.
    auto* top = bandOut[crossovers];
    for (int i = 0; i < numSamples;)
    {
        const auto run = std::min (numSamples - i, latency - ch.dryPosition);
        auto* slot = ch.dry.data() + ch.dryPosition;
        std::copy_n (slot, run, top + i);
        std::copy_n (in + i, run, slot);
        i += run;
        ch.dryPosition = (ch.dryPosition + run) % latency;
    }

    // Band k = LP_k - LP_(k-1), top band = dry - highest LP; from the top down so each low-pass
    // is still intact when the band above needs it.
    for (int k = crossovers; k >= 1; --k)
    {
        auto* band = bandOut[k];
        const auto* below = bandOut[k - 1];
        for (int i = 0; i < numSamples; ++i)
            band[i] = band[i] - below[i];
    }
}

void LinearSplit::completeBlock (Channel& ch) noexcept
{
    auto& s = scratch[0];
    startBlock (ch, s);
    fft.forward (s.transform.data());
    storeSpectrum (ch, s);

    const auto sums = sumsFor (ch);
    sumPartitions (ch, sums.spectra.data(), sums.count, s);
    for (int m = 0; m < bandCount - 1; ++m)
    {
        packSum (s, m);
        fft.inverse (s.transform.data());
        finishCrossover (ch, s, sums, m);
    }
    std::copy_n (ch.block.data() + blockSize, blockSize, ch.block.data());
    ch.fill = 0;
}

// completeBlock for both channels, their transforms side by side.
void LinearSplit::completeBoth() noexcept
{
    auto& left = channels[0];
    auto& right = channels[1];
    startBlock (left, scratch[0]);
    startBlock (right, scratch[1]);
    fft.forwardPair (scratch[0].transform.data(), scratch[1].transform.data());
    storeSpectrum (left, scratch[0]);
    storeSpectrum (right, scratch[1]);

    const std::array<Sums, 2> sums { sumsFor (left), sumsFor (right) };
    if (left.fading == right.fading)
        sumPartitionsBoth (sums[0].spectra.data(), sums[0].count);
    else
    {
        sumPartitions (left, sums[0].spectra.data(), sums[0].count, scratch[0]);
        sumPartitions (right, sums[1].spectra.data(), sums[1].count, scratch[1]);
    }
    for (int m = 0; m < bandCount - 1; ++m)
    {
        packSum (scratch[0], m);
        packSum (scratch[1], m);
        fft.inversePair (scratch[0].transform.data(), scratch[1].transform.data());
        finishCrossover (left, scratch[0], sums[0], m);
        finishCrossover (right, scratch[1], sums[1], m);
    }
    for (auto* ch : { &left, &right })
    {
        std::copy_n (ch->block.data() + blockSize, blockSize, ch->block.data());
        ch->fill = 0;
    }
}

// The block's 512 samples (the previous 256 and the new), zero-padded, into the transform.
void LinearSplit::startBlock (Channel& ch, Scratch& s) noexcept
{
    std::copy_n (ch.block.data(), fftSize, s.transform.data());
    std::fill (s.transform.begin() + fftSize, s.transform.end(), 0.0f);
}

// The transformed block becomes the newest slot of the frequency-domain delay line.
void LinearSplit::storeSpectrum (Channel& ch, const Scratch& s) noexcept
{
    ch.spectraPosition = (ch.spectraPosition + 1) % partitions;
    splitBins (s.transform.data(),
               ch.spectraRe.data() + ch.spectraPosition * binStride,
               ch.spectraIm.data() + ch.spectraPosition * binStride,
               numBins);
}

// The kernels in use first, then the ones being faded out, all summed in one pass over the spectra.
LinearSplit::Sums LinearSplit::sumsFor (const Channel& ch) const noexcept
{
    const auto crossovers = bandCount - 1;
    Sums sums;
    for (int m = 0; m < crossovers; ++m)
        sums.spectra[(size_t) sums.count++] = { kernelRe[(size_t) m].data(), kernelIm[(size_t) m].data() };
    for (int m = 0; m < crossovers; ++m)
        if (ch.fading[(size_t) m])
        {
            sums.fadingSum[(size_t) m] = sums.count;
            sums.spectra[(size_t) sums.count++] = { previousRe[(size_t) m].data(), previousIm[(size_t) m].data() };
        }
    return sums;
}

// The crossover's new block, inverse transformed in s, goes to its FIFO; a fading crossover's
// block fades from the old kernel's output to it.
void LinearSplit::finishCrossover (Channel& ch, Scratch& s, const Sums& sums, int crossover) noexcept
{
    const auto m = (size_t) crossover;
    if (! ch.fading[m])
    {
        appendToFifo (ch.fifo[m], s.transform.data() + blockSize, blockSize);
        return;
    }
    std::copy_n (s.transform.data() + blockSize, blockSize, s.fade.data());
    packSum (s, sums.fadingSum[m]);
    fft.inverse (s.transform.data());
    fadeInto (s.fade.data(), s.transform.data() + blockSize);
    appendToFifo (ch.fifo[m], s.fade.data(), blockSize);
    ch.fading[m] = false;
}

// old + fadeIn * (fresh - old), into fresh.
void LinearSplit::fadeInto (float* freshOut, const float* old) const noexcept
{
    for (int i = 0; i < blockSize; ++i)
        freshOut[i] = old[i] + fadeIn[(size_t) i] * (freshOut[i] - old[i]);
}

// For each of count kernels: the sum over the partitions of input spectrum times kernel spectrum,
// newest input with the first partition, into accRe/accIm[0..count-1]. Every variant adds each
// bin's partitions in the same order; the AVX2 one rounds its fused multiply-adds once, not twice.
void LinearSplit::sumPartitions (const Channel& ch, const KernelSpectrum* spectra, int count, Scratch& s) noexcept
{
    switch (activeSimdLevel())
    {
#if TARN_SIMD_AVX2
        case SimdLevel::avx512:
        {
            const Channel* const chs[] { &ch };
            Scratch* const scratches[] { &s };
            withCount<1, maxSums> (count,
                                   [&] (auto n)
                                   { sumPartitionsWidest<decltype (n)::value, 1> (chs, spectra, scratches); });
            return;
        }
        case SimdLevel::avx2:
            withCount<1, maxSums> (count, [&] (auto n) { sumPartitionsWide<decltype (n)::value> (ch, spectra, s); });
            return;
#endif
#if TARN_SIMD_SSE2
        case SimdLevel::sse2:
            withCount<1, maxSums> (count, [&] (auto n) { sumPartitionsOf<decltype (n)::value> (ch, spectra, s); });
            return;
#endif
        default: sumPartitionsPlain (ch, spectra, count, s); return;
    }
}

// sumPartitions for both channels when they need the same kernels. Reading the kernels is most of
// the sums' time, so with AVX-512's registers to hold both channels' sums each kernel is read
// once for the two (up to the six sums of six bands; more come only with fades).
void LinearSplit::sumPartitionsBoth (const KernelSpectrum* spectra, int count) noexcept
{
#if TARN_SIMD_AVX2
    constexpr int mostSharing = 6;
    if (activeSimdLevel() == SimdLevel::avx512 && count <= mostSharing)
    {
        const Channel* const chs[] { &channels[0], &channels[1] };
        Scratch* const scratches[] { &scratch[0], &scratch[1] };
        withCount<1, mostSharing> (count,
                                   [&] (auto n)
                                   { sumPartitionsWidest<decltype (n)::value, 2> (chs, spectra, scratches); });
        return;
    }
#endif
    sumPartitions (channels[0], spectra, count, scratch[0]);
    sumPartitions (channels[1], spectra, count, scratch[1]);
}

// The plain statement of the sums, one bin at a time: the reference the other variants match.
void LinearSplit::sumPartitionsPlain (const Channel& ch, const KernelSpectrum* spectra, int count, Scratch& s) noexcept
{
    for (int m = 0; m < count; ++m)
    {
        const auto* kr = spectra[m].re;
        const auto* ki = spectra[m].im;
        auto& yr = s.accRe[(std::size_t) m];
        auto& yi = s.accIm[(std::size_t) m];
        yr.fill (0.0f);
        yi.fill (0.0f);

        auto slot = ch.spectraPosition;
        for (int t = 0; t < partitions; ++t)
        {
            const auto* xr = ch.spectraRe.data() + slot * binStride;
            const auto* xi = ch.spectraIm.data() + slot * binStride;
            const auto offset = t * binStride;
            for (int k = 0; k < numBins; ++k)
            {
                const auto hr = kr[offset + k];
                const auto hi = ki[offset + k];
                yr[(std::size_t) k] = yr[(std::size_t) k] + (xr[k] * hr - xi[k] * hi);
                yi[(std::size_t) k] = yi[(std::size_t) k] + (xr[k] * hi + xi[k] * hr);
            }
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
    }
}

#if TARN_SIMD_SSE2
// Four bins at a time with all the crossovers' sums held in registers, so each input spectrum is
// read once.
template <int count>
void LinearSplit::sumPartitionsOf (const Channel& ch, const KernelSpectrum* spectra, Scratch& s) noexcept
{
    std::array<const float*, (std::size_t) count> kr, ki;
    for (int m = 0; m < count; ++m)
    {
        kr[(std::size_t) m] = spectra[m].re;
        ki[(std::size_t) m] = spectra[m].im;
    }

    for (int k0 = 0; k0 < binStride; k0 += 4)
    {
        std::array<Float4, (std::size_t) count> yr, yi;
        yr.fill (Float4::zero());
        yi.fill (Float4::zero());

        auto slot = ch.spectraPosition;
        for (int t = 0; t < partitions; ++t)
        {
            const auto xr = Float4::load (ch.spectraRe.data() + slot * binStride + k0);
            const auto xi = Float4::load (ch.spectraIm.data() + slot * binStride + k0);
            const auto offset = t * binStride + k0;

            for (std::size_t m = 0; m < (std::size_t) count; ++m)
            {
                const auto hr = Float4::load (kr[m] + offset);
                const auto hi = Float4::load (ki[m] + offset);
                yr[m] = yr[m] + (xr * hr - xi * hi);
                yi[m] = yi[m] + (xr * hi + xi * hr);
            }
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }

        for (std::size_t m = 0; m < (std::size_t) count; ++m)
        {
            yr[m].store (s.accRe[m].data() + k0);
            yi[m].store (s.accIm[m].data() + k0);
        }
    }
}
#endif

#if TARN_SIMD_AVX2
// Eight bins at a time with fused multiply-adds; each bin adds its partitions in the same order.
template <int count>
__attribute__ ((target ("avx2,fma"))) void
LinearSplit::sumPartitionsWide (const Channel& ch, const KernelSpectrum* spectra, Scratch& s, int fromBin) noexcept
{
    const float* kr[(std::size_t) count];
    const float* ki[(std::size_t) count];
    for (int m = 0; m < count; ++m)
    {
        kr[m] = spectra[m].re;
        ki[m] = spectra[m].im;
    }

    for (int k0 = fromBin; k0 < binStride; k0 += 8)
    {
        __m256 yr[(std::size_t) count], yi[(std::size_t) count];
        for (int m = 0; m < count; ++m)
            yr[m] = yi[m] = _mm256_setzero_ps();

        auto slot = ch.spectraPosition;
        for (int t = 0; t < partitions; ++t)
        {
            const auto xr = _mm256_loadu_ps (ch.spectraRe.data() + slot * binStride + k0);
            const auto xi = _mm256_loadu_ps (ch.spectraIm.data() + slot * binStride + k0);
            const auto offset = t * binStride + k0;
            for (int m = 0; m < count; ++m)
            {
                const auto hr = _mm256_loadu_ps (kr[m] + offset);
                const auto hi = _mm256_loadu_ps (ki[m] + offset);
                yr[m] = _mm256_add_ps (yr[m], _mm256_fmsub_ps (xr, hr, _mm256_mul_ps (xi, hi)));
                yi[m] = _mm256_add_ps (yi[m], _mm256_fmadd_ps (xr, hi, _mm256_mul_ps (xi, hr)));
            }
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }

        for (int m = 0; m < count; ++m)
        {
            _mm256_storeu_ps (s.accRe[(std::size_t) m].data() + k0, yr[m]);
            _mm256_storeu_ps (s.accIm[(std::size_t) m].data() + k0, yi[m]);
        }
    }
}
#endif

#if TARN_SIMD_AVX2
// sumPartitionsWide sixteen bins at a time, for one channel or for two that need the same kernels
// (each kernel row then read once for both), the same operations in the same order per bin. The
// last eight bins of the padded rows go eight wide, through sumPartitionsWide.
template <int count, int numChannels>
TARN_TARGET_AVX512 void
LinearSplit::sumPartitionsWidest (const Channel* const* chs, const KernelSpectrum* spectra, Scratch* const* s) noexcept
{
    static_assert (binStride % 16 == 8);
    constexpr auto nc = (std::size_t) numChannels;
    constexpr auto nk = (std::size_t) count;
    for (int k0 = 0; k0 + 16 <= binStride; k0 += 16)
    {
        __m512 yr[nc][nk], yi[nc][nk];
        for (std::size_t c = 0; c < nc; ++c)
            for (std::size_t m = 0; m < nk; ++m)
                yr[c][m] = yi[c][m] = _mm512_setzero_ps();

        int slot[nc];
        for (std::size_t c = 0; c < nc; ++c)
            slot[c] = chs[c]->spectraPosition;
        for (int t = 0; t < partitions; ++t)
        {
            __m512 xr[nc], xi[nc];
            for (std::size_t c = 0; c < nc; ++c)
            {
                xr[c] = _mm512_loadu_ps (chs[c]->spectraRe.data() + slot[c] * binStride + k0);
                xi[c] = _mm512_loadu_ps (chs[c]->spectraIm.data() + slot[c] * binStride + k0);
                slot[c] = slot[c] == 0 ? partitions - 1 : slot[c] - 1;
            }
            const auto offset = t * binStride + k0;
            for (std::size_t m = 0; m < nk; ++m)
            {
                const auto hr = _mm512_loadu_ps (spectra[m].re + offset);
                const auto hi = _mm512_loadu_ps (spectra[m].im + offset);
                for (std::size_t c = 0; c < nc; ++c)
                {
                    yr[c][m] = _mm512_add_ps (yr[c][m], _mm512_fmsub_ps (xr[c], hr, _mm512_mul_ps (xi[c], hi)));
                    yi[c][m] = _mm512_add_ps (yi[c][m], _mm512_fmadd_ps (xr[c], hi, _mm512_mul_ps (xi[c], hr)));
                }
            }
        }

        for (std::size_t c = 0; c < nc; ++c)
            for (std::size_t m = 0; m < nk; ++m)
            {
                _mm512_storeu_ps (s[c]->accRe[m].data() + k0, yr[c][m]);
                _mm512_storeu_ps (s[c]->accIm[m].data() + k0, yi[c][m]);
            }
    }
    for (std::size_t c = 0; c < nc; ++c)
        sumPartitionsWide<count> (*chs[c], spectra, *s[c], binStride - 8);
}
#endif

// One summed spectrum into the transform, ready for the inverse.
void LinearSplit::packSum (Scratch& s, int sum) const noexcept
{
    joinBins (s.accRe[(std::size_t) sum].data(), s.accIm[(std::size_t) sum].data(), s.transform.data(), numBins);
}

void LinearSplit::appendToFifo (Fifo& f, const float* samples, int count) noexcept
{
    auto write = (f.read + f.count) % fifoSize;
    const auto first = std::min (count, fifoSize - write);
    std::copy_n (samples, first, f.data.data() + write);
    std::copy_n (samples + first, count - first, f.data.data());
    f.count += count;
}

// A crossover coming back into use must hold what it would hold had it run all along: the last
// 256 - fill samples of the latest block's output, recomputed from the spectra history.
void LinearSplit::reprime (Channel& ch, int crossover) noexcept
{
    auto& f = ch.fifo[(size_t) crossover];
    f.read = 0;
    f.count = 0;
    const auto keep = blockSize - ch.fill;
    const KernelSpectrum kernel { kernelRe[(size_t) crossover].data(), kernelIm[(size_t) crossover].data() };
    auto& s = scratch[0];
    sumPartitions (ch, &kernel, 1, s);
    packSum (s, 0);
    fft.inverse (s.transform.data());
    ch.fading[(size_t) crossover] = false;
    appendToFifo (f, s.transform.data() + fftSize - keep, keep);
}
} // namespace tarn
