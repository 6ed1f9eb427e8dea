// What is heard, measured through the processor with the sound check's own measures: the colour
// stage's aliases and small-signal response, clicks from parameter changes and from the bypass,
// and the exact figures the neutral paths keep.
#include "dsp/MinimumSplit.h"
#include "tools/SoundMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace soundcheck;

namespace
{
constexpr std::array<double, 2> baseRates { 44100.0, 48000.0 };

std::string caseName (double sampleRate, const juce::String& what)
{
    return (what + " at " + juce::String ((int) sampleRate) + " Hz").toStdString();
}

// A tone (amplitude 0.5) plus components of given frequency (0 for DC) and level, dB re the tone.
juce::AudioBuffer<float>
toneWith (double sampleRate, double toneHz, const std::vector<std::pair<double, double>>& parts)
{
    constexpr double pi = 3.141592653589793;
    const auto n = spectrumSize + 1000;
    juce::AudioBuffer<float> b (1, n);
    for (int i = 0; i < n; ++i)
    {
        auto x = 0.5 * std::sin (2.0 * pi * toneHz * i / sampleRate);
        for (const auto& [hz, db] : parts)
            x += 0.5 * std::pow (10.0, db / 20.0) * (hz == 0.0 ? 1.0 : std::sin (2.0 * pi * hz * i / sampleRate));
        b.setSample (0, i, (float) x);
    }
    return b;
}
} // namespace

TEST (SoundMeasures, FindWhatWasPutIntoASignal)
{
    // Each signal holds what the measure must ignore (DC, harmonics below Nyquist, the 8th
    // harmonic of the nudged 3 kHz folded from just above Nyquist) and one component it must
    // find: an alias of a harmonic above Nyquist, a tone between bins, a low hum.
    struct Case
    {
        const char* what;
        double rate, tone;
        std::vector<std::pair<double, double>> ignored;
        double hz, db, tolerance;
    };
    const auto tone10k = onBin (10000.0, 44100.0), tone3k = onBin (3000.0, 48000.0), tone15k = onBin (15000.0, 96000.0);
    const Case cases[] {
        { "third-harmonic alias", 44100.0, tone10k, { { 2 * tone10k, -40.0 } }, 44100.0 - 3 * tone10k, -90.0, 0.05 },
        { "between bins",
          48000.0,
          tone3k,
          { { 3 * tone3k, -30.0 }, { 0.0, -20.0 }, { 48000.0 - 8 * tone3k, -40.0 } },
          7777.7,
          -120.0,
          1.0 },
        { "hum", 96000.0, tone15k, { { 2 * tone15k, -50.0 }, { 0.0, -10.0 } }, 75.0, -100.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto parts = c.ignored;
        parts.emplace_back (c.hz, c.db);
        const auto found = strongestNonHarmonic (toneWith (c.rate, c.tone, parts), c.rate, c.tone);
        EXPECT_NEAR (found.levelDb, c.db, c.tolerance) << c.what;
        EXPECT_NEAR (found.hz, c.hz, c.rate / spectrumSize) << c.what;
    }

    // Above 10 kHz: a -100 dBFS tone at 12345 Hz (samples at every phase, so one lands on the
    // crest) beside a 1 kHz tone 88 dB louder, and that tone alone.
    for (const auto withHigh : { true, false })
    {
        auto signal = sine (1, 24000, 48000.0, 1000.0, -12.0);
        if (withHigh)
            signal.addFrom (0, 0, sine (1, 24000, 48000.0, 12345.0, -100.0), 0, 0, 24000);
        const auto peak = highBandPeakDbfs (signal, 48000.0, 4800, 24000);
        if (withHigh)
            EXPECT_NEAR (peak, -100.0, 0.3);
        else
            EXPECT_LT (peak, -140.0);
    }
}

TEST (ColourSound, AliasesStayFarBelowTheTone)
{
    // Colour 100 % on every band, dynamics neutral.
    struct Level
    {
        double dbfs, limitDb;
    };
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto tone : { 3000.0, 5000.0, 7000.0, 10000.0, 15000.0 })
            for (const auto level : { Level { -6.0, -85.0 }, Level { -0.5, -60.0 } })
            {
                const auto alias = colourAlias (rate, tone, level.dbfs);
                EXPECT_LE (alias.levelDb, level.limitDb)
                    << caseName (rate, juce::String ((int) tone) + " Hz at " + juce::String (level.dbfs) + " dBFS")
                    << ": strongest at " << alias.hz << " Hz";
            }
}

TEST (ColourSound, SmallSignalResponseIsFlat)
{
    // Within 0.2 dB of its own 1 kHz value from 20 Hz to 20 kHz, at a trace of colour and at full.
    const auto hz = logFrequencies (20.0, 20000.0, 60, { 1000.0 });
    const auto oneKilohertz = (size_t) (std::find (hz.begin(), hz.end(), 1000.0) - hz.begin());
    for (const auto rate : baseRates)
        for (const auto colour : { 1.0f, 100.0f })
        {
            const auto response = smallSignalResponse (rate, allBands ("ratio", 1.0f) + allBands ("color", colour), hz);
            const auto span = spanOf (relativeToOwn (response, oneKilohertz));
            EXPECT_LE (span.largestMagnitude(), 0.2)
                << caseName (rate, "colour " + std::to_string ((int) colour) + " %") << ": " << span.low << ".."
                << span.high << " dB";
        }
}

TEST (ColourSound, PartlyColouredSplitSumsLikeTheCleanOne)
{
    // Colour on band 3 alone must not tilt or notch the sum of the bands around it.
    const auto hz = logFrequencies (20.0, 20000.0, 60);
    for (const auto rate : baseRates)
    {
        const auto clean = smallSignalResponse (rate, allBands ("ratio", 1.0f), hz);
        for (const auto colour : { 1.0f, 40.0f })
        {
            const auto settings =
                allBands ("ratio", 1.0f) + Settings { { TarnAudioProcessor::bandId (2, "color"), colour } };
            const auto span = spanOf (relativeTo (smallSignalResponse (rate, settings, hz), clean));
            EXPECT_LE (span.largestMagnitude(), 0.2)
                << caseName (rate, "band 3 colour " + std::to_string ((int) colour) + " %") << ": " << span.low << ".."
                << span.high << " dB";
        }
    }
}

TEST (ColourSound, AtZeroTheOutputIsTheSplitBandsSummedToTheBit)
{
    // With colour 0 and neutral dynamics the colour stage must be out of the path altogether: the
    // output is the minimum-phase bands added up, nothing filtered, delayed or rounded on the way.
    struct Case
    {
        double rate;
        int bands;
    };
    constexpr int block = 512;
    for (const auto c : { Case { 44100.0, 4 }, Case { 48000.0, 6 }, Case { 96000.0, 2 } })
    {
        const auto input = noise (2, 20 * block, -6.0, c.bands);
        const auto settings =
            Settings { { "bands", (float) c.bands } } + allBands ("ratio", 1.0f) + allBands ("color", 0.0f);
        Session session (c.rate, block, settings);
        const auto out = session.render (input);

        // The crossovers where the parameters put them (a skewed range does not hold 10000 exactly).
        TarnAudioProcessor::Crossovers values;
        for (int j = 0; j < TarnAudioProcessor::numCrossovers; ++j)
            values[(size_t) j] =
                session.processor.ioState().getRawParameterValue (TarnAudioProcessor::crossoverId (j))->load();
        const auto crossovers = TarnAudioProcessor::playedCrossovers (values, c.bands, c.rate);

        const juce::ScopedNoDenormals noDenormals;
        tarn::MinimumSplit split;
        split.prepare (c.rate);
        split.setBandCount (c.bands);
        for (int j = 0; j < c.bands - 1; ++j)
            split.updateCrossover (j, crossovers[(size_t) j]);
        std::vector<std::array<std::vector<float>, 2>> bands ((size_t) c.bands);
        for (auto& band : bands)
            band = { std::vector<float> (block), std::vector<float> (block) };
        float* pointers[6][2] {};
        for (size_t k = 0; k < (size_t) c.bands; ++k)
            for (size_t ch = 0; ch < 2; ++ch)
                pointers[k][ch] = bands[k][ch].data();

        for (int pos = 0; pos < input.getNumSamples(); pos += block)
        {
            const float* in[] { input.getReadPointer (0, pos), input.getReadPointer (1, pos) };
            split.process (in, 2, block, pointers);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    float sum = 0.0f;
                    for (const auto& band : bands)
                        sum += band[(size_t) ch][(size_t) i];
                    ASSERT_EQ (out.getSample (ch, pos + i), sum)
                        << caseName (c.rate, std::to_string (c.bands) + " bands") << ", channel " << ch << ", sample "
                        << pos + i;
                }
        }
    }
}

TEST (ParameterChanges, LeaveNothingAbove10kHzOnAOneKilohertzTone)
{
    // A 1 kHz tone at -12 dBFS, 48 kHz, block 256: a step may reach -100 dBFS above 10 kHz, a
    // host's block-by-block automation ramp -110 dBFS. One exception: a threshold ramp at the
    // fastest attack walks the knee's edge through the detector's ripple, and the reduction
    // follows each crossing (-105 dBFS; it was -76 when the threshold jumped every block).
    struct Case
    {
        std::string what;
        Settings settings;
        Move move;
        double rampLimit = -110.0;
    };
    std::vector<Case> cases;
    for (const auto attack : { 0.1f, 15.0f })
    {
        const auto ms = " at attack " + juce::String (attack).toStdString() + " ms";
        cases.push_back ({ "threshold 0 -> -40 dB" + ms,
                           allBands ("att", attack),
                           moveOnAllBands ("thr", 0.0f, -40.0f),
                           attack < 1.0f ? -104.0 : -110.0 });
        cases.push_back (
            { "threshold -40 -> 0 dB" + ms, allBands ("att", attack), moveOnAllBands ("thr", -40.0f, 0.0f) });
    }
    cases.push_back ({ "band gain 0 -> +12 dB", {}, moveOnAllBands ("gain", 0.0f, 12.0f) });
    cases.push_back ({ "band gain 0 -> -12 dB", {}, moveOnAllBands ("gain", 0.0f, -12.0f) });
    for (const auto phase : { 0.0f, 1.0f })
    {
        const auto named = std::string (phase > 0.0f ? ", linear phase" : ", minimum phase");
        const Settings settings { { "phase", phase } };
        cases.push_back ({ "crossover 2 800 -> 1200 Hz" + named, settings, moveOf ("freq2", 800.0f, 1200.0f) });
        cases.push_back ({ "crossover 2 1200 -> 800 Hz" + named, settings, moveOf ("freq2", 1200.0f, 800.0f) });
    }
    cases.push_back ({ "colour 0 -> 40 %", {}, moveOnAllBands ("color", 0.0f, 40.0f) });
    cases.push_back ({ "colour 40 -> 0 %", {}, moveOnAllBands ("color", 40.0f, 0.0f) });

    for (const auto& c : cases)
    {
        const auto step = tonePeakAbove10kDbfs (c.settings, c.move, Change::step);
        const auto ramp = tonePeakAbove10kDbfs (c.settings, c.move, Change::ramp);
        EXPECT_LE (step, -100.0) << "step: " << c.what;
        EXPECT_LE (ramp, c.rampLimit) << "ramp: " << c.what;
    }
}

TEST (NeutralPaths, MinimumPhaseSumIsFlatThroughTheProcessor)
{
    for (const auto& [rate, bands] : { std::pair { 44100.0, 4 }, { 48000.0, 6 }, { 96000.0, 2 } })
        EXPECT_LE (minimumPhaseSumDeviationDb (rate, bands), 0.001)
            << caseName (rate, std::to_string (bands) + " bands");
}

TEST (NeutralPaths, LinearPhaseNullsTheDelayedInputAndPassesDcExactly)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto null = linearPhaseNull (rate);
        EXPECT_LE (null.noiseDb, -140.0) << caseName (rate, "noise");
        EXPECT_EQ (null.dcError, 0.0f) << caseName (rate, "DC");
    }
}

TEST (NeutralPaths, SilenceInGivesExactSilenceOut)
{
    const std::pair<const char*, Settings> cases[] {
        { "defaults", {} },
        { "linear phase", { { "phase", 1.0f } } },
        { "full colour", allBands ("color", 100.0f) },
        { "expanding", allBands ("expand", 1.0f) },
    };
    for (const auto& [what, settings] : cases)
        EXPECT_EQ (silenceOutPeak (48000.0, settings), 0.0f) << what;
}

TEST (NeutralPaths, DeltaPlusOutputIsTheInput)
{
    // Compressing (the defaults), so delta carries something.
    for (const auto linear : { false, true })
        EXPECT_LE (deltaNullDb (48000.0, { { "phase", linear ? 1.0f : 0.0f } }), -140.0)
            << (linear ? "linear" : "minimum") << " phase";
}

TEST (Bypass, TogglingItLeavesNothingAbove10kHzOnAOneKilohertzTone)
{
    // The same yardstick as a parameter step, with the defaults compressing the tone.
    for (const auto linear : { false, true })
        for (const auto on : { true, false })
        {
            const Settings phase { { "phase", linear ? 1.0f : 0.0f } };
            const auto peak =
                tonePeakAbove10kDbfs (phase, moveOf ("bypass", on ? 0.0f : 1.0f, on ? 1.0f : 0.0f), Change::step);
            EXPECT_LE (peak, -100.0) << "bypass " << (on ? "on" : "off") << ", " << (linear ? "linear" : "minimum")
                                     << " phase";
        }
}
