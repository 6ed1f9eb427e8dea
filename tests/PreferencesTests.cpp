// The user's preference files, real files in the test home, and the theme each instance follows.
#include "kit/prefs/Preferences.h"
#include "kit/prefs/ThemeState.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
juce::File sharedFile()
{
    return family::helpSettingsOptions().getDefaultFile();
}

juce::File legacyFile()
{
    return ThemeState::options ("Vask", "Vask").getDefaultFile();
}

void writeSetting (const juce::PropertiesFile::Options& options, const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile file (options);
    file.setValue (key, value);
    ASSERT_TRUE (file.saveIfNeeded());
}

struct CleanFiles : ::testing::Test
{
    void SetUp() override { removeAll(); }
    void TearDown() override { removeAll(); }
    static void removeAll()
    {
        sharedFile().deleteFile();
        legacyFile().deleteFile();
    }
};

juce::uint32 fakeNow = 1000;
juce::uint32 fakeClock()
{
    return fakeNow;
}
} // namespace

using Preferences = CleanFiles;

TEST_F (Preferences, NoFilesGiveTheDefaults)
{
    EXPECT_FALSE (sharedFile().exists());
    TarnAudioProcessor processor;
    EXPECT_FALSE (processor.ioDark());
    EXPECT_FALSE (family::truePeakPreferred());
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.ioStage().truePeakMode.load());
    EXPECT_FALSE (legacyFile().exists()) << "the legacy file is never created";
}

TEST_F (Preferences, FilesAreUnderTheUsersHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_TRUE (sharedFile().isAChildOf (home)) << sharedFile().getFullPathName();
    EXPECT_EQ (sharedFile().getFileName(), "Plugins.settings");
    EXPECT_EQ (sharedFile().getParentDirectory().getFileName(), "Velmora");
    EXPECT_EQ (legacyFile().getFileName(), "Vask.settings");
}

TEST_F (Preferences, LegacyThemeIsTheFallbackAndTheSharedFileWins)
{
    writeSetting (ThemeState::options ("Vask", "Vask"), "darkMode", true);
    EXPECT_TRUE (TarnAudioProcessor().ioDark());

    writeSetting (family::helpSettingsOptions(), "darkMode", false);
    EXPECT_FALSE (TarnAudioProcessor().ioDark());
}

TEST_F (Preferences, ThemeToggleAndRestoredStates)
{
    TarnAudioProcessor processor;
    EXPECT_FALSE (processor.ioDark());
    processor.toggleTheme();
    EXPECT_TRUE (processor.ioDark());
    EXPECT_TRUE (juce::PropertiesFile (family::helpSettingsOptions()).getBoolValue ("darkMode", false));

    // The project carries the theme: a state saved dark opens dark whatever the file says.
    juce::MemoryBlock dark;
    processor.getStateInformation (dark);
    writeSetting (family::helpSettingsOptions(), "darkMode", false);
    TarnAudioProcessor other;
    EXPECT_FALSE (other.ioDark());
    other.setStateInformation (dark.getData(), (int) dark.getSize());
    EXPECT_TRUE (other.ioDark());

    // A state without the property leaves the instance on its own fallback.
    juce::MemoryBlock plain;
    TarnAudioProcessor().getStateInformation (plain);
    other.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_FALSE (other.ioDark());
}

TEST_F (Preferences, TruePeakIsReadAtEveryPrepare)
{
    TarnAudioProcessor processor;
    writeSetting (family::meterSettingsOptions(), "truePeak", true);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.ioStage().truePeakMode.load());
    writeSetting (family::meterSettingsOptions(), "truePeak", false);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.ioStage().truePeakMode.load());
}

TEST_F (Preferences, HelpIsReadAtMostEveryHalfSecond)
{
    family::setMillisecondClock (&fakeClock);
    fakeNow = 1000;
    writeSetting (family::helpSettingsOptions(), "help", true);
    fakeNow += 600;
    EXPECT_TRUE (family::helpOn());

    writeSetting (family::helpSettingsOptions(), "help", false);
    fakeNow += 400;
    EXPECT_TRUE (family::helpOn()) << "400 ms later the cached value stands";
    fakeNow += 101;
    EXPECT_FALSE (family::helpOn()) << "501 ms after the read the file is read again";
    family::setMillisecondClock (nullptr);
}

TEST_F (Preferences, DamagedFilesGiveTheDefaults)
{
    const std::vector<std::pair<const char*, juce::MemoryBlock>> contents {
        { "garbage", juce::MemoryBlock ("not a settings file at all", 26) },
        { "truncated xml",
          juce::MemoryBlock ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"darkMode\" val=\"1", 62) },
        { "wrong root", juce::MemoryBlock ("<OTHER><VALUE name=\"truePeak\" val=\"1\"/></OTHER>", 47) },
        { "binary", juce::MemoryBlock (4096, true) },
    };
    for (const auto& [name, bytes] : contents)
    {
        ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (sharedFile().replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (legacyFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (legacyFile().replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_FALSE (TarnAudioProcessor().ioDark()) << name;
        EXPECT_FALSE (family::truePeakPreferred()) << name;
    }
}
