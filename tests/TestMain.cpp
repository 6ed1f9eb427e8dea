#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in reads the user's preference files; the tests get a home of their own.
    const auto home = juce::File::createTempFile ("ruvi-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto result = RUN_ALL_TESTS();
    home.deleteRecursively();
    return result;
}
