// The user's preference files: real files in the test home, read as the hostile input they can be,
// and the theme each instance follows.
#include "kit/prefs/Preferences.h"
#include "kit/prefs/SettingsFile.h"
#include "kit/prefs/ThemeState.h"
#include "kit/ui/HelpSystem.h"
#include "kit/ui/LevelMeter.h"
#include "plugin/PluginProcessor.h"
#include "tests/GuardedChild.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <thread>

using namespace ruvitest;

namespace
{
juce::File sharedFile()
{
    return family::sharedSettingsFile();
}

juce::File legacyFile()
{
    return family::legacySettingsFile();
}

bool put (const juce::File& file, const std::string& bytes)
{
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (bytes.data(), bytes.size());
}

// Leaves no file and nothing held in memory for the next test: a key set while the file was
// unreadable waits in the store for the first write that can be made.
void settle()
{
    removePreferenceFiles();
    family::storeHelp (true);
    removePreferenceFiles();
}

struct CleanFiles : ::testing::Test
{
    void SetUp() override { settle(); }
    void TearDown() override { settle(); }
};

juce::uint32 fakeNow = 1000;
juce::uint32 fakeClock()
{
    return fakeNow;
}

// An environment variable set for one scope.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const juce::String& value)
        : name (variable)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// The text the framework's own property class writes, with a sibling plug-in's key among ours.
std::string validSettings()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
           "  <VALUE name=\"darkMode\" val=\"0\"/>\n  <VALUE name=\"help\" val=\"1\"/>\n"
           "  <VALUE name=\"scale\" val=\"1.0\"/>\n  <VALUE name=\"Sibling.colour\" val=\"teal &amp; grey\"/>\n"
           "  <VALUE name=\"truePeak\" val=\"0\"/>\n</PROPERTIES>\n";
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
    EXPECT_FALSE (processor.ioFeed().truePeakMode.load());
    EXPECT_FALSE (legacyFile().exists()) << "the legacy file is never created";
}

TEST_F (Preferences, FilesLiveInTheConfigHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (sharedFile(), home.getChildFile (".config/Velmora/Plugins.settings"));
    EXPECT_EQ (legacyFile(), home.getChildFile (".config/Vask/Vask.settings"));
    EXPECT_EQ (family::olderSettingsFile ("Velmora", "Plugins"), home.getChildFile ("Velmora/Plugins.settings"));
    {
        const ScopedEnv xdg ("XDG_CONFIG_HOME", "/tmp/ruvi-xdg");
        EXPECT_EQ (sharedFile(), juce::File ("/tmp/ruvi-xdg/Velmora/Plugins.settings"));
    }
    {
        const ScopedEnv xdg ("XDG_CONFIG_HOME", "relative/path"); // a relative one is not used
        EXPECT_EQ (sharedFile(), home.getChildFile (".config/Velmora/Plugins.settings"));
    }
}

// Where older releases kept the file (~/Velmora) it is read and carried over; nothing is lost,
// and the older file is left as it was.
TEST_F (Preferences, OlderPlaceIsCarriedOver)
{
    struct Case
    {
        const char* name;
        bool older, current, currentWritable;
        const char* helpRead; // what "help" reads as
    };
    const Case cases[] = {
        { "fresh", false, false, true, "1" },
        { "older only", true, false, true, "0" },
        { "both", true, true, true, "1" },
        { "new place unwritable", true, false, false, "0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile homeDir;
        const auto home = homeDir.getFile();
        ASSERT_TRUE (home.createDirectory().wasOk());
        const ScopedEnv homeVar ("HOME", home.getFullPathName());
        // A plain file where the config folder's parent should be: nothing can be created there.
        const auto blocker = home.getChildFile ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
        const ScopedEnv xdg ("XDG_CONFIG_HOME",
                             c.currentWritable ? juce::String() : blocker.getChildFile ("config").getFullPathName());

        const auto older = family::olderSettingsFile ("Velmora", "Plugins");
        const std::string olderText =
            "<PROPERTIES><VALUE name=\"help\" val=\"0\"/><VALUE name=\"Sibling.key\" val=\"kept\"/></PROPERTIES>";
        ASSERT_TRUE (! c.older || put (older, olderText));
        if (c.current)
            writeSetting ("help", true);

        auto& store = family::sharedSettings();
        EXPECT_EQ (store.value ("help").value_or ("1"), c.helpRead);
        if (c.older)
        {
            EXPECT_EQ (store.value ("Sibling.key").value_or (""), c.current ? "" : "kept");
            EXPECT_EQ (older.loadFileAsString().toStdString(), olderText) << "the older file is left as it was";
        }
        if (c.older && ! c.current && c.currentWritable)
        {
            EXPECT_EQ (settingOnDisk ("Sibling.key"), "kept") << "carried over into the new place";
        }

        // A write lands in the new place (or, where it cannot, stays in memory) and keeps the rest.
        store.setValue ("truePeak", true);
        EXPECT_TRUE (family::truePeakPreferred());
        if (c.currentWritable)
        {
            EXPECT_EQ (settingOnDisk ("truePeak"), "1");
            const auto help = settingOnDisk ("help");
            EXPECT_EQ (help.isEmpty() ? juce::String ("1") : help, c.helpRead);
        }
        EXPECT_FALSE (c.older && older.loadFileAsString().toStdString() != olderText);

        // The store's memory of keys it could not write goes with the next writable file.
        const ScopedEnv xdgBack ("XDG_CONFIG_HOME", {});
        store.setValue ("truePeak", false);
    }
}

TEST_F (Preferences, LegacyThemeIsTheFallbackAndTheSharedFileWins)
{
    // The older releases' theme file, in the place they kept it.
    ASSERT_TRUE (put (family::olderSettingsFile ("Vask", "Vask"),
                      "<PROPERTIES><VALUE name=\"darkMode\" val=\"1\"/></PROPERTIES>"));
    EXPECT_TRUE (TarnAudioProcessor().ioDark());
    family::olderSettingsFile ("Vask", "Vask").deleteFile();

    writeSetting ("darkMode", true, legacyFile());
    EXPECT_TRUE (TarnAudioProcessor().ioDark());

    writeSetting ("darkMode", false);
    EXPECT_FALSE (TarnAudioProcessor().ioDark());
}

TEST_F (Preferences, ThemeToggleAndRestoredStates)
{
    TarnAudioProcessor processor;
    EXPECT_FALSE (processor.ioDark());
    processor.toggleTheme();
    EXPECT_TRUE (processor.ioDark());
    EXPECT_EQ (settingOnDisk ("darkMode"), "1");

    // The project carries the theme: a state saved dark opens dark whatever the file says.
    juce::MemoryBlock dark;
    processor.getStateInformation (dark);
    writeSetting ("darkMode", false);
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

// A host saving its project on a thread of its own while the theme button is clicked: every saved
// state is whole, and the last one carries the theme in force.
TEST_F (Preferences, ThemeToggleWhileTheHostSaves)
{
    TarnAudioProcessor processor;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, broken { 0 };
    std::thread host (
        [&]
        {
            while (! stop.load())
            {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
                if (xml == nullptr || xml->getNumChildElements() != 82)
                    ++broken;
                ++saves;
            }
        });
    for (int i = 0; i < 60; ++i)
        processor.toggleTheme();
    while (saves.load() < 20)
        std::this_thread::yield();
    stop = true;
    host.join();

    EXPECT_EQ (broken.load(), 0);
    juce::MemoryBlock last;
    processor.getStateInformation (last);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (last.getData(), (int) last.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getBoolAttribute ("darkMode", true), processor.ioDark());
}

TEST_F (Preferences, TruePeakIsReadAtEveryPrepare)
{
    TarnAudioProcessor processor;
    writeSetting ("truePeak", true);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor.ioFeed().truePeakMode.load());
    writeSetting ("truePeak", false);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (processor.ioFeed().truePeakMode.load());
}

TEST_F (Preferences, HelpIsReadAtMostEveryHalfSecond)
{
    family::setMillisecondClock (&fakeClock);
    fakeNow += 1000;
    writeSetting ("help", true);
    fakeNow += 600;
    EXPECT_TRUE (family::helpOn());

    writeSetting ("help", false);
    fakeNow += 400;
    EXPECT_TRUE (family::helpOn()) << "400 ms later the cached value stands";
    fakeNow += 101;
    EXPECT_FALSE (family::helpOn()) << "501 ms after the read the file is read again";
    family::setMillisecondClock (nullptr);
}

// What the strict reader takes and refuses; hostile files in a process of their own are below.
TEST (SettingsText, OnlyTheFamilysFormIsRead)
{
    using family::SettingsStatus;
    const struct
    {
        const char* name;
        std::string text;
        SettingsStatus status;
    } cases[] = {
        { "the framework's own file", validSettings(), SettingsStatus::readable },
        { "no declaration, single quotes",
          "<PROPERTIES><VALUE val='1' name='help'/></PROPERTIES>",
          SettingsStatus::readable },
        { "empty root", "<PROPERTIES/>", SettingsStatus::readable },
        { "wrong root", "<OTHER><VALUE name=\"truePeak\" val=\"1\"/></OTHER>", SettingsStatus::unreadable },
        { "root in lower case", "<properties/>", SettingsStatus::unreadable },
        { "other child", "<PROPERTIES><ITEM name=\"a\" val=\"1\"/></PROPERTIES>", SettingsStatus::unreadable },
        { "value without val", "<PROPERTIES><VALUE name=\"a\"/></PROPERTIES>", SettingsStatus::unreadable },
        { "value holding an element",
          "<PROPERTIES><VALUE name=\"a\"><X/></VALUE></PROPERTIES>",
          SettingsStatus::unreadable },
        { "unnamed value", "<PROPERTIES><VALUE name=\"\" val=\"1\"/></PROPERTIES>", SettingsStatus::unreadable },
        { "comment", "<PROPERTIES><!-- x --></PROPERTIES>", SettingsStatus::unreadable },
        { "parser loop",
          "<PROPERTIES><?"
          "?>A",
          SettingsStatus::unreadable },
        { "truncated", validSettings().substr (0, 80), SettingsStatus::unreadable },
        { "bad entity", "<PROPERTIES><VALUE name=\"a\" val=\"&bogus;\"/></PROPERTIES>", SettingsStatus::unreadable },
    };
    for (const auto& c : cases)
        EXPECT_EQ (family::parseSettingsText (c.text).status, c.status) << c.name;

    const auto parsed = family::parseSettingsText (validSettings());
    EXPECT_EQ (parsed.values.at ("Sibling.colour"), "teal & grey");
    EXPECT_EQ (parsed.values.size(), 5u);

    // What a write puts on disk reads back the same, and the framework's class reads it too.
    const auto text = family::settingsText (parsed.values).toStdString();
    EXPECT_EQ (family::parseSettingsText (text).values, parsed.values);
    const juce::TemporaryFile file;
    ASSERT_TRUE (family::replaceSettingsFile (file.getFile(), parsed.values));
    juce::PropertiesFile framework (file.getFile(), {});
    EXPECT_EQ (framework.getValue ("Sibling.colour"), "teal & grey");
}

namespace
{
// Hostile contents made in the test (the large ones would bloat the repository).
std::vector<std::pair<std::string, std::string>> hostileContents()
{
    const std::string valid = validSettings();
    std::string nested = "<PROPERTIES>";
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    std::string compressed = "CPRP";
    compressed += std::string ("\x01\0\0\0", 4) + std::string (4 * 1024 * 1024, 'k'); // an unterminated key
    std::string cutUtf8 = "<PROPERTIES><VALUE name=\"help\" val=\"caf\xc3";
    cutUtf8.resize (41, ' ');
    cutUtf8.back() = '\xc3';

    return {
        { "parser loop",
          "<PROPERTIES><?"
          "?>A" },
        { "parser loop in a valid file",
          valid.substr (0, valid.rfind ("</PROPERTIES>")) + "<?"
                                                            "?>A</PROPERTIES>\n" },
        { "100000 nested elements", nested },
        { "compressed binary form, 4 MB", compressed },
        { "cut UTF-8 lead byte", cutUtf8 },
        { "truncated", valid.substr (0, valid.size() / 2) },
        { "one 50 MB value",
          "<PROPERTIES><VALUE name=\"help\" val=\"" + std::string (50 * 1024 * 1024, '1') + "\"/></PROPERTIES>" },
    };
}

// What is at a path, to tell that nothing replaced it.
std::string fingerprint (const juce::File& file)
{
    struct stat info
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "none";
    if (! S_ISREG (info.st_mode))
        return "mode " + std::to_string (info.st_mode) + " inode " + std::to_string (info.st_ino);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return "file " + std::to_string (info.st_ino) + " " + std::to_string (bytes.getSize()) + " " +
           std::to_string (
               std::hash<std::string_view> {}({ static_cast<const char*> (bytes.getData()), bytes.getSize() }));
}

struct Probe
{
    std::string failure;
    juce::StringPairArray read;
};

Probe probePreferences()
{
    const juce::TemporaryFile out;
    Probe probe;
    probe.failure = runGuarded (RUVI_STATE_PROBE,
                                { "--preferences", out.getFile().getFullPathName().toStdString() },
                                {},
                                std::chrono::seconds (20))
                        .failure;
    for (const auto& line : juce::StringArray::fromLines (out.getFile().loadFileAsString()))
        if (line.isNotEmpty())
            probe.read.set (line.upToFirstOccurrenceOf (" ", false, false),
                            line.fromFirstOccurrenceOf (" ", false, false));
    return probe;
}
} // namespace

// Each hostile file at each place an instance reads, restored in a child process as a host would
// (construction, prepare, the window opened and closed): it returns, with the defaults, and the
// file is left as it was.
TEST_F (Preferences, HostileFilesGiveTheDefaultsAndStayAsTheyWere)
{
    auto contents = hostileContents();
    contents.push_back ({ "FIFO", {} });
    contents.push_back ({ "folder", {} });
    const juce::File places[] = { sharedFile(),
                                  legacyFile(),
                                  family::olderSettingsFile ("Velmora", "Plugins"),
                                  family::olderSettingsFile ("Vask", "Vask") };

    for (const auto& [name, bytes] : contents)
    {
        for (const auto& place : places)
        {
            SCOPED_TRACE (name + " at " + place.getFullPathName().toStdString());
            settle();
            ASSERT_TRUE (place.getParentDirectory().createDirectory().wasOk());
            if (name == "FIFO")
                ASSERT_EQ (::mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
            else if (name == "folder")
                ASSERT_TRUE (place.createDirectory().wasOk());
            else
                ASSERT_TRUE (put (place, bytes));
            const auto before = fingerprint (place);

            const auto probe = probePreferences();
            ASSERT_EQ (probe.failure, "");
            EXPECT_EQ (probe.read["dark"], "0");
            EXPECT_EQ (probe.read["help"], "1");
            EXPECT_EQ (probe.read["truePeak"], "0");
            EXPECT_EQ (probe.read["width"], "1028");
            EXPECT_EQ (fingerprint (place), before);
            place.deleteRecursively();
        }
    }
}

// A file that cannot be read faithfully is never replaced by what the window, the theme, the
// help or the meter writes; a readable one keeps every key it had but the one set. The setting
// itself takes effect in memory either way.
TEST_F (Preferences, WritesNeverLoseTheOtherKeys)
{
    const struct
    {
        const char* name;
        std::function<void (const juce::File&)> make;
    } files[] = {
        { "mode 000",
          [] (const juce::File& f)
          {
              put (f, validSettings());
              ::chmod (f.getFullPathName().toRawUTF8(), 0);
          } },
        { "truncated", [] (const juce::File& f) { put (f, validSettings().substr (0, 120)); } },
        { "junk", [] (const juce::File& f) { put (f, std::string ("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); } },
        { "folder", [] (const juce::File& f) { f.createDirectory(); } },
    };

    const struct
    {
        const char* name;
        const char* key;
        std::function<void (TarnAudioProcessor&)> act;
        std::function<bool (TarnAudioProcessor&)> tookEffect;
    } actions[] = {
        { "window close",
          "scale",
          [] (TarnAudioProcessor& p) { std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor()).reset(); },
          [] (TarnAudioProcessor&) { return true; } },
        { "theme",
          "darkMode",
          [] (TarnAudioProcessor& p) { p.toggleTheme(); },
          [] (TarnAudioProcessor& p) { return p.ioDark(); } },
        { "help",
          "help",
          [] (TarnAudioProcessor&) { family::HelpButton().onClick(); },
          [] (TarnAudioProcessor&) { return ! family::helpOn(); } },
        { "meter mode",
          "truePeak",
          [] (TarnAudioProcessor& p)
          {
              family::LevelMeter meter (p, true);
              meter.setSize (family::LevelMeter::width, 640);
              meter.mouseDown (mouseAt (meter, 20.0f, 58.0f + 20.0f));
          },
          [] (TarnAudioProcessor& p) { return p.ioFeed().truePeakMode.load(); } },
    };

    for (const auto& file : files)
    {
        for (const auto& action : actions)
        {
            SCOPED_TRACE (std::string (file.name) + " x " + action.name);
            settle();
            file.make (sharedFile());
            const auto before = fingerprint (sharedFile());
            const auto keysBefore = family::parseSettingsText (validSettings()).values;

            TarnAudioProcessor processor;
            action.act (processor);
            EXPECT_TRUE (action.tookEffect (processor));

            if (fingerprint (sharedFile()) != before)
            {
                const auto after = family::readSettingsFile (sharedFile());
                ASSERT_EQ (after.status, family::SettingsStatus::readable) << "a file that was replaced reads";
                for (const auto& [key, value] : keysBefore)
                {
                    const auto kept = key == action.key || after.values.count (key) != 0;
                    EXPECT_TRUE (kept && (key == action.key || after.values.at (key) == value)) << key;
                }
            }
            else
            {
                EXPECT_NE (std::string (file.name), "mode 000") << "a readable file takes the key";
            }
            ::chmod (sharedFile().getFullPathName().toRawUTF8(), 0600);
            sharedFile().deleteRecursively();
        }
    }
}

// Two processes setting different keys at the same time: each keeps the other's last value.
TEST_F (Preferences, TwoProcessesKeepEachOthersKeys)
{
    for (int trial = 0; trial < 3; ++trial)
    {
        settle();
        std::array<ChildOutcome, 2> outcomes;
        std::array<std::thread, 2> writers;
        for (size_t k = 0; k < 2; ++k)
            writers[k] = std::thread (
                [&outcomes, k]
                {
                    outcomes[k] = runGuarded (RUVI_STATE_PROBE,
                                              { "--set-setting", k == 0 ? "Left.key" : "Right.key", "40" },
                                              {},
                                              std::chrono::seconds (60));
                });
        for (auto& w : writers)
            w.join();
        for (const auto& o : outcomes)
            ASSERT_EQ (o.failure, "");
        EXPECT_EQ (settingOnDisk ("Left.key"), "40") << "trial " << trial;
        EXPECT_EQ (settingOnDisk ("Right.key"), "40") << "trial " << trial;
    }
}
