// The editor's spectrum tick and the two 4096-point transforms it could run, and a whole tick
// of the editor with the view's paint.
#include "dsp/RealFft4096.h"
#include "plugin/EditorProbe.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SpectrumAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
std::array<float, 2 * 4096> testSignal()
{
    std::array<float, 2 * 4096> x {};
    for (size_t i = 0; i < 4096; ++i)
    {
        const auto t = (float) i;
        x[i] = 0.5f * std::sin (0.05f * t) + 0.25f * std::cos (0.7f * t) + 0.001f * t;
    }
    return x;
}

void frameworkFft4096 (benchmark::State& state)
{
    const juce::dsp::FFT fft (12);
    const auto samples = testSignal();
    auto data = samples;
    for (auto _ : state)
    {
        std::copy_n (samples.data(), 4096, data.data());
        fft.performRealOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}

void ownFft4096 (benchmark::State& state)
{
    tarn::RealFft4096 fft;
    const auto samples = testSignal();
    auto data = samples;
    for (auto _ : state)
    {
        std::copy_n (samples.data(), 4096, data.data());
        fft.forward (data.data());
        benchmark::DoNotOptimize (data.data());
        benchmark::ClobberMemory();
    }
}

// Rings full of noise, and the band meters moving.
void playNoise (TarnAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), 512);
    buffer.clear();
    juce::Random random (1);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
    }
}

// One timer tick on rings full of noise: two analyses, 440 band sums, the meters.
void spectrumTick (benchmark::State& state)
{
    TarnAudioProcessor processor;
    playNoise (processor);

    SpectrumAnalysis analysis;
    int count = 0;
    for (auto _ : state)
    {
        const auto active = analysis.updateActivity (++count);
        analysis.analyse (processor.displayFeed(), 4, active);
        benchmark::DoNotOptimize (analysis.inCurve().data());
        benchmark::ClobberMemory();
    }
}
// The editor's whole tick with the analysis, then the view's paint at its base size, with the
// ratio guide and its inset shown (the busiest picture).
void spectrumTickAndPaint (benchmark::State& state)
{
    TarnAudioProcessor processor;
    playNoise (processor);
    TarnAudioProcessorEditor editor (processor);
    auto& view = probe (editor).spectrum;
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);

    for (auto _ : state)
    {
        ++processor.displayFeed().blockCount;
        editor.timerCallback();
        view.setGuide ({ SpectrumView::GuideKind::ratio, "RATIO  3.0:1" });
        juce::Graphics g (image);
        g.fillAll (probe (editor).look.palette.panel);
        view.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (400, 100));
    }
}
} // namespace

BENCHMARK (frameworkFft4096);
BENCHMARK (ownFft4096);
BENCHMARK (spectrumTick);
BENCHMARK (spectrumTickAndPaint)->Unit (benchmark::kMillisecond);
