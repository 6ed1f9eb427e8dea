#include "kit/prefs/SettingsStore.h"

#include <chrono>

namespace family
{
namespace
{
// A file changed this soon before it was read may change again within the same timestamp (file
// times move in coarse steps), so until it is older than this the next question reads it again.
constexpr std::int64_t timestampStepNs = 50'000'000;

bool mayChangeUnseen (const SettingsStamp& stamp)
{
    const auto nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::system_clock::now().time_since_epoch())
            .count();
    return stamp.exists && nowNs - stamp.modifiedNs < timestampStepNs;
}
} // namespace

SettingsStore::SettingsStore (Locate whereIsTheFile)
    : locate (whereIsTheFile)
{
    jassert (locate != nullptr);
}

std::optional<juce::String> SettingsStore::value (const juce::String& key)
{
    const std::scoped_lock lock (mutex);
    refresh();
    if (const auto kept = unsaved.find (key); kept != unsaved.end())
        return kept->second;
    if (const auto found = fromFile.find (key); found != fromFile.end())
        return found->second;
    return std::nullopt;
}

bool SettingsStore::boolValue (const juce::String& key, bool fallback)
{
    const auto text = value (key);
    return text.has_value() ? settingIsOn (*text) : fallback;
}

double SettingsStore::doubleValue (const juce::String& key, double fallback)
{
    const auto text = value (key);
    return text.has_value() ? text->getDoubleValue() : fallback;
}

void SettingsStore::setValue (const juce::String& key, const juce::var& newValue)
{
    const std::scoped_lock lock (mutex);
    unsaved[key] = newValue.toString();

    const auto where = locate();
    where.current.getParentDirectory().createDirectory();
    const SettingsFileLock fileLock (where.current);

    auto onDisk = readSettingsFile (where.current);
    if (onDisk.status == SettingsStatus::missing && where.older != juce::File())
        if (auto older = readSettingsFile (where.older); older.status == SettingsStatus::readable)
            onDisk = std::move (older);
    if (onDisk.status == SettingsStatus::unreadable)
        return;

    auto merged = std::move (onDisk.values);
    for (const auto& [k, v] : unsaved)
        merged[k] = v;
    if (! replaceSettingsFile (where.current, merged))
        return;

    unsaved.clear();
    fromFile = std::move (merged);
    readFrom = where.current;
    stamp = stampOf (where.current);
    recent = mayChangeUnseen (*stamp);
}

void SettingsStore::refresh()
{
    const auto where = locate();
    auto source = where.current;
    auto now = stampOf (source);
    if (! now.exists && where.older != juce::File())
    {
        source = where.older;
        now = stampOf (source);
    }
    if (source == readFrom && stamp == now && ! recent)
        return;

    auto contents = readSettingsFile (source);
    fromFile = contents.status == SettingsStatus::readable ? std::move (contents.values) : SettingsValues {};
    readFrom = source;
    stamp = now;
    recent = mayChangeUnseen (now);
    if (source != where.current && contents.status == SettingsStatus::readable)
        carryOver (where, fromFile);
}

// The older place's settings become the file's, once; the older file itself is left as it is.
// Where the new place cannot be written, reading goes on from the older one.
void SettingsStore::carryOver (const Location& where, const SettingsValues& values)
{
    where.current.getParentDirectory().createDirectory();
    const SettingsFileLock fileLock (where.current);
    if (stampOf (where.current).exists || ! replaceSettingsFile (where.current, values))
        return;
    readFrom = where.current;
    stamp = stampOf (where.current);
    recent = mayChangeUnseen (*stamp);
}
} // namespace family
