#include "kit/ui/ScalingEditor.h"

#include "kit/prefs/Preferences.h"
#include "kit/ui/FamilyPalette.h"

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

void ScalingEditor::CornerAspect::checkBounds (juce::Rectangle<int>& bounds,
                                               const juce::Rectangle<int>& previous,
                                               const juce::Rectangle<int>& limits,
                                               bool top,
                                               bool left,
                                               bool bottom,
                                               bool right)
{
    const auto aspect = getFixedAspectRatio();
    if (! dragging)
        setFixedAspectRatio (0.0);
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
    setFixedAspectRatio (aspect);
}

// The framework's corner, telling the constrainer while it drags.
class ScalingEditor::Corner final : public juce::ResizableCornerComponent
{
public:
    Corner (juce::Component& window, CornerAspect& keeper)
        : juce::ResizableCornerComponent (&window, &keeper)
        , aspect (keeper)
    {
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        aspect.dragging = true;
        juce::ResizableCornerComponent::mouseDown (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        juce::ResizableCornerComponent::mouseUp (e);
        aspect.dragging = false;
    }

private:
    CornerAspect& aspect;
};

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
        addIoParts (*host);
    adoptPopUpHelp();
    layOutParts (contentWidth);

    cornerAspect.setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    cornerAspect.setSizeLimits ((int) (baseWidth * minimumScale),
                                (int) (baseHeight * minimumScale),
                                juce::roundToInt (baseWidth * maximumScale),
                                juce::roundToInt (baseHeight * maximumScale));
    setConstrainer (&cornerAspect);
    setResizable (true, false);
    resizableCorner = std::make_unique<Corner> (*this, cornerAspect);
    addChildComponent (*resizableCorner);
    resizableCorner->setAlwaysOnTop (true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    preferredScale = storedScale();
    const auto usable = display != nullptr ? display->userArea : juce::Rectangle<int>();
    const auto scale = openingScale (preferredScale, usable, baseWidth, baseHeight);
    setSize (juce::roundToInt (baseWidth * scale), juce::roundToInt (baseHeight * scale));
    openedSize = { getWidth(), getHeight() };
}

void ScalingEditor::addIoParts (IoHost& host)
{
    theme = std::make_unique<ThemeState::Follower> (host.ioTheme(),
                                                    [this] (bool isDark)
                                                    {
                                                        background = isDark ? FamilyPalette::dark().background
                                                                            : FamilyPalette::light().background;
                                                        repaint();
                                                    });
    strip = std::make_unique<IoStrip> (host);
    content.addAndMakeVisible (*strip);
    inMeter = std::make_unique<LevelMeter> (host, false);
    outMeter = std::make_unique<LevelMeter> (host, true);
    content.addAndMakeVisible (*inMeter);
    content.addAndMakeVisible (*outMeter);
}

void ScalingEditor::adoptPopUpHelp()
{
    // The editor's pop-up help serves the whole frame, so a tip for a meter or the strip shows
    // beside it instead of inside the editor's own area.
    for (auto* child : inner->getChildren())
        if (auto* tips = dynamic_cast<HelpTooltipWindow*> (child))
        {
            tips->setLookAndFeel (&inner->getLookAndFeel());
            content.addChildComponent (tips);
            break;
        }
}

void ScalingEditor::layOutParts (int contentWidth)
{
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
}

ScalingEditor::~ScalingEditor()
{
    // Closed in the middle of a knob drag: the release ends the host's change gesture while the
    // knob's attachment still listens (it goes before the knob does).
    releaseSliders (content);
    // A window left at the size it opened at keeps the preference: one made smaller to fit a
    // small display does not shrink it for the others.
    const auto resized = juce::Point<int> { getWidth(), getHeight() } != openedSize;
    sharedSettings().setValue ("scale", resized ? contentScale() : preferredScale);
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

double ScalingEditor::openingScale (double stored, juce::Rectangle<int> usableArea, int width, int height)
{
    auto scale = limitScale (stored);
    if (! usableArea.isEmpty())
        scale = juce::jmin (scale, usableArea.getWidth() / (double) width, usableArea.getHeight() / (double) height);
    return juce::jmax (scale, minimumScale);
}

double ScalingEditor::contentScale() const noexcept
{
    const auto byWidth = (double) getWidth() / (double) baseWidth;
    // A height within a pixel of what the width asks for is the aspect kept, rounded.
    if (getHeight() + 1 >= juce::roundToInt (baseHeight * byWidth))
        return byWidth;
    return (double) getHeight() / (double) baseHeight;
}

void ScalingEditor::resized()
{
    const auto s = (float) contentScale();
    const auto spareX = juce::jmax (0.0f, ((float) getWidth() - (float) baseWidth * s) * 0.5f);
    const auto spareY = juce::jmax (0.0f, ((float) getHeight() - (float) baseHeight * s) * 0.5f);
    content.setTransform (juce::AffineTransform::scale (s).translated (std::floor (spareX), std::floor (spareY)));
    content.setBounds (0, 0, baseWidth, baseHeight);
}

void ScalingEditor::paint (juce::Graphics& g)
{
    // Under the content too: the scaled content's edges, and the seams between its parts, cover
    // their pixels only in part, and what shows through must be the background, not nothing
    // (which shows as dark lines).
    g.fillAll (background);
}
} // namespace family
