// The editor's share of the message thread: one full paint at its own size, and one timer tick.
#include "plugin/EditorProbe.h"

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
        g.reduceClipRegion (probe (editor).spectrum.getBounds());
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 200));
    }
}
BENCHMARK (editorPaintUnderSpectrum)->Unit (benchmark::kMillisecond);

// One tick of the window's timer. playing 1: a block arrives every tick, as while a host plays;
// 0: the host is stopped and the analysis has nothing new.
void editorTick (benchmark::State& state)
{
    const auto playing = state.range (0) != 0;
    TarnAudioProcessor processor;
    TarnAudioProcessorEditor editor (processor);

    for (auto _ : state)
    {
        if (playing)
            ++processor.displayFeed().blockCount;
        editor.timerCallback();
        benchmark::DoNotOptimize (probe (editor).spectrum.getMeasures().audioActive);
    }
}
BENCHMARK (editorTick)->ArgName ("playing")->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);
} // namespace
