/*
 * Controls when pop-up help shows, and can list the help texts for checking. The help button flips
 * a stored on/off setting, and the tooltip window reads that setting each time a tip is wanted, so
 * neither has to notify the other. A separate one-shot timer walks the editor's component tree and
 * prints what tooltipAudit() finds. The audit asks the controls for their tooltips directly, so it
 * lists them whether help is on or off.
 */
#include "kit/ui/HelpSystem.h"

#include "kit/prefs/Preferences.h"
#include "kit/ui/FamilyLookAndFeel.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace family
{
HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    setWantsKeyboardFocus (false);
    onClick = [this]
    {
        storeHelp (! helpOn());
        repaint();
    };
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& palette = familyPalette (*this);
    const juce::Point<float> o { (float) (getWidth() - 18) / 2.0f, (float) (getHeight() - 18) / 2.0f };

    if (helpOn())
    {
        g.setColour (palette.accent);
        g.fillEllipse (o.x, o.y, 18.0f, 18.0f);
        g.setColour (palette.onAccent);
    }
    else
    {
        g.setColour (highlighted || down ? palette.text : palette.textMuted);
        g.drawEllipse (o.x + 0.75f, o.y + 0.75f, 16.5f, 16.5f, 1.5f);
    }
    g.setFont (familyFont (familyType::control, false));
    g.drawText ("?",
                juce::Rectangle<int> (juce::roundToInt (o.x), juce::roundToInt (o.y), 18, 18),
                juce::Justification::centred,
                false);
}

HelpTooltipWindow::HelpTooltipWindow (juce::Component& editor)
    : juce::TooltipWindow (&editor)
    , auditor (editor)
{
}

bool HelpTooltipWindow::allowsTipFor (const juce::Component& c)
{
    return dynamic_cast<const HelpButton*> (&c) != nullptr || helpOn();
}

void HelpTooltipWindow::startAuditIfAsked()
{
    if (std::getenv ("OV_TIPS") != nullptr)
        auditor.startTimer (120);
}

juce::String HelpTooltipWindow::getTipFor (juce::Component& c)
{
    // TooltipWindow shows nothing for an empty string, so this is enough to silence a tip.
    return allowsTipFor (c) ? juce::TooltipWindow::getTipFor (c) : juce::String();
}

void HelpTooltipWindow::Auditor::timerCallback()
{
    stopTimer();
    // The editor may have been deleted during the wait; the SafePointer is then null and nothing
    // is printed.
    if (auto* e = editor.getComponent())
    {
        std::printf ("--- help text audit of %s (%dx%d)\n", typeid (*e).name(), e->getWidth(), e->getHeight());
        auditTooltips (*e, 0);
        std::fflush (stdout);
    }
}

juce::String tooltipAudit (juce::Component& root, int depth)
{
    juce::String out;
    for (auto* child : root.getChildren())
    {
        // This skips the child with everything inside it, so controls in a hidden panel are
        // missing from the listing.
        if (! child->isVisible() || child->getWidth() < 4 || child->getHeight() < 4)
            continue;

        const auto* client = dynamic_cast<juce::TooltipClient*> (child);
        const auto* button = dynamic_cast<juce::Button*> (child);
        const auto isControl = dynamic_cast<juce::Slider*> (child) != nullptr || button != nullptr ||
                               dynamic_cast<juce::ComboBox*> (child) != nullptr || client != nullptr;
        if (isControl)
        {
            const auto tip =
                client != nullptr ? const_cast<juce::TooltipClient*> (client)->getTooltip() : juce::String();
            // A slider's own text box and buttons are part of it, not controls of their own.
            if (tip.isEmpty() && dynamic_cast<juce::Slider*> (child->getParentComponent()) != nullptr)
                continue;

            char line[1024];
            // The temporary strings behind toRawUTF8() live only until the end of this call, so
            // their pointers must be used here and not kept.
            std::snprintf (line,
                           sizeof (line),
                           "%s%-28s %4d,%4d  %dx%d  [%s]  %s\n",
                           juce::String::repeatedString ("  ", depth).toRawUTF8(),
                           typeid (*child).name(),
                           child->getX(),
                           child->getY(),
                           child->getWidth(),
                           child->getHeight(),
                           button != nullptr ? button->getButtonText().toRawUTF8() : "",
                           tip.isEmpty() ? "NO HELP TEXT" : tip.toRawUTF8());
            out << juce::String::fromUTF8 (line);
        }
        // Runs for plain containers too, so a control nested in a panel is still found; the indent
        // shows its depth.
        out << tooltipAudit (*child, depth + 1);
    }
    return out;
}

void auditTooltips (juce::Component& root, int depth)
{
    std::fputs (tooltipAudit (root, depth).toRawUTF8(), stdout);
}

void noKeysOnButtons (juce::Component& root)
{
    // Hidden children are included, but buttons added later are not: they need another call.
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            // Both settings are needed: clicking a button that doesn't want the focus could still
            // hand it to a parent that does.
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }
        noKeysOnButtons (*child);
    }
}
} // namespace family
