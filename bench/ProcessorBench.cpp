// Cost of the processor per host block, as a host drives it: 48 kHz stereo.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void setParameter (TarnAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.ioState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void processBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto linear = state.range (1) != 0;

    TarnAudioProcessor processor;
    setParameter (processor, "phase", linear ? 1.0f : 0.0f);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["ns_per_stereo_sample"] = benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (samples / 48000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlock)->ArgNames ({ "block", "linear" })->ArgsProduct ({ { 64, 512 }, { 0, 1 } });
