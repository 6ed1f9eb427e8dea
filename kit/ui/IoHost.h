#pragma once

#include "kit/audio/IoFeed.h"
#include "kit/prefs/ThemeState.h"
#include "kit/ui/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace family
{
// What the shared editor frame, I/O strip and level meters may ask of a processor without
// knowing its class. A processor that does not implement it gets a bare frame.
class IoHost
{
public:
    virtual ~IoHost() = default;

    virtual juce::AudioProcessorValueTreeState& ioState() = 0;

    // The I/O stage's meters and match, as the frame reads them.
    virtual IoFeed& ioFeed() = 0;

    // ID of the parameter the strip's output knob controls.
    virtual const char* ioOutputId() const { return parameterIds::outGain; }

    // Whether the strip offers a gain-match switch.
    virtual bool ioHasMatch() const { return false; }

    // The editor theme in force, which the windows follow.
    virtual ThemeState& ioTheme() = 0;
    bool ioDark() { return ioTheme().isDark(); }
};
} // namespace family
