#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <map>
#include <string_view>

namespace family
{
// One settings file of the family: the framework's XML property form (a <PROPERTIES> root with
// flat <VALUE name="..." val="..."/> children), read by the strict state reader instead of the
// framework's parser, which can hang, recurse without bound or read past a cut character on a
// file a crash, a sync tool or another program left behind.
using SettingsValues = std::map<juce::String, juce::String>;

enum class SettingsStatus
{
    missing,   // no file: the defaults, and a write may create it
    readable,  // parsed; values holds every key in it
    unreadable // there, but not a file we read faithfully: never overwritten
};

struct SettingsContents
{
    SettingsStatus status = SettingsStatus::missing;
    SettingsValues values;
};

// What the file is now, to tell whether it changed since it was last read.
struct SettingsStamp
{
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator== (const SettingsStamp&) const = default;
};

// A real settings file is well under a kilobyte; anything larger is not ours.
constexpr size_t maxSettingsBytes = 64 * 1024;

SettingsContents parseSettingsText (std::string_view text);

// A switch's value as the framework's property class reads its own text: any non-zero number is on.
inline bool settingIsOn (const juce::String& text)
{
    return text.getIntValue() != 0;
}

// Reads at most maxSettingsBytes from a regular file; a FIFO, a device, a folder, a larger file
// or text that is not the form above counts as unreadable. Never blocks on the path.
SettingsContents readSettingsFile (const juce::File& file);

SettingsStamp stampOf (const juce::File& file);

// The text a write puts in the file: the form the framework writes, which older releases and
// sibling plug-ins read.
juce::String settingsText (const SettingsValues& values);

// Replaces the file's contents with values in one step (a new file renamed over the old one, the
// old one's permissions kept), creating the folder when needed. False when nothing was replaced.
bool replaceSettingsFile (const juce::File& file, const SettingsValues& values);

// Holds an advisory lock on "<file>.lock" beside the file, so that two processes merging their
// keys into the file take turns; gives up waiting after a bounded time (the write then goes
// ahead without it).
class SettingsFileLock
{
public:
    explicit SettingsFileLock (const juce::File& file);
    ~SettingsFileLock();
    SettingsFileLock (const SettingsFileLock&) = delete;
    SettingsFileLock& operator= (const SettingsFileLock&) = delete;

    bool isHeld() const noexcept { return descriptor >= 0; }

private:
    int descriptor = -1;
};
} // namespace family
