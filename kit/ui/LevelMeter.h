#pragma once

#include "kit/ui/FamilyLookAndFeel.h"
#include "kit/ui/IoHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace family
{
// One side of the editor frame: the input or output level per channel as a falling peak bar, a
// two-second hold line and a three-second clip mark, the loudest peak since a reset as a number,
// and the peak kind the stage measures, which a click switches for every instance.
class LevelMeter : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    LevelMeter (IoHost& host, bool isOutput, int headerTop = 58, int footer = 14);

    // Calmer levels for screenshots: set by the environment variable "OV_PICTURE", read once.
    static bool pictureMode();

    // Takes the tap and moves the bars, lines and marks one step (every 33 ms).
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::String readoutText() const;

    float getBarLevel (int channel) const noexcept { return barLevel[(std::size_t) channel]; }
    float getHoldLevel (int channel) const noexcept { return holdLevel[(std::size_t) channel]; }
    float getLoudestPeak() const noexcept { return loudestPeak; }
    int getClipCountdown() const noexcept { return clipCountdown; }
    int getShownChannels() const noexcept { return shownChannels; }
    bool isShowingDark() const noexcept { return look.isDark(); }

    static constexpr int width = 64;
    static constexpr float fallPerTick = 1.2f;
    static constexpr int holdTicks = 60;
    static constexpr float holdFallPerTick = 0.6f;
    static constexpr int clipTicks = 90;
    static constexpr int preferenceTicks = 20;

private:
    void reset();
    float scaleY (float db) const noexcept;

    IoHost& host;
    FamilyLookAndFeel look; // only its palette is used
    const bool isOutput;
    const int headerTop;
    const int footer;
    int shownChannels = 2;
    int tickCount = 0;
    float loudestPeak = 0.0f;
    int clipCountdown = 0;
    std::array<float, 2> barLevel { -120.0f, -120.0f };
    std::array<float, 2> holdLevel { -120.0f, -120.0f };
    std::array<int, 2> holdAge {};
    ThemeState::Follower theme;
};
} // namespace family
