#include "plugin/PluginProcessor.h"

#include "kit/Preferences.h"
#include "kit/StateReader.h"

namespace
{
constexpr int parameterVersion = 1;

struct FloatSpec
{
    const char* id;
    float start, end, step;
    float centre; // value at half travel; 0 leaves the mapping linear
    float defaultValue;
    const char* label;
};

// Per-band float parameters, indexed like TarnAudioProcessor::bandSuffixes.
constexpr std::array<FloatSpec, 8> bandFloats { {
    { "thr", -60.0f, 0.0f, 0.1f, 0.0f, -24.0f, "dB" },
    { "ratio", 1.0f, 20.0f, 0.1f, 4.0f, 3.0f, ":1" },
    { "knee", 0.0f, 24.0f, 0.1f, 0.0f, 6.0f, "dB" },
    { "att", 0.1f, 250.0f, 0.01f, 15.0f, 15.0f, "ms" },
    { "rel", 10.0f, 2000.0f, 1.0f, 200.0f, 150.0f, "ms" },
    { "range", 0.0f, 40.0f, 0.1f, 0.0f, 24.0f, "dB" },
    { "gain", -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" },
    { "color", 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, "%" },
} };

constexpr std::array<float, TarnAudioProcessor::numCrossovers> crossoverDefaults { 120.0f,
                                                                                   800.0f,
                                                                                   4000.0f,
                                                                                   10000.0f,
                                                                                   16000.0f };

std::unique_ptr<juce::AudioParameterFloat>
makeFloat (const juce::String& id, const juce::String& name, const FloatSpec& spec)
{
    juce::NormalisableRange<float> range { spec.start, spec.end, spec.step };
    if (spec.centre > 0.0f)
        range.setSkewForCentre (spec.centre);

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, parameterVersion },
                                                        name,
                                                        range,
                                                        spec.defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (spec.label));
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch (const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersion }, name, false);
}

bool isOn (const std::atomic<float>* value)
{
    return value != nullptr && value->load (std::memory_order_relaxed) > 0.5f;
}

float valueOr (const std::atomic<float>* value, float neutral)
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : neutral;
}
} // namespace

TarnAudioProcessor::TarnAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "STATE", createLayout())
{
    cacheParameterPointers();
    parameters.addParameterListener ("phase", &latencyListener);
    parameters.addParameterListener ("live", &latencyListener);
}

TarnAudioProcessor::~TarnAudioProcessor()
{
    parameters.removeParameterListener ("phase", &latencyListener);
    parameters.removeParameterListener ("live", &latencyListener);
    cancelPendingUpdate();
}

juce::String TarnAudioProcessor::bandId (int band, const char* suffix)
{
    return "b" + juce::String (band + 1) + "_" + suffix;
}

juce::String TarnAudioProcessor::crossoverId (int crossover)
{
    return "freq" + juce::String (crossover + 1);
}

juce::AudioProcessorValueTreeState::ParameterLayout TarnAudioProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (
        std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "bands", parameterVersion }, "Bands", 2, 6, 4));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phase", parameterVersion },
                                                              "Phase",
                                                              juce::StringArray { "Minimum", "Linear" },
                                                              0));
    layout.add (makeFloat ("link", "Stereo Link", { "link", 0.0f, 100.0f, 1.0f, 0.0f, 100.0f, "%" }));

    for (int k = 0; k < numCrossovers; ++k)
        layout.add (makeFloat (crossoverId (k),
                               "Crossover " + juce::String (k + 1),
                               { "freq", 20.0f, 20000.0f, 0.1f, 1000.0f, crossoverDefaults[(size_t) k], "Hz" }));

    for (int n = 0; n < numBandSlots; ++n)
    {
        const auto prefix = "Band " + juce::String (n + 1) + " ";

        for (size_t i = 0; i < bandSuffixes.size(); ++i)
        {
            const auto id = bandId (n, bandSuffixes[i]);
            const auto name = prefix + bandWords[i];

            if (i < bandFloats.size())
                layout.add (makeFloat (id, name, bandFloats[i]));
            else
                layout.add (makeSwitch (id, name));
        }
    }

    const FloatSpec gainSpec { "gain", -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" };
    layout.add (makeFloat ("inGain", "Input Gain", gainSpec));
    layout.add (makeFloat ("outGain", "Output Gain", gainSpec));
    layout.add (makeSwitch ("gainMatch", "Gain Match"));
    layout.add (makeSwitch ("bypass", "Bypass"));
    layout.add (makeFloat ("scFilter", "Sidechain Filter", { "scFilter", 20.0f, 1000.0f, 1.0f, 120.0f, 20.0f, "Hz" }));
    layout.add (makeSwitch ("scListen", "Sidechain Listen"));
    layout.add (makeSwitch ("delta", "Delta"));
    layout.add (makeSwitch ("live", "Live"));

    return layout;
}

void TarnAudioProcessor::cacheParameterPointers()
{
    io.inGain = parameters.getRawParameterValue ("inGain");
    io.outGain = parameters.getRawParameterValue ("outGain");
    io.gainMatch = parameters.getRawParameterValue ("gainMatch");
    io.bypass = parameters.getRawParameterValue ("bypass");
    io.listening = &sidechainStage.listenActive;

    sidechainStage.filterFrequency = parameters.getRawParameterValue ("scFilter");
    sidechainStage.listen = parameters.getRawParameterValue ("scListen");
    sidechainStage.delta = parameters.getRawParameterValue ("delta");

    driverParams.inGain = parameters.getRawParameterValue ("inGain");
    driverParams.bands = parameters.getRawParameterValue ("bands");
    driverParams.phase = parameters.getRawParameterValue ("phase");
    driverParams.link = parameters.getRawParameterValue ("link");

    for (int k = 0; k < numCrossovers; ++k)
        driverParams.freq[(size_t) k] = parameters.getRawParameterValue (crossoverId (k));

    for (int n = 0; n < numBandSlots; ++n)
        for (size_t i = 0; i < bandSuffixes.size(); ++i)
            driverParams.band[(size_t) n][i] = parameters.getRawParameterValue (bandId (n, bandSuffixes[i]));
}

const juce::String TarnAudioProcessor::getName() const
{
    return "OV Ruvozidov";
}

void TarnAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate.store (sampleRate);
    io.prepare (sampleRate, family::truePeakPreferred());
    engine.prepare (sampleRate);
    sidechainStage.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples (latencyForCurrentMode());
    prepared = true;
}

void TarnAudioProcessor::releaseResources() {}

bool TarnAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mainIn = layouts.getMainInputChannelSet();

    if (mainIn != mono && mainIn != stereo)
        return false;

    if (layouts.getMainOutputChannelSet() != mainIn)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet (true, 1);
        if (! sidechain.isDisabled() && sidechain != mono && sidechain != stereo)
            return false;
    }

    return true;
}

void TarnAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A host that calls before preparing hears its input unchanged: nothing is sized yet.
    if (! prepared)
        return;

    const auto viewChannels = juce::jmin (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    if (io.beginBlock (buffer, viewChannels, getLatencySamples()))
    {
        processMain (buffer, midi);
        io.endBlock (buffer, viewChannels);
    }
}

void TarnAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numChannels = juce::jmin (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    if (numChannels <= 0)
        return;
    const auto engineChannels = juce::jmin (numChannels, 2);

    const auto linear = linearModeRequested();
    if (linear != engine.linear)
    {
        if (linear)
            engine.mainLinear.reset();
        else
            engine.mainMinimum.reset();
    }
    updateEngineSettings (linear);

    // The dry copy is aligned by the latency the host currently knows of.
    sidechainStage.captureDry (buffer, engineChannels, getLatencySamples());

    std::array<const float*, 2> sidechain {};
    const auto numSidechain = sidechainChannels (buffer, sidechain);
    const auto used = sidechainStage.routeSidechain (sidechain.data(),
                                                     numSidechain,
                                                     buffer.getNumSamples(),
                                                     valueOr (driverParams.inGain, 0.0f));
    if (used && ! engine.sidechainEngaged)
    {
        engine.sidechainMinimum.reset();
        engine.sidechainLinear.reset();
    }
    engine.sidechainEngaged = used;

    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto* const* scChannels = sidechainStage.sidechainChannels();
    for (int pos = 0; pos < buffer.getNumSamples(); pos += tarn::Engine::maxChunk)
    {
        const auto n = juce::jmin (tarn::Engine::maxChunk, buffer.getNumSamples() - pos);
        const std::array<float*, 2> chunk { channels[0] + pos, channels[engineChannels - 1] + pos };
        const std::array<const float*, 2> scChunk { scChannels[0] + pos, scChannels[1] + pos };
        engine.processChunk (chunk.data(), engineChannels, n, used ? scChunk.data() : nullptr);
    }

    sidechainStage.finishBlock (buffer, engineChannels, used);
    blockCount.fetch_add (1);
}

// Parameters into the engine: band count, ordered and clamped crossovers, band settings, and the
// crossover banks of the mode in use kept designed.
void TarnAudioProcessor::updateEngineSettings (bool linear) noexcept
{
    const auto bands = juce::jlimit (2, numBandSlots, (int) std::nearbyint (valueOr (driverParams.bands, 4.0f)));
    engine.bandCount = bands;
    engine.linear = linear;
    engine.link = valueOr (driverParams.link, 100.0f);

    for (size_t n = 0; n < (size_t) numBandSlots; ++n)
    {
        const auto& p = driverParams.band[n];
        auto& b = engine.bandParams[n];
        b.threshold = valueOr (p[0], 0.0f);
        b.ratio = valueOr (p[1], 1.0f);
        b.knee = valueOr (p[2], 0.0f);
        b.attack = valueOr (p[3], 15.0f);
        b.release = valueOr (p[4], 150.0f);
        b.range = valueOr (p[5], 0.0f);
        b.gain = valueOr (p[6], 0.0f);
        b.colour = valueOr (p[7], 0.0f);
        b.expand = isOn (p[8]);
        b.solo = isOn (p[9]);
        b.bypass = isOn (p[10]);
    }

    // Each crossover in use sits at least 8 % above the one below and below 0.45 fs; the ones not
    // in use keep their raw values.
    const auto ceiling = 0.45f * (float) engine.sampleRate;
    auto& f = engine.crossovers;
    for (size_t k = 0; k < (size_t) numCrossovers; ++k)
        f[k] = valueOr (driverParams.freq[k], 1000.0f);
    f[0] = juce::jmin (juce::jmax (f[0], 16.2f), ceiling);
    for (size_t j = 1; j + 1 < (size_t) bands; ++j)
        f[j] = juce::jmin (juce::jmax (f[j], 1.08f * f[j - 1]), ceiling);

    if (linear)
    {
        for (auto* bank : { &engine.mainLinear, &engine.sidechainLinear })
        {
            bank->setBandCount (bands);
            for (int j = 0; j < bands - 1; ++j)
                bank->updateCrossover (j, f[(size_t) j]);
        }
    }
    else
    {
        for (auto* bank : { &engine.mainMinimum, &engine.sidechainMinimum })
        {
            bank->setBandCount (bands);
            for (int j = 0; j < bands - 1; ++j)
                bank->updateCrossover (j, f[(size_t) j]);
        }
    }

    bool anySolo = false;
    for (int n = 0; n < bands; ++n)
        anySolo = anySolo || engine.bandParams[(size_t) n].solo;
    engine.updateBands (anySolo);
}

// The sidechain bus's channels follow the main bus's in the host's buffer.
int TarnAudioProcessor::sidechainChannels (juce::AudioBuffer<float>& buffer,
                                           std::array<const float*, 2>& channels) const noexcept
{
    if (getBusCount (true) < 2)
        return 0;
    const auto* bus = getBus (true, 1);
    if (bus == nullptr || bus->getNumberOfChannels() < 1)
        return 0;

    const auto first = bus->getChannelIndexInProcessBlockBuffer (0);
    const auto count = juce::jmin (bus->getNumberOfChannels(), buffer.getNumChannels() - first, 2);
    for (int c = 0; c < count; ++c)
        channels[(size_t) c] = buffer.getReadPointer (first + c);
    return juce::jmax (count, 0);
}

double TarnAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool TarnAudioProcessor::acceptsMidi() const
{
    return false;
}
bool TarnAudioProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* TarnAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* TarnAudioProcessor::createEditor()
{
    // Until the plug-in's own editor lands, hosts get the framework's editor for every parameter.
    return new juce::GenericAudioProcessorEditor (*this);
}

bool TarnAudioProcessor::hasEditor() const
{
    return true;
}

int TarnAudioProcessor::getNumPrograms()
{
    return 1;
}
int TarnAudioProcessor::getCurrentProgram()
{
    return 0;
}
void TarnAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnAudioProcessor::getProgramName (int)
{
    return {};
}
void TarnAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes pending parameter values into the tree under its lock.
    const auto state = parameters.copyState();
    if (! state.isValid())
        return;

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TarnAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Our own strict reader: the framework's XML parser is not safe on a hostile block.
    auto newState =
        family::readStateBlock (data,
                                sizeInBytes,
                                parameters.state.getType(),
                                [this] (const juce::String& id) { return parameters.getParameter (id) != nullptr; });
    if (! newState.isValid())
        return;

    // A parameter the state does not mention keeps its current value (the framework alone would
    // reset it to its default).
    for (auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter))
            if (! newState.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                newState.appendChild (
                    juce::ValueTree (
                        "PARAM",
                        { { "id", ranged->getParameterID() },
                          { "value", parameters.getRawParameterValue (ranged->getParameterID())->load() } }),
                    nullptr);

    parameters.replaceState (newState);
}

juce::AudioProcessorValueTreeState& TarnAudioProcessor::ioState()
{
    return parameters;
}
family::IoStage& TarnAudioProcessor::ioStage()
{
    return io;
}

bool TarnAudioProcessor::ioDark() const
{
    return themeState.isDark();
}

void TarnAudioProcessor::toggleTheme()
{
    themeState.toggle();
}

const char* TarnAudioProcessor::ioOutputId() const
{
    return "outGain";
}
bool TarnAudioProcessor::ioHasMatch() const
{
    return true;
}

bool TarnAudioProcessor::linearModeRequested() const
{
    return isOn (driverParams.phase) && ! isOn (parameters.getRawParameterValue ("live"));
}

int TarnAudioProcessor::latencyForCurrentMode() const
{
    return linearModeRequested() ? engine.mainLinear.getLatency() : 0;
}

void TarnAudioProcessor::handleAsyncUpdate()
{
    setLatencySamples (latencyForCurrentMode());
}

void TarnAudioProcessor::LatencyListener::parameterChanged (const juce::String&, float)
{
    owner.triggerAsyncUpdate();
}
