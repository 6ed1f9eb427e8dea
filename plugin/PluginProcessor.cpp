#include "plugin/PluginProcessor.h"

#include "dsp/ParameterValue.h"
#include "kit/prefs/Preferences.h"
#include "kit/prefs/StateReader.h"
#include "kit/ui/ParameterIds.h"
#include "kit/ui/ScalingEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginEditor.h"

#include <bit>

namespace ids = family::parameterIds;

namespace
{
constexpr int parameterVersion = 1;

struct FloatSpec
{
    float start, end, step;
    float centre; // value at half travel; 0 leaves the mapping linear
    float defaultValue;
    const char* label;
};

constexpr auto& crossoverDefaults = tarn::Engine::defaultCrossovers;

// The engine starts from the same defaults the parameters have, so a band the host never set
// sounds as its knobs read.
constexpr bool engineDefaultsMatch()
{
    constexpr tarn::BandParams engine {};
    const auto is = [] (BandParam p, float v) { return specOf (p).defaultValue == v; };
    return is (BandParam::threshold, engine.threshold) && is (BandParam::ratio, engine.ratio) &&
           is (BandParam::knee, engine.knee) && is (BandParam::attack, engine.attack) &&
           is (BandParam::release, engine.release) && is (BandParam::range, engine.range) &&
           is (BandParam::gain, engine.gain) && is (BandParam::colour, engine.colour) &&
           is (BandParam::expand, engine.expand ? 1.0f : 0.0f) && is (BandParam::solo, engine.solo ? 1.0f : 0.0f) &&
           is (BandParam::bypass, engine.bypass ? 1.0f : 0.0f);
}
static_assert (engineDefaultsMatch());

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

bool isFiniteNumber (const juce::var& value)
{
    return std::isfinite ((double) value);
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
    parameters.addParameterListener (ids::live, &latencyListener);
}

TarnAudioProcessor::~TarnAudioProcessor()
{
    parameters.removeParameterListener ("phase", &latencyListener);
    parameters.removeParameterListener (ids::live, &latencyListener);
    cancelPendingUpdate();
}

static_assert (TarnAudioProcessor::numBandSlots == tarn::Engine::maxBands,
               "every band slot the parameters hold has a band in the engine");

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

    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "bands", parameterVersion },
                                                           "Bands",
                                                           2,
                                                           numBandSlots,
                                                           4));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "phase", parameterVersion },
                                                              "Phase",
                                                              juce::StringArray { "Minimum", "Linear" },
                                                              0));
    layout.add (makeFloat ("link", "Stereo Link", { 0.0f, 100.0f, 1.0f, 0.0f, 100.0f, "%" }));

    for (int k = 0; k < numCrossovers; ++k)
        layout.add (makeFloat (crossoverId (k),
                               "Crossover " + juce::String (k + 1),
                               { 20.0f, 20000.0f, 0.1f, 1000.0f, crossoverDefaults[(size_t) k], "Hz" }));

    for (int n = 0; n < numBandSlots; ++n)
    {
        const auto prefix = "Band " + juce::String (n + 1) + " ";

        for (const auto& spec : bandParamSpecs)
        {
            const auto id = bandId (n, spec.suffix);
            const auto name = prefix + spec.word;

            if (spec.isSwitch)
                layout.add (makeSwitch (id, name));
            else
                layout.add (
                    makeFloat (id,
                               name,
                               { spec.start, spec.end, spec.step, spec.centre, spec.defaultValue, spec.label }));
        }
    }

    const FloatSpec gainSpec { -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB" };
    layout.add (makeFloat (ids::inGain, "Input Gain", gainSpec));
    layout.add (makeFloat (ids::outGain, "Output Gain", gainSpec));
    layout.add (makeSwitch (ids::gainMatch, "Gain Match"));
    layout.add (makeSwitch (ids::bypass, "Bypass"));
    layout.add (makeFloat (ids::sidechainFilter, "Sidechain Filter", { 20.0f, 1000.0f, 1.0f, 120.0f, 20.0f, "Hz" }));
    layout.add (makeSwitch (ids::sidechainListen, "Sidechain Listen"));
    layout.add (makeSwitch (ids::delta, "Delta"));
    layout.add (makeSwitch (ids::live, "Live"));

    return layout;
}

void TarnAudioProcessor::cacheParameterPointers()
{
    io.inGain = parameters.getRawParameterValue (ids::inGain);
    io.outGain = parameters.getRawParameterValue (ids::outGain);
    io.gainMatch = parameters.getRawParameterValue (ids::gainMatch);
    io.bypass = parameters.getRawParameterValue (ids::bypass);
    bypassParameter = parameters.getParameter (ids::bypass);
    io.listening = &monitoring;

    sidechainStage.filterFrequency = parameters.getRawParameterValue (ids::sidechainFilter);
    sidechainStage.listen = parameters.getRawParameterValue (ids::sidechainListen);
    sidechainStage.delta = parameters.getRawParameterValue (ids::delta);

    driverParams.inGain = parameters.getRawParameterValue (ids::inGain);
    driverParams.bands = parameters.getRawParameterValue ("bands");
    driverParams.phase = parameters.getRawParameterValue ("phase");
    driverParams.link = parameters.getRawParameterValue ("link");

    for (int k = 0; k < numCrossovers; ++k)
        driverParams.freq[(size_t) k] = parameters.getRawParameterValue (crossoverId (k));

    driverParams.live = parameters.getRawParameterValue (ids::live);

    for (int n = 0; n < numBandSlots; ++n)
        for (size_t i = 0; i < numBandParams; ++i)
            driverParams.band[(size_t) n][i] = parameters.getRawParameterValue (bandId (n, bandParamSpecs[i].suffix));

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            watched.push_back (parameters.getRawParameterValue (ranged->getParameterID()));
    watchedBits.assign (watched.size(), 0);
}

// Whether any parameter's value (its bits: a NaN stays itself) moved since the last call.
bool TarnAudioProcessor::settingsMoved() noexcept
{
    auto moved = false;
    for (size_t i = 0; i < watched.size(); ++i)
    {
        const auto bits = std::bit_cast<std::uint32_t> (watched[i]->load (std::memory_order_relaxed));
        if (bits != watchedBits[i])
        {
            watchedBits[i] = bits;
            moved = true;
        }
    }
    return moved;
}

const juce::String TarnAudioProcessor::getName() const
{
    return "OV Ruvozidov";
}

void TarnAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    feed.sampleRate.store (sampleRate);
    io.prepare (sampleRate, family::truePeakPreferred());
    engine.prepare (sampleRate);
    sidechainStage.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    pieceCapacity = juce::jmin (sidechainStage.getCapacity(), family::IoStage::ringSize - family::IoStage::maxDelay);
    history.setSize (2, primeLength (sampleRate));
    publishLatency (latencyForCurrentMode());
    silentRun = 0;
    asleep = false;
    settingsPending = true;
    settleLength = juce::jmax (family::IoStage::ringSize, family::SidechainStage::ringSize, engine.memoryLength());
    prepared = true;
}

void TarnAudioProcessor::publishLatency (int samples)
{
    reportedLatency.store (samples);
    setLatencySamples (samples);
}

int TarnAudioProcessor::primeLength (double sampleRate)
{
    // Enough for the linear-phase bank's whole kernel and delay, twice over.
    return 2 * tarn::LinearSplit::latencyFor (sampleRate) + tarn::LinearSplit::blockSize;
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

    // The whole path, the I/O stage's filters included, runs without subnormals whatever the
    // host's floating-point mode.
    const juce::ScopedNoDenormals noDenormals;

    // A block longer than prepared goes through in prepared-size pieces, so delta, the sidechain
    // and the bypass see it exactly as they would see the same audio in shorter blocks.
    const auto total = buffer.getNumSamples();
    if (total <= pieceCapacity)
    {
        processPiece (buffer, midi);
        return;
    }
    for (int start = 0; start < total; start += pieceCapacity)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(),
                                        buffer.getNumChannels(),
                                        start,
                                        juce::jmin (pieceCapacity, total - start));
        processPiece (piece, midi);
    }
}

void TarnAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto viewChannels = juce::jmin (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    // The engine takes the parameters again only when one moved: most blocks, none did.
    settingsPending = settingsMoved() || settingsPending;
    asleep = sleepsThrough (buffer, viewChannels);
    if (asleep)
        return;
    if (io.beginBlock (buffer, viewChannels, reportedLatency.load (std::memory_order_relaxed)))
    {
        primePending = primePending || io.resumingAfterBypass();
        processMain (buffer, midi);
        io.endBlock (buffer, viewChannels);
    }
}

namespace
{
// Every sample exactly +0.0 (a -0.0 counts as sound: it may not come out the same). Music
// answers within the first few samples; silence is read in runs the compiler vectorises.
bool allZero (const float* data, int numSamples) noexcept
{
    constexpr int run = 32;
    int start = 0;
    for (; start + run <= numSamples; start += run)
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < run; ++i)
            bits |= std::bit_cast<std::uint32_t> (data[start + i]);
        if (bits != 0)
            return false;
    }
    std::uint32_t bits = 0;
    for (int i = start; i < numSamples; ++i)
        bits |= std::bit_cast<std::uint32_t> (data[i]);
    return bits == 0;
}
} // namespace

// A silent block with every state at rest passes as it came (silence) while the stages only
// count it; anything else, sound or a setting on the move, runs the whole path.
bool TarnAudioProcessor::sleepsThrough (juce::AudioBuffer<float>& buffer, int viewChannels) noexcept
{
    const auto n = buffer.getNumSamples();
    // An empty call (some hosts make them to pass parameters) neither counts nor breaks a silence.
    if (n == 0)
        return false;
    std::array<const float*, 2> key {};
    const auto numKey = sidechainChannels (buffer, key);
    auto silent = viewChannels > 0;
    for (int c = 0; c < viewChannels && silent; ++c)
        silent = allZero (buffer.getReadPointer (c), n);
    for (int c = 0; c < numKey && silent; ++c)
        silent = allZero (key[(size_t) c], n);
    silentRun = silent ? juce::jmin (silentRun + n, settleLength) : 0;
    if (! sleepAllowed || silentRun < settleLength || primePending)
        return false;
    const auto engineChannels = juce::jmin (viewChannels, 2);
    const auto rest = [&] (bool publishFigures)
    {
        if (! io.restBlock (n, viewChannels))
            return; // fully bypassed: the path stays frozen as it is
        engine.skipSilence (engineChannels, n, publishFigures);
        monitoring = sidechainStage.listenActive > 0.5f || anySoloInUse ? 1.0f : 0.0f;
        feed.blockCount.fetch_add (1);
    };

    // Asleep with every setting where it was, nothing can have changed: the block only counts.
    if (asleep && ! settingsPending)
    {
        rest (false);
        return true;
    }

    if (! io.atRest (viewChannels))
        return false;

    // Fully bypassed, the path is frozen: only the stage counts the block.
    if (! io.fullyBypassed())
    {
        takeSettings();
        if (! sidechainStage.atRest (numKey, n) || ! engine.atRest (engineChannels))
            return false;
    }
    rest (true);
    return true;
}

// The path restarts after a full bypass from the input heard during it: the banks and the dry
// copy are run over that recent input, so nothing from before the bypass plays again.
void TarnAudioProcessor::primeAfterBypass (int engineChannels)
{
    primePending = false;
    const auto count = history.getNumSamples();
    for (int c = 0; c < engineChannels; ++c)
        io.readHistory (c, history.getWritePointer (c), count, io.currentInputGain());

    engine.restartFrom (history.getArrayOfReadPointers(), engineChannels, count);
    // The restarted banks take their crossovers again next block, as after any reset.
    settingsPending = true;
    sidechainStage.primeDry (history.getArrayOfReadPointers(), engineChannels, count);
}

void TarnAudioProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // processBlock holds the flush-to-zero region for the whole block.

    const auto numChannels = juce::jmin (getChannelCountOfBus (true, 0), buffer.getNumChannels());
    if (numChannels <= 0)
        return;
    const auto engineChannels = juce::jmin (numChannels, 2);

    takeSettings();
    if (primePending)
        primeAfterBypass (engineChannels);

    // The dry copy is aligned by the latency the host currently knows of.
    sidechainStage.captureDry (buffer, engineChannels, reportedLatency.load (std::memory_order_relaxed));

    std::array<const float*, 2> sidechain {};
    const auto numSidechain = sidechainChannels (buffer, sidechain);
    const auto used = sidechainStage.routeSidechain (sidechain.data(),
                                                     numSidechain,
                                                     buffer.getNumSamples(),
                                                     tarn::valueOr (driverParams.inGain, 0.0f));
    // A key that is the signal itself, sample for sample (what hosts feed a sidechain bus nobody
    // assigned), keys the detectors exactly as the signal does: its split is skipped, and the
    // sidechain banks start afresh should a different key arrive.
    const auto keyed = used && ! sidechainStage.keyMirrors (buffer, engineChannels);
    engine.engageKey (keyed);

    // The engine takes the block in pieces of at most one chunk itself.
    auto* const* channels = buffer.getArrayOfWritePointers();
    const std::array<float*, 2> engineIo { channels[0], channels[engineChannels - 1] };
    engine.processChunk (engineIo.data(),
                         engineChannels,
                         buffer.getNumSamples(),
                         keyed ? sidechainStage.sidechainChannels() : nullptr);

    sidechainStage.finishBlock (buffer, engineChannels, used);
    monitoring = sidechainStage.listenActive > 0.5f || anySoloInUse ? 1.0f : 0.0f;
    feed.blockCount.fetch_add (1);
}

void TarnAudioProcessor::takeSettings() noexcept
{
    if (! settingsPending)
        return;
    settingsPending = false;
    updateEngineSettings (linearModeRequested());
}

// Parameters into the engine: band count, ordered and clamped crossovers, band settings, and the
// crossover banks of the mode in use kept designed.
void TarnAudioProcessor::updateEngineSettings (bool linear) noexcept
{
    const auto bands = juce::jlimit (2, numBandSlots, (int) std::nearbyint (tarn::valueOr (driverParams.bands, 4.0f)));
    engine.bandCount = bands;
    engine.setLinear (linear);
    engine.link = tarn::valueOr (driverParams.link, 100.0f);

    for (size_t n = 0; n < (size_t) numBandSlots; ++n)
    {
        const auto& raw = driverParams.band[n];
        const auto value = [&raw] (BandParam p) { return tarn::valueOr (raw[(size_t) p], specOf (p).neutral); };
        const auto on = [&raw] (BandParam p) { return tarn::isOn (raw[(size_t) p]); };

        auto& b = engine.bandParams[n];
        b.threshold = value (BandParam::threshold);
        b.ratio = value (BandParam::ratio);
        b.knee = value (BandParam::knee);
        b.attack = value (BandParam::attack);
        b.release = value (BandParam::release);
        b.range = value (BandParam::range);
        b.gain = value (BandParam::gain);
        b.colour = value (BandParam::colour);
        b.expand = on (BandParam::expand);
        b.solo = on (BandParam::solo);
        b.bypass = on (BandParam::bypass);
    }

    // Each crossover in use sits at least 8 % above the one below and below 0.45 fs; the ones not
    // in use keep their raw values.
    Crossovers values;
    for (size_t k = 0; k < (size_t) numCrossovers; ++k)
        values[k] = tarn::valueOr (driverParams.freq[k], crossoverDefaults[k]);
    engine.crossovers = playedCrossovers (values, bands, engine.sampleRate);

    // The sidechain's banks follow only in blocks that use them (engagement restarts them anyway):
    // a moving crossover then redesigns one linear-phase bank per block, not two.
    engine.updateCrossovers (false);

    bool anySolo = false;
    for (int n = 0; n < bands; ++n)
        anySolo = anySolo || engine.bandParams[(size_t) n].solo;
    anySoloInUse = anySolo;
    engine.updateBands (anySolo);
}

TarnAudioProcessor::Crossovers
TarnAudioProcessor::playedCrossovers (const Crossovers& values, int bands, double sampleRate) noexcept
{
    // Each crossover in use sits at least playedSpacing above the one below and below 0.45 fs;
    // the ones not in use keep their values.
    const auto ceiling = 0.45f * (float) sampleRate;
    auto f = values;
    for (size_t k = 0; k < f.size(); ++k)
        if (! std::isfinite (f[k]))
            f[k] = crossoverDefaults[k];
    f[0] = juce::jmin (juce::jmax (f[0], 16.2f), ceiling);
    for (size_t j = 1; j + 1 < (size_t) bands && j < f.size(); ++j)
        f[j] = juce::jmin (juce::jmax (f[j], playedSpacing * f[j - 1]), ceiling);
    return f;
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
    return bypassParameter;
}

juce::AudioProcessorEditor* TarnAudioProcessor::createEditor()
{
    // The family's scaling frame, with the I/O strip and meters, around the plug-in's own editor.
    return new family::ScalingEditor (*this, std::make_unique<TarnAudioProcessorEditor> (*this));
}

bool TarnAudioProcessor::hasEditor() const
{
    return true;
}

// Program 0 is the plug-in's defaults; the factory presets follow.
int TarnAudioProcessor::getNumPrograms()
{
    return 1 + (int) factoryPresets().size();
}

int TarnAudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

// A program sets the parameters only: the host's bypass and what the project carries besides
// (its theme) stay as they are.
void TarnAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;
    currentProgram = index;

    juce::ValueTree preset;
    if (index > 0)
    {
        const auto& p = factoryPresets()[(size_t) (index - 1)];
        preset = family::readStateBlock (p.state,
                                         p.stateSize,
                                         parameters.state.getType(),
                                         [this] (const juce::String& id)
                                         { return parameters.getParameter (id) != nullptr; });
    }

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || parameter == bypassParameter)
            continue;
        const auto saved = preset.getChildWithProperty ("id", ranged->getParameterID());
        const auto value = saved.isValid() && isFiniteNumber (saved.getProperty ("value"))
                               ? ranged->convertTo0to1 ((float) saved.getProperty ("value"))
                               : ranged->getDefaultValue();
        ranged->setValueNotifyingHost (value);
    }
}

const juce::String TarnAudioProcessor::getProgramName (int index)
{
    if (index == 0)
        return "Default";
    if (index > 0 && index < getNumPrograms())
        return factoryPresets()[(size_t) (index - 1)].name;
    return {};
}
void TarnAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarnAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState flushes pending parameter values into the tree under its lock.
    auto state = [this]
    {
        const juce::ScopedLock lock (stateLock);
        return parameters.copyState();
    }();
    if (! state.isValid())
        return;

    // A value a host set to NaN or infinity is never saved: the parameter's default stands in.
    for (auto child : state)
        if (child.hasProperty ("value") && ! isFiniteNumber (child.getProperty ("value")))
            if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);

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

    // A value that is not a number ("nan", "inf") counts as missing: the parameter's default.
    for (auto child : newState)
        if (child.hasProperty ("value") && ! isFiniteNumber (child.getProperty ("value")))
            child.removeProperty ("value", nullptr);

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

    {
        const juce::ScopedLock lock (stateLock);
        parameters.replaceState (newState);
        themeState.followTree();

        // The framework leaves a parameter alone when its value already reads the same, so a switch
        // a host had set between its steps (0.2, "off") would stay there: every value is made
        // exactly the saved one.
        for (const auto& child : newState)
            if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString());
                parameter != nullptr && child.hasProperty ("value"))
                if (const auto saved = parameter->convertTo0to1 ((float) child.getProperty ("value"));
                    ! juce::exactlyEqual (parameter->getValue(), saved))
                    parameter->setValueNotifyingHost (saved);
    }

    // The latency a restored phase needs is told now, not on the next message-thread turn: a
    // host that restores a session and starts playing at once would otherwise align the first
    // blocks to the old latency.
    if (prepared)
        publishLatency (latencyForCurrentMode());
}

juce::AudioProcessorValueTreeState& TarnAudioProcessor::ioState()
{
    return parameters;
}
family::IoFeed& TarnAudioProcessor::ioFeed()
{
    return io.feed;
}

family::ThemeState& TarnAudioProcessor::ioTheme()
{
    return themeState;
}

void TarnAudioProcessor::toggleTheme()
{
    themeState.toggle (stateLock);
}

const char* TarnAudioProcessor::ioOutputId() const
{
    return ids::outGain;
}
bool TarnAudioProcessor::ioHasMatch() const
{
    return true;
}

bool TarnAudioProcessor::linearModeRequested() const
{
    return tarn::isOn (driverParams.phase) && ! tarn::isOn (driverParams.live);
}

int TarnAudioProcessor::latencyForCurrentMode() const
{
    return linearModeRequested() ? engine.mainLinear.getLatency() : 0;
}

void TarnAudioProcessor::handleAsyncUpdate()
{
    publishLatency (latencyForCurrentMode());
}

void TarnAudioProcessor::LatencyListener::parameterChanged (const juce::String&, float)
{
    owner.triggerAsyncUpdate();
}
