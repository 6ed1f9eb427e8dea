// Benchmarks run with JUCE's runtime up, as in a host.
#include "dsp/SimdLevel.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace
{
// RUVI_SIMD=plain|sse2|avx2|avx512 runs everything at that vector level (or the detected one, if
// lower), so one build measures each variant.
std::unique_ptr<tarn::ScopedSimdLevel> simdLevelFromEnvironment()
{
    const auto* wanted = std::getenv ("RUVI_SIMD");
    if (wanted == nullptr)
        return {};
    for (const auto level :
         { tarn::SimdLevel::plain, tarn::SimdLevel::sse2, tarn::SimdLevel::avx2, tarn::SimdLevel::avx512 })
    {
        const char* names[] = { "plain", "sse2", "avx2", "avx512" };
        if (std::strcmp (wanted, names[(int) level]) == 0)
        {
            auto scope = std::make_unique<tarn::ScopedSimdLevel> (level);
            std::cerr << "vector level: " << tarn::nameOf (tarn::activeSimdLevel()) << "\n";
            return scope;
        }
    }
    std::cerr << "RUVI_SIMD is one of plain, sse2, avx2, avx512\n";
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto simdLevel = simdLevelFromEnvironment();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
