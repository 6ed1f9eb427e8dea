#pragma once

#include "dsp/Halfband.h"
#include "dsp/SmoothRamp.h"

#include <array>

namespace tarn
{
// Saturation after a band's dynamics: tanh with a small bias for even harmonics, scaled back by
// its drive. The curve is split into its slope at rest, a plain gain at the base rate, and the
// rest (what the saturation adds and takes away), which the stage computes at eight (above
// 64 kHz four) times the rate, with first-order antiderivative anti-aliasing and a 2 Hz DC
// blocker for the bias's offset (low enough to leave 20 Hz within 0.1 dB). The engine sums the
// bands' slopes and rests and takes the sum through one shared oversampling chain (ColourSum),
// so the harmonics of a loud band do not fold back as inharmonic tones, and every band keeps the
// same phase as its neighbours.
class ColourStage
{
public:
    static constexpr int rowCapacity = 256;
    static constexpr int maxFactor = Oversampler::maxFactor;
    // Below this drive, with the target there too, the stage is off and the band passes untouched.
    static constexpr double idleDrive = 1e-4;

    // Working rows for processRow, shared by all stages of an engine.
    struct Scratch
    {
        alignas (32) std::array<double, rowCapacity * maxFactor + 1> upsampled;
        alignas (32) std::array<double, rowCapacity * maxFactor + 1> argument;
        alignas (32) std::array<double, rowCapacity * maxFactor + 1> logCosh;
    };

    void prepare (double sampleRate) noexcept;

    void setDriveTarget (double target) noexcept
    {
        driveTarget = target;
        presence.setTargetValue (target >= idleDrive ? 1.0f : 0.0f);
    }
    // The first block after prepare: colour that is already set is heard at once, not faded in.
    void startAtTarget() noexcept
    {
        drive = driveTarget;
        presence.setCurrentAndTargetValue (presence.getTargetValue());
        presenceNow = presence.getCurrentValue();
    }

    double getDriveTarget() const noexcept { return driveTarget; }
    double getDrive() const noexcept { return drive; }
    bool isIdle() const noexcept
    {
        return drive < idleDrive && driveTarget < idleDrive && ! presence.isSmoothing() &&
               presence.getTargetValue() == 0.0f;
    }

    // The higher rate's multiple of the base rate (Oversampler::factorFor the prepared rate).
    int getFactor() const noexcept { return oversampler.getFactor(); }

    // One sample: returns the slope's share at the base rate and writes the rest of the curve as
    // getFactor() samples at the higher rate (zeros while idle). The plain statement of the stage.
    float process (float y, double* rest) noexcept;

    // process() over a row of at most rowCapacity samples: the row in place, the rest into
    // rest[0 .. n * getFactor() - 1]. Once the drive has settled the ln cosh runs as a loop the
    // compiler vectorises, with an exponential and a logarithm of our own: the results agree with
    // process() to rounding, not to the bit. While the drive moves the row goes through process().
    void processRow (float* row, double* rest, int n, Scratch& scratch) noexcept;

    // The idle stage's share of a row whose samples are factor x band x gain, summed elsewhere:
    // the drive creeps on, and the last samples are kept so the stage can start from them.
    void passIdle (const float* factorRow, const float* band, const float* gain, int n) noexcept;

    // Silence in leaves the stage exactly as it is: the drive has landed, and an engaged stage's
    // filters and DC blocker hold zero (the idle history is the caller's to have silenced).
    bool atRest() const noexcept;

    // Forgets the signal (filters, history, DC blocker, reused values); the drive stays.
    void resetSignal() noexcept;

    // Flushes state that has decayed towards subnormals; clears it if it stopped being finite.
    void tidy() noexcept;
    bool hasSubnormalState() const noexcept;

private:
    struct Curve
    {
        double q, beta, tanhBetaQ, slope, fade;
    };

    void stepDrive() noexcept;
    Curve curve() noexcept;
    void engage() noexcept;
    void remember (float y) noexcept;
    void settledRow (float* row, double* rest, int n, Scratch& scratch) noexcept;
    void settledRowWide (float* row, double* rest, int n, Scratch& scratch) noexcept;
    double curveAt (const Curve& c, double x) noexcept;
    // One base sample's worth of the shaped curve, less its slowly tracked offset (the DC blocker)
    // and less the plain gain the base rate already carries, in place.
    void restsOf (const Curve& c, double* shaped, const double* x) noexcept;

    double kappa = 0.0; // drive smoothing, 30 ms
    double dcCoefficient = 0.0;
    double driveTarget = 0.0; // 0..1
    double drive = 0.0;
    double bias = (double) 0.06f;
    // How much of the curve's rest is heard: it glides in and out over 100 ms when colour is switched
    // on or off, so the harmonics neither start nor stop with a click.
    SmoothRamp presence;
    double presenceNow = 0.0;

    bool engaged = false;
    Oversampler oversampler;             // only its upsampler runs here
    double previousUp = 0.0;             // the last sample at the higher rate
    double dcFirst = 0.0, dcLevel = 0.0; // the shaped curve's offset, tracked at the base rate (2 Hz)
    std::array<float, 32> history {};    // the last samples that went by while idle
    std::size_t historyWrite = 0;

    double lastU = 0.0, lastLogCoshU = 0.0;
    double lastBetaQ = 0.0, lastTanhBetaQ = 0.0;
};
} // namespace tarn
