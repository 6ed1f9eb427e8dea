/*
 * Runs the plug-in over a whole signal without a host. The render pulls blocks from a reader,
 * processes them in place, drops the leading samples that are only latency and hands the rest to a
 * writer, while two meters measure what went in and what was kept. Parameters and saved states go
 * straight to the processor, so they have to be applied before rendering. Functions that can fail
 * return an error text, and an empty optional means success; the parsers are the other way round
 * and return the value.
 */
#include "tools/OfflineRenderer.h"

#include "kit/audio/IoStage.h"
#include "kit/audio/TruePeak.h"
#include "kit/prefs/StateReader.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tools
{
namespace
{
// Anything but 1 becomes stereo, so render() checks the channel counts before calling this.
juce::AudioChannelSet setFor (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

// Plain decimal notation only ("-20", "0.5", "1e3"): strtod alone would also take hexadecimal,
// "inf" and "nan", and JUCE's own conversion quietly reads those as 0.
std::optional<double> decimalNumber (const juce::String& text)
{
    // The pointers below point into this copy, so it has to stay alive until strtod is done.
    const auto t = text.trim();
    const auto* p = t.toRawUTF8();
    const auto* const start = p;
    // Moves p past a run of digits and tells whether there was at least one.
    const auto digits = [&p]
    {
        const auto* first = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        return p != first;
    };

    if (*p == '+' || *p == '-')
        ++p;
    const auto whole = digits();
    // The comma steps over the point before looking for digits. Either side may be missing, so
    // "5." and ".5" pass, while "." has no digits at all and is refused.
    const auto fraction = *p == '.' && (++p, digits());
    if (! whole && ! fraction)
        return std::nullopt;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! digits())
            return std::nullopt;
    }
    // Anything left over, as in "3dB", makes the whole text invalid instead of being cut off.
    if (*p != '\0')
        return std::nullopt;

    const auto value = std::strtod (start, nullptr);
    // The syntax check lets "1e999" through, but it overflows to infinity and is refused here.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String rangeText (const juce::RangedAudioParameter& p)
{
    const auto& r = p.getNormalisableRange();
    return juce::String (r.start) + " to " + juce::String (r.end) +
           (p.getLabel().isNotEmpty() ? " " + p.getLabel() : "");
}
} // namespace

SignalMeter::SignalMeter (double sampleRate)
    : rate (sampleRate)
{
}

// Can be called with blocks of any length, but they must come in order, because the true-peak and
// weighting filters carry state from one call to the next.
void SignalMeter::add (const float* const* channels, int numChannels, int count)
{
    if (count < 1 || numChannels < 1)
        return;

    double blockSquares = 0.0;
    int64_t blockNonFinite = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* data = channels[c];
        for (int i = 0; i < count; ++i)
        {
            // A NaN or infinity would spoil the peak and the sum for good, so it is counted and
            // left out of both.
            if (! std::isfinite (data[i]))
            {
                ++blockNonFinite;
                continue;
            }
            stats.peak = std::max (stats.peak, std::abs (data[i]));
            blockSquares += (double) data[i] * data[i];
        }
    }
    sumSquares += blockSquares;
    stats.nonFinite += blockNonFinite;
    // Counts samples over all channels for the RMS, while frames counts time for the weighted
    // power.
    samples += (int64_t) numChannels * count;
    frames += count;

    // The filters behind these would carry a NaN forward for ever: past one, only the count grows.
    if (stats.nonFinite > 0)
        return;

    // True peak and weighted power cover the first two channels; further ones still count towards
    // peak and RMS.
    const auto weighed = std::min (numChannels, 2);
    for (int c = 0; c < weighed; ++c)
        stats.truePeak = std::max (stats.truePeak, truePeaks[(size_t) c].process (channels[c], count));

    // A buffer only to hand the weigher, which reads it and nothing more.
    view.setDataToReferTo (const_cast<float* const*> (channels), weighed, count);
    // Multiplied by the block length so that result() gets a mean weighted by duration: 512 frames
    // at 0.2 and 256 at 0.5 give 230.4 / 768 = 0.3.
    weightedSum += weigher.power (view, rate) * count;
}

SignalStats SignalMeter::result() const
{
    // Works on a copy, so the meter can be read midway and go on adding.
    auto s = stats;
    s.rms = samples > 0 ? (float) std::sqrt (sumSquares / (double) samples) : 0.0f;
    const auto power = frames > 0 ? weightedSum / (double) frames : 0.0;
    // Zero power has no logarithm, so -200 stands for silence.
    s.weightedPowerDb = power > 0.0 ? 10.0 * std::log10 (power) : -200.0;
    return s;
}

SignalStats SignalStats::of (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    SignalMeter meter (sampleRate);
    meter.add (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
    return meter.result();
}

// Does not check the end of the buffer: the caller must ask for no more than is left, as render()
// does by clamping to numSamples(). The destination needs a pointer for each of the buffer's
// channels.
std::optional<juce::String> BufferReader::read (float* const* destination, int count)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        std::copy_n (buffer.getReadPointer (c, position), count, destination[c]);
    position += count;
    return std::nullopt;
}

std::optional<juce::String> BufferWriter::write (const float* const* source, int numChannels, int count)
{
    // Checked before anything is copied, so a refused block leaves the buffer and the position as
    // they were.
    if (numChannels != buffer.getNumChannels() || position + count > buffer.getNumSamples())
        return juce::String ("the output buffer has no room for the render");
    for (int c = 0; c < numChannels; ++c)
        std::copy_n (source[c], count, buffer.getWritePointer (c, position));
    position += count;
    return std::nullopt;
}

// Returns the value in the parameter's own units, not 0 to 1: a switch gives 0 or 1 and a choice
// its index. The type decides which spellings are accepted, so the switch and choice cases come
// before the plain numbers.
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
        // Names are tried before indices, so with choices named "2" and "4" the text "2" picks
        // index 0.
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (t))
                return (float) i;
        // Compared as a double, so an index too large for an int is refused rather than wrapped.
        const auto index = decimalNumber (t);
        // Digits only, so "1.0", "1e0" and "-1" are refused although they are numbers.
        if (index && t.containsOnly ("0123456789") && *index < choice->choices.size())
            return (float) *index;
        error = "'" + text + "' is not one of " + choice->choices.joinIntoString (", ") + " (or 0 to " +
                juce::String (choice->choices.size() - 1) + ")";
        return std::nullopt;
    }

    const auto number = decimalNumber (t);
    if (! number)
    {
        error = "'" + text + "' is not a decimal number in the range " + rangeText (parameter);
        return std::nullopt;
    }

    // Compared as floats because the range's ends are floats: a lower end of 0.1f is slightly
    // above the double 0.1, which would then be refused.
    const auto value = (float) *number;
    const auto& range = parameter.getNormalisableRange();
    if (! (value >= range.start && value <= range.end))
    {
        error = "'" + text + "' is outside the range " + rangeText (parameter);
        return std::nullopt;
    }
    // A whole-number parameter takes no point or exponent, so even "2.0" and "1e1" are refused.
    if (dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr && ! t.containsOnly ("+-0123456789"))
    {
        error = "'" + text + "' is not a whole number in the range " + rangeText (parameter);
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
    // setStateInformation() returns nothing, so a bad block has to be caught here, before the
    // processor is touched, for the caller to hear of it.
    if (! state.isValid())
        return juce::String ("not a saved state of this plug-in");

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return std::nullopt;
}

// Processes input and optional sidechain in step and writes exactly as many samples as the input
// has. A shorter sidechain is padded with silence and a longer one is cut when the render ends. On
// an error, blocks already written stay written.
std::optional<juce::String> OfflineRenderer::render (BlockReader& input,
                                                     double sampleRate,
                                                     int blockSize,
                                                     BlockReader* sidechain,
                                                     BlockWriter& output,
                                                     RenderReport& report,
                                                     const Progress& progress)
{
    const auto channels = input.numChannels();
    const auto scChannels = sidechain != nullptr ? sidechain->numChannels() : 0;
    if (channels < 1 || channels > 2)
        return juce::String ("the plug-in processes mono or stereo only");
    if (sidechain != nullptr && (scChannels < 1 || scChannels > 2))
        return juce::String ("the sidechain must be mono or stereo");
    if (blockSize < 1)
        return juce::String ("the block size must be at least 1");

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (channels));
    // Without a sidechain its bus is still listed, as disabled, so the number of input buses stays
    // the same.
    layout.inputBuses.add (sidechain != nullptr ? setFor (scChannels) : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (setFor (channels));
    if (! processor.setBusesLayout (layout))
        return juce::String ("the plug-in refused the channel layout");

    // Mode, rate and block size are set before prepareToPlay(), so the processor can already rely
    // on them while preparing.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    // Releases the processor on every way out from here, including the early returns for read and
    // write errors.
    struct Release
    {
        TarnAudioProcessor& p;
        ~Release() { p.releaseResources(); }
    } const release { processor };

    // Read after preparing, since a processor may work out its latency from the rate and its
    // settings.
    const auto latency = processor.getLatencySamples();
    report.maxReductionDb = {};
    const auto length = input.numSamples();
    const auto scLength = sidechain != nullptr ? sidechain->numSamples() : 0;
    // The render runs on past the input by the latency, to get the delayed tail out. With 1000
    // samples, a latency of 100 and blocks of 512, the total is 1100 and the blocks are 512, 512
    // and 76.
    const auto total = length + latency;
    SignalMeter inMeter (sampleRate), outMeter (sampleRate);

    // Main channels first, then the sidechain's, as a host lays them out.
    juce::AudioBuffer<float> block (channels + scChannels, blockSize);
    juce::MidiBuffer midi;

    for (int64_t pos = 0; pos < total; pos += blockSize)
    {
        const auto n = (int) std::min<int64_t> (blockSize, total - pos);
        // The last block may be shorter; the final argument keeps the memory already allocated.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // Removes the previous output, and leaves silence wherever a source fills less than the
        // block.
        block.clear();

        // Past its end a source is silence: that flushes the plug-in's delay line.
        const auto pull =
            [&] (BlockReader& source, int64_t sourceLength, int firstChannel) -> std::optional<juce::String>
        {
            // In the example above the second block starts at 512 and gets 488 real samples; the
            // third starts at 1024, past the end, and reads nothing.
            const auto available = (int) std::clamp<int64_t> (sourceLength - pos, 0, n);
            if (available == 0)
                return std::nullopt;
            return source.read (block.getArrayOfWritePointers() + firstChannel, available);
        };
        if (auto error = pull (input, length, 0))
            return error;
        if (sidechain != nullptr)
            if (auto error = pull (*sidechain, scLength, channels))
                return error;
        // Measured before processing, which overwrites the block, and without the silent padding,
        // which would lower the averages.
        inMeter.add (block.getArrayOfReadPointers(), channels, (int) std::clamp<int64_t> (length - pos, 0, n));

        processor.processBlock (block, midi);

        const auto& engine = processor.getEngine();
        // The display value is sampled once after each block, and the largest per band is kept.
        for (size_t b = 0; b < report.maxReductionDb.size(); ++b)
            report.maxReductionDb[b] = std::max (report.maxReductionDb[b], engine.display().reductionDb[b].load());

        // Output sample i is processed sample i + latency.
        const auto firstKept = std::max<int64_t> (pos, latency);
        const auto end = pos + n;
        // A block that lies wholly within the latency gives nothing. In the example the first
        // block keeps 412 samples, then come 512 and 76, which makes the 1000 of the input.
        if (firstKept < end)
        {
            std::array<const float*, 2> kept {};
            for (int c = 0; c < channels; ++c)
                kept[(size_t) c] = block.getReadPointer (c, (int) (firstKept - pos));
            const auto count = (int) (end - firstKept);
            outMeter.add (kept.data(), channels, count);
            if (auto error = output.write (kept.data(), channels, count))
                return error;
        }

        if (progress)
            progress ((double) end / (double) total);
    }

    report.bands = processor.getEngine().bandCount;
    report.lengthSamples = length;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.blockSize = blockSize;
    report.latencySamples = latency;
    report.in = inMeter.result();
    report.out = outMeter.result();
    return std::nullopt;
}

// Wraps whole buffers for the block version. The output is resized and cleared before the input is
// read, so it must be a different buffer from the input and the sidechain.
std::optional<juce::String> OfflineRenderer::render (const juce::AudioBuffer<float>& input,
                                                     double sampleRate,
                                                     int blockSize,
                                                     const juce::AudioBuffer<float>* sidechain,
                                                     juce::AudioBuffer<float>& output,
                                                     RenderReport& report,
                                                     const Progress& progress)
{
    BufferReader in (input);
    std::optional<BufferReader> sc;
    if (sidechain != nullptr)
        sc.emplace (*sidechain);
    output.setSize (input.getNumChannels(), input.getNumSamples());
    output.clear();
    BufferWriter out (output);
    return render (in, sampleRate, blockSize, sc ? &*sc : nullptr, out, report, progress);
}

// Builds one pair of left and right gains per source channel, in channel order. Mono feeds both
// sides and stereo passes straight through; larger layouts are placed by speaker type.
std::optional<ChannelFolder> ChannelFolder::create (const juce::AudioChannelSet& from, int toChannels)
{
    using T = juce::AudioChannelSet::ChannelType;
    constexpr auto half = 0.70710678f; // -3 dB

    ChannelFolder folder;
    folder.outputs = toChannels;
    const auto count = from.size();
    if (count == 1)
        folder.gains = { { 1.0f, 1.0f } };
    else if (count == 2)
        folder.gains = { { 1.0f, 0.0f }, { 0.0f, 1.0f } };
    else
        for (const auto type : from.getChannelTypes())
        {
            switch (type)
            {
                case T::left:
                case T::leftCentre:
                case T::wideLeft: folder.gains.push_back ({ 1.0f, 0.0f }); break;
                case T::right:
                case T::rightCentre:
                case T::wideRight: folder.gains.push_back ({ 0.0f, 1.0f }); break;
                case T::leftSurround:
                case T::leftSurroundSide:
                case T::leftSurroundRear:
                case T::topFrontLeft:
                case T::topRearLeft:
                case T::topSideLeft: folder.gains.push_back ({ half, 0.0f }); break;
                case T::rightSurround:
                case T::rightSurroundSide:
                case T::rightSurroundRear:
                case T::topFrontRight:
                case T::topRearRight:
                case T::topSideRight: folder.gains.push_back ({ 0.0f, half }); break;
                case T::centre:
                case T::centreSurround:
                case T::topMiddle:
                case T::topFrontCentre:
                case T::topRearCentre: folder.gains.push_back ({ half, half }); break;
                case T::LFE:
                // A silent pair is still added, because apply() matches gains to channels by
                // position.
                case T::LFE2: folder.gains.push_back ({ 0.0f, 0.0f }); break;
                // A channel with no known side, such as a discrete one, makes the whole layout
                // unfoldable rather than being dropped unheard.
                default: return std::nullopt;
            }
        }

    if (count > 2)
        folder.text = juce::String (count) + " channels (" + from.getDescription() + ") folded down to " +
                      (toChannels == 1 ? "mono" : "stereo");
    return folder;
}

// The sums are not limited or scaled back: in 5.1 with left, centre and left surround all at 1,
// the left output reaches about 2.41.
void ChannelFolder::apply (const float* const* source, float* const* destination, int count) const
{
    const auto sources = (int) gains.size();
    for (int i = 0; i < count; ++i)
    {
        float left = 0.0f, right = 0.0f;
        for (int c = 0; c < sources; ++c)
        {
            const auto& g = gains[(size_t) c];
            left += g[0] * source[c][i];
            right += g[1] * source[c][i];
        }
        // Mono is the average of both sides, so a mono source, which feeds both with gain 1, comes
        // out unchanged.
        if (outputs == 1)
            destination[0][i] = 0.5f * (left + right);
        else
        {
            destination[0][i] = left;
            destination[1][i] = right;
        }
    }
}
} // namespace tools
