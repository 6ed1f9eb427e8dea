// The whole window a host opens (frame, editor, I/O strip and meters): one full paint at the base
// size and at the largest scale, with the editor's backdrop kept and drawn anew, and one round of
// every timer it runs.
#include "kit/ui/ScalingEditor.h"
#include "plugin/EditorProbe.h"
#include "plugin/PluginProcessor.h"
#include "tests/RunningTimers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Argument: the window's scale factor in tenths.
void windowPaint (benchmark::State& state)
{
    const auto scale = (double) state.range (0) / 10.0;
    TarnAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setSize (juce::roundToInt (1028 * scale), juce::roundToInt (718 * scale));
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 320));
    }
    state.counters["width"] = editor->getWidth();
}
BENCHMARK (windowPaint)->ArgName ("scale10")->Arg (10)->Arg (25)->Unit (benchmark::kMillisecond);

// The first paint after a resize or a theme change, when the editor's backdrop is drawn anew.
void windowPaintWithFreshBackdrop (benchmark::State& state)
{
    const auto scale = (double) state.range (0) / 10.0;
    TarnAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* frame = dynamic_cast<family::ScalingEditor*> (editor.get());
    auto* inner = dynamic_cast<TarnAudioProcessorEditor*> (frame->getInner());
    editor->setSize (juce::roundToInt (1028 * scale), juce::roundToInt (718 * scale));
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        probe (*inner).backdrop.repaint();
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (450, 320));
    }
}
BENCHMARK (windowPaintWithFreshBackdrop)->ArgName ("scale10")->Arg (10)->Arg (25)->Unit (benchmark::kMillisecond);

// Every running timer of the window once, as the message thread calls them while a host plays.
void windowTimers (benchmark::State& state)
{
    TarnAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto timers = ruvitest::runningTimers (*editor);
    for (auto* timer : timers)
        timer->stopTimer();

    for (auto _ : state)
    {
        ++processor.displayFeed().blockCount;
        for (auto* timer : timers)
            timer->timerCallback();
    }
    state.counters["timers"] = (double) timers.size();
}
BENCHMARK (windowTimers)->Unit (benchmark::kMicrosecond);
} // namespace
