// The audio thread must never allocate: this binary counts every allocation made while a test
// says it is listening.
#include "dsp/LinearSplit.h"
#include "dsp/MinimumSplit.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SpectrumAnalysis.h"
#include "tests/RunningTimers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own flag and counter, so allocations made on other threads while a test
// listens are not counted, and neither variable has to be atomic.
thread_local bool counting = false;
thread_local int allocations = 0;

// Every operator new replaced below ends here. An alignment of 0 stands for the forms without one;
// memory taken straight from malloc bypasses the count.
void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (counting)
        ++allocations;
    // operator new has to return a non-null pointer even for zero bytes, while malloc (0) may
    // return null, which the check below would take for a failure.
    const auto bytes = size == 0 ? 1 : size;
    // malloc already satisfies alignments up to that of max_align_t. Beyond it aligned_alloc takes
    // over, with the size rounded up to a multiple of the alignment: 100 bytes at 64 become (100 +
    // 63) / 64 * 64 = 128.
    void* p = alignment > alignof (std::max_align_t)
                  ? std::aligned_alloc (alignment, (bytes + alignment - 1) / alignment * alignment)
                  : std::malloc (bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Counts the allocations made by fn on this thread.
template <typename Fn>
int allocationsDuring (Fn&& fn)
{
    // The counter restarts here, so a call reports its own allocations only and calls must not be
    // nested.
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations;
}
} // namespace

// These replace the global operators for the whole program, so allocations inside the libraries it
// uses through operator new are seen too, not just those in the tests.
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocate (size, (std::size_t) a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocate (size, (std::size_t) a);
}
// free releases memory from both malloc and aligned_alloc, so each form of delete does the same
// and ignores the size and alignment it is given.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

// Proves that the replaced operators are in use: without this, a count of 0 in the other tests
// could simply mean that nothing was counted.
TEST (AudioThread, TheCounterSeesAllocations)
{
    EXPECT_EQ (allocationsDuring ([] { std::vector<float> v (100); }), 1);
}

TEST (AudioThread, CrossoversAllocateNothingOncePrepared)
{
    std::vector<float> left (1024, 0.25f), right (1024, -0.25f);
    const float* in[] = { left.data(), right.data() };
    std::array<std::array<std::vector<float>, 2>, 6> storage;
    float* out[6][2];
    for (size_t k = 0; k < 6; ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            // The output buffers get their full size here, before counting starts, so the pointers
            // stored beside them stay valid throughout.
            storage[k][c].resize (1024);
            out[k][c] = storage[k][c].data();
        }

    tarn::MinimumSplit minimum;
    tarn::LinearSplit linear;
    // The linear bank uses 16 partitions at 48 kHz and 32 at 96 kHz, so both of its sizes are run.
    for (const auto rate : { 48000.0, 96000.0 })
    {
        // prepare stays outside the counted function because it may allocate; what follows may
        // not.
        minimum.prepare (rate);
        linear.prepare (rate);

        const auto count = allocationsDuring (
            [&]
            {
                for (int bands = 2; bands <= 6; ++bands)
                {
                    minimum.setBandCount (bands);
                    linear.setBandCount (bands);
                    for (int j = 0; j < bands - 1; ++j)
                    {
                        // Adding the band count moves the crossovers on every pass, for example
                        // the first from 202 Hz to 203 Hz, so new designs are made while
                        // allocations are counted.
                        minimum.updateCrossover (j, 200.0f * (float) (j + 1) + (float) bands);
                        linear.updateCrossover (j, 200.0f * (float) (j + 1) + (float) bands);
                    }
                    linear.design (0, 150.0f);
                    minimum.process (in, 2, 1024, out);
                    // 333 is not a multiple of the linear bank's 256-sample block, so later calls
                    // start with a block partly filled.
                    minimum.process (in, 1, 333, out);
                    linear.process (in, 2, 1024, out);
                    linear.process (in, 1, 333, out);
                }
                linear.setBandCount (2);
                linear.process (in, 2, 77, out);
                linear.setBandCount (6); // crossovers coming back are re-primed
                linear.process (in, 2, 500, out);
                minimum.reset();
                linear.reset();
            });
        EXPECT_EQ (count, 0) << rate;
    }
}

TEST (AudioThread, ProcessBlockAllocatesNothingOncePrepared)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::MidiBuffer midi;

    for (const auto phase : { 0.0f, 1.0f })
    {
        // Parameter values are normalised, so 0 and 1 are the two ends of the range: one run for
        // each phase setting.
        processor.ioState().getParameter ("phase")->setValueNotifyingHost (phase);
        // Runs a pending asynchronous update now, since no message loop is there to deliver it,
        // and keeps its work out of the count.
        processor.handleUpdateNowIfNeeded();
        EXPECT_EQ (allocationsDuring (
                       [&]
                       {
                           for (int i = 0; i < 20; ++i)
                               processor.processBlock (buffer, midi);
                       }),
                   0);
    }
}

// What a strict host or validator does: every parameter moved at random between blocks of random
// length, sidechain on and off, both phases. The output stays finite and nothing allocates.
TEST (AudioThread, RandomParametersAndBlockSizesStayFiniteWithoutAllocating)
{
    for (const auto channels : { 1, 2 })
    {
        TarnAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        // The second input bus is the sidechain. Its two channels follow the main ones in the
        // buffer, starting at index channels, which is why the buffer has channels + 2.
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (44100.0, 512);

        // A fixed seed repeats the same sequence on each run, so a failure can be reproduced from
        // the block number it prints.
        juce::Random random (channels);
        // Blocks up to twice the capacity prepared for (over-long ones run in pieces), now and
        // then with broken samples.
        juce::AudioBuffer<float> buffer (channels + 2, 9000);
        juce::MidiBuffer midi;
        int allocationsSeen = 0;

        for (int block = 0; block < 300; ++block)
        {
            if (block % 3 == 0)
                for (auto* p : processor.getParameters())
                    if (random.nextInt (4) == 0)
                        p->setValueNotifyingHost (random.nextFloat());
            processor.handleUpdateNowIfNeeded();

            // The upper end is excluded, so n runs from 0 to 8999 and empty blocks can occur.
            const auto n = random.nextInt ({ 0, 9000 });
            // The view refers to the first n samples of buffer without copying them.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels + 2, 0, n);
            // Main channels get noise between -1 and 1; the sidechain is silent for the first 25
            // of every 50 blocks and noisy for the rest.
            for (int c = 0; c < channels + 2; ++c)
                for (int i = 0; i < n; ++i)
                    view.setSample (c,
                                    i,
                                    (random.nextFloat() - 0.5f) * (c >= channels && block % 50 < 25 ? 0.0f : 2.0f));

            if (n > 0 && block % 7 == 0)
                view.setSample (0, random.nextInt (n), std::numeric_limits<float>::quiet_NaN());

            // Only the block itself is counted: moving parameters and filling the buffer may
            // allocate.
            allocationsSeen += allocationsDuring ([&] { processor.processBlock (view, midi); });

            // A NaN that reached a filter's state would stay there, so checking every block also
            // covers the ones after a broken sample.
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (view.getSample (c, i))) << "block " << block << " sample " << i;
        }
        EXPECT_EQ (allocationsSeen, 0) << channels << " channels";
    }
}

// The editor's timer runs the analysis thirty times a second: its buffers are made once.
TEST (EditorTick, SpectrumAnalysisAllocatesNothingOnceMade)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (4, 512);
    buffer.clear();
    juce::Random random (7);
    juce::MidiBuffer midi;
    SpectrumAnalysis analysis;

    const auto count = allocationsDuring (
        [&]
        {
            // Six ticks with fresh noise are followed by six without a new block, where the block
            // count stands still, so the analysis runs with and without incoming audio.
            for (int tick = 0; tick < 12; ++tick)
            {
                if (tick < 6)
                {
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 512; ++i)
                            buffer.setSample (c, i, random.nextFloat() - 0.5f);
                    processor.processBlock (buffer, midi);
                }
                const auto active = analysis.updateActivity (processor.displayFeed().blockCount.load());
                analysis.analyse (processor.displayFeed(), 4, active);
            }
        });
    EXPECT_EQ (count, 0);
    EXPECT_GT (analysis.inCurve()[150], -100.0f); // the noise was analysed
}

// With the window open, its timers tick on the message thread between blocks (here: called
// directly on this thread) and knobs move; the blocks still allocate nothing.
TEST (AudioThread, ProcessBlockAllocatesNothingWhileTheWindowIsOpen)
{
    TarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    // Declared after the processor, so that the editor is destroyed first even when an ASSERT
    // leaves the test early; JUCE requires that order.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    const auto timers = ruvitest::runningTimers (*editor);
    // The editor, both meters and the strip.
    ASSERT_GE (timers.size(), 4u);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::Random random (11);
    juce::MidiBuffer midi;
    auto* threshold = processor.ioState().getParameter ("b1_thr");
    ASSERT_NE (threshold, nullptr);
    int allocationsSeen = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, (random.nextFloat() - 0.5f) * (block % 40 < 30 ? 1.5f : 0.0f));
        if (block % 10 == 0)
            threshold->setValueNotifyingHost (random.nextFloat());
        // The timers share this thread with the blocks, so only the flag separates them: their
        // callbacks run after counting has stopped and may allocate.
        allocationsSeen += allocationsDuring ([&] { processor.processBlock (buffer, midi); });
        for (auto* timer : timers)
            timer->timerCallback();
    }
    EXPECT_EQ (allocationsSeen, 0);
    editor.reset();
}
