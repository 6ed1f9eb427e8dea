// The editor's share of the message thread: one full paint at its own size, and one timer tick.
#include "plugin/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorPaint (benchmark::State& state)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 320));
    }
}
BENCHMARK (editorPaint)->Unit (benchmark::kMillisecond);

// What each tick's repaint of the spectrum view costs the editor beneath it.
void editorPaintUnderSpectrum (benchmark::State& state)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (editor.spectrum.getBounds());
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 200));
    }
}
BENCHMARK (editorPaintUnderSpectrum)->Unit (benchmark::kMillisecond);

void editorTick (benchmark::State& state)
{
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor (processor);

    for (auto _ : state)
    {
        // A block arrives every tick, as while a host plays.
        ++processor.blockCount;
        editor.timerCallback();
        benchmark::DoNotOptimize (editor.spectrum.getMeasures().audioActive);
    }
}
BENCHMARK (editorTick)->Unit (benchmark::kMicrosecond);
} // namespace
