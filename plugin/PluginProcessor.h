#pragma once

#include "dsp/Engine.h"
#include "kit/audio/IoStage.h"
#include "kit/audio/SidechainStage.h"
#include "kit/prefs/ThemeState.h"
#include "kit/ui/IoHost.h"
#include "plugin/BandParameters.h"
#include "plugin/DisplayFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TarnAudioProcessor : public juce::AudioProcessor, public family::IoHost, public juce::AsyncUpdater
{
public:
    static constexpr int numBandSlots = ::numBandSlots;
    static constexpr int numCrossovers = numBandSlots - 1;
    using Crossovers = std::array<float, numCrossovers>;

    // The crossovers the engine plays for the parameters' values: a value that is not a number
    // at its default, each one in use at least 8 % above the one below and below 0.45 fs. The
    // window draws these, so what is seen is what is heard.
    static Crossovers playedCrossovers (const Crossovers& values, int bands, double sampleRate) noexcept;
    TarnAudioProcessor();
    ~TarnAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // ID of one band parameter: band is the zero-based slot (0..5), so (0, "thr") is "b1_thr".
    static juce::String bandId (int band, const char* suffix);
    static juce::String bandId (int band, BandParam p) { return bandId (band, specOf (p).suffix); }
    static juce::String crossoverId (int crossover);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // The band-split dynamics path on one host block, in place.
    void processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& ioState() override;
    family::IoFeed& ioFeed() override;
    const char* ioOutputId() const override;
    bool ioHasMatch() const override;
    family::ThemeState& ioTheme() override;

    // The theme button's action: flips the theme of this instance and the user's preference.
    void toggleTheme();

    // Latency the current mode needs: the linear-phase bank's in linear phase, else none.
    int latencyForCurrentMode() const;

    // What the window reads of the audio side.
    DisplayFeed& displayFeed() noexcept { return feed; }

    // Once a long silence has left every state of the path at rest, silent blocks cost next to
    // nothing and come out exactly as they would have; the first sound wakes it all. Allowed
    // unless switched off (to compare against, or to measure the full cost of silence).
    void allowSleep (bool allowed) noexcept { sleepAllowed = allowed; }
    bool isAsleep() const noexcept { return asleep; }

    // The stages as they play, for tests and the renderer's report.
    const tarn::Engine& getEngine() const noexcept { return engine; }
    family::IoStage& ioStage() noexcept { return io; }

    void handleAsyncUpdate() override;

private:
    struct LatencyListener final : juce::AudioProcessorValueTreeState::Listener
    {
        explicit LatencyListener (TarnAudioProcessor& p)
            : owner (p)
        {
        }
        void parameterChanged (const juce::String& parameterID, float newValue) override;
        TarnAudioProcessor& owner;
    };

    using RawValue = std::atomic<float>*;

    // Values the block driver reads every block, looked up once.
    struct DriverParams
    {
        RawValue inGain = nullptr;
        RawValue bands = nullptr;
        RawValue phase = nullptr;
        RawValue link = nullptr;
        RawValue live = nullptr;
        std::array<RawValue, numCrossovers> freq {};
        std::array<std::array<RawValue, numBandParams>, numBandSlots> band {};
    };

    void processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    bool sleepsThrough (juce::AudioBuffer<float>& buffer, int viewChannels) noexcept;
    bool settingsMoved() noexcept;
    void takeSettings() noexcept;
    void primeAfterBypass (int engineChannels);
    void publishLatency (int samples);
    static int primeLength (double sampleRate);
    bool linearModeRequested() const;
    void updateEngineSettings (bool linear) noexcept;
    int sidechainChannels (juce::AudioBuffer<float>& buffer, std::array<const float*, 2>& channels) const noexcept;
    void cacheParameterPointers();

    juce::AudioProcessorValueTreeState parameters;
    family::IoStage io;
    family::SidechainStage sidechainStage;
    tarn::Engine engine;
    DisplayFeed feed { engine.display(), io.feed, sidechainStage.sidechainActive };

    // Held while the state tree is copied, replaced or given its theme: the host may save or
    // restore on a thread of its own while the theme button is clicked.
    juce::CriticalSection stateLock;
    family::ThemeState themeState { parameters.state };

    DriverParams driverParams;
    // Looked up once: some wrappers ask for it on the audio thread every block.
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    bool prepared = false;
    int currentProgram = 0;
    // What the host was last told, for the audio thread (the framework's own copy is not atomic).
    std::atomic<int> reportedLatency { 0 };
    int pieceCapacity = 4096;
    juce::AudioBuffer<float> history; // recent input for a restart after bypass, sized at prepare
    bool primePending = false;
    bool anySoloInUse = false;
    // Samples of digital silence in a row on the main input and the key, up to what the longest
    // memory of the path needs before it may sleep.
    int silentRun = 0;
    int settleLength = family::IoStage::ringSize;
    bool sleepAllowed = true;
    bool asleep = false;
    bool settingsPending = true; // a parameter moved since the engine last took them
    // Every parameter's value as the last block saw it.
    std::vector<const std::atomic<float>*> watched;
    std::vector<std::uint32_t> watchedBits;
    // 1 while the output is not the processed signal (delta, sidechain listen, a solo): the gain
    // match holds.
    float monitoring = 0.0f;
    LatencyListener latencyListener { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnAudioProcessor)
};
