#include "plugin/EditorLayout.h"

namespace
{
constexpr int margin = 24;    // window edge to the card and the row above it
constexpr int headerTop = 17; // the header's switches
constexpr int headerHeight = 28;
constexpr int rowTop = 58; // the phase switch and the band buttons
constexpr int rowHeight = 30;
constexpr int cardTop = 98;
constexpr int cardInset = 10; // the card's edge to the view and the band panel
constexpr int viewHeight = 276;
constexpr int panelTop = 398;
constexpr int panelHeight = 212;
constexpr int panelInset = 22; // the panel's edge to its title
constexpr int captionTop = 54; // in the panel: the knobs' captions, then the knobs
constexpr int knobTop = 72;
constexpr int knobInset = 10;
} // namespace

EditorLayout::EditorLayout (int w)
{
    title = { 58, 18, 200, headerHeight };
    maker = { w - 298, 22, 200, 20 };
    themeButton = { w - 52, 20, 28, 28 };
    helpButton = { w - 86, 20, 28, 28 };
    delta = { 206, headerTop, 62, headerHeight };
    sidechain = { 280, headerTop, 232, headerHeight };
    live = { 520, headerTop, 54, headerHeight };

    phase = { margin, rowTop, 280, rowHeight };
    addButton = { w - margin - 110, rowTop, 110, rowHeight };
    removeButton = { addButton.getX() - 138, rowTop, 130, rowHeight };
    bandCountText = { removeButton.getX() - 110, rowTop, 100, rowHeight };

    bandPanel = { margin + cardInset, panelTop, juce::jmax (w - 2 * (margin + cardInset), 0), panelHeight };
    // The card holds the spectrum and reaches 10 px below the band panel.
    card = { margin, cardTop, w - 2 * margin, bandPanel.getBottom() + cardInset - cardTop };
    spectrum = { margin + 14, cardTop + cardInset, juce::jmax (w - 2 * (margin + 14), 0), viewHeight };

    const juce::Rectangle<int> bandTitle { bandPanel.getX() + panelInset, bandPanel.getY() + 12, 300, 28 };
    bandName = bandTitle.withWidth (80);
    bandRange = bandTitle.withX (bandTitle.getX() + 76).withWidth (220);
    bypass = { w - 136, bandPanel.getY() + 13, 80, 26 };
    solo = { bypass.getX() - 72, bandPanel.getY() + 13, 64, 26 };
    mode = { solo.getX() - 204, bandPanel.getY() + 11, 190, 30 };

    const auto column = bandPanel.getWidth() / numColumns;
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        columns[i] = { bandPanel.getX() + (int) i * column, bandPanel.getY(), column, bandPanel.getHeight() };
        knobs[i] = { columns[i].getX() + knobInset,
                     bandPanel.getY() + knobTop,
                     column > 2 * knobInset ? column - 2 * knobInset : 0,
                     juce::jmax (bandPanel.getHeight() - knobTop, 12) - 12 };
        captions[i] = { columns[i].getX(), bandPanel.getY() + captionTop, column, 14 };
    }
    const auto x = (float) columns[linkKnobIndex].getX();
    linkDivider = { x, (float) (bandPanel.getY() + captionTop), x, (float) (bandPanel.getBottom() - 18) };
}
