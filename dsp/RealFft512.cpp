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

inline Float4 loadAt (float* p) noexcept
{
    return Float4::load (p);
}

inline void storeAt (Float4 x, float* p) noexcept
{
    x.store (p);
}

template <typename V>
inline V loadTable (const float* p) noexcept;

template <>
inline Float4 loadTable<Float4> (const float* p) noexcept
{
    return Float4::load (p);
}

template <typename V>
inline V splat (float x) noexcept;

template <>
inline Float4 splat<Float4> (float x) noexcept
{
    return Float4::broadcast (x);
}

#if TARN_SIMD_AVX2
// Two transforms at once: lanes 0-3 carry the first, lanes 4-7 the second, each exactly as a Float4
// would carry it alone. Written with the compiler's vector extensions rather than intrinsics so
// the shared code inlines into the AVX2 entry points, which is where it becomes AVX2 code.
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef float Lanes4 __attribute__ ((vector_size (16)));

struct Pair4
{
    Lanes8 v;

    [[gnu::always_inline]] Pair4 reversed() const noexcept
    {
        return { __builtin_shufflevector (v, v, 3, 2, 1, 0, 7, 6, 5, 4) };
    }
    [[gnu::always_inline]] friend Pair4 operator+ (const Pair4& a, const Pair4& b) noexcept { return { a.v + b.v }; }
    [[gnu::always_inline]] friend Pair4 operator- (const Pair4& a, const Pair4& b) noexcept { return { a.v - b.v }; }
    [[gnu::always_inline]] friend Pair4 operator* (const Pair4& a, const Pair4& b) noexcept { return { a.v * b.v }; }
    [[gnu::always_inline]] friend Pair4 operator- (const Pair4& a) noexcept { return { -a.v }; }
};

// The same place in each of the two transforms' arrays.
struct TwoPlaces
{
    float* a;
    float* b;

    TwoPlaces operator+ (int offset) const noexcept { return { a + offset, b + offset }; }
};

[[gnu::always_inline]] inline Pair4 loadAt (TwoPlaces p) noexcept
{
    Lanes4 low, high;
    __builtin_memcpy (&low, p.a, sizeof (low));
    __builtin_memcpy (&high, p.b, sizeof (high));
    return { __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7) };
}

[[gnu::always_inline]] inline void storeAt (const Pair4& x, TwoPlaces p) noexcept
{
    const Lanes4 low = __builtin_shufflevector (x.v, x.v, 0, 1, 2, 3);
    const Lanes4 high = __builtin_shufflevector (x.v, x.v, 4, 5, 6, 7);
    __builtin_memcpy (p.a, &low, sizeof (low));
    __builtin_memcpy (p.b, &high, sizeof (high));
}

template <>
[[gnu::always_inline]] inline Pair4 loadTable<Pair4> (const float* p) noexcept
{
    Lanes4 x;
    __builtin_memcpy (&x, p, sizeof (x));
    return { __builtin_shufflevector (x, x, 0, 1, 2, 3, 0, 1, 2, 3) };
}

template <>
[[gnu::always_inline]] inline Pair4 splat<Pair4> (float x) noexcept
{
    return { Lanes8 { x, x, x, x, x, x, x, x } };
}

// The Float4 shuffles above, in each half.
[[gnu::always_inline]] inline void deinterleave (TwoPlaces p, Pair4& even, Pair4& odd) noexcept
{
    const auto a = loadAt (p).v;
    const auto b = loadAt (p + 4).v;
    even.v = __builtin_shufflevector (a, b, 0, 2, 8, 10, 4, 6, 12, 14);
    odd.v = __builtin_shufflevector (a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

[[gnu::always_inline]] inline void interleave (const Pair4& even, const Pair4& odd, TwoPlaces p) noexcept
{
    storeAt ({ __builtin_shufflevector (even.v, odd.v, 0, 8, 1, 9, 4, 12, 5, 13) }, p);
    storeAt ({ __builtin_shufflevector (even.v, odd.v, 2, 10, 3, 11, 6, 14, 7, 15) }, p + 4);
}

[[gnu::always_inline]] inline void transpose (Pair4& a, Pair4& b, Pair4& c, Pair4& d) noexcept
{
    const auto ab01 = __builtin_shufflevector (a.v, b.v, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto cd01 = __builtin_shufflevector (c.v, d.v, 0, 8, 1, 9, 4, 12, 5, 13);
    const auto ab23 = __builtin_shufflevector (a.v, b.v, 2, 10, 3, 11, 6, 14, 7, 15);
    const auto cd23 = __builtin_shufflevector (c.v, d.v, 2, 10, 3, 11, 6, 14, 7, 15);
    a.v = __builtin_shufflevector (ab01, cd01, 0, 1, 8, 9, 4, 5, 12, 13);
    b.v = __builtin_shufflevector (ab01, cd01, 2, 3, 10, 11, 6, 7, 14, 15);
    c.v = __builtin_shufflevector (ab23, cd23, 0, 1, 8, 9, 4, 5, 12, 13);
    d.v = __builtin_shufflevector (ab23, cd23, 2, 3, 10, 11, 6, 7, 14, 15);
}
#endif

// Four complex values (per transform), real and imaginary parts kept apart.
template <typename V>
struct Complex4
{
    V re, im;

    [[gnu::always_inline]] friend Complex4 operator+ (const Complex4& a, const Complex4& b) noexcept
    {
        return { a.re + b.re, a.im + b.im };
    }
    [[gnu::always_inline]] friend Complex4 operator- (const Complex4& a, const Complex4& b) noexcept
    {
        return { a.re - b.re, a.im - b.im };
    }
};

// Forward radix-4 butterfly in place: x_k <- sum_a x_a (-i)^(a k).
template <typename V>
[[gnu::always_inline]] inline void
butterfly4 (Complex4<V>& x0, Complex4<V>& x1, Complex4<V>& x2, Complex4<V>& x3) noexcept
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

template <typename V>
struct Dft16Constants
{
    V c8, s8, r; // cos (pi / 8), sin (pi / 8), sqrt (1 / 2)

    // From the table of twelve floats: each constant four times.
    [[gnu::always_inline]] static Dft16Constants load (const float* table) noexcept
    {
        return { loadTable<V> (table), loadTable<V> (table + 4), loadTable<V> (table + 8) };
    }
};

// Four independent forward 16-point DFTs, one per lane: input n comes from load (n) and output k goes
// to emit (k, value). Done as 4 x 4, loading late and emitting early to keep register pressure
// down, but every load still comes before the first emit. The inner twiddles are the few fixed
// powers of exp (-i pi / 8), so each gets its own cheaper form.
template <typename V, typename Load, typename Emit>
[[gnu::always_inline]] inline void dft16 (Load&& load, Emit&& emit, const Dft16Constants<V>& w) noexcept
{
    using Complex4 = tarn::Complex4<V>;
    const auto times0 = [] (const Complex4& x) { return x; };
    const auto times1 = [&w] (const Complex4& x) -> Complex4 {
        return { x.re * w.c8 + x.im * w.s8, x.im * w.c8 - x.re * w.s8 };
    };
    const auto times2 = [&w] (const Complex4& x) -> Complex4 { return { w.r * (x.re + x.im), w.r * (x.im - x.re) }; };
    const auto times3 = [&w] (const Complex4& x) -> Complex4 {
        return { x.re * w.s8 + x.im * w.c8, x.im * w.s8 - x.re * w.c8 };
    };
    const auto times4 = [] (const Complex4& x) -> Complex4 { return { x.im, -x.re }; };
    const auto times6 = [&w] (const Complex4& x) -> Complex4 {
        return { w.r * (x.im - x.re), -(w.r * (x.re + x.im)) };
    };
    const auto times9 = [&w] (const Complex4& x) -> Complex4 {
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
template <typename V, typename Place, typename Load>
[[gnu::always_inline]] inline void
columnPass (Load&& load, Place re, Place im, const float* twiddles, const Dft16Constants<V>& w) noexcept
{
    for (int g = 0; g < 4; ++g)
    {
        const float* t = twiddles + 128 * g;
        Complex4<V> v[16];
        dft16 ([&] (int n) { return load (16 * n + 4 * g); },
               [&] (int k, const Complex4<V>& x)
               {
                   const auto wr = loadTable<V> (t + 8 * k);
                   const auto wi = loadTable<V> (t + 8 * k + 4);
                   v[k] = k == 0 ? x : Complex4<V> { x.re * wr - x.im * wi, x.re * wi + x.im * wr };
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
                storeAt (x[l].re, re + at);
                storeAt (x[l].im, im + at);
            }
        }
    }
}

// Second half: for each k1 (four at a time) a 16-point DFT of the grid over n1, giving Z[k1 + 16 k2]
// in natural order. Each block is read in full before it is stored, so store may overwrite the grid.
template <typename V, typename Place, typename Store>
[[gnu::always_inline]] inline void rowPass (Place re, Place im, Store&& store, const Dft16Constants<V>& w) noexcept
{
    for (int h = 0; h < 4; ++h)
        dft16 (
            [&] (int n) -> Complex4<V> {
                return { loadAt (re + 16 * n + 4 * h), loadAt (im + 16 * n + 4 * h) };
            },
            [&] (int k, const Complex4<V>& x) { store (16 * k + 4 * h, x); },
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

// The transform's tables, for the lane-generic bodies.
struct RealFft512::Tables
{
    const float* grid;
    const float* dft16;
    const float* splitCos;
    const float* splitSin;
    const float* mergeCos;
    const float* mergeSin;
};

RealFft512::Tables RealFft512::tables() const noexcept
{
    return { gridTwiddles.data(), dft16Constants.data(), splitCos.data(),
             splitSin.data(),     mergeCos.data(),       mergeSin.data() };
}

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

namespace
{
// All of forward but the DC and Nyquist bins. re and im are scratch rows of size / 2.
template <typename V, typename Place>
[[gnu::always_inline]] inline void forwardBody (Place data, Place re, Place im, const RealFft512::Tables& t) noexcept
{
    constexpr int size = RealFft512::size;
    constexpr int quarter = size / 4;
    const auto w = Dft16Constants<V>::load (t.dft16);

    // z[m] = x[2m] + i x[2m + 1], transformed into re/im in natural order.
    columnPass (
        [data] (int m)
        {
            Complex4<V> z;
            deinterleave (data + 2 * m, z.re, z.im);
            return z;
        },
        re,
        im,
        t.grid,
        w);
    rowPass (
        re,
        im,
        [re, im] (int k, const Complex4<V>& z)
        {
            storeAt (z.re, re + k);
            storeAt (z.im, im + k);
        },
        w);

    // Z = E + i O, E and O being the spectra of the even and odd samples. With B = conj Z[256 - k]:
    // E = (Z + B) / 2, O = (Z - B) / 2i, and X[k] = E + W512^k O, X[256 - k] = conj (E - W512^k O).
    // Bins 1..128 and their mirrors 255..128 go four at a time; bin 128 comes out the same both ways.
    const auto half = splat<V> (0.5f);
    for (int p = 0; p < quarter / 4; ++p)
    {
        const auto k = 4 * p + 1;
        const auto j = size / 2 - 3 - k;
        const auto ar = loadAt (re + k);
        const auto ai = loadAt (im + k);
        const auto br = loadAt (re + j).reversed();
        const auto bi = loadAt (im + j).reversed();
        const auto c = loadTable<V> (t.splitCos + 4 * p);
        const auto s = loadTable<V> (t.splitSin + 4 * p);

        const auto er = half * (ar + br);
        const auto ei = half * (ai - bi);
        const auto oddRe = ai + bi; // 2 O, the 1/2 being in the twiddles
        const auto oddIm = br - ar;
        const auto pr = c * oddRe + s * oddIm;
        const auto pim = c * oddIm - s * oddRe;
        interleave (er + pr, ei + pim, data + 2 * k);
        interleave ((er - pr).reversed(), (pim - ei).reversed(), data + 2 * j);
    }
}

// Z[0] holds the sums of the even and of the odd samples.
inline void finishForward (float* data, const float* re, const float* im) noexcept
{
    constexpr int size = RealFft512::size;
    const auto evenSum = re[0];
    const auto oddSum = im[0];
    data[0] = evenSum + oddSum;
    data[1] = 0.0f;
    data[size] = evenSum - oddSum;
    data[size + 1] = 0.0f;
}

// All of inverse but the DC and Nyquist bins' part of the split (startInverse), which must be in
// zr[0] and zi[0] before this runs. zr, zi, re and im are scratch rows of size / 2.
template <typename V, typename Place>
[[gnu::always_inline]] inline void
inverseBody (Place data, Place zr, Place zi, Place re, Place im, const RealFft512::Tables& t) noexcept
{
    constexpr int size = RealFft512::size;
    constexpr int quarter = size / 4;
    const auto w = Dft16Constants<V>::load (t.dft16);

    // The reverse of the split in forward, with the 1/512 of the whole inverse folded in:
    // Z[k] = g (A + i W512^-k D), Z[256 - k] = g conj (A - i W512^-k D), where A = X[k] + conj X[256 - k],
    // D = X[k] - conj X[256 - k] and g = 1/512.
    const auto scale = splat<V> (1.0f / (float) size);
    for (int p = 0; p < quarter / 4; ++p)
    {
        const auto k = 4 * p + 1;
        const auto j = size / 2 - 3 - k;
        V xr, xi, yr, yi;
        deinterleave (data + 2 * k, xr, xi);
        deinterleave (data + 2 * j, yr, yi);
        yr = yr.reversed();
        yi = yi.reversed();
        const auto c = loadTable<V> (t.mergeCos + 4 * p);
        const auto s = loadTable<V> (t.mergeSin + 4 * p);

        const auto ar = scale * (xr + yr);
        const auto ai = scale * (xi - yi);
        const auto dr = xr - yr;
        const auto di = xi + yi;
        const auto qr = s * dr + c * di; // minus the real part of i W^-k D
        const auto qi = c * dr - s * di;
        storeAt (ar - qr, zr + k);
        storeAt (ai + qi, zi + k);
        storeAt ((ar + qr).reversed(), zr + j);
        storeAt ((qi - ai).reversed(), zi + j);
    }

    // The inverse DFT is the forward one with real and imaginary parts swapped on the way in and out.
    columnPass ([zr, zi] (int m) { return Complex4<V> { loadAt (zi + m), loadAt (zr + m) }; }, re, im, t.grid, w);
    rowPass (
        re,
        im,
        [data] (int n, const Complex4<V>& z) { interleave (z.im, z.re, data + 2 * n); },
        w);
}

inline void startInverse (const float* data, float* zr, float* zi) noexcept
{
    constexpr int size = RealFft512::size;
    const auto dc = data[0];
    const auto nyquist = data[size];
    zr[0] = (dc + nyquist) * (1.0f / (float) size);
    zi[0] = (dc - nyquist) * (1.0f / (float) size);
}

#if TARN_SIMD_AVX2
// Each row holds the two transforms' scratch rows one after the other.
using PairRows = float[2][RealFft512::size / 2];

[[gnu::always_inline]] inline TwoPlaces placesOf (PairRows& rows) noexcept
{
    return { rows[0], rows[1] };
}

__attribute__ ((target ("avx2"), flatten)) void forwardTwo (float* a, float* b, const RealFft512::Tables& t) noexcept
{
    alignas (32) PairRows re, im;
    forwardBody<Pair4> (TwoPlaces { a, b }, placesOf (re), placesOf (im), t);
    finishForward (a, re[0], im[0]);
    finishForward (b, re[1], im[1]);
}

__attribute__ ((target ("avx2"), flatten)) void inverseTwo (float* a, float* b, const RealFft512::Tables& t) noexcept
{
    alignas (32) PairRows zr, zi, re, im;
    startInverse (a, zr[0], zi[0]);
    startInverse (b, zr[1], zi[1]);
    inverseBody<Pair4> (TwoPlaces { a, b }, placesOf (zr), placesOf (zi), placesOf (re), placesOf (im), t);
}
#endif
} // namespace

void RealFft512::forward (float* data) const noexcept
{
    alignas (16) float re[size / 2];
    alignas (16) float im[size / 2];
    forwardBody<Float4> (data, re, im, tables());
    finishForward (data, re, im);
}

void RealFft512::inverse (float* data) const noexcept
{
    alignas (16) float zr[size / 2];
    alignas (16) float zi[size / 2];
    alignas (16) float re[size / 2];
    alignas (16) float im[size / 2];
    startInverse (data, zr, zi);
    inverseBody<Float4> (data, zr, zi, re, im, tables());
}

void RealFft512::forwardPair (float* a, float* b) const noexcept
{
#if TARN_SIMD_AVX2
    if (activeSimdLevel() >= SimdLevel::avx2)
    {
        forwardTwo (a, b, tables());
        return;
    }
#endif
    forward (a);
    forward (b);
}

void RealFft512::inversePair (float* a, float* b) const noexcept
{
#if TARN_SIMD_AVX2
    if (activeSimdLevel() >= SimdLevel::avx2)
    {
        inverseTwo (a, b, tables());
        return;
    }
#endif
    inverse (a);
    inverse (b);
}
} // namespace tarn
