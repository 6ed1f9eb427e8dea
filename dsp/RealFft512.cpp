#include "dsp/RealFft512.h"

#include <cmath>

#include "dsp/Float4.h"

namespace tarn
{
namespace
{
// The shuffles the transform needs beyond the shared Float4; each only moves values, so the
// portable versions give identical results.
#if TARN_FLOAT4_SSE
// Splits p[0..7] into its even- and odd-indexed halves.
inline void deinterleave (const float* p, Float4& even, Float4& odd) noexcept
{
    const auto a = _mm_loadu_ps (p);
    const auto b = _mm_loadu_ps (p + 4);
    even.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    odd.v = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}

inline void interleave (Float4 even, Float4 odd, float* p) noexcept
{
    _mm_storeu_ps (p, _mm_unpacklo_ps (even.v, odd.v));
    _mm_storeu_ps (p + 4, _mm_unpackhi_ps (even.v, odd.v));
}

// Rows a..d become columns.
inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const auto ab01 = _mm_unpacklo_ps (a.v, b.v);
    const auto cd01 = _mm_unpacklo_ps (c.v, d.v);
    const auto ab23 = _mm_unpackhi_ps (a.v, b.v);
    const auto cd23 = _mm_unpackhi_ps (c.v, d.v);
    a.v = _mm_movelh_ps (ab01, cd01);
    b.v = _mm_movehl_ps (cd01, ab01);
    c.v = _mm_movelh_ps (ab23, cd23);
    d.v = _mm_movehl_ps (cd23, ab23);
}
#else
inline void deinterleave (const float* p, Float4& even, Float4& odd) noexcept
{
    even = { { p[0], p[2], p[4], p[6] } };
    odd = { { p[1], p[3], p[5], p[7] } };
}

inline void interleave (Float4 even, Float4 odd, float* p) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        p[2 * i] = even.v[i];
        p[2 * i + 1] = odd.v[i];
    }
}

inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    const Float4 ta = { { a.v[0], b.v[0], c.v[0], d.v[0] } };
    const Float4 tb = { { a.v[1], b.v[1], c.v[1], d.v[1] } };
    const Float4 tc = { { a.v[2], b.v[2], c.v[2], d.v[2] } };
    const Float4 td = { { a.v[3], b.v[3], c.v[3], d.v[3] } };
    a = ta;
    b = tb;
    c = tc;
    d = td;
}
#endif

// Four complex values, real and imaginary parts kept apart.
struct Complex4
{
    Float4 re, im;

    friend Complex4 operator+ (Complex4 a, Complex4 b) noexcept { return { a.re + b.re, a.im + b.im }; }
    friend Complex4 operator- (Complex4 a, Complex4 b) noexcept { return { a.re - b.re, a.im - b.im }; }
};

// Forward radix-4 butterfly in place: x_k <- sum_a x_a (-i)^(a k).
inline void butterfly4 (Complex4& x0, Complex4& x1, Complex4& x2, Complex4& x3) noexcept
{
    const auto s02 = x0 + x2;
    const auto d02 = x0 - x2;
    const auto s13 = x1 + x3;
    const auto d13 = x1 - x3;
    x0 = s02 + s13;
    x2 = s02 - s13;
    x1 = { d02.re + d13.im, d02.im - d13.re };
    x3 = { d02.re - d13.im, d02.im + d13.re };
}

struct Dft16Constants
{
    Float4 c8, s8, r; // cos (pi / 8), sin (pi / 8), sqrt (1 / 2)

    // From the table of twelve floats: each constant four times.
    static Dft16Constants load (const float* table) noexcept
    {
        return { Float4::load (table), Float4::load (table + 4), Float4::load (table + 8) };
    }
};

// Four independent forward 16-point DFTs, one per lane: input n comes from load (n) and output k goes
// to emit (k, value). Done as 4 x 4, loading late and emitting early to keep register pressure
// down, but every load still comes before the first emit. The inner twiddles are the few fixed
// powers of exp (-i pi / 8), so each gets its own cheaper form.
template <typename Load, typename Emit>
inline void dft16 (Load&& load, Emit&& emit, const Dft16Constants& w) noexcept
{
    const auto times0 = [] (Complex4 x) { return x; };
    const auto times1 = [&w] (Complex4 x) -> Complex4 {
        return { x.re * w.c8 + x.im * w.s8, x.im * w.c8 - x.re * w.s8 };
    };
    const auto times2 = [&w] (Complex4 x) -> Complex4 { return { w.r * (x.re + x.im), w.r * (x.im - x.re) }; };
    const auto times3 = [&w] (Complex4 x) -> Complex4 {
        return { x.re * w.s8 + x.im * w.c8, x.im * w.s8 - x.re * w.c8 };
    };
    const auto times4 = [] (Complex4 x) -> Complex4 { return { x.im, -x.re }; };
    const auto times6 = [&w] (Complex4 x) -> Complex4 { return { w.r * (x.im - x.re), -(w.r * (x.re + x.im)) }; };
    const auto times9 = [&w] (Complex4 x) -> Complex4 {
        return { -(x.re * w.c8 + x.im * w.s8), x.re * w.s8 - x.im * w.c8 };
    };

    // y[b + 4c]: the 4-point DFT c of inputs b, b + 4, b + 8, b + 12, times W16^(b c).
    Complex4 y[16];
    const auto first = [&] (int b, auto twiddle1, auto twiddle2, auto twiddle3)
    {
        auto x0 = load (b);
        auto x1 = load (b + 4);
        auto x2 = load (b + 8);
        auto x3 = load (b + 12);
        butterfly4 (x0, x1, x2, x3);
        y[b] = x0;
        y[b + 4] = twiddle1 (x1);
        y[b + 8] = twiddle2 (x2);
        y[b + 12] = twiddle3 (x3);
    };
    first (0, times0, times0, times0);
    first (1, times1, times2, times3);
    first (2, times2, times4, times6);
    first (3, times3, times6, times9);

    const auto second = [&] (int c)
    {
        auto* x = y + 4 * c;
        butterfly4 (x[0], x[1], x[2], x[3]);
        emit (c, x[0]);
        emit (c + 4, x[1]);
        emit (c + 8, x[2]);
        emit (c + 12, x[3]);
    };
    second (0);
    second (1);
    second (2);
    second (3);
}

// First half of the 256-point FFT on z[16 n2 + n1]: for each n1 (four at a time) a 16-point DFT
// over n2, times W256^(n1 k1), stored transposed as grid[16 n1 + k1] so that the second half can
// again take four adjacent values as its four lanes.
template <typename Load>
inline void columnPass (Load&& load, float* re, float* im, const float* twiddles, const Dft16Constants& w) noexcept
{
    for (int g = 0; g < 4; ++g)
    {
        const float* t = twiddles + 128 * g;
        Complex4 v[16];
        dft16 ([&] (int n) { return load (16 * n + 4 * g); },
               [&] (int k, Complex4 x)
               {
                   const auto wr = Float4::load (t + 8 * k);
                   const auto wi = Float4::load (t + 8 * k + 4);
                   v[k] = k == 0 ? x : Complex4 { x.re * wr - x.im * wi, x.re * wi + x.im * wr };
               },
               w);

        for (int q = 0; q < 4; ++q)
        {
            auto* x = v + 4 * q;
            transpose (x[0].re, x[1].re, x[2].re, x[3].re);
            transpose (x[0].im, x[1].im, x[2].im, x[3].im);
            for (int l = 0; l < 4; ++l)
            {
                const auto at = 16 * (4 * g + l) + 4 * q;
                x[l].re.store (re + at);
                x[l].im.store (im + at);
            }
        }
    }
}

// Second half: for each k1 (four at a time) a 16-point DFT of the grid over n1, giving Z[k1 + 16 k2]
// in natural order. Each block is read in full before it is stored, so store may overwrite the grid.
template <typename Store>
inline void rowPass (const float* re, const float* im, Store&& store, const Dft16Constants& w) noexcept
{
    for (int h = 0; h < 4; ++h)
        dft16 (
            [&] (int n) -> Complex4 {
                return { Float4::load (re + 16 * n + 4 * h), Float4::load (im + 16 * n + 4 * h) };
            },
            [&] (int k, Complex4 x) { store (16 * k + 4 * h, x); },
            w);
}

struct UnitRoot
{
    double c, s;
};

// cos and sin of 2 pi k / n (n a multiple of 8), folded into the first octant so that exact values
// (0, 1, sqrt (1/2)) and symmetric angles come out exactly.
UnitRoot unitRoot (int k, int n)
{
    constexpr double pi = 3.141592653589793;
    k = ((k % n) + n) % n;
    const auto quadrant = k / (n / 4);
    const auto r = k % (n / 4);

    UnitRoot u;
    if (r == n / 8)
        u = { std::sqrt (0.5), std::sqrt (0.5) };
    else if (r > n / 8)
    {
        const auto a = 2.0 * pi * (double) (n / 4 - r) / (double) n;
        u = { std::sin (a), std::cos (a) };
    }
    else
    {
        const auto a = 2.0 * pi * (double) r / (double) n;
        u = { std::cos (a), std::sin (a) };
    }

    switch (quadrant)
    {
        case 1: return { -u.s, u.c };
        case 2: return { -u.c, -u.s };
        case 3: return { u.s, -u.c };
        default: return u;
    }
}
} // namespace

RealFft512::RealFft512()
{
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 16; ++k)
            for (int l = 0; l < 4; ++l)
            {
                const auto u = unitRoot (-(4 * g + l) * k, 256);
                gridTwiddles[(size_t) (128 * g + 8 * k + l)] = (float) u.c;
                gridTwiddles[(size_t) (128 * g + 8 * k + 4 + l)] = (float) u.s;
            }

    const auto eighth = unitRoot (1, 16);
    for (size_t l = 0; l < 4; ++l)
    {
        dft16Constants[l] = (float) eighth.c;
        dft16Constants[4 + l] = (float) eighth.s;
        dft16Constants[8 + l] = (float) std::sqrt (0.5);
    }

    for (int k = 1; k <= quarter; ++k)
    {
        const auto u = unitRoot (k, size);
        const auto i = (size_t) (k - 1);
        splitCos[i] = (float) (0.5 * u.c);
        splitSin[i] = (float) (0.5 * u.s);
        mergeCos[i] = (float) (u.c / (double) size);
        mergeSin[i] = (float) (u.s / (double) size);
    }
}

void RealFft512::forward (float* data) const noexcept
{
    const auto w = Dft16Constants::load (dft16Constants.data());

    // z[m] = x[2m] + i x[2m + 1], transformed into re/im in natural order.
    alignas (16) float re[size / 2];
    alignas (16) float im[size / 2];
    columnPass (
        [data] (int m)
        {
            Complex4 z;
            deinterleave (data + 2 * m, z.re, z.im);
            return z;
        },
        re,
        im,
        gridTwiddles.data(),
        w);
    rowPass (
        re,
        im,
        [&re, &im] (int k, Complex4 z)
        {
            z.re.store (re + k);
            z.im.store (im + k);
        },
        w);

    // Z = E + i O, E and O being the spectra of the even and odd samples. With B = conj Z[256 - k]:
    // E = (Z + B) / 2, O = (Z - B) / 2i, and X[k] = E + W512^k O, X[256 - k] = conj (E - W512^k O).
    // Bins 1..128 and their mirrors 255..128 go four at a time; bin 128 comes out the same both ways.
    const auto half = Float4::broadcast (0.5f);
    for (int p = 0; p < quarter / 4; ++p)
    {
        const auto k = 4 * p + 1;
        const auto j = size / 2 - 3 - k;
        const auto ar = Float4::load (re + k);
        const auto ai = Float4::load (im + k);
        const auto br = Float4::load (re + j).reversed();
        const auto bi = Float4::load (im + j).reversed();
        const auto c = Float4::load (splitCos.data() + 4 * p);
        const auto s = Float4::load (splitSin.data() + 4 * p);

        const auto er = half * (ar + br);
        const auto ei = half * (ai - bi);
        const auto oddRe = ai + bi; // 2 O, the 1/2 being in the twiddles
        const auto oddIm = br - ar;
        const auto pr = c * oddRe + s * oddIm;
        const auto pim = c * oddIm - s * oddRe;
        interleave (er + pr, ei + pim, data + 2 * k);
        interleave ((er - pr).reversed(), (pim - ei).reversed(), data + 2 * j);
    }

    // Z[0] holds the sums of the even and of the odd samples.
    const auto evenSum = re[0];
    const auto oddSum = im[0];
    data[0] = evenSum + oddSum;
    data[1] = 0.0f;
    data[size] = evenSum - oddSum;
    data[size + 1] = 0.0f;
}

void RealFft512::inverse (float* data) const noexcept
{
    const auto w = Dft16Constants::load (dft16Constants.data());

    // The reverse of the split in forward, with the 1/512 of the whole inverse folded in:
    // Z[k] = g (A + i W512^-k D), Z[256 - k] = g conj (A - i W512^-k D), where A = X[k] + conj X[256 - k],
    // D = X[k] - conj X[256 - k] and g = 1/512.
    alignas (16) float zr[size / 2];
    alignas (16) float zi[size / 2];
    const auto scale = Float4::broadcast (1.0f / (float) size);
    for (int p = 0; p < quarter / 4; ++p)
    {
        const auto k = 4 * p + 1;
        const auto j = size / 2 - 3 - k;
        Float4 xr, xi, yr, yi;
        deinterleave (data + 2 * k, xr, xi);
        deinterleave (data + 2 * j, yr, yi);
        yr = yr.reversed();
        yi = yi.reversed();
        const auto c = Float4::load (mergeCos.data() + 4 * p);
        const auto s = Float4::load (mergeSin.data() + 4 * p);

        const auto ar = scale * (xr + yr);
        const auto ai = scale * (xi - yi);
        const auto dr = xr - yr;
        const auto di = xi + yi;
        const auto qr = s * dr + c * di; // minus the real part of i W^-k D
        const auto qi = c * dr - s * di;
        (ar - qr).store (zr + k);
        (ai + qi).store (zi + k);
        (ar + qr).reversed().store (zr + j);
        (qi - ai).reversed().store (zi + j);
    }
    const auto dc = data[0];
    const auto nyquist = data[size];
    zr[0] = (dc + nyquist) * (1.0f / (float) size);
    zi[0] = (dc - nyquist) * (1.0f / (float) size);

    // The inverse DFT is the forward one with real and imaginary parts swapped on the way in and out.
    alignas (16) float re[size / 2];
    alignas (16) float im[size / 2];
    columnPass (
        [&zr, &zi] (int m) {
            return Complex4 { Float4::load (zi + m), Float4::load (zr + m) };
        },
        re,
        im,
        gridTwiddles.data(),
        w);
    rowPass (
        re,
        im,
        [data] (int n, Complex4 z) { interleave (z.im, z.re, data + 2 * n); },
        w);
}
} // namespace tarn
