/*
 * Checks the offline renderer at two levels: in process, by setting parameters on a processor and
 * rendering a buffer, and as a separate program, judged by its exit code, printed text and files.
 * Helpers generate signals, write and read WAV files, and launch the program either plainly or
 * under a memory cap and a deadline. Program tests work in a temporary folder made for each test,
 * and the test for malformed input compares that folder before and after each run. Most signal
 * checks rely on a ratio of 1 in each band, which leaves a known reference to compare the output
 * with.
 */
#include "dsp/MinimumSplit.h"
#include "tests/fuzz/HostileStates.h"
#include "tools/DemoMaterial.h"
#include "tools/OfflineRenderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>

namespace
{
// Outcome of one program run. Negative exit codes come from the helpers rather than the program:
// -1 when it could not be launched, or the negated signal number when runRendererLimited sees it
// die from a signal.
struct Run
{
    int exitCode;
    juce::String output;
};

// Launches the renderer without limits and returns standard output and error merged, so a test can
// look for a message without knowing which stream carried it.
Run runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { RUVI_RENDER_EXE };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // Reading to the end comes before waiting: a child that fills the pipe blocks until someone
    // drains it, so waiting first could stall both sides.
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

// Each channel gets its own pitch, 440 Hz for the first and 550 Hz for the second, so swapped or
// merged channels show up as a difference from the source.
juce::AudioBuffer<float> sineBuffer (int channels, int length, double sampleRate)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                c,
                i,
                0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 110.0 * c) * i / sampleRate));
    return buffer;
}

// Returns void because the ASSERT macros leave a function with a plain return. A failed assertion
// ends this helper but not the calling test.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A JUCE file output stream starts at the end of an existing file, so the old one is removed
    // first to avoid appending a second WAV to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, so the unique_ptr lets go only after
    // the null check. Releasing earlier would leak the stream on failure, and not releasing would
    // delete it twice.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// An unreadable file gives an empty buffer and leaves sampleRate as the caller set it. Callers
// start the rate at 0, and their checks on length then fail.
juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

// Over the channels and samples both buffers have.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Stays 0 when the buffers share no samples, so a small result proves a match only together
    // with a check on the sample counts.
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

// Runs the program with its address space capped, so a render whose memory follows a file's
// header fails here instead of taking the machine down. Gives up (exit -1) after a minute.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool runningUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature. The test is nested because a preprocessor
// without that operator could not parse it in the same condition as the defined() check.
constexpr bool runningUnderAddressSanitizer = true;
#else
constexpr bool runningUnderAddressSanitizer = false;
#endif
#else
constexpr bool runningUnderAddressSanitizer = false;
#endif

// Forks, runs the renderer with both output streams sent into a pipe, and collects the text until
// the pipe closes or the deadline passes. The addressSpace cap is in bytes. A normal exit gives
// the program's own code, a death by signal gives the negated signal number, and a failed pipe or
// fork gives -1.
Run runRendererLimited (const juce::StringArray& arguments, rlim_t addressSpace)
{
    std::vector<std::string> words { RUVI_RENDER_EXE };
    for (const auto& a : arguments)
        words.push_back (a.toStdString());
    // The pointers refer to characters owned by words, so they are taken only once that vector is
    // complete: growing it could move the strings. Building the list before the fork also spares
    // the child any allocation.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    // execv finds the end of the argument list by this null pointer.
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return { -1, "no pipe" };
    const auto child = fork();
    if (child == 0)
    {
        // AddressSanitizer reserves terabytes of shadow address space up front: under it, the cap
        // would stop every program before it starts.
        if (! runningUnderAddressSanitizer)
        {
            // Soft and hard limits are equal, so an unprivileged program cannot raise its own cap.
            // Limits survive execv, which is why setting them here binds the renderer and leaves
            // the test process alone.
            const rlimit limit { addressSpace, addressSpace };
            setrlimit (RLIMIT_AS, &limit);
        }
        // The duplicates on the standard descriptors stay open across execv. The original pipe
        // ends are no longer needed after that and are closed.
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        execv (argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output
        // inherited from the test process, which would otherwise run or print twice; 127 is the
        // shell's code for a command that could not be run.
        _exit (127);
    }
    // The parent must drop its copy of the write end. While that stays open the pipe never reports
    // its end, and each run would last until the deadline.
    close (pipeEnds[1]);
    if (child < 0)
    {
        close (pipeEnds[0]);
        return { -1, "no fork" };
    }

    std::string text;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    for (;;)
    {
        pollfd wait { pipeEnds[0], POLLIN, 0 };
        // Unsigned subtraction keeps this right when the millisecond counter wraps. Starting at
        // 4294960000, the deadline wraps to 52704, yet the difference is still 60000. Once the
        // deadline has passed the result is negative, and poll is skipped as if it had timed out.
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        const auto ready = left > 0 ? poll (&wait, 1, left) : 0;
        // An interrupted poll is not a timeout; going round again recomputes the time that is
        // left.
        if (ready < 0 && errno == EINTR)
            continue;
        // Covers both an expired deadline and a poll error. The child is killed so that the
        // waitpid below can return, and the note added to the text explains the failure in the
        // test log.
        if (ready <= 0)
        {
            kill (child, SIGKILL);
            text += "\n[killed: still running after a minute]";
            break;
        }
        char chunk[4096];
        const auto got = read (pipeEnds[0], chunk, sizeof (chunk));
        // A read of 0 means that no write end is open any more, normally because the program has
        // ended.
        if (got <= 0)
            break;
        text.append (chunk, (size_t) got);
    }
    close (pipeEnds[0]);
    int status = 0;
    // Collects the child on both ways out of the loop, so no zombie process is left behind and
    // status is filled in.
    waitpid (child, &status, 0);
    // Exit codes are 0 to 255, so a negative value cannot be confused with one: a run killed at
    // the deadline gives -9, from SIGKILL.
    const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);
    return { code, juce::String::fromUTF8 (text.data(), (int) text.size()) };
}

// A WAV file's bytes, written by hand so a test can make its header lie.
struct WavBytes
{
    int channels = 2;
    int bits = 16;                     // 16-bit integer or 32-bit float; any other width holds filler bytes
    std::optional<short> formatTag {}; // 1 (integer) or 3 (float) as the width says, unless set
    int frames = 4800;                 // what the file really holds
    // Size written into the data chunk's header in place of the true one. Setting it also turns
    // the outer RIFF size into 0xFFFFFFFF; unset, both sizes are correct.
    std::optional<uint32_t> claimedDataBytes {};
    const char* extraChunk = nullptr; // a metadata chunk before the data, claiming extraChunkSize
    uint32_t extraChunkSize = 0;
    bool nonFinite = false; // NaN and infinity instead of a sine (float only)

    // Builds everything after the RIFF size field first, because that field must hold the length
    // of exactly this part. The defaults give a valid file of 4800 stereo frames.
    juce::MemoryBlock make() const
    {
        juce::MemoryOutputStream body;
        body.write ("WAVEfmt ", 8);
        // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
        body.writeInt (16);
        body.writeShort (formatTag.value_or (bits == 32 ? 3 : 1));
        body.writeShort ((short) channels);
        body.writeInt (48000);
        body.writeInt (48000 * channels * bits / 8);
        // Bytes per frame. Multiplying before dividing keeps odd widths whole in stereo: 4 bits
        // give 1 byte, 12 bits give 3 and 20 bits give 5.
        body.writeShort ((short) (channels * bits / 8));
        body.writeShort ((short) bits);
        if (extraChunk != nullptr)
        {
            body.write (extraChunk, 4);
            body.writeInt ((int) extraChunkSize);
            // Only 64 bytes follow, whatever size the chunk claims, so a reader that believes a
            // huge claim runs past the end of the file.
            body.writeRepeatedByte (0, 64);
        }
        // What is really written, for instance 4800 frames * 2 channels * 16 bits / 8 = 19200
        // bytes. The claimed size never changes the amount of data.
        const auto dataBytes = (uint32_t) (frames * channels * bits / 8);
        body.write ("data", 4);
        body.writeInt ((int) claimedDataBytes.value_or (dataBytes));
        if (bits != 16 && bits != 32)
            body.writeRepeatedByte (0x55, dataBytes);
        for (int i = 0; i < frames && (bits == 16 || bits == 32); ++i)
            for (int c = 0; c < channels; ++c)
            {
                // At 48000 Hz the step of 0.0576 radians is about 440 Hz in the first channel, and
                // channel c runs at c + 1 times that.
                const auto x = 0.5f * std::sin ((float) i * 0.0576f * (float) (c + 1));
                if (bits == 32)
                    body.writeFloat (nonFinite ? (i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                             : std::numeric_limits<float>::infinity())
                                               : x);
                else
                    body.writeShort ((short) (x * 32767.0f));
            }

        juce::MemoryOutputStream file;
        file.write ("RIFF", 4);
        // -1 is stored as four 0xFF bytes, so the outer size is as false as the data size it
        // accompanies.
        file.writeInt (claimedDataBytes ? -1 : (int) body.getDataSize());
        file << body.getMemoryBlock();
        return file.getMemoryBlock();
    }
};

// Every file in a folder with its bytes, to see what a run wrote or changed.
std::map<juce::String, std::string> snapshot (const juce::File& folder)
{
    std::map<juce::String, std::string> files;
    // Not recursive: a subfolder counts by its name, marked with a slash, and files inside it are
    // not compared.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        // Kept as a string: JUCE copies and compares an empty block with memcpy/memcmp on null,
        // which UBSan rejects.
        files[f.getFileName() + (f.isDirectory() ? "/" : "")] =
            bytes.isEmpty() ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }
    return files;
}

// The sum of the default four minimum-phase bands of a signal.
juce::AudioBuffer<float> allpassed (const juce::AudioBuffer<float>& input)
{
    // Gives the reference for minimum phase with no compression. Splitting and adding the bands
    // again does not return the input but a phase-shifted version, so the output has to be
    // compared with this sum.
    tarn::MinimumSplit split;
    split.prepare (48000.0);
    split.setBandCount (4);
    // Four bands have three boundaries between them, numbered from 0.
    for (const auto& [j, f] : { std::pair { 0, 120.0f }, { 1, 800.0f }, { 2, 4000.0f } })
        split.updateCrossover (j, f);

    const auto n = input.getNumSamples();
    // All six band slots get storage although four are summed, so each pointer handed to process
    // is valid. There are two channels per band, so the input must be mono or stereo.
    std::array<std::array<std::vector<float>, 2>, 6> bands;
    float* out[6][2];
    for (size_t k = 0; k < 6; ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            bands[k][c].assign ((size_t) n, 0.0f);
            out[k][c] = bands[k][c].data();
        }
    split.process (input.getArrayOfReadPointers(), input.getNumChannels(), n, out);

    juce::AudioBuffer<float> sum (input.getNumChannels(), n);
    sum.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (size_t k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i)
                sum.setSample (c, i, sum.getSample (c, i) + bands[k][(size_t) c][(size_t) i]);
    return sum;
}

// Neutral dynamics: whatever the crossovers and engine do, the output must line up with the input.
juce::StringArray neutralSettings()
{
    // A ratio of 1 leaves the level unchanged above the threshold. All six bands are set, so the
    // result does not depend on how many are in use.
    juce::StringArray args;
    for (int n = 1; n <= 6; ++n)
        args.addArray ({ "--set", "b" + juce::String (n) + "_ratio=1" });
    return args;
}

// Gives each test its own empty folder and removes it with its contents afterwards, even when an
// assertion ended the test early.
class RendererProgram : public ::testing::Test
{
protected:
    // Used only to obtain an unused temporary path; what gets created there is a folder, not a
    // file.
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST (OfflineRenderer, ParsesParameterValuesInTheirOwnUnits)
{
    // Declared before the processor so that it is destroyed after it, keeping JUCE's message
    // system alive for the processor's whole life.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);

    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> expected; // nothing: must be refused
    };
    // Covers choices by name in either case or by index, snapping to the step (799.96 becomes
    // 800), and strict number syntax. The huge values catch narrowing to 32 bits: 4294967297 is
    // 2^32 + 1 and would turn into 1, a valid phase, while 4294967299 would turn into 3, a valid
    // band count. 1e400 does not fit a double.
    const std::vector<Case> cases {
        { "b1_thr", "-20", -20.0f },   { "b1_thr", " -60 ", -60.0f }, { "b1_thr", "-61", {} },
        { "b1_thr", "abc", {} },       { "b1_thr", "", {} },          { "b1_thr", "1e400", {} },
        { "phase", "Linear", 1.0f },   { "phase", "minimum", 0.0f },  { "phase", "1", 1.0f },
        { "phase", "2", {} },          { "phase", "Steep", {} },      { "bypass", "on", 1.0f },
        { "bypass", "0", 0.0f },       { "bypass", "maybe", {} },     { "bands", "3", 3.0f },
        { "bands", "7", {} },          { "bands", "3.5", {} },        { "freq2", "799.96", 800.0f },
        { "nope", "1", {} },           { "b1_thr", "0x10", {} },      { "b1_thr", "-0x1p5", {} },
        { "b1_thr", "inf", {} },       { "b1_thr", "nan", {} },       { "b1_thr", "-2e1", -20.0f },
        { "b1_thr", "-.5", -0.5f },    { "b1_thr", "-5.", -5.0f },    { "b1_thr", "-", {} },
        { "b1_thr", "1e", {} },        { "phase", "4294967297", {} }, { "phase", "0x1", {} },
        { "bands", "4294967299", {} },
    };

    for (const auto& c : cases)
    {
        const auto error = renderer.setParameter (c.id, c.text);
        SCOPED_TRACE (std::string (c.id) + "=" + c.text);
        if (c.expected)
        {
            EXPECT_FALSE (error.has_value()) << *error;
            // Reads the parameter back from the processor in its real units, which shows that the
            // value was applied and not merely accepted.
            EXPECT_FLOAT_EQ (processor.ioState().getRawParameterValue (c.id)->load(), *c.expected);
        }
        else
        {
            EXPECT_TRUE (error.has_value());
        }
    }
    // The text of a refusal matters too: it must name the unknown ID, or list the range or choices
    // that would have been accepted.
    EXPECT_EQ (*renderer.setParameter ("nope", "1"), "unknown parameter ID 'nope'");
    EXPECT_TRUE (renderer.setParameter ("b1_thr", "0x10")->contains ("-60 to 0 dB"));
    EXPECT_TRUE (renderer.setParameter ("phase", "4294967297")->contains ("Minimum, Linear"));
}

TEST (OfflineRenderer, RemovesTheLatencyAtEveryBlockSize)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto input = tools::makeDemoMaterial (48000.0, 1.0);

    // The block sizes include one far below the linear-phase latency of 2303 samples and not a
    // power of two, and one above it, so the latency ends in the middle of a block as well as
    // within the first.
    for (const auto& [phase, blockSize] : std::vector<std::pair<const char*, int>> { { "Minimum", 512 },
                                                                                     { "Linear", 512 },
                                                                                     { "Linear", 37 },
                                                                                     { "Linear", 4096 } })
    {
        // A fresh processor for each combination, so no filter history or setting carries over.
        TarnAudioProcessor processor;
        tools::OfflineRenderer renderer (processor);
        // bandId counts bands from 0, while the parameter IDs in text count from 1.
        for (int n = 0; n < 6; ++n)
            ASSERT_FALSE (renderer.setParameter (TarnAudioProcessor::bandId (n, "ratio"), "1"));
        ASSERT_FALSE (renderer.setParameter ("phase", phase));

        juce::AudioBuffer<float> output;
        tools::RenderReport report;
        ASSERT_FALSE (renderer.render (input, 48000.0, blockSize, nullptr, output, report));
        SCOPED_TRACE (std::string (phase) + " block " + std::to_string (blockSize));
        const auto linear = std::string (phase) == "Linear";
        EXPECT_EQ (report.latencySamples, linear ? 2303 : 0);
        EXPECT_EQ (output.getNumSamples(), input.getNumSamples());
        // Neutral dynamics: linear phase gives the input itself once aligned, minimum phase the
        // input turned by the crossovers' allpasses.
        EXPECT_LT (largestDifference (output, linear ? input : allpassed (input)), 1e-5f);
        // Allpass filters shift phase but keep the energy, so the level must agree within 0.1
        // percent in both modes.
        EXPECT_NEAR (report.out.rms, report.in.rms, report.in.rms * 1e-3f);
    }
}

TEST (OfflineRenderer, DefaultSettingsCompressTheDemo)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    TarnAudioProcessor processor;
    tools::OfflineRenderer renderer (processor);
    juce::AudioBuffer<float> output;
    tools::RenderReport report;
    ASSERT_FALSE (renderer.render (tools::makeDemoMaterial (48000.0), 48000.0, 512, nullptr, output, report));

    EXPECT_EQ (report.bands, 4);
    // At least one band must reduce by more than 3 dB. Which one depends on the material, so the
    // largest value is taken.
    EXPECT_GT (*std::max_element (report.maxReductionDb.begin(), report.maxReductionDb.end()), 3.0f);
    EXPECT_LT (report.out.rms, report.in.rms);
    // Index 4 is the fifth band. With four in use it must report exactly zero and not a leftover
    // value.
    EXPECT_EQ (report.maxReductionDb[4], 0.0f);
}

TEST (OfflineRenderer, HonoursTheIoStageLikeAHost)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto input = tools::makeDemoMaterial (48000.0);
    // Renders the same input through a new processor for each group of settings. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    const auto render = [&] (const std::vector<std::pair<const char*, const char*>>& settings)
    {
        TarnAudioProcessor processor;
        tools::OfflineRenderer renderer (processor);
        for (const auto& [id, value] : settings)
            EXPECT_FALSE (renderer.setParameter (id, value));
        juce::AudioBuffer<float> output;
        tools::RenderReport report;
        EXPECT_FALSE (renderer.render (input, 48000.0, 512, nullptr, output, report));
        return report;
    };

    // 6 dB of input gain would make the result louder; with the gain match on, the weighted level
    // must come back to within 1 dB of the input.
    const auto matched = render ({ { "inGain", "6" }, { "gainMatch", "on" } });
    EXPECT_NEAR (matched.out.weightedPowerDb, matched.in.weightedPowerDb, 1.0);

    // With the four default bands neutral, output gain is the only thing changing the level, so
    // the difference must be the 6 dB that was asked for.
    const auto louder = render (
        { { "outGain", "6" }, { "b1_ratio", "1" }, { "b2_ratio", "1" }, { "b3_ratio", "1" }, { "b4_ratio", "1" } });
    EXPECT_NEAR (louder.out.weightedPowerDb - louder.in.weightedPowerDb, 6.0, 0.1);
    EXPECT_GE (louder.out.truePeak, louder.out.peak);

    // The lowest threshold would give heavy reduction if the band were processed, so a zero
    // reading here is meaningful.
    const auto bypassed = render ({ { "bypass", "on" }, { "b1_thr", "-60" } });
    EXPECT_NEAR (bypassed.out.weightedPowerDb, bypassed.in.weightedPowerDb, 1e-6);
    EXPECT_EQ (bypassed.maxReductionDb[0], 0.0f) << "the engine does not run while bypassed";
}

TEST (OfflineRenderer, DemoMaterialIsProgramLike)
{
    const auto demo = tools::makeDemoMaterial (48000.0);
    const auto stats = tools::SignalStats::of (demo);
    EXPECT_EQ (demo.getNumChannels(), 2);
    EXPECT_EQ (demo.getNumSamples(), 8 * 48000);
    EXPECT_NEAR (stats.peak, 0.7f, 1e-4f);
    // Crest factor of real music, not a test tone; the second half is louder than the first.
    EXPECT_GT (stats.peak / stats.rms, 3.0f);
    // Compares seconds 4 to 8 of the first channel with seconds 0 to 4. A factor of 1.4 is about 3
    // dB.
    EXPECT_GT (demo.getRMSLevel (0, 4 * 48000, 4 * 48000), 1.4f * demo.getRMSLevel (0, 0, 4 * 48000));
    // Compared index by index, the two rates must differ; identical samples would mean that the
    // rate had been ignored and the pitch was wrong at one of them.
    EXPECT_GT (largestDifference (demo, tools::makeDemoMaterial (44100.0)), 0.0f);
}

TEST_F (RendererProgram, RendersAFileAlignedWithItsInput)
{
    // The space in the name checks that a path reaches the program as a single argument.
    const auto in = folder.getChildFile ("in put.wav");
    const auto out = folder.getChildFile ("out.wav");
    const auto preset = folder.getChildFile ("preset.state");
    const auto source = sineBuffer (2, 96000, 96000.0);
    writeWav (in, source, 96000.0);

    auto args = juce::StringArray { in.getFullPathName(),
                                    "-o",
                                    out.getFullPathName(),
                                    "--set",
                                    "phase=Linear",
                                    "--save-state",
                                    preset.getFullPathName(),
                                    "--block",
                                    "300" };
    args.addArray (neutralSettings());
    const auto run = runRenderer (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("latency  4351 samples")) << run.output;
    EXPECT_TRUE (run.output.contains ("96000 Hz, stereo")) << run.output;

    double rate = 0.0;
    const auto rendered = readWav (out, rate);
    EXPECT_EQ (rate, 96000.0);
    // Stops here if the lengths differ, because the comparison below looks only at the samples
    // both buffers share.
    ASSERT_EQ (rendered.getNumSamples(), source.getNumSamples());
    EXPECT_LT (largestDifference (rendered, source), 1e-4f);

    // The preset carries the settings into the next render.
    juce::MemoryBlock block;
    ASSERT_TRUE (preset.loadFileAsData (block));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    // The phase choice is saved as its index, where 1 is Linear.
    EXPECT_EQ (xml->getChildByAttribute ("id", "phase")->getDoubleAttribute ("value"), 1.0);

    // No phase is given on the command line this time, so the linear-phase latency in the output
    // can only come from the saved state. The run also writes over the earlier output, which is
    // allowed as it is not an input.
    const auto again =
        runRenderer ({ in.getFullPathName(), "-o", out.getFullPathName(), "--state", preset.getFullPathName() });
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("latency  4351 samples")) << again.output;
}

TEST_F (RendererProgram, RendersTheDemoWithoutAnInput)
{
    const auto out = folder.getChildFile ("demo.wav");
    const auto run = runRenderer ({ "-o", out.getFullPathName(), "--bits", "24", "--channels", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("generated demo material")) << run.output;
    EXPECT_TRUE (run.output.contains ("max gain reduction per band  1: ")) << run.output;
    EXPECT_TRUE (run.output.contains ("true peak in ")) << run.output;
    EXPECT_TRUE (run.output.contains ("(K-weighted, as the gain match hears it)")) << run.output;

    double rate = 0.0;
    const auto rendered = readWav (out, rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (rendered.getNumChannels(), 1);
    EXPECT_EQ (rendered.getNumSamples(), 8 * 48000);
    // Rules out a file of the right shape that holds silence.
    EXPECT_GT (rendered.getMagnitude (0, 0, rendered.getNumSamples()), 0.1f);
}

TEST_F (RendererProgram, RefusesBadRequestsWithAClearMessage)
{
    const auto in = folder.getChildFile ("in.wav");
    writeWav (in, sineBuffer (1, 4800, 48000.0), 48000.0);
    // Kept to show at the end that none of the refused requests altered the input, including the
    // one that names it as its own output.
    const auto before = in.loadFileAsString();
    const auto notAudio = folder.getChildFile ("text.wav");
    notAudio.replaceWithText ("this is not audio");
    const auto badState = folder.getChildFile ("bad.state");
    badState.replaceWithText ("VC2! nonsense");
    // Deep enough to overflow the stack of a recursive XML parser.
    const auto deepState = folder.getChildFile ("deep.state");
    for (const auto& block : hostile::blocks())
        if (block.name == "deep-nesting-25600")
            deepState.replaceWithData (block.bytes.data(), block.bytes.size());

    // Each entry pairs a command line with a fragment that its output must contain. The fragment
    // shows that the program failed for the expected reason, which a non-zero exit code alone
    // would not.
    const std::vector<std::pair<juce::StringArray, const char*>> cases {
        { { folder.getChildFile ("missing.wav").getFullPathName() }, "input file not found" },
        { { notAudio.getFullPathName() }, "cannot read" },
        { { in.getFullPathName(), "-o", in.getFullPathName() }, "refusing to overwrite" },
        { { in.getFullPathName(), "--set", "b1_thr=-99" }, "outside the range" },
        { { in.getFullPathName(), "--set", "bogus=1" }, "unknown parameter ID 'bogus'" },
        { { in.getFullPathName(), "--set", "b1_thr" }, "needs ID=VALUE" },
        { { in.getFullPathName(), "--state", badState.getFullPathName() }, "not a saved state" },
        { { in.getFullPathName(), "--state", deepState.getFullPathName() }, "not a saved state" },
        { { in.getFullPathName(), "--bits", "16" }, "--bits does not accept 16" },
        { { in.getFullPathName(), "--frobnicate" }, "unknown option" },
        { { in.getFullPathName(), "--block" }, "needs a value" },
    };

    for (const auto& [args, message] : cases)
    {
        const auto run = runRenderer (args);
        EXPECT_NE (run.exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (message)) << run.output;
    }
    EXPECT_EQ (in.loadFileAsString(), before);
}

TEST (OfflineRenderer, FoldsSurroundDownTheUsualWay)
{
    // One constant per channel of a 5.1 file: L R C LFE Ls Rs.
    const std::array<float, 6> levels { 0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f };
    std::array<std::array<float, 1>, 6> samples {};
    std::array<const float*, 6> in {};
    for (size_t c = 0; c < 6; ++c)
    {
        samples[c][0] = levels[c];
        in[c] = samples[c].data();
    }
    std::array<float, 1> left {}, right {};
    std::array<float*, 2> out { left.data(), right.data() };

    const auto stereo = tools::ChannelFolder::create (juce::AudioChannelSet::create5point1(), 2);
    ASSERT_TRUE (stereo.has_value());
    stereo->apply (in.data(), out.data(), 1);
    const auto h = std::sqrt (0.5f);
    // Centre and surround enter at about 0.7071, or -3 dB, and the LFE is left out: 0.1 + 0.2121 +
    // 0.0354 = 0.3475 on the left and 0.2 + 0.2121 + 0.0424 = 0.4546 on the right.
    EXPECT_NEAR (left[0], 0.1f + h * 0.3f + h * 0.05f, 1e-6f);
    EXPECT_NEAR (right[0], 0.2f + h * 0.3f + h * 0.06f, 1e-6f);
    EXPECT_TRUE (stereo->description().contains ("6 channels")) << stereo->description();

    const auto mono = tools::ChannelFolder::create (juce::AudioChannelSet::create5point1(), 1);
    ASSERT_TRUE (mono.has_value());
    mono->apply (in.data(), out.data(), 1);
    // Mono is the average of the two stereo results, (0.3475 + 0.4546) / 2 = 0.4010.
    EXPECT_NEAR (left[0], 0.5f * (0.3f + 2.0f * h * 0.3f + h * 0.11f), 1e-6f);

    EXPECT_FALSE (tools::ChannelFolder::create (juce::AudioChannelSet::discreteChannels (4), 2).has_value())
        << "channels with no place in a stereo image are refused, not dropped";
}

TEST_F (RendererProgram, SurvivesHostileFilesAndPaths)
{
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const auto fixture = [this] (const char* name, const WavBytes& wav)
    {
        const auto bytes = wav.make();
        EXPECT_TRUE (folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
    };
    fixture ("in.wav", {});
    // A 16-bit stereo frame takes 4 bytes, so the claim of 4294967295 bytes becomes the 1073741823
    // samples expected in the message, against 48000 really present.
    fixture ("size-ffffffff.wav", { .frames = 48000, .claimedDataBytes = 0xFFFFFFFFu });
    fixture ("float-fffffff0.wav", { .channels = 1, .bits = 32, .frames = 48000, .claimedDataBytes = 0xFFFFFFF0u });
    // 384000 bytes at 4 per frame claim 96000 frames, twice what the file holds: a modest lie,
    // unlike the sizes near 4 GB.
    fixture ("truncated.wav", { .frames = 48000, .claimedDataBytes = 2 * 48000 * 4 });
    fixture ("empty.wav", { .frames = 0, .claimedDataBytes = 4800 });
    fixture ("bext.wav", { .extraChunk = "bext", .extraChunkSize = 0xFFFFFFF0u });
    fixture ("nan.wav", { .bits = 32, .nonFinite = true });
    fixture ("six.wav", { .channels = 6 });
    fixture ("twelve.wav", { .channels = 12 });
    fixture ("ninety.wav", { .channels = 90, .frames = 10 });
    fixture ("float16.wav", { .bits = 16, .formatTag = 3 });
    for (const auto bits : { 4, 12, 20 })
        fixture (("int" + std::to_string (bits) + ".wav").c_str(), { .bits = bits });
    ASSERT_TRUE (folder.getChildFile ("a folder").createDirectory());

    // One command line with its expected result. The defaults describe a refusal, so cases that
    // succeed must state how many frames they write.
    struct Case
    {
        const char* what;
        juce::StringArray args; // the output goes to out.wav unless they say otherwise
        int exitCode;
        const char* message;
        int outputFrames = 0; // 0: nothing may be written
        int outputChannels = 2;
    };
    const auto in = path ("in.wav");
    const auto out = path ("out.wav");
    const std::vector<Case> cases {
        { "data size 0xFFFFFFFF",
          { path ("size-ffffffff.wav"), "-o", out },
          0,
          "holds 1.000 s (48000 samples), less than the 1073741823 samples its header claims",
          48000 },
        { "float data claiming 0xFFFFFFF0 bytes",
          { path ("float-fffffff0.wav"), "-o", out },
          0,
          "less than the 1073741820 samples",
          48000,
          1 },
        { "a file cut short", { path ("truncated.wav"), "-o", out }, 0, "less than the 96000 samples", 48000 },
        { "a header with no data behind it", { path ("empty.wav"), "-o", out }, 2, "holds no audio" },
        { "a metadata chunk claiming 4 GB", { path ("bext.wav"), "-o", out }, 2, "'bext' chunk claims 4294967280" },
        { "NaN and infinity", { path ("nan.wav"), "-o", out }, 0, "true peak in not finite", 4800 },
        { "a lying sidechain",
          { in, "-o", out, "--sidechain", path ("size-ffffffff.wav") },
          0,
          "size-ffffffff.wav holds 1.000 s",
          4800 },
        { "5.1 to stereo",
          { path ("six.wav"), "-o", out, "--channels", "2" },
          0,
          "6 channels (5.1 Surround) folded down to stereo",
          4800 },
        { "5.1 to mono", { path ("six.wav"), "-o", out, "--channels", "1" }, 0, "folded down to mono", 4800, 1 },
        { "5.1 without --channels", { path ("six.wav"), "-o", out }, 2, "choose --channels 1 or 2" },
        { "channels with no speaker places",
          { path ("twelve.wav"), "-o", out, "--channels", "2" },
          2,
          "have no place in a stereo image" },
        { "too many channels", { path ("ninety.wav"), "-o", out, "--channels", "2" }, 2, "this tool reads 1 to 64" },
        // Sample formats JUCE's readers take but never decode: noise, or memory never written.
        { "a float tag on 16-bit samples",
          { path ("float16.wav"), "-o", out },
          2,
          "has 16-bit floating-point samples" },
        { "4-bit integer samples", { path ("int4.wav"), "-o", out }, 2, "has 4-bit integer samples" },
        { "12-bit integer samples", { path ("int12.wav"), "-o", out }, 2, "has 12-bit integer samples" },
        { "20-bit integer samples", { path ("int20.wav"), "-o", out }, 2, "has 20-bit integer samples" },
        { "-o naming a folder", { in, "-o", path ("a folder") }, 2, "it is a folder" },
        { "-o into a missing folder", { in, "-o", path ("missing/out.wav") }, 2, "does not exist" },
        { "--save-source into a missing folder",
          { in, "-o", out, "--save-source", path ("missing/in.wav") },
          2,
          "does not exist" },
        { "--save-state into a missing folder",
          { in, "-o", out, "--save-state", path ("missing/x.state") },
          2,
          "does not exist" },
        { "two outputs to one file", { in, "-o", out, "--save-source", out }, 2, "two outputs would go to one file" },
        { "a hexadecimal --set", { in, "-o", out, "--set", "b1_thr=0x10" }, 2, "-60 to 0 dB" },
    };

    // 1.5 GiB. A stereo float buffer sized by the largest claimed header would need about 8 GiB,
    // so a render that trusts the header cannot allocate it, while one that follows the real data
    // has ample room.
    constexpr rlim_t addressSpace = 1536ull << 20;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for each case, so a stray file is blamed on the case that made it.
        const auto before = snapshot (folder);
        const auto run = runRendererLimited (c.args, addressSpace);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;

        auto after = snapshot (folder);
        if (c.outputFrames > 0)
        {
            double rate = 0.0;
            const auto rendered = readWav (folder.getChildFile ("out.wav"), rate);
            EXPECT_EQ (rendered.getNumSamples(), c.outputFrames);
            EXPECT_EQ (rendered.getNumChannels(), c.outputChannels);
            // The expected output is taken out of the snapshot so the comparison below covers
            // everything else; a count of 1 confirms that it was there. In a refused case nothing
            // is taken out, so an unexpected out.wav makes the snapshots differ.
            EXPECT_EQ (after.erase ("out.wav"), 1u);
            // The next case must start without an output, or a leftover could pass for its own
            // result.
            folder.getChildFile ("out.wav").deleteFile();
        }
        // Inputs untouched, and on failure nothing written (not even a temporary file).
        EXPECT_TRUE (after == before) << after.size() << " files now, " << before.size() << " before";
    }
}
