#include "dsp/RealFft4096.h"

#include "dsp/Float4.h"

#include <cmath>
#include <utility>

namespace tarn
{
RealFft4096::RealFft4096()
{
    constexpr double twoPi = 6.283185307179586;
    for (size_t t = 0; t < passCos.size(); ++t)
    {
        passCos[t] = (float) std::cos (twoPi * (double) t / (double) half);
        passSin[t] = (float) -std::sin (twoPi * (double) t / (double) half);
    }
    for (size_t k = 0; k < splitCos.size(); ++k)
    {
        splitCos[k] = (float) (0.5 * std::cos (twoPi * (double) k / (double) size));
        splitSin[k] = (float) (-0.5 * std::sin (twoPi * (double) k / (double) size));
    }
}

void RealFft4096::forward (float* data) noexcept
{
    for (size_t i = 0; i < (size_t) half; ++i)
    {
        re0[i] = data[2 * i];
        im0[i] = data[2 * i + 1];
    }

    // Stockham passes: with l butterflies of span l * m per pass, pass by pass l halves and m
    // doubles (2 l m = half); the output of each pass is in order for the next.
    float* sr = re0.data();
    float* si = im0.data();
    float* dr = re1.data();
    float* di = im1.data();
    for (int l = half / 2, m = 1; l >= 1; l /= 2, m *= 2)
    {
        for (int j = 0; j < l; ++j)
        {
            const auto wr = passCos[(size_t) (j * m)];
            const auto wi = passSin[(size_t) (j * m)];
            const auto* ar = sr + j * m;
            const auto* ai = si + j * m;
            const auto* br = ar + l * m;
            const auto* bi = ai + l * m;
            auto* sumR = dr + 2 * j * m;
            auto* sumI = di + 2 * j * m;
            auto* diffR = sumR + m;
            auto* diffI = sumI + m;
            if (m >= 4)
            {
                const auto wr4 = Float4::broadcast (wr);
                const auto wi4 = Float4::broadcast (wi);
                for (int k = 0; k < m; k += 4)
                {
                    const auto a = Float4::load (ar + k), b = Float4::load (br + k);
                    const auto c = Float4::load (ai + k), d = Float4::load (bi + k);
                    const auto xr = a - b;
                    const auto xi = c - d;
                    (a + b).store (sumR + k);
                    (c + d).store (sumI + k);
                    (xr * wr4 - xi * wi4).store (diffR + k);
                    (xr * wi4 + xi * wr4).store (diffI + k);
                }
            }
            else
            {
                // The first two passes: spans too short for four lanes.
                for (int k = 0; k < m; ++k)
                {
                    const auto xr = ar[k] - br[k];
                    const auto xi = ai[k] - bi[k];
                    sumR[k] = ar[k] + br[k];
                    sumI[k] = ai[k] + bi[k];
                    diffR[k] = xr * wr - xi * wi;
                    diffI[k] = xr * wi + xi * wr;
                }
            }
        }
        std::swap (sr, dr);
        std::swap (si, di);
    }

    // Z = FFT of the packed signal. With E = (Z[k] + conj Z[half - k]) / 2 and
    // O = -i (Z[k] - conj Z[half - k]) / 2: X[k] = E + W^k O and X[half - k] = conj (E - W^k O).
    data[0] = sr[0] + si[0];
    data[1] = 0.0f;
    data[size] = sr[0] - si[0];
    data[size + 1] = 0.0f;
    for (int k = 1; k <= half / 2; ++k)
    {
        const auto zr = sr[k], zi = si[k];
        const auto cr = sr[half - k], ci = -si[half - k];
        const auto er = zr + cr, ei = zi + ci;  // 2 E
        const auto or_ = zi - ci, oi = cr - zr; // 2 O = -i (Z - conj)
        const auto wr = splitCos[(size_t) k], wi = splitSin[(size_t) k];
        const auto tr = or_ * wr - oi * wi; // W^k O (the 1/2 is in the table)
        const auto ti = or_ * wi + oi * wr;
        data[2 * k] = 0.5f * er + tr;
        data[2 * k + 1] = 0.5f * ei + ti;
        data[2 * (half - k)] = 0.5f * er - tr;
        data[2 * (half - k) + 1] = -(0.5f * ei - ti);
    }
}
} // namespace tarn
