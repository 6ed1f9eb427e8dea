#pragma once

#include <array>

namespace tarn
{
// A 512-point real FFT with the data layout of juce::dsp::FFT's real-only transforms (order 9), so
// it can stand in for it where the size is fixed. The 512 samples are treated as 256 complex ones
// (even samples real, odd imaginary), transformed as a 16 x 16 grid of 16-point DFTs four at a time,
// then split into the spectrum of the real signal. All tables are built by the constructor; the
// transforms allocate nothing, take no locks and accept `data` at any alignment.
class RealFft512
{
public:
    static constexpr int order = 9;
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2 + 1;

    RealFft512();

    // data holds 2 * size floats. In: size real samples at data[0..511]. Out: numBins complex bins
    // interleaved (re, im) at data[0..513], unscaled, with zero imaginary parts at DC and Nyquist.
    // Whatever follows data[513] is left undefined.
    void forward (float* data) const noexcept;

    // data holds 2 * size floats. In: numBins interleaved bins at data[0..513]; the imaginary parts
    // of DC and Nyquist are ignored and the negative frequencies are taken as the conjugates. Out:
    // size real samples at data[0..511], scaled by 1 / size so that inverse undoes forward.
    void inverse (float* data) const noexcept;

    // forward (a) and forward (b), and inverse (a) and inverse (b), the same bit for bit, but the
    // two side by side where the processor has AVX2. a and b must not overlap.
    void forwardPair (float* a, float* b) const noexcept;
    void inversePair (float* a, float* b) const noexcept;

    struct Tables; // for the transforms' own code

private:
    static constexpr int quarter = size / 4;

    Tables tables() const noexcept;

    // W256^(n1 k1) for the 16 x 16 grid: for each group of four columns n1 and each row k1, four
    // real parts then four imaginary parts.
    alignas (16) std::array<float, 4 * 16 * 8> gridTwiddles {};
    // cos (pi / 8), sin (pi / 8) and sqrt (1 / 2), each repeated four times.
    alignas (16) std::array<float, 12> dft16Constants {};
    // cos and sin of 2 pi k / 512 for k = 1..128, pre-scaled by 1/2 for forward and 1/512 for inverse.
    alignas (16) std::array<float, quarter> splitCos {}, splitSin {}, mergeCos {}, mergeSin {};
};
} // namespace tarn
