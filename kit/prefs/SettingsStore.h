#pragma once

#include "kit/prefs/SettingsFile.h"

#include <mutex>
#include <optional>

namespace family
{
// One settings file as the family's instances share it. A value is read from the file only when
// the file changed since the last read (a stat per question otherwise). A write changes only the
// key it names: under the file's lock it reads what is on disk at that moment, merges the key in
// and replaces the file in one step. A file that cannot be read faithfully is never overwritten:
// its values count as absent, and keys set meanwhile are kept in memory (and reach the disk with
// the first write that can be made).
//
// Thread-safe; never call it on the audio thread.
class SettingsStore
{
public:
    // Where the file lives now and, where an older release kept it elsewhere, that place: read
    // while the file itself is missing, and carried over into it once.
    struct Location
    {
        juce::File current;
        juce::File older;
    };
    using Locate = Location (*)();

    explicit SettingsStore (Locate whereIsTheFile);

    std::optional<juce::String> value (const juce::String& key);
    bool boolValue (const juce::String& key, bool fallback);
    double doubleValue (const juce::String& key, double fallback);

    void setValue (const juce::String& key, const juce::var& newValue);

private:
    void refresh();
    void carryOver (const Location& where, const SettingsValues& values);

    std::mutex mutex;
    const Locate locate;
    juce::File readFrom;
    std::optional<SettingsStamp> stamp;
    bool recent = false;
    SettingsValues fromFile;
    SettingsValues unsaved;
};
} // namespace family
