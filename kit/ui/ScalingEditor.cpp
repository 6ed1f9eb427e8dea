#include "kit/ui/ScalingEditor.h"

#include "kit/prefs/Preferences.h"

#include <cmath>

namespace family
{
namespace
{
// A knob released: what ends a drag, and nothing at all for a knob that is not being dragged.
void releaseSliders (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            const auto now = juce::Time::getCurrentTime();
            slider->mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                               {},
                               {},
                               0.0f,
                               0.0f,
                               0.0f,
                               0.0f,
                               0.0f,
                               slider,
                               slider,
                               now,
                               {},
                               now,
                               1,
                               false });
        }
        releaseSliders (*child);
    }
}
} // namespace

ScalingEditor::ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> editor)
    : juce::AudioProcessorEditor (owner)
    , inner (std::move (editor))
{
    jassert (inner != nullptr);
    const auto contentWidth = juce::jmax (1, inner->getWidth());
    contentHeight = juce::jmax (1, inner->getHeight());

    addAndMakeVisible (content);
    content.addAndMakeVisible (*inner);

    if (auto* host = dynamic_cast<IoHost*> (&owner))
    {
        strip = std::make_unique<IoStrip> (*host);
        content.addAndMakeVisible (*strip);
        inMeter = std::make_unique<LevelMeter> (*host, false);
        outMeter = std::make_unique<LevelMeter> (*host, true);
        content.addAndMakeVisible (*inMeter);
        content.addAndMakeVisible (*outMeter);
    }

    const auto meters = inMeter != nullptr ? LevelMeter::width : 0;
    baseWidth = contentWidth + 2 * meters;
    baseHeight = contentHeight + (strip != nullptr ? IoStrip::height : 0);
    content.setSize (baseWidth, baseHeight);

    inner->setBounds (meters, 0, contentWidth, contentHeight);
    if (inMeter != nullptr)
    {
        inMeter->setBounds (0, 0, LevelMeter::width, contentHeight);
        outMeter->setBounds (contentWidth + LevelMeter::width, 0, LevelMeter::width, contentHeight);
    }
    if (strip != nullptr)
        strip->setBounds (0, contentHeight, baseWidth, IoStrip::height);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    setResizeLimits (baseWidth * 7 / 10, baseHeight * 7 / 10, baseWidth * 5 / 2, baseHeight * 5 / 2);

    const auto scale = storedScale();
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
}

ScalingEditor::~ScalingEditor()
{
    // Closed in the middle of a knob drag: the release ends the host's change gesture while the
    // knob's attachment still listens (it goes before the knob does).
    releaseSliders (content);
    sharedSettings().setValue ("scale", (double) getWidth() / (double) baseWidth);
    inMeter.reset();
    outMeter.reset();
    strip.reset();
    inner.reset();
}

double ScalingEditor::storedScale()
{
    return limitScale (sharedSettings().doubleValue ("scale", 1.0));
}

double ScalingEditor::limitScale (double scale)
{
    // Written so that NaN fails the first test.
    if (! (scale >= minimumScale))
        return minimumScale;
    return juce::jmin (scale, maximumScale);
}

void ScalingEditor::resized()
{
    const auto s = (float) getWidth() / (float) baseWidth;
    content.setTransform (juce::AffineTransform::scale (s));
    content.setBounds (0, 0, baseWidth, baseHeight);
}
} // namespace family
