#pragma once

#include "dsp/Engine.h"
#include "dsp/RealFft4096.h"
#include "plugin/DisplayFeed.h"

#include <array>

// Turns the engine's display feed into what the spectrum view draws: smoothed input and output
// spectra at 220 log-spaced points (20 Hz to 20 kHz), each the power in the third of an octave
// around it, smoothed band
// reductions and levels, and whether audio is arriving. Called from the editor's timer on the
// message thread; everything is allocated by the constructor, so a tick allocates nothing.
class SpectrumAnalysis
{
public:
    static constexpr int fftOrder = tarn::RealFft4096::order;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2 + 1;
    static constexpr int numPoints = 220;
    static constexpr int numBands = tarn::Engine::maxBands;
    // Audio counts as arriving while a block was processed within this many ticks (about 264 ms).
    static constexpr int staleTickLimit = 8;
    static constexpr float floorDb = -120.0f;
    static constexpr float ceilingDb = 6.0f;

    using Curve = std::array<float, numPoints>;
    using Meters = std::array<float, numBands>;
    // Power density per bin, in power per Hz.
    using Density = std::array<double, numBins>;

    // A display point's band in Hz: a third of an octave around its centre.
    struct Edges
    {
        double lo = 0.0, hi = 0.0;
    };

    SpectrumAnalysis();

    // First step of a tick: notes whether the processor's block counter moved and returns
    // whether audio is arriving.
    bool updateActivity (int blockCount) noexcept;

    // Second step: analyses the newest 4096 samples of both rings into the smoothed spectra and
    // moves the band meters towards the published values. bands: the "bands" value rounded.
    // While the rings hold nothing new, the last analysis stands and only the smoothing moves,
    // so an idle window costs no transforms.
    void analyse (const DisplayFeed& feed, int bands, bool audioActive) noexcept;

    const Curve& inCurve() const noexcept { return inSmoothed; }
    const Curve& outCurve() const noexcept { return outSmoothed; }
    const Meters& bandReduction() const noexcept { return reductionSmoothed; }
    const Meters& bandLevel() const noexcept { return levelSmoothed; }

    // Centre of display point i (0..219) in Hz.
    static double pointCentreHz (int point) noexcept;
    static Edges pointEdges (int point) noexcept;

    // Power inside [edges.lo, edges.hi] of a density sampled per bin of binHz: interpolated when
    // the band is narrower than a bin, else the sum of the whole and partial bins it covers (cut
    // at the Nyquist bin).
    static double bandPower (const Density& density, double binHz, Edges edges) noexcept;

private:
    void analyseRing (const std::array<std::atomic<float>, tarn::Engine::ringSize>& ring,
                      int write,
                      double binHz,
                      Curve& levels) noexcept;
    static void smoothTowards (const Curve& levels, Curve& smoothed) noexcept;
    void updateMeters (const tarn::Engine::Display& engine, int bands, bool audioActive) noexcept;

    // Our own transform rather than juce::dsp::FFT: the framework's portable fallback (what it
    // runs off Apple) does a full 4096-point complex transform behind a spin lock and takes about
    // five times as long.
    tarn::RealFft4096 fft;
    std::array<float, fftSize> analysisWindow {};
    double windowPower = 0.0; // sum of the squared window values
    std::array<float, 2 * fftSize> fftBuffer {};
    std::array<float, fftSize> analysisFrame {};
    Density density {};
    std::array<Edges, numPoints> edges {};

    Curve inSmoothed {}, outSmoothed {};
    Curve inLevels {}, outLevels {}; // the last analysis, in dB
    int analysedWrite = -1;          // the rings' write position at the last analysis
    double analysedBinHz = 0.0;
    bool blocksArrived = false; // since the last analysis
    Meters reductionSmoothed {}, levelSmoothed {};
    int blockCountSeen = 0;
    int staleTicks = 0;
};
