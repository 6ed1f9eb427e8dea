#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace family
{
// The "?" badge that switches pop-up help on and off for every instance of the family.
class HelpButton : public juce::Button
{
public:
    HelpButton();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// Tooltips only while help is on; the help button always explains itself. With "OV_TIPS" set
// when the editor makes it, it also prints a listing of the editor's controls and help texts.
class HelpTooltipWindow : public juce::TooltipWindow
{
public:
    explicit HelpTooltipWindow (juce::Component& editor);

    juce::String getTipFor (juce::Component&) override;

    // Whether a tip may show for c: while help is on, and always for the help button.
    static bool allowsTipFor (const juce::Component& c);

    // With "OV_TIPS" set in the environment (any value), the audit prints 120 ms from now.
    void startAuditIfAsked();

    // Prints the audit once, shortly after the editor has laid itself out.
    class Auditor : public juce::Timer
    {
    public:
        explicit Auditor (juce::Component& editorToAudit)
            : editor (&editorToAudit)
        {
        }
        void timerCallback() override;

    private:
        juce::Component::SafePointer<juce::Component> editor;
    };

    Auditor auditor;
};

// One line per control below root: type, position, size, button text and help text.
void auditTooltips (juce::Component& root, int depth);

// The audit as text (what auditTooltips prints).
juce::String tooltipAudit (juce::Component& root, int depth);

// Buttons below root take no keyboard focus, so the host keeps its shortcuts.
void noKeysOnButtons (juce::Component& root);
} // namespace family
