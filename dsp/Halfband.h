#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace tarn
{
// An elliptic half-band low-pass made of two branches of first-order allpasses in z^-2:
// H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2. Run as a polyphase pair it doubles or halves the rate at
// a few multiplies per sample, with a minimum-phase response and no latency beyond its group
// delay. transition is the width of the band between pass and stop, as a share of the higher
// rate, centred on a quarter of it.
struct HalfbandDesign
{
    static constexpr int maxCoefficients = 12;

    static HalfbandDesign elliptic (int count, double transition) noexcept;

    std::array<double, maxCoefficients> coefficients {};
    int count = 0;
};

namespace halfband
{
// (a + z^-1) / (1 + a z^-1), at the lower rate.
struct Allpass
{
    double a = 0.0, x1 = 0.0, y1 = 0.0;

    double process (double x) noexcept
    {
        const auto y = a * (x - y1) + x1;
        x1 = x;
        y1 = y;
        return y;
    }
};

template <int sections>
struct Branch
{
    std::array<Allpass, (std::size_t) sections> stage {};

    double process (double x) noexcept
    {
        for (auto& s : stage)
            x = s.process (x);
        return x;
    }

    void reset() noexcept
    {
        for (auto& s : stage)
            s.x1 = s.y1 = 0.0;
    }

    bool atRest() const noexcept
    {
        return std::all_of (stage.begin(), stage.end(), [] (const Allpass& s) { return s.x1 == 0.0 && s.y1 == 0.0; });
    }

    // Flushes words that have decayed to nothing; false when one is no longer finite.
    bool tidy() noexcept
    {
        bool finite = true;
        for (auto& s : stage)
            for (auto* word : { &s.x1, &s.y1 })
            {
                finite = finite && std::isfinite (*word);
                *word = std::abs (*word) < 1e-30 ? 0.0 : *word;
            }
        return finite;
    }
};

// The two branches of one design: even coefficients on the first, odd on the second.
template <int count>
struct Pair
{
    Branch<(count + 1) / 2> even;
    Branch<count / 2> odd;

    void setDesign (const HalfbandDesign& d) noexcept
    {
        for (int i = 0; i < count; ++i)
            (i % 2 == 0 ? even.stage[(std::size_t) i / 2] : odd.stage[(std::size_t) i / 2]).a =
                d.coefficients[(std::size_t) i];
    }

    void reset() noexcept
    {
        even.reset();
        odd.reset();
    }

    bool tidy() noexcept { return even.tidy() && odd.tidy(); }
    bool atRest() const noexcept { return even.atRest() && odd.atRest(); }
};
} // namespace halfband

// Doubles the rate: every input sample becomes two, the images above the old Nyquist removed.
template <int count>
class HalfbandUp
{
public:
    void setDesign (const HalfbandDesign& d) noexcept { pair.setDesign (d); }
    void reset() noexcept { pair.reset(); }
    bool tidy() noexcept { return pair.tidy(); }
    bool atRest() const noexcept { return pair.atRest(); }

    void process (double x, double* twoOut) noexcept
    {
        twoOut[0] = pair.even.process (x);
        twoOut[1] = pair.odd.process (x);
    }

private:
    halfband::Pair<count> pair;
};

// Halves the rate: two input samples become one, what lies above the new Nyquist removed first.
template <int count>
class HalfbandDown
{
public:
    void setDesign (const HalfbandDesign& d) noexcept { pair.setDesign (d); }
    void reset() noexcept
    {
        pair.reset();
        previousOdd = 0.0;
    }
    bool tidy() noexcept
    {
        previousOdd = std::abs (previousOdd) < 1e-30 ? 0.0 : previousOdd;
        return pair.tidy() && std::isfinite (previousOdd);
    }
    bool atRest() const noexcept { return pair.atRest() && previousOdd == 0.0; }

    double process (const double* twoIn) noexcept
    {
        const auto y = 0.5 * (pair.even.process (twoIn[0]) + pair.odd.process (previousOdd));
        previousOdd = twoIn[1];
        return y;
    }

private:
    halfband::Pair<count> pair;
    double previousOdd = 0.0;
};

// Four or eight times the rate and back, in half-band steps. The first step holds the band edge:
// its stop band starts 0.5 % of the base rate above Nyquist and lies 104 dB down. The later steps
// only have to keep the earlier ones' images and stop bands clear, so they are short. Eight times
// at base rates below 64 kHz, where the curve's high harmonics would otherwise fold back into the
// audible band; four above.
class Oversampler
{
public:
    static constexpr int maxFactor = 8;
    static constexpr int firstCount = 12, secondCount = 4, thirdCount = 3;

    Oversampler() noexcept;

    static int factorFor (double sampleRate) noexcept { return sampleRate < 64000.0 ? 8 : 4; }
    void setFactor (int newFactor) noexcept;
    int getFactor() const noexcept { return factor; }

    void reset() noexcept;
    bool tidy() noexcept;
    // Every filter word at exactly zero: silence in gives silence out and leaves it so.
    bool atRest() const noexcept
    {
        return up1.atRest() && up2.atRest() && up3.atRest() && down3.atRest() && down2.atRest() && down1.atRest();
    }

    // One sample in, getFactor() out; and back.
    void up (double x, double* out) noexcept;
    double down (const double* in) noexcept;

    // Only one direction in use: the other's state stays at rest.
    void resetUp() noexcept;
    void resetDown() noexcept;

private:
    int factor = 8;
    HalfbandUp<firstCount> up1;
    HalfbandUp<secondCount> up2;
    HalfbandUp<thirdCount> up3;
    HalfbandDown<thirdCount> down3;
    HalfbandDown<secondCount> down2;
    HalfbandDown<firstCount> down1;
};
} // namespace tarn
