#pragma once

#include "kit/audio/IoStage.h"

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

    virtual IoStage& ioStage() = 0;

    // ID of the parameter the strip's output knob controls.
    virtual const char* ioOutputId() const { return "outGain"; }

    // Whether the strip offers a gain-match switch.
    virtual bool ioHasMatch() const { return false; }

    // The editor theme in force.
    virtual bool ioDark() const = 0;
};
} // namespace family
