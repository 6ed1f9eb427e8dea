// libFuzzer target: any bytes as the user's settings file. Besides the sanitizers' findings it
// stops when what was read does not read back the same once written.

#include "kit/prefs/SettingsFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto contents = family::parseSettingsText ({ reinterpret_cast<const char*> (data), size });
    if (contents.status == family::SettingsStatus::readable)
    {
        const auto written = family::settingsText (contents.values).toStdString();
        const auto again = family::parseSettingsText (written);
        if (again.status != family::SettingsStatus::readable || again.values != contents.values)
            std::abort();
    }
    return 0;
}
