// ovruvi-render: runs the plug-in offline over an audio file (or generated demo material).
#include "tools/DemoMaterial.h"
#include "tools/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr const char* usage = R"(Usage: ovruvi-render [INPUT] [options]

Runs OV Ruvozidov Ruvi over a WAV or AIFF file and writes a WAV file whose samples line up with the
input (the plug-in's latency is removed). Without INPUT, renders a few seconds of generated demo
material.

Options:
  -o, --output FILE       output WAV (default: INPUT-ruvi.wav, or ruvi-demo.wav for the demo)
  --state FILE            apply a saved state (a preset written with --save-state)
  --set ID=VALUE          set a parameter in its own units, e.g. --set b1_thr=-30 --set phase=Linear
  --save-state FILE       write the resulting state block (a preset)
  --sidechain FILE        feed this mono or stereo file to the sidechain input (same sample rate)
  --channels 1|2          process as mono or stereo (default: the input's; mono input is
                          duplicated for stereo, stereo is averaged for mono)
  --block N               host block size in samples (default 512)
  --bits 24|32            24-bit integer or 32-bit float output (default 32)
  --save-source FILE      also write the unprocessed input (useful with the demo material)
  --list                  list the parameter IDs with their ranges and defaults
  -q, --quiet             print only errors
  -h, --help              show this text
)";

struct Options
{
    juce::File input, output, stateIn, stateOut, sidechain, sourceOut;
    juce::StringArray overrides;
    int channels = 0;
    int blockSize = 512;
    int bits = 32;
    bool quiet = false, help = false, list = false;
};

struct Failure
{
    juce::String message;
};

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

int intArgument (const juce::String& option,
                 const juce::String& text,
                 std::initializer_list<int> allowed,
                 int min,
                 int max)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        throw Failure { option + " needs a whole number, not '" + text + "'" };
    const auto value = t.getIntValue();
    const bool inSet = allowed.size() == 0 || std::find (allowed.begin(), allowed.end(), value) != allowed.end();
    if (! inSet || value < min || value > max)
        throw Failure { option + " does not accept " + text };
    return value;
}

Options parse (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto next = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value" };
            return args[++i];
        };

        if (a == "-h" || a == "--help")
            o.help = true;
        else if (a == "-q" || a == "--quiet")
            o.quiet = true;
        else if (a == "--list")
            o.list = true;
        else if (a == "-o" || a == "--output")
            o.output = fileArgument (next());
        else if (a == "--state")
            o.stateIn = fileArgument (next());
        else if (a == "--save-state")
            o.stateOut = fileArgument (next());
        else if (a == "--sidechain")
            o.sidechain = fileArgument (next());
        else if (a == "--save-source")
            o.sourceOut = fileArgument (next());
        else if (a == "--set")
            o.overrides.add (next());
        else if (a == "--channels")
            o.channels = intArgument (a, next(), { 1, 2 }, 1, 2);
        else if (a == "--block")
            o.blockSize = intArgument (a, next(), {}, 1, 65536);
        else if (a == "--bits")
            o.bits = intArgument (a, next(), { 24, 32 }, 24, 32);
        else if (a.startsWith ("-"))
            throw Failure { "unknown option " + a + " (see --help)" };
        else if (o.input == juce::File())
            o.input = fileArgument (a);
        else
            throw Failure { "more than one input file given" };
    }
    return o;
}

struct Audio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

Audio readAudio (const juce::File& file, const char* what)
{
    if (! file.existsAsFile())
        throw Failure { juce::String (what) + " file not found: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "cannot read " + file.getFullPathName() + ": not a WAV or AIFF file this tool can decode" };
    if (reader->lengthInSamples <= 0 || reader->numChannels < 1)
        throw Failure { file.getFullPathName() + " holds no audio" };
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw Failure { file.getFullPathName() + " is too long for one render" };

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    audio.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        throw Failure { "reading " + file.getFullPathName() + " failed" };
    return audio;
}

// Mono becomes stereo by duplication, more channels become mono by averaging.
juce::AudioBuffer<float> withChannels (const juce::AudioBuffer<float>& in, int channels)
{
    if (channels == in.getNumChannels())
        return in;

    juce::AudioBuffer<float> out (channels, in.getNumSamples());
    out.clear();
    if (channels == 1)
    {
        for (int c = 0; c < in.getNumChannels(); ++c)
            out.addFrom (0, 0, in, c, 0, in.getNumSamples(), 1.0f / (float) in.getNumChannels());
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, 0, in, std::min (c, in.getNumChannels() - 1), 0, in.getNumSamples());
    }
    return out;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits)
{
    // Write beside the target and move it into place, so a failed write leaves no half file.
    juce::TemporaryFile temp (file);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write " + file.getFullPathName() };

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a " + juce::String (bits) + "-bit WAV at " + juce::String (sampleRate) +
                            " Hz" };
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            throw Failure { "writing " + file.getFullPathName() + " failed" };
    }
    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot replace " + file.getFullPathName() };
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& block)
{
    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithData (block.getData(), block.getSize()) ||
        ! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + file.getFullPathName() };
}

juce::String dbText (float linear)
{
    return linear > 0.0f ? juce::String (juce::Decibels::gainToDecibels (linear, -200.0f), 1) + " dBFS" : "-inf dBFS";
}

void listParameters (TarnAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto& r = ranged->getNormalisableRange();
            std::cout << ranged->getParameterID().paddedRight (' ', 11) << " "
                      << ranged->getName (40).paddedRight (' ', 20) << " " << juce::String (r.start) << " .. "
                      << juce::String (r.end) << " " << ranged->getLabel() << "  (default "
                      << ranged->getText (ranged->getDefaultValue(), 0) << ")\n";
        }
}

void refuseToOverwrite (const Options& o)
{
    for (const auto& written : { o.output, o.stateOut, o.sourceOut })
        for (const auto& read : { o.input, o.sidechain, o.stateIn })
            if (written != juce::File() && read != juce::File() && written == read)
                throw Failure { "refusing to overwrite an input file: " + written.getFullPathName() };
}

int run (const juce::StringArray& args)
{
    auto o = parse (args);
    if (o.help)
    {
        std::cout << usage;
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);

    if (o.list)
    {
        listParameters (processor);
        return 0;
    }

    const bool demo = o.input == juce::File();
    if (o.output == juce::File())
        o.output = demo ? fileArgument ("ruvi-demo.wav")
                        : o.input.getSiblingFile (o.input.getFileNameWithoutExtension() + "-ruvi.wav");
    refuseToOverwrite (o);

    if (o.stateIn != juce::File())
    {
        juce::MemoryBlock block;
        if (! o.stateIn.loadFileAsData (block))
            throw Failure { "state file not found: " + o.stateIn.getFullPathName() };
        if (const auto error = renderer.applyState (block))
            throw Failure { o.stateIn.getFullPathName() + ": " + *error };
    }

    for (const auto& assignment : o.overrides)
    {
        if (! assignment.containsChar ('='))
            throw Failure { "--set needs ID=VALUE, not '" + assignment + "'" };
        if (const auto error = renderer.setParameter (assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                      assignment.fromFirstOccurrenceOf ("=", false, false)))
            throw Failure { *error };
    }

    Audio source;
    if (demo)
        source = { tools::makeDemoMaterial (48000.0), 48000.0 };
    else
        source = readAudio (o.input, "input");

    const auto channels = o.channels != 0 ? o.channels : std::min (source.buffer.getNumChannels(), 2);
    if (o.channels == 0 && source.buffer.getNumChannels() > 2)
        throw Failure { "the input has " + juce::String (source.buffer.getNumChannels()) +
                        " channels: choose --channels 1 or 2 to fold it down" };
    const auto input = withChannels (source.buffer, channels);

    std::optional<Audio> sidechain;
    if (o.sidechain != juce::File())
    {
        sidechain = readAudio (o.sidechain, "sidechain");
        if (! juce::approximatelyEqual (sidechain->sampleRate, source.sampleRate))
            throw Failure { "the sidechain's sample rate differs from the input's" };
        sidechain->buffer = withChannels (sidechain->buffer, std::min (sidechain->buffer.getNumChannels(), 2));
    }

    const auto longRender = (double) input.getNumSamples() / source.sampleRate > 30.0;
    int lastTenth = 0;
    const auto progress = [&] (double done)
    {
        const auto tenth = (int) (done * 10.0);
        if (longRender && ! o.quiet && tenth > lastTenth)
        {
            lastTenth = tenth;
            std::cerr << "rendering " << tenth * 10 << " %\n";
        }
    };

    juce::AudioBuffer<float> output;
    tools::RenderReport report;
    if (const auto error = renderer.render (input,
                                            source.sampleRate,
                                            o.blockSize,
                                            sidechain ? &sidechain->buffer : nullptr,
                                            output,
                                            report,
                                            progress))
        throw Failure { *error };

    writeWav (o.output, output, source.sampleRate, o.bits);
    if (o.sourceOut != juce::File())
        writeWav (o.sourceOut, input, source.sampleRate, o.bits);
    if (o.stateOut != juce::File())
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        writeBytes (o.stateOut, block);
    }

    if (! o.quiet)
    {
        const auto seconds = (double) report.lengthSamples / report.sampleRate;
        std::cout << "OV Ruvozidov Ruvi offline render\n"
                  << "  input    " << (demo ? juce::String ("generated demo material") : o.input.getFullPathName())
                  << "\n"
                  << "  output   " << o.output.getFullPathName() << " (" << (o.bits == 32 ? "32-bit float" : "24-bit")
                  << " WAV)\n"
                  << "  length   " << juce::String (seconds, 3) << " s (" << report.lengthSamples << " samples), "
                  << juce::String (report.sampleRate, 0) << " Hz, " << (report.channels == 1 ? "mono" : "stereo")
                  << (sidechain ? ", with sidechain" : "") << "\n"
                  << "  blocks   " << report.blockSize << " samples\n"
                  << "  latency  " << report.latencySamples << " samples ("
                  << juce::String (1000.0 * report.latencySamples / report.sampleRate, 1) << " ms), removed\n"
                  << "  peak     in " << dbText (report.in.peak) << "   out " << dbText (report.out.peak) << "\n"
                  << "  RMS      in " << dbText (report.in.rms) << "   out " << dbText (report.out.rms) << "\n"
                  << "  true peak in " << dbText (report.in.truePeak).replace ("dBFS", "dBTP") << "   out "
                  << dbText (report.out.truePeak).replace ("dBFS", "dBTP") << "\n"
                  << "  loudness in " << juce::String (report.in.weightedPowerDb, 1) << " dB   out "
                  << juce::String (report.out.weightedPowerDb, 1) << " dB (K-weighted, as the gain match hears it)\n"
                  << "  max gain reduction per band  ";
        for (int b = 0; b < report.bands; ++b)
            std::cout << (b > 0 ? "   " : "") << b + 1 << ": " << juce::String (report.maxReductionDb[(size_t) b], 1)
                      << " dB";
        std::cout << "\n";
        if (o.bits == 24 && report.out.peak > 1.0f)
            std::cout << "  warning: the output peaks above full scale and was clipped in the 24-bit file\n";
        if (o.stateOut != juce::File())
            std::cout << "  state    " << o.stateOut.getFullPathName() << "\n";
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& failure)
    {
        std::cerr << "ovruvi-render: " << failure.message << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "ovruvi-render: " << e.what() << "\n";
        return 3;
    }
}
