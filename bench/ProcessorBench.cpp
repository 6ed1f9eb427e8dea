// Cost of processBlock as a host drives it: 48 kHz stereo, real parameter values.
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
void setParameter (TarnAudioProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.ioState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// The peer comparison's settings on every band: threshold -20 dB, ratio 4, attack 10 ms,
// release 100 ms; colour at 40 % when asked.
void configure (TarnAudioProcessor& processor, int bands, bool linear, bool colour, bool sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);

    setParameter (processor, "bands", (float) bands);
    setParameter (processor, "phase", linear ? 1.0f : 0.0f);
    for (int n = 0; n < 6; ++n)
    {
        setParameter (processor, TarnAudioProcessor::bandId (n, "thr"), -20.0f);
        setParameter (processor, TarnAudioProcessor::bandId (n, "ratio"), 4.0f);
        setParameter (processor, TarnAudioProcessor::bandId (n, "att"), 10.0f);
        setParameter (processor, TarnAudioProcessor::bandId (n, "rel"), 100.0f);
        setParameter (processor, TarnAudioProcessor::bandId (n, "color"), colour ? 40.0f : 0.0f);
    }
}

juce::AudioBuffer<float> noiseSource (int channels, float amplitude)
{
    juce::AudioBuffer<float> source (channels, 48000);
    juce::Random random (1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, (random.nextFloat() - 0.5f) * 2.0f * amplitude);
    return source;
}

void reportPerSample (benchmark::State& state, int blockSize)
{
    const auto samples = (double) state.iterations() * blockSize;
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (samples / 48000.0, benchmark::Counter::kIsRate);
}

// Arguments: block size, bands, linear phase, colour on, sidechain on, true-peak meters.
void processBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto sidechain = state.range (4) != 0;

    TarnAudioProcessor processor;
    configure (processor, (int) state.range (1), state.range (2) != 0, state.range (3) != 0, sidechain);
    processor.prepareToPlay (48000.0, blockSize);
    processor.ioFeed().truePeakMode = state.range (5) != 0;

    const auto channels = sidechain ? 4 : 2;
    const auto source = noiseSource (channels, 0.25f);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    int position = 0;
    for (auto _ : state)
    {
        // The copy stays in the timing (a host hands over filled buffers): pausing the timer costs
        // more than a small block's processing on a virtual machine.
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, source, c, position, blockSize);
        position = (position + blockSize) % (source.getNumSamples() - blockSize);

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportPerSample (state, blockSize);
}

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

// Thread CPU time of what a function does, less what reading the clock costs: on a virtual
// machine one reading can take over a microsecond, more than a sleeping block itself.
class Stopwatch
{
public:
    Stopwatch()
    {
        std::array<double, 201> readings {};
        for (auto& r : readings)
            r = threadSeconds();
        std::array<double, 200> steps {};
        for (size_t i = 0; i < steps.size(); ++i)
            steps[i] = readings[i + 1] - readings[i];
        std::nth_element (steps.begin(), steps.begin() + 100, steps.end());
        overhead = steps[100];
    }

    template <typename Fn>
    double time (Fn&& fn) const
    {
        const auto start = threadSeconds();
        fn();
        return std::max (0.0, threadSeconds() - start - overhead);
    }

private:
    double overhead = 0.0;
};

// Digital silence after two seconds of loud noise, against the noise going on: two instances,
// 4 bands, block 256, one block of each in turn, so a shared machine's noise falls on both alike.
// The silence settles for ten seconds first (every release and filter comes to rest, and the
// path sleeps), then 21 s of audio each are measured. This thread runs without flush-to-zero, as
// a host's may. Reports both costs and silence / music. Arguments: linear phase, colour on.
void silenceAfterMusic (benchmark::State& state)
{
    constexpr int blockSize = 256;
    struct Instance
    {
        TarnAudioProcessor processor;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        double seconds = 0.0;
    };
    std::array<Instance, 2> instances; // music, silence
    for (auto& instance : instances)
    {
        configure (instance.processor, 4, state.range (0) != 0, state.range (1) != 0, false);
        instance.processor.prepareToPlay (48000.0, blockSize);
    }

    const auto loud = noiseSource (2, 0.9f);
    juce::MidiBuffer midi;
    int position = 0;
    const Stopwatch stopwatch;
    const auto play = [&] (Instance& instance, bool silent)
    {
        for (int c = 0; c < 2; ++c)
            if (silent)
                instance.buffer.clear (c, 0, blockSize);
            else
                instance.buffer.copyFrom (c, 0, loud, c, position, blockSize);
        instance.seconds += stopwatch.time ([&] { instance.processor.processBlock (instance.buffer, midi); });
        benchmark::DoNotOptimize (instance.buffer.getReadPointer (0));
    };
    const auto next = [&] { position = (position + blockSize) % (loud.getNumSamples() - blockSize); };

    for (int i = 0; i < 2 * 48000 / blockSize; ++i, next())
        for (auto& instance : instances)
            play (instance, false);
    for (int i = 0; i < 10 * 48000 / blockSize; ++i, next())
    {
        play (instances[0], false);
        play (instances[1], true);
    }
    for (auto& instance : instances)
        instance.seconds = 0.0;

    for (auto _ : state)
    {
        play (instances[0], false);
        play (instances[1], true);
        next();
    }
    const auto samples = (double) state.iterations() * blockSize;
    state.counters["music_ns_per_stereo_sample"] = instances[0].seconds / samples * 1e9;
    state.counters["silence_ns_per_stereo_sample"] = instances[1].seconds / samples * 1e9;
    state.counters["silence_over_music"] = instances[1].seconds / instances[0].seconds;
}

// What this process's heap holds, in bytes: malloc's arena in use and its mapped blocks.
double heapBytes()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

// A session's instances in one process: processors with 4 bands in minimum phase, block 64 at
// 48 kHz, one block of each in turn. After a second of noise for all, even ones go on with noise
// and odd ones get digital silence, measured once it has settled for ten seconds. Reports the heap each instance holds
// (made and prepared) and the CPU a playing and a silent instance cost per second of audio, so 2 and 32 instances
// compare per instance. Argument: instances (even).
void manyInstances (benchmark::State& state)
{
    constexpr int blockSize = 64;
    const auto count = (size_t) state.range (0);

    const auto heapBefore = heapBytes();
    std::vector<std::unique_ptr<TarnAudioProcessor>> processors;
    for (size_t i = 0; i < count; ++i)
    {
        processors.push_back (std::make_unique<TarnAudioProcessor>());
        configure (*processors.back(), 4, false, false, false);
        processors.back()->prepareToPlay (48000.0, blockSize);
    }
    const auto heapPerInstance = (heapBytes() - heapBefore) / (double) count;

    const auto noise = noiseSource (2, 0.25f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    std::array<double, 2> seconds {}; // playing, silent
    const Stopwatch stopwatch;
    // The playing instances, then the silent ones, each group timed as one.
    const auto runAll = [&] (bool everyonePlays)
    {
        for (const auto silentGroup : { false, true })
        {
            seconds[silentGroup ? 1 : 0] += stopwatch.time (
                [&]
                {
                    for (size_t i = silentGroup ? 1 : 0; i < count; i += 2)
                    {
                        const auto silent = silentGroup && ! everyonePlays;
                        for (int c = 0; c < 2; ++c)
                            if (silent)
                                buffer.clear (c, 0, blockSize);
                            else
                                buffer.copyFrom (c, 0, noise, c, position, blockSize);
                        processors[i]->processBlock (buffer, midi);
                        benchmark::DoNotOptimize (buffer.getReadPointer (0));
                    }
                });
        }
        position = (position + blockSize) % (noise.getNumSamples() - blockSize);
    };
    for (int i = 0; i < 48000 / blockSize; ++i)
        runAll (true);
    // The silent half settles (and sleeps) before anything is measured.
    for (int i = 0; i < 10 * 48000 / blockSize; ++i)
        runAll (false);
    seconds = {};

    for (auto _ : state)
        runAll (false);

    const auto audioSecondsEach = (double) state.iterations() * blockSize / 48000.0 * (double) (count / 2);
    state.counters["heap_MB_per_instance"] = heapPerInstance * 1e-6;
    state.counters["playing_cpu_ms_per_s"] = seconds[0] / audioSecondsEach * 1e3;
    state.counters["silent_cpu_ms_per_s"] = seconds[1] / audioSecondsEach * 1e3;
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "block", "bands", "linear", "colour", "sidechain", "truepeak" })
    ->ArgsProduct ({ { 64, 256, 512 }, { 2, 4, 6 }, { 0, 1 }, { 0 }, { 0 }, { 0 } })
    ->Args ({ 512, 4, 0, 1, 0, 0 })
    ->Args ({ 512, 4, 1, 1, 0, 0 })
    ->Args ({ 512, 4, 0, 0, 1, 0 })
    ->Args ({ 512, 4, 1, 0, 1, 0 })
    ->Args ({ 512, 4, 0, 0, 0, 1 })
    ->Args ({ 512, 4, 1, 0, 0, 1 });

BENCHMARK (silenceAfterMusic)
    ->ArgNames ({ "linear", "colour" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->Iterations (4000);

// 15 s of audio per instance.
BENCHMARK (manyInstances)->ArgName ("instances")->Arg (2)->Arg (32)->Iterations (15 * 48000 / 64);

// The meter taps alone: sample peaks against the 4x oversampled true peak (128 multiply-adds per
// sample and channel).
void feedMeter (benchmark::State& state)
{
    family::IoStage stage;
    stage.prepare (48000.0, state.range (0) != 0);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    family::IoStage::MeterTap tap;
    for (auto _ : state)
    {
        stage.feedMeter (tap, buffer);
        benchmark::DoNotOptimize (tap.peak[0].load());
    }
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter ((double) state.iterations() * 512 * 1e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (feedMeter)->ArgName ("truepeak")->Arg (0)->Arg (1);

// A crossover moving every block (a drag, or host automation) against the same crossover held
// still: the linear-phase banks redesign a kernel in the audio callback while it moves. The sweep
// repeats every 400 blocks; after one untimed sweep, each iteration runs one block. Reports the
// mean and the 99th percentile of all blocks, and the worst block position: each position's
// cheapest time over the sweeps, so the interrupts and the neighbours of a shared machine, which
// hit any block at random, do not pass for the plug-in's own cost. All as shares of the block's
// real time. Arguments: sample rate, block size, linear phase, moving.
void movingCrossover (benchmark::State& state)
{
    constexpr int sweep = 400;
    const auto rate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto linear = state.range (2) != 0;
    const auto moving = state.range (3) != 0;

    TarnAudioProcessor processor;
    setParameter (processor, "bands", 4.0f);
    setParameter (processor, "phase", linear ? 1.0f : 0.0f);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (3);
    juce::MidiBuffer midi;
    auto* crossover = processor.ioState().getParameter ("freq2");
    int step = 0;
    const auto runBlock = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.5f);
        // 300 Hz to 3 kHz and back, a new value every block.
        const auto position = moving ? (float) (step < sweep / 2 ? step : sweep - step) / (sweep / 2) : 0.5f;
        step = (step + 1) % sweep;
        crossover->setValueNotifyingHost (crossover->convertTo0to1 (300.0f * std::pow (10.0f, position)));

        // The thread's own CPU time: other threads' scheduling does not count.
        const auto start = threadSeconds();
        processor.processBlock (buffer, midi);
        const auto seconds = threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        return seconds;
    };

    for (int i = 0; i < sweep; ++i)
        runBlock();

    std::vector<double> times;
    times.reserve (10000);
    std::vector<double> cheapest ((size_t) sweep, 1e9);
    for (auto _ : state)
    {
        const auto position = (size_t) step;
        const auto seconds = runBlock();
        times.push_back (seconds);
        cheapest[position] = std::min (cheapest[position], seconds);
    }
    const auto blockSeconds = blockSize / rate;
    std::sort (times.begin(), times.end());
    double total = 0.0;
    for (const auto t : times)
        total += t;
    state.counters["mean_share"] = total / (double) std::max<size_t> (times.size(), 1) / blockSeconds;
    state.counters["p99_share"] = times[times.size() * 99 / 100] / blockSeconds;
    state.counters["worst_share"] = *std::max_element (cheapest.begin(), cheapest.end()) / blockSeconds;
}

BENCHMARK (movingCrossover)
    ->ArgNames ({ "rate", "block", "linear", "moving" })
    ->ArgsProduct ({ { 48000, 96000 }, { 64 }, { 0, 1 }, { 0, 1 } })
    ->Iterations (4000);
