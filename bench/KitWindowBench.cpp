// Message-thread costs of the editor frame's parts: one timer tick of a level meter and of the
// I/O strip, and one paint of a level meter, as the window draws it at scale 1 and 2.
#include "kit/ui/IoStrip.h"
#include "kit/ui/LevelMeter.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// As if the audio thread had added a block since the last tick.
void fill (family::IoStage::MeterTap& tap)
{
    tap.samples.store (512);
    tap.peak[0].store (0.5f);
    tap.peak[1].store (0.25f);
    tap.sumSquares[0].store (30.0f);
    tap.sumSquares[1].store (10.0f);
}

// Every 20th tick also reads the settings file; the figure is the average over all ticks.
void meterTick (benchmark::State& state)
{
    TarnAudioProcessor processor;
    family::LevelMeter meter (processor, true);
    meter.setSize (family::LevelMeter::width, 640);
    meter.stopTimer();
    for (auto _ : state)
    {
        fill (processor.ioFeed().outTap);
        meter.timerCallback();
    }
    benchmark::DoNotOptimize (meter.getBarLevel (0));
}

// With gain match on, so the readout's repaint is asked for.
void stripTick (benchmark::State& state)
{
    TarnAudioProcessor processor;
    processor.ioState().getParameter ("gainMatch")->setValueNotifyingHost (1.0f);
    family::IoStrip strip (processor);
    strip.setSize (1028, family::IoStrip::height);
    strip.stopTimer();
    for (auto _ : state)
        strip.timerCallback();
    benchmark::DoNotOptimize (strip.getLook().isDark());
}

// Argument: the window's scale factor.
void meterPaint (benchmark::State& state)
{
    const auto scale = (int) state.range (0);
    TarnAudioProcessor processor;
    family::LevelMeter meter (processor, false);
    meter.setSize (family::LevelMeter::width, 640);
    meter.stopTimer();
    fill (processor.ioFeed().inTap);
    processor.ioFeed().inTap.clip.store (true);
    meter.timerCallback();

    juce::Image image (juce::Image::ARGB, family::LevelMeter::width * scale, 640 * scale, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    for (auto _ : state)
        meter.paint (g);
    benchmark::DoNotOptimize (image.getPixelAt (20, 300));
}
} // namespace

BENCHMARK (meterTick);
BENCHMARK (stripTick);
BENCHMARK (meterPaint)->ArgName ("scale")->Arg (1)->Arg (2);
