#include "tools/OfflineRenderer.h"

#include "kit/IoStage.h"
#include "kit/StateReader.h"
#include "kit/TruePeak.h"

#include <cmath>
#include <limits>

namespace tools
{
namespace
{
juce::AudioChannelSet setFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

bool isNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const auto* start = t.toRawUTF8();
    char* end = nullptr;
    std::strtod (start, &end);
    return end != nullptr && *end == '\0' && std::isfinite (std::strtod (start, nullptr));
}

juce::String rangeText (const juce::RangedAudioParameter& p)
{
    const auto& r = p.getNormalisableRange();
    return juce::String (r.start) + " to " + juce::String (r.end) +
           (p.getLabel().isNotEmpty() ? " " + p.getLabel() : "");
}
} // namespace

SignalStats SignalStats::of (const juce::AudioBuffer<float>& buffer)
{
    SignalStats s;
    double sumSquares = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            s.peak = std::max (s.peak, std::abs (data[i]));
            sumSquares += (double) data[i] * data[i];
        }
    }
    const auto count = (double) buffer.getNumChannels() * buffer.getNumSamples();
    s.rms = count > 0.0 ? (float) std::sqrt (sumSquares / count) : 0.0f;

    for (int c = 0; c < std::min (buffer.getNumChannels(), 2); ++c)
    {
        family::TruePeak estimator;
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            s.truePeak = std::max (s.truePeak, estimator.push (data[i]));
    }
    return s;
}

std::optional<float>
OfflineRenderer::parseValue (const juce::RangedAudioParameter& parameter, const juce::String& text, juce::String& error)
{
    const auto t = text.trim();

    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = t.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true" || lower == "yes")
            return 1.0f;
        if (lower == "0" || lower == "off" || lower == "false" || lower == "no")
            return 0.0f;
        error = "'" + text + "' is not a switch value (use on/off or 1/0)";
        return std::nullopt;
    }

    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (t))
                return (float) i;
        if (isNumber (t) && t.containsOnly ("0123456789") && t.getIntValue() < choice->choices.size())
            return (float) t.getIntValue();
        error = "'" + text + "' is not one of " + choice->choices.joinIntoString (", ");
        return std::nullopt;
    }

    if (! isNumber (t))
    {
        error = "'" + text + "' is not a number";
        return std::nullopt;
    }

    const auto value = (float) t.getDoubleValue();
    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
    {
        error = "'" + text + "' is outside the range " + rangeText (parameter);
        return std::nullopt;
    }
    if (dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr && ! t.containsOnly ("-0123456789"))
    {
        error = "'" + text + "' is not a whole number";
        return std::nullopt;
    }
    return value;
}

std::optional<juce::String> OfflineRenderer::setParameter (const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.ioState().getParameter (id);
    if (parameter == nullptr)
        return "unknown parameter ID '" + id + "'";

    juce::String error;
    const auto value = parseValue (*parameter, text, error);
    if (! value)
        return "bad value for " + id + ": " + error;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (*value));
    return std::nullopt;
}

std::optional<juce::String> OfflineRenderer::applyState (const juce::MemoryBlock& block)
{
    // The same strict reader as the processor's: the framework's XML parser is not safe on a hostile file.
    auto& tree = processor.ioState();
    const auto state =
        family::readStateBlock (block.getData(),
                                (int) juce::jmin (block.getSize(), (size_t) std::numeric_limits<int>::max()),
                                tree.state.getType(),
                                [&tree] (const juce::String& id) { return tree.getParameter (id) != nullptr; });
    if (! state.isValid())
        return juce::String ("not a saved state of this plug-in");

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return std::nullopt;
}

std::optional<juce::String> OfflineRenderer::render (const juce::AudioBuffer<float>& input,
                                                     double sampleRate,
                                                     int blockSize,
                                                     const juce::AudioBuffer<float>* sidechain,
                                                     juce::AudioBuffer<float>& output,
                                                     RenderReport& report,
                                                     const Progress& progress)
{
    const auto channels = input.getNumChannels();
    const auto scChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    if (channels < 1 || channels > 2)
        return juce::String ("the plug-in processes mono or stereo only");
    if (sidechain != nullptr && (scChannels < 1 || scChannels > 2))
        return juce::String ("the sidechain must be mono or stereo");
    if (blockSize < 1)
        return juce::String ("the block size must be at least 1");

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (channels));
    layout.inputBuses.add (sidechain != nullptr ? setFor (scChannels) : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (setFor (channels));
    if (! processor.setBusesLayout (layout))
        return juce::String ("the plug-in refused the channel layout");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto latency = processor.getLatencySamples();
    report.maxReductionDb = {};
    const auto length = (int64_t) input.getNumSamples();
    const auto total = length + latency;
    output.setSize (channels, input.getNumSamples());
    output.clear();

    // Main channels first, then the sidechain's, as a host lays them out.
    juce::AudioBuffer<float> block (channels + scChannels, blockSize);
    juce::MidiBuffer midi;

    for (int64_t pos = 0; pos < total; pos += blockSize)
    {
        const auto n = (int) std::min<int64_t> (blockSize, total - pos);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        const auto copyIn = [&] (const juce::AudioBuffer<float>& source, int firstChannel)
        {
            const auto available = (int) std::clamp<int64_t> ((int64_t) source.getNumSamples() - pos, 0, n);
            for (int c = 0; c < source.getNumChannels() && available > 0; ++c)
                block.copyFrom (firstChannel + c, 0, source, c, (int) pos, available);
        };
        copyIn (input, 0);
        if (sidechain != nullptr)
            copyIn (*sidechain, channels);

        processor.processBlock (block, midi);

        const auto& engine = processor.getEngine();
        for (size_t b = 0; b < report.maxReductionDb.size(); ++b)
            report.maxReductionDb[b] = std::max (report.maxReductionDb[b], engine.reductionDb[b].load());

        // Output sample i is processed sample i + latency.
        const auto firstKept = std::max<int64_t> (pos, latency);
        const auto end = pos + n;
        if (firstKept < end)
            for (int c = 0; c < channels; ++c)
                output.copyFrom (c,
                                 (int) (firstKept - latency),
                                 block,
                                 c,
                                 (int) (firstKept - pos),
                                 (int) (end - firstKept));

        if (progress)
            progress ((double) end / (double) total);
    }

    processor.releaseResources();

    report.bands = processor.getEngine().bandCount;
    report.lengthSamples = length;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.blockSize = blockSize;
    report.latencySamples = latency;
    report.in = SignalStats::of (input);
    report.out = SignalStats::of (output);
    const auto weighted = [sampleRate] (const juce::AudioBuffer<float>& b)
    {
        family::IoStage::Weigher weigher;
        const auto power = weigher.power (b, sampleRate);
        return power > 0.0 ? 10.0 * std::log10 (power) : -200.0;
    };
    report.in.weightedPowerDb = weighted (input);
    report.out.weightedPowerDb = weighted (output);
    return std::nullopt;
}
} // namespace tools
