// ovruvi-render: runs the plug-in offline over an audio file (or generated demo material).
#include "tools/AudioFileInput.h"
#include "tools/DemoMaterial.h"
#include "tools/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <iostream>

namespace
{
// Turns command-line arguments into one offline render of the plug-in and writes the results as
// files. Arguments become an Options value, which then drives the processor settings, the opened
// inputs, the opened outputs and the report, in that order. Audio is pulled from the main input
// and sidechain by the renderer and pushed into a WAV writer that grows a temporary file. Targets
// are replaced only in the commit step after a successful render. Problems found on the way are
// thrown as Failure and become an error line and an exit code at the very end.
constexpr const char* usage = R"(Usage: ovruvi-render [INPUT] [options]

Runs OV Ruvozidov Ruvi over a WAV or AIFF file and writes a WAV file whose samples line up with the
input (the plug-in's latency is removed). Without INPUT, renders a few seconds of generated demo
material.

Options:
  -o, --output FILE       output WAV (default: INPUT-ruvi.wav, or ruvi-demo.wav for the demo)
  --preset NAME           start from a factory preset (see --list-presets); --state and --set
                          apply on top of it
  --state FILE            apply a saved state (a preset written with --save-state)
  --set ID=VALUE          set a parameter in its own units, e.g. --set b1_thr=-30 --set phase=Linear
  --save-state FILE       write the resulting state block (a preset)
  --sidechain FILE        feed this mono or stereo file to the sidechain input (same sample rate)
  --channels 1|2          process as mono or stereo (default: the input's; mono input is
                          duplicated for stereo, stereo is averaged for mono, surround is
                          folded down with centre and surrounds at -3 dB and no LFE)
  --block N               host block size in samples (default 512)
  --bits 24|32            24-bit integer or 32-bit float output (default 32)
  --save-source FILE      also write the unprocessed input (useful with the demo material)
  --list                  list the parameter IDs with their ranges and defaults
  --list-presets          list the factory presets
  -q, --quiet             print only errors
  -h, --help              show this text
)";

// Everything the command line asks for. A default-constructed File means the option was not given,
// and channels 0 means keep the input's own count, so later code tests for those values instead of
// separate flags.
struct Options
{
    juce::File input, output, stateIn, stateOut, sidechain, sourceOut;
    juce::String preset;
    juce::StringArray overrides;
    int channels = 0;
    int blockSize = 512;
    int bits = 32;
    bool quiet = false, help = false, list = false, listPresets = false;
};

// Thrown for anything the user has to be told about. It does not derive from std::exception, so
// main needs its own handler for it, and throwing it unwinds pending outputs so their temporary
// files go away.
struct Failure
{
    juce::String message;
};

// Resolves a relative path against the working directory and takes an absolute one as it is.
// juce::File expects absolute paths, so text from the command line goes through here first.
juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

// Accepts digits only, so "-5" and "1.5" are refused while " 512 " passes after trimming. The
// value must lie in min to max and, when allowed is not empty, also be listed there: for --bits,
// 28 is inside 24 to 32 but is still refused.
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

// Reads the arguments from left to right. A repeated option replaces its earlier value, except
// --set, which collects each assignment so they can be applied in order. Only the syntax and
// number ranges are checked here; paths and names are checked when they are used.
Options parse (const juce::StringArray& args)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        // A reference to the option's own text. It keeps naming the option after next() has moved
        // i on, which the error messages of intArgument rely on.
        const auto& a = args[i];
        // Takes the following argument as this option's value and advances the loop index, so the
        // loop does not then read the value as an option or an input file.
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
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--preset")
            o.preset = next();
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

// One file the program writes: it grows in a temporary file beside its target, created before the
// render so a folder that cannot take it fails early, and only replaces the target once
// everything has succeeded. Destroyed before that, it leaves nothing behind.
class PendingFile
{
public:
    // Checks the target before touching the disk, so the message can name the actual cause. The
    // temporary file itself comes into being when the stream is opened below, which also proves
    // that the folder accepts new files.
    explicit PendingFile (const juce::File& targetFile)
        : target (targetFile)
        , temp (targetFile)
    {
        const auto name = target.getFullPathName();
        if (target.isDirectory())
            throw Failure { "cannot write " + name + ": it is a folder" };
        if (! target.getParentDirectory().isDirectory())
            throw Failure { "cannot write " + name + ": the folder " + target.getParentDirectory().getFullPathName() +
                            " does not exist" };
        stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            throw Failure { "cannot write " + name };
    }

    const juce::File& file() const noexcept { return target; }

    // Hands the stream to whoever writes into it (a WAV writer takes ownership).
    std::unique_ptr<juce::FileOutputStream> takeStream() { return std::move (stream); }

    // Writes the whole block and closes the stream, so it can be called once, and not after
    // takeStream(). The stream buffers its data, so a full disk may show only at the flush; that
    // is why the status is checked again after it.
    void write (const juce::MemoryBlock& block)
    {
        if (stream == nullptr || ! stream->write (block.getData(), block.getSize()))
            throw Failure { "writing " + target.getFullPathName() + " failed" };
        stream->flush();
        if (stream->getStatus().failed())
            throw Failure { "writing " + target.getFullPathName() + " failed" };
        stream.reset();
    }

    // The stream has to be closed first, so that buffered bytes reach the file and the system lets
    // it be moved. Whether the target is a folder is asked again because a whole render may have
    // passed since the constructor.
    void commit()
    {
        stream.reset();
        if (target.isDirectory() || ! temp.overwriteTargetFileWithTemporary())
            throw Failure { "cannot replace " + target.getFullPathName() };
    }

private:
    // Members are destroyed in reverse order: the stream closes before temp deletes its file,
    // which some systems refuse while the file is open. Keep stream declared last.
    juce::File target;
    juce::TemporaryFile temp;
    std::unique_ptr<juce::FileOutputStream> stream;
};

// Streams float blocks into a WAV file of the chosen bit depth. The audio stays in the pending
// temporary file until commit(); after that, write() must not be called, as the writer is gone.
class WavFileWriter final : public tools::BlockWriter
{
public:
    WavFileWriter (const juce::File& target, double sampleRate, int channels, int bits)
        : pending (target)
    {
        auto stream = pending.takeStream();
        juce::WavAudioFormat wav;
        // On success the writer owns the stream; on failure ownership stays here. The unique_ptr
        // therefore holds it through the check and lets go only afterwards, which avoids both a
        // leak and a double delete.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a " + juce::String (bits) + "-bit WAV at " + juce::String (sampleRate) +
                            " Hz" };
        stream.release(); // the writer owns it now
    }

    std::optional<juce::String> write (const float* const* source, int numChannels, int count) override
    {
        if (! writer->writeFromFloatArrays (source, numChannels, count))
            return "writing " + pending.file().getFullPathName() + " failed";
        return std::nullopt;
    }

    // The order matters: destroying the writer finishes the header and closes the stream it owns,
    // which the pending file can no longer do itself. Moving the file earlier would put an
    // incomplete WAV in place.
    void commit()
    {
        writer.reset(); // completes the header
        pending.commit();
    }

private:
    // Declared before writer so that, on an abandoned render, the writer closes its stream first
    // and the temporary file can then be deleted.
    PendingFile pending;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

// Gives a missing file its own message with its role, taken from what ("input" or "sidechain").
// Other problems are reported in the words of AudioFileInput. The result is never null.
std::unique_ptr<tools::AudioFileInput> openAudio (const juce::File& file, const char* what)
{
    if (! file.existsAsFile())
        throw Failure { juce::String (what) + " file not found: " + file.getFullPathName() };
    juce::String error;
    auto input = tools::AudioFileInput::open (file, error);
    if (input == nullptr)
        throw Failure { error };
    return input;
}

// For example, 72000 samples at 48000 Hz give "1.500 s (72000 samples)".
juce::String lengthText (int64_t samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 3) + " s (" + juce::String (samples) + " samples)";
}

// A linear 0.5 gives "-6.0 dBFS". Zero has no logarithm and gets its own text instead of the -200
// dB floor.
juce::String dbText (float linear)
{
    return linear > 0.0f ? juce::String (juce::Decibels::gainToDecibels (linear, -200.0f), 1) + " dBFS" : "-inf dBFS";
}

// A level of the report, or "not finite" when NaN or infinite samples make the figure meaningless.
juce::String levelText (const tools::SignalStats& stats, float linear, const char* unit = "dBFS")
{
    // Reuses the dBFS text and swaps the unit, so 0.5 as a true peak reads "-6.0 dBTP".
    return stats.finite() ? dbText (linear).replace ("dBFS", unit) : juce::String ("not finite");
}

juce::String loudnessText (const tools::SignalStats& stats)
{
    return stats.finite() ? juce::String (stats.weightedPowerDb, 1) + " dB" : juce::String ("not finite");
}

void listParameters (TarnAudioProcessor& processor)
{
    // Parameters that are not ranged have no range or text ID to print and are passed over.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // The range is in the parameter's own units, but getDefaultValue() is normalised to
            // 0..1, so the default goes through getText() to be shown in the same units.
            const auto& r = ranged->getNormalisableRange();
            std::cout << ranged->getParameterID().paddedRight (' ', 11) << " "
                      << ranged->getName (40).paddedRight (' ', 20) << " " << juce::String (r.start) << " .. "
                      << juce::String (r.end) << " " << ranged->getLabel() << "  (default "
                      << ranged->getText (ranged->getDefaultValue(), 0) << ")\n";
        }
}

// An unset File matches nothing, not even another unset one, so options that were not given cannot
// clash. Paths are compared as text first, which also works for files that do not exist yet.
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;
    if (a == b)
        return true;
    // Links and other spellings of one existing file.
    std::error_code error;
    // The error_code overload returns false instead of throwing when a path cannot be examined, as
    // with an output that has yet to be created.
    return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// Needs the default output name to be filled in already, since that name can clash too. Each
// output is compared with each input, then each pair of outputs once.
void refuseToOverwrite (const Options& o)
{
    const std::array written { o.output, o.stateOut, o.sourceOut };
    for (const auto& w : written)
        for (const auto& read : { o.input, o.sidechain, o.stateIn })
            if (sameFile (w, read))
                throw Failure { "refusing to overwrite an input file: " + w.getFullPathName() };
    for (size_t i = 0; i < written.size(); ++i)
        for (size_t j = i + 1; j < written.size(); ++j)
            if (sameFile (written[i], written[j]))
                throw Failure { "two outputs would go to one file: " + written[i].getFullPathName() };
}

// The program a preset's name (any case) chooses.
int programNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (name.trim()))
            return i;
    throw Failure { "no factory preset named '" + name + "' (see --list-presets)" };
}

// Applies a factory preset, a saved state, then every --set, in the order given.
void applySettings (const Options& o, juce::AudioProcessor& processor, tools::OfflineRenderer& renderer)
{
    // Later steps override earlier ones: the preset sets the base, the state goes over it, and
    // single parameters come last so they win.
    if (o.preset.isNotEmpty())
        processor.setCurrentProgram (programNamed (processor, o.preset));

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
        // Splits at the first '=', so "b1_thr=-30" gives the ID "b1_thr" and the text "-30", and a
        // value may itself contain '='. Only the ID is trimmed here.
        if (const auto error = renderer.setParameter (assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                      assignment.fromFirstOccurrenceOf ("=", false, false)))
            throw Failure { *error };
    }
}

// The main input (a file, or the generated demo) and the sidechain, each read a block at a time.
struct Inputs
{
    // Set for a file input and null for the demo; other code uses this to tell the two apart.
    // demoReader refers to demoMaterial in this same object, so Inputs must stay where it is once
    // opened.
    std::unique_ptr<tools::AudioFileInput> file;
    juce::AudioBuffer<float> demoMaterial;
    std::optional<tools::BufferReader> demoReader;
    std::unique_ptr<tools::AudioFileInput> sidechain;
    double sampleRate = 48000.0;
    int channels = 0;

    // Valid only after openMain(), which fills either file or demoReader.
    tools::BlockReader& main() { return file != nullptr ? static_cast<tools::BlockReader&> (*file) : *demoReader; }
};

void warn (const Options& o, const juce::String& text)
{
    if (! o.quiet)
        std::cerr << "ovruvi-render: warning: " << text << "\n";
}

void warnIfShort (const Options& o, const tools::AudioFileInput& f)
{
    if (f.numSamples() < f.claimedSamples())
        warn (o,
              f.getFile().getFullPathName() + " holds " + lengthText (f.numSamples(), f.sampleRate()) +
                  ", less than the " + juce::String (f.claimedSamples()) + " samples its header claims");
}

// Settles the sample rate and the channel count, 1 or 2, that the sidechain check, the writers and
// the render all use, so it has to run before them.
void openMain (const Options& o, Inputs& in)
{
    if (o.input == juce::File())
    {
        in.demoMaterial = tools::makeDemoMaterial (in.sampleRate);
        in.channels = o.channels != 0 ? o.channels : 2;
        if (in.channels == 1)
        {
            auto& demo = in.demoMaterial;
            // Averages the two channels in place: right is added to left, then the sum is halved,
            // so 0.6 and 0.2 become 0.4. Only then is the second channel dropped, with the
            // contents of the first kept.
            demo.addFrom (0, 0, demo, 1, 0, demo.getNumSamples());
            demo.applyGain (0, 0, demo.getNumSamples(), 0.5f);
            demo.setSize (1, demo.getNumSamples(), true);
        }
        in.demoReader.emplace (in.demoMaterial);
        return;
    }

    in.file = openAudio (o.input, "input");
    in.sampleRate = in.file->sampleRate();
    // Folding a surround file loses information, so it is done only when the user has picked a
    // channel count. Mono and stereo files need no such choice.
    if (o.channels == 0 && in.file->fileChannels() > 2)
        throw Failure { "the input has " + juce::String (in.file->fileChannels()) +
                        " channels: choose --channels 1 or 2 to fold it down" };
    in.channels = o.channels != 0 ? o.channels : in.file->fileChannels();
    if (! in.file->foldTo (in.channels))
        throw Failure { "the input's " + juce::String (in.file->fileChannels()) + " channels (" +
                        in.file->layout().getDescription() + ") have no place in a stereo image to fold them to" };
    warnIfShort (o, *in.file);
}

// Runs after openMain(), as it compares against the main input's rate; nothing here resamples.
void openSidechain (const Options& o, Inputs& in)
{
    if (o.sidechain == juce::File())
        return;
    in.sidechain = openAudio (o.sidechain, "sidechain");
    if (! juce::approximatelyEqual (in.sidechain->sampleRate(), in.sampleRate))
        throw Failure { "the sidechain's sample rate differs from the input's" };
    // Mono stays mono and stereo stays stereo; a file with more channels is folded to two.
    if (! in.sidechain->foldTo (std::min (in.sidechain->fileChannels(), 2)))
        throw Failure { "the sidechain's " + juce::String (in.sidechain->fileChannels()) + " channels (" +
                        in.sidechain->layout().getDescription() + ") have no place in a stereo image" };
    warnIfShort (o, *in.sidechain);
}

// Every output is opened before the render, so a bad path fails before any work and nothing is
// written unless everything succeeds.
struct Outputs
{
    // If a later output cannot be opened, the exception destroys those already opened, and their
    // temporary files go with them.
    Outputs (const Options& o, Inputs& in)
        : audio (o.output, in.sampleRate, in.channels, o.bits)
    {
        if (o.sourceOut != juce::File())
        {
            // The demo is already whole in memory and is written at once. A file input is read in
            // blocks, so it is handed a pointer to the writer instead, which points into this
            // object.
            sourceCopy.emplace (o.sourceOut, in.sampleRate, in.channels, o.bits);
            if (in.file != nullptr)
                in.file->copyTo (&*sourceCopy);
            else if (const auto error = sourceCopy->write (in.demoMaterial.getArrayOfReadPointers(),
                                                           in.channels,
                                                           in.demoMaterial.getNumSamples()))
                throw Failure { *error };
        }
        if (o.stateOut != juce::File())
            stateFile.emplace (o.stateOut);
    }

    void commit (TarnAudioProcessor& processor)
    {
        // The state is written to its temporary file before the first target is replaced, so a
        // failure while writing it leaves the existing files untouched. It is taken from the
        // processor after the render.
        if (stateFile)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            stateFile->write (block);
        }
        audio.commit();
        if (sourceCopy)
            sourceCopy->commit();
        if (stateFile)
            stateFile->commit();
    }

    WavFileWriter audio;
    std::optional<WavFileWriter> sourceCopy;
    std::optional<PendingFile> stateFile;
};

// Goes to standard output, while warnings, progress and errors use standard error, so the report
// can be redirected on its own. The latency in milliseconds is 1000 * samples / rate: 480 samples
// at 48000 Hz read as 10.0 ms.
void printReport (const Options& o, const Inputs& in, const tools::RenderReport& report)
{
    const auto seconds = (double) report.lengthSamples / report.sampleRate;
    std::cout << "OV Ruvozidov Ruvi offline render\n"
              << "  input    "
              << (in.file == nullptr ? juce::String ("generated demo material") : o.input.getFullPathName()) << "\n"
              << "  output   " << o.output.getFullPathName() << " (" << (o.bits == 32 ? "32-bit float" : "24-bit")
              << " WAV)\n"
              << "  length   " << juce::String (seconds, 3) << " s (" << report.lengthSamples << " samples), "
              << juce::String (report.sampleRate, 0) << " Hz, " << (report.channels == 1 ? "mono" : "stereo")
              << (in.sidechain != nullptr ? ", with sidechain" : "") << "\n"
              << (in.file != nullptr && in.file->foldDescription().isNotEmpty()
                      ? "  channels " + in.file->foldDescription() + "\n"
                      : juce::String())
              << "  blocks   " << report.blockSize << " samples\n"
              << "  latency  " << report.latencySamples << " samples ("
              << juce::String (1000.0 * report.latencySamples / report.sampleRate, 1) << " ms), removed\n"
              << "  peak     in " << levelText (report.in, report.in.peak) << "   out "
              << levelText (report.out, report.out.peak) << "\n"
              << "  RMS      in " << levelText (report.in, report.in.rms) << "   out "
              << levelText (report.out, report.out.rms) << "\n"
              << "  true peak in " << levelText (report.in, report.in.truePeak, "dBTP") << "   out "
              << levelText (report.out, report.out.truePeak, "dBTP") << "\n"
              << "  loudness in " << loudnessText (report.in) << "   out " << loudnessText (report.out)
              << " (K-weighted, as the gain match hears it)\n"
              << "  max gain reduction per band  ";
    // Shows the bands in use at the end of the render, numbered from 1. The count must not exceed
    // the six entries of maxReductionDb.
    for (int b = 0; b < report.bands; ++b)
        std::cout << (b > 0 ? "   " : "") << b + 1 << ": " << juce::String (report.maxReductionDb[(size_t) b], 1)
                  << " dB";
    std::cout << "\n";
    // A 24-bit integer file cannot hold values beyond full scale, whereas the 32-bit float file
    // keeps them, so the latter needs no warning.
    if (o.bits == 24 && report.out.peak > 1.0f)
        std::cout << "  warning: the output peaks above full scale and was clipped in the 24-bit file\n";
    if (o.stateOut != juce::File())
        std::cout << "  state    " << o.stateOut.getFullPathName() << "\n";
}

int run (const juce::StringArray& args)
{
    auto o = parse (args);
    if (o.help)
    {
        std::cout << usage;
        return 0;
    }

    // Declared before the processor so that it outlives it: plug-in code may use the JUCE message
    // system until its destructor has run. Help is answered above without starting any of this.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);

    if (o.list)
    {
        listParameters (processor);
        return 0;
    }
    if (o.listPresets)
    {
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            std::cout << processor.getProgramName (i) << "\n";
        return 0;
    }

    // The default lands beside the input, so "song.wav" gives "song-ruvi.wav" in the same folder;
    // the demo goes to the working directory.
    if (o.output == juce::File())
        o.output = o.input == juce::File()
                       ? fileArgument ("ruvi-demo.wav")
                       : o.input.getSiblingFile (o.input.getFileNameWithoutExtension() + "-ruvi.wav");
    refuseToOverwrite (o);
    applySettings (o, processor, renderer);

    // The steps from here depend on each other: the sidechain needs the main input's rate, and the
    // outputs need its rate and channel count.
    Inputs in;
    openMain (o, in);
    openSidechain (o, in);
    Outputs out (o, in);

    const auto longRender = (double) in.main().numSamples() / in.sampleRate > 30.0;
    int lastTenth = 0;
    const auto progress = [&] (double done)
    {
        // Rounds down to whole tenths, so 0.37 prints "rendering 30 %". Remembering the last tenth
        // keeps the many blocks within one tenth from repeating the line, and 0 % is never
        // printed.
        const auto tenth = (int) (done * 10.0);
        if (longRender && ! o.quiet && tenth > lastTenth)
        {
            lastTenth = tenth;
            std::cerr << "rendering " << tenth * 10 << " %\n";
        }
    };

    tools::RenderReport report;
    // An error leaves through the exception before commit(), so the unfinished temporary files are
    // removed and the targets keep their old contents.
    if (const auto error =
            renderer.render (in.main(), in.sampleRate, o.blockSize, in.sidechain.get(), out.audio, report, progress))
        throw Failure { *error };
    out.commit (processor);

    // Samples that are not finite cause a warning, not a failure: the files are already in place
    // and the exit code stays 0.
    for (const auto& [stats, what] : { std::pair { report.in, "input" }, std::pair { report.out, "output" } })
        if (! stats.finite())
            warn (o,
                  juce::String ("the ") + what + " holds " + juce::String (stats.nonFinite) +
                      " samples that are not finite (NaN or infinite)");

    if (! o.quiet)
        printReport (o, in, report);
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
        // The exit code is 0 on success, 2 for a Failure and 3 for any other standard exception.
        // The error line is printed even with --quiet.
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
