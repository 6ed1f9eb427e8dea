#pragma once

#include "kit/ui/FamilyPalette.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/IoStrip.h"
#include "kit/ui/LevelMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace family
{
// The editor a host gets: the plug-in's own editor laid out at a fixed base size, with a level
// meter on each side and the I/O strip below for a processor that is an IoHost, the whole scaled
// by one factor so the window resizes freely at a fixed aspect ratio. The factor is remembered
// in the shared settings file ("scale"). A window the host gives another aspect shows the whole
// content at the largest factor that fits, centred on the theme's background.
class ScalingEditor : public juce::AudioProcessorEditor
{
public:
    ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> editor);
    ~ScalingEditor() override;

    // The factor the window opens at: "scale" from the shared settings file, limited to
    // 0.95 ... 2.5; anything that is not a number at least 0.95 opens at 0.95.
    static double storedScale();
    static double limitScale (double scale);

    // The factor a window opens at: the stored one, made smaller where the window would not fit
    // the display's usable area (an empty area: no display known), never below the minimum.
    static double openingScale (double stored, juce::Rectangle<int> usableArea, int baseWidth, int baseHeight);

    // The factor the content is drawn at in the window's present size.
    double contentScale() const noexcept;

    void resized() override;
    void paint (juce::Graphics&) override;

    int getBaseWidth() const noexcept { return baseWidth; }
    int getBaseHeight() const noexcept { return baseHeight; }
    juce::Component& getContent() noexcept { return content; }
    juce::Component* getInner() const noexcept { return inner.get(); }
    IoStrip* getStrip() const noexcept { return strip.get(); }
    LevelMeter* getInMeter() const noexcept { return inMeter.get(); }
    LevelMeter* getOutMeter() const noexcept { return outMeter.get(); }

    // The smallest text (familyType::fine) stays at 9 px or more.
    static constexpr double minimumScale = 0.95;
    static constexpr double maximumScale = 2.5;
    static_assert (familyType::fine * minimumScale >= 9.0);

private:
    // Keeps the aspect while the corner is dragged; a size the host gives (it may not follow the
    // window's requests, and may give any shape) is taken as it is, the content centred in it.
    class CornerAspect final : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds,
                          const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits,
                          bool top,
                          bool left,
                          bool bottom,
                          bool right) override;
        bool dragging = false;
    };
    class Corner;

    void addIoParts (IoHost& host);
    void adoptPopUpHelp();
    void layOutParts (int contentWidth);

    CornerAspect cornerAspect;
    juce::Component content;
    std::unique_ptr<juce::Component> inner;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> inMeter, outMeter;
    int baseWidth = 1;
    int baseHeight = 1;
    int contentHeight = 1;
    double preferredScale = 1.0;
    juce::Point<int> openedSize;
    juce::Colour background = FamilyPalette::light().background; // the theme's, set as it changes
    std::unique_ptr<ThemeState::Follower> theme;
};
} // namespace family
