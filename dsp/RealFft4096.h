#pragma once

#include <array>

namespace tarn
{
// A 4096-point forward real FFT with the output layout of juce::dsp::FFT's real-only forward
// transform (order 12), for the editor's spectrum analysis. The samples are taken as 2048 complex
// ones (even samples real, odd imaginary), transformed by radix-2 Stockham passes on split real
// and imaginary arrays (no bit reversal; from the third pass on, four butterflies at a time),
// then split into the spectrum of the real signal. Tables and work arrays are made by the constructor; forward
// allocates nothing and takes no lock, but uses the object's work arrays, so one object serves
// one thread.
class RealFft4096
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2 + 1;

    RealFft4096();

    // In: size real samples at data[0..4095]. Out: numBins complex bins interleaved (re, im) at
    // data[0..4097], unscaled, with zero imaginary parts at DC and Nyquist. data holds at least
    // 2 * numBins floats.
    void forward (float* data) noexcept;

private:
    static constexpr int half = size / 2; // complex points

    // exp (-2 pi i t / half), t = 0..half/2-1: the twiddles of every pass.
    std::array<float, half / 2> passCos {}, passSin {};
    // exp (-2 pi i k / size) / 2, k = 0..half/2: the split into the real signal's spectrum.
    std::array<float, half / 2 + 1> splitCos {}, splitSin {};
    std::array<float, half> re0 {}, im0 {}, re1 {}, im1 {};
};
} // namespace tarn
