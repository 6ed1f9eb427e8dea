// ovruvi-soundcheck: measures how the plug-in sounds, through the processor itself, and prints the
// figures as Markdown tables.
#include "tools/SoundMeasures.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <string>

using namespace soundcheck;

namespace
{
// The default rates named here are typed by hand; the lists in use are passed to ratesFor by each
// table, so a change to one needs the same change to the other. With --quick and no --rates, those
// lists give way to 48000 alone.
constexpr const char* usage = R"(Usage: ovruvi-soundcheck [options]

Measures OV Ruvozidov Ruvi as a mastering engineer would, through the processor itself, and prints
Markdown tables: colour aliasing, the small-signal response with colour, clicks from parameter
steps and automation ramps, and the figures the neutral paths keep.

Options:
  --quick          a reduced set (fewer tones, rates and changes)
  --rates LIST     sample rates in Hz, comma-separated (default: 44100,48000,96000 for aliasing
                   and the neutral figures, 44100,48000 for the responses; changes run at 48000)
  -h, --help       show this text
)";

struct Options
{
    std::vector<double> rates; // empty: each table's own
    bool quick = false;
    bool help = false;
};

// Carries a command-line error from parse to main, which prints the message to the error stream
// and returns 2. It does not derive from std::exception, so a handler for that type would not
// catch it.
struct Failure
{
    std::string message;
};

// Reads the arguments left to right, skipping the program name, and throws Failure at the first
// one it cannot accept. --help only sets a flag, so a bad option after it is still reported. A
// second --rates adds to the first list instead of replacing it.
Options parse (int argc, char* argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--quick")
            o.quick = true;
        else if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg == "--rates")
        {
            // Must come before the ++i below, which steps onto the list and so keeps the loop from
            // reading it as an option.
            if (i + 1 >= argc)
                throw Failure { "--rates needs a list, e.g. --rates 44100,48000" };
            // An empty item, as in "44100,,48000", stays in the list as an empty token and is
            // rejected below.
            for (const auto& item : juce::StringArray::fromTokens (argv[++i], ",", ""))
            {
                const auto text = item.trim();
                const auto rate = text.getDoubleValue();
                // getDoubleValue stops at the first character that is not part of a number, so
                // "44100Hz" would pass as 44100 without the character check. That check also shuts
                // out signs and exponents. Both ends of the range, 8000 and 384000, are accepted.
                if (text.isEmpty() || ! text.containsOnly ("0123456789.") || rate < 8000.0 || rate > 384000.0)
                    throw Failure { "--rates does not accept '" + item.toStdString() + "'" };
                o.rates.push_back (rate);
            }
        }
        else
            throw Failure { "unknown option '" + arg.toStdString() + "' (see --help)" };
    }
    return o;
}

// An explicit list wins over --quick, which wins over the table's own defaults: "--quick --rates
// 96000" runs the reduced set of cases at 96 kHz.
std::vector<double> ratesFor (const Options& o, std::vector<double> defaults)
{
    if (! o.rates.empty())
        return o.rates;
    if (o.quick)
        return { 48000.0 };
    return defaults;
}

// The measures return -400 dB where there is nothing to take a logarithm of. The threshold sits 1
// dB above that value, so such a result prints as "-inf" and not as a measured level.
std::string fixed (double value, int decimals = 1)
{
    if (value <= -399.0)
        return "-inf";
    return juce::String (value, decimals).toStdString();
}

std::string rateText (double sampleRate)
{
    return juce::String (sampleRate / 1000.0, 1).toStdString() + " kHz";
}

// Whole kilohertz as such ("10 kHz"), anything else in hertz ("14099 Hz").
std::string frequencyText (double hz)
{
    if (hz >= 1000.0 && std::fmod (hz, 1000.0) == 0.0)
        return std::to_string ((int) (hz / 1000.0)) + " kHz";
    return std::to_string ((int) std::lround (hz)) + " Hz";
}

// Zero is tested before the conversion, so "exact 0" means the sample is zero and not merely very
// small. The argument must be a magnitude: decibels gives -400 for a negative value, which would
// print as "-inf dBFS".
std::string sampleValue (float linear)
{
    return linear == 0.0f ? "exact 0" : fixed (decibels (linear), 1) + " dBFS";
}

// Rows are printed as they are measured: some take a while.
void header (const std::string& title, const std::string& note, const std::vector<std::string>& columns)
{
    // The blank lines around the title and the note keep Markdown from joining the table to the
    // text before it.
    std::cout << "\n## " << title << "\n\n";
    if (! note.empty())
        std::cout << note << "\n\n";
    // Grows by one "---|" for each column, so three columns give "|---|---|---|", the separator
    // line a Markdown table needs under its heading.
    std::string rule = "|";
    for (const auto& c : columns)
    {
        std::cout << "| " << c << " ";
        rule += "---|";
    }
    std::cout << "|\n" << rule << "\n";
}

// Nothing checks the number of cells against the columns given to header, so the two must be kept
// equal by hand. std::endl flushes, which is what makes a finished row visible while the next one
// is being measured.
void row (const std::vector<std::string>& cells)
{
    for (const auto& c : cells)
        std::cout << "| " << c << " ";
    std::cout << "|" << std::endl;
}

// These serve both as column headings and as extra points of the frequency grid. The responses are
// looked up by exact equality, so a frequency added here must also reach logFrequencies as an
// extra point.
const std::vector<double> namedFrequencies { 20.0, 50.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 };

// Ratio is held at 1 on each band slot, so that differences between two calls come from the colour
// alone.
Settings colourEverywhere (float percent)
{
    return allBands ("ratio", 1.0f) + allBands ("color", percent);
}

// Gives each rate one row per tone and level, plus one quieter case: 5 tones at 2 levels and 1
// more make 11 rows, or 5 rows with --quick.
void colourAliasing (const Options& o)
{
    header ("Colour aliasing",
            "All bands colour 100 %, ratio 1, stereo. Strongest component that is neither the tone nor a "
            "harmonic below Nyquist, dB re the tone (" +
                std::to_string (spectrumSize) + "-point 7-term Blackman-Harris).",
            { "rate", "tone", "level", "strongest non-harmonic", "at" });

    const auto tones = o.quick ? std::vector<double> { 5000.0, 10000.0 }
                               : std::vector<double> { 3000.0, 5000.0, 7000.0, 10000.0, 15000.0 };
    for (const auto rate : ratesFor (o, { 44100.0, 48000.0, 96000.0 }))
    {
        std::vector<std::pair<double, double>> cases;
        for (const auto level : { -6.0, -0.5 })
            for (const auto tone : tones)
                cases.emplace_back (tone, level);
        // Added outside the loops, so the 10 kHz tone at -20 dBFS is measured in the quick set
        // too.
        cases.emplace_back (10000.0, -20.0);

        for (const auto& [tone, level] : cases)
        {
            // colourAlias moves the tone to a nearby spectrum bin before measuring. The row shows
            // the requested frequency, while the last column shows where the strongest component
            // was found.
            const auto worst = colourAlias (rate, tone, level);
            row ({ rateText (rate),
                   frequencyText (tone),
                   fixed (level) + " dBFS",
                   fixed (worst.levelDb) + " dB",
                   frequencyText (worst.hz) });
        }
    }
}

// Renders the colour 0 reference once per rate and each colour once, then prints two rows from the
// same coloured response.
void smallSignalColour (const Options& o)
{
    std::vector<std::string> columns { "rate", "colour", "relative to" };
    for (const auto f : namedFrequencies)
        columns.push_back (frequencyText (f));
    columns.push_back ("largest deviation, 20 Hz-20 kHz");
    header ("Small-signal response with colour",
            "All bands at the colour, ratio 1; a -60 dBFS impulse after 0.5 s of silence. dB relative to "
            "colour 0, or to the response's own 1 kHz value.",
            columns);

    const auto grid = logFrequencies (20.0, 20000.0, o.quick ? 60 : 200, namedFrequencies);
    // The exact comparison finds its entry because 1000.0 is handed to logFrequencies as an extra
    // point and kept unrounded. The index holds for each response measured on this grid.
    const auto oneKilohertz = (size_t) (std::find (grid.begin(), grid.end(), 1000.0) - grid.begin());
    for (const auto rate : ratesFor (o, { 44100.0, 48000.0 }))
    {
        const auto clean = smallSignalResponse (rate, colourEverywhere (0.0f), grid);
        for (const auto colour : { 1.0f, 100.0f })
        {
            const auto coloured = smallSignalResponse (rate, colourEverywhere (colour), grid);
            for (const auto ownValue : { false, true })
            {
                // The two references separate level from shape. If colour raised the whole
                // response by 0.5 dB, the row against colour 0 would read 0.5 throughout, and the
                // row against its own 1 kHz value would read 0.
                const auto relative = ownValue ? relativeToOwn (coloured, oneKilohertz) : relativeTo (coloured, clean);
                std::vector<std::string> cells { rateText (rate),
                                                 fixed (colour, 0) + " %",
                                                 ownValue ? "own 1 kHz" : "colour 0" };
                for (const auto f : namedFrequencies)
                    cells.push_back (
                        fixed (relative[(size_t) (std::find (grid.begin(), grid.end(), f) - grid.begin())], 3));
                // Taken over the whole grid, so it can be larger than any of the named columns
                // before it.
                cells.push_back (fixed (spanOf (relative).largestMagnitude(), 3));
                row (cells);
            }
        }
    }
}

// Prints the lowest and highest deviation separately, because their signs tell a dip in the sum
// from a rise.
void partlyColouredSplit (const Options& o)
{
    header ("Partly coloured split",
            "Colour on band 3 only, ratio 1 everywhere: the small-signal sum relative to colour 0, 20 Hz-20 kHz.",
            { "rate", "band 3 colour", "min dB", "max dB" });

    const auto grid = logFrequencies (20.0, 20000.0, o.quick ? 60 : 200);
    for (const auto rate : ratesFor (o, { 44100.0, 48000.0 }))
    {
        // Colour is left unset here, so the reference uses the colour the processor starts with.
        const auto clean = smallSignalResponse (rate, allBands ("ratio", 1.0f), grid);
        for (const auto colour : { 1.0f, 40.0f, 100.0f })
        {
            // bandId counts from zero, so index 2 is the band that the table calls band 3.
            const auto settings =
                allBands ("ratio", 1.0f) + Settings { { TarnAudioProcessor::bandId (2, "color"), colour } };
            const auto span = spanOf (relativeTo (smallSignalResponse (rate, settings, grid), clean));
            row ({ rateText (rate), fixed (colour, 0) + " %", fixed (span.low, 3), fixed (span.high, 3) });
        }
    }
}

// One row of the change tables: settings hold for the whole render, while move names the
// parameters that change and their two end values.
struct ChangeCase
{
    std::string label;
    Settings settings;
    Move move;
};

// Both change tables take their rows from here, so the ramp figures can be read against the held
// figures of the step table. The full list has 12 cases and the quick one 8. Changes are listed in
// both directions, as going up and going down are measured apart.
std::vector<ChangeCase> changeCases (bool quick)
{
    const auto linear = Settings { { "phase", 1.0f } };
    std::vector<ChangeCase> cases;
    for (const auto attack : { 0.1f, 15.0f })
    {
        // The quick set keeps the 0.1 ms attack and drops the 15 ms one.
        if (quick && attack > 1.0f)
            continue;
        const auto at = allBands ("att", attack);
        // One decimal below 1 ms and none above: "0.1 ms" and "15 ms".
        const auto ms = fixed (attack, attack < 1.0f ? 1 : 0) + " ms";
        cases.push_back (
            { "threshold 0 -> -40 dB, all bands, attack " + ms, at, moveOnAllBands ("thr", 0.0f, -40.0f) });
        cases.push_back (
            { "threshold -40 -> 0 dB, all bands, attack " + ms, at, moveOnAllBands ("thr", -40.0f, 0.0f) });
    }
    cases.push_back ({ "band gain 0 -> +12 dB, all bands", {}, moveOnAllBands ("gain", 0.0f, 12.0f) });
    cases.push_back ({ "band gain 0 -> -12 dB, all bands", {}, moveOnAllBands ("gain", 0.0f, -12.0f) });
    cases.push_back ({ "crossover 2 800 -> 1200 Hz, minimum phase", {}, moveOf ("freq2", 800.0f, 1200.0f) });
    cases.push_back ({ "crossover 2 1200 -> 800 Hz, minimum phase", {}, moveOf ("freq2", 1200.0f, 800.0f) });
    if (! quick)
    {
        cases.push_back ({ "crossover 2 800 -> 1200 Hz, linear phase", linear, moveOf ("freq2", 800.0f, 1200.0f) });
        cases.push_back ({ "crossover 2 1200 -> 800 Hz, linear phase", linear, moveOf ("freq2", 1200.0f, 800.0f) });
    }
    cases.push_back ({ "colour 0 -> 40 %, all bands", {}, moveOnAllBands ("color", 0.0f, 40.0f) });
    cases.push_back ({ "colour 40 -> 0 %, all bands", {}, moveOnAllBands ("color", 40.0f, 0.0f) });
    return cases;
}

// Each row takes five renders: three for the step at its different positions and one for each held
// value. A step figure close to the higher of the two held figures means that the change itself
// added little.
void parameterSteps (const Options& o)
{
    header ("Parameter steps",
            "1 kHz tone at -12 dBFS, stereo, 48 kHz, block 256, defaults otherwise; the step 0.5 s in, the worst "
            "of three successive block boundaries. Peak above 10 kHz from 0.25 s to 0.5 s after the step, and the "
            "same with the value held at either end (the steady-state floor).",
            { "change", "step: peak > 10 kHz", "held before", "held after" });
    for (const auto& c : changeCases (o.quick))
        row ({ c.label,
               fixed (tonePeakAbove10kDbfs (c.settings, c.move, Change::step)) + " dBFS",
               fixed (tonePeakAbove10kDbfs (c.settings, c.move, Change::holdFrom)) + " dBFS",
               fixed (tonePeakAbove10kDbfs (c.settings, c.move, Change::holdTo)) + " dBFS" });
}

void parameterRamps (const Options& o)
{
    header ("Automation ramps",
            "The same changes as host automation: a new value every 256-sample block for 0.5 s. Peak above 10 kHz "
            "from 0.25 s to 0.5 s after the ramp (the held figures are in the table above).",
            { "change", "ramp: peak > 10 kHz" });
    for (const auto& c : changeCases (o.quick))
        row ({ c.label, fixed (tonePeakAbove10kDbfs (c.settings, c.move, Change::ramp)) + " dBFS" });
}

// Minimum phase, a little of everything: the output of each host block size against block 256.
float blockSizeDifference (double rate, int blockSize)
{
    // Sets different parameters on different bands, so that one render exercises several kinds of
    // processing at once.
    const auto settings = Settings { { "b2_thr", -30.0f }, { "b3_color", 50.0f }, { "b1_expand", 1.0f } };
    auto input = sine (2, (int) (0.5 * rate), rate, 700.0, -6.0);
    // The fixed seed gives the same hiss on each call, so the block sizes in the table are all
    // judged on the same input.
    const auto hiss = noise (2, input.getNumSamples(), -30.0, 5);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, hiss, c, 0, input.getNumSamples());
    const auto reference = render (rate, 256, settings, input);
    // Both renders are compared from sample 0 with no alignment, so a difference in delay between
    // block sizes would show up as well.
    return largestDifference (render (rate, blockSize, settings, input), 0, reference, 0, input.getNumSamples());
}

// The limit column is text for the reader. The measured values are not compared with it, and the
// exit status does not depend on them.
void neutralFigures (const Options& o)
{
    header ("Figures the neutral paths keep",
            "Neutral means ratio 1 on every band and colour 0.",
            { "figure", "case", "measured", "limit" });
    const auto rates = ratesFor (o, { 44100.0, 48000.0, 96000.0 });

    for (const auto rate : rates)
        row ({ "minimum-phase sum: largest deviation from flat, 20 Hz-20 kHz",
               rateText (rate) + ", 4 and 6 bands",
               fixed (std::max (minimumPhaseSumDeviationDb (rate, 4), minimumPhaseSumDeviationDb (rate, 6)), 5) + " dB",
               "0.001 dB" });

    for (const auto rate : rates)
    {
        // Measured once for the two rows that follow, as it takes a render for the noise and
        // another for the constant.
        const auto null = linearPhaseNull (rate);
        row ({ "linear-phase null: output - delayed input",
               rateText (rate),
               fixed (null.noiseDb) + " dB re input",
               "-140 dB" });
        row ({ "linear-phase DC",
               rateText (rate),
               null.dcError == 0.0f ? "exact" : sampleValue (null.dcError) + " off",
               "exact" });
    }

    // An empty Settings leaves each parameter at the value the processor starts with.
    const std::pair<const char*, Settings> silentCases[] {
        { "defaults, minimum phase", {} },
        { "defaults, linear phase", { { "phase", 1.0f } } },
        { "colour 100 % on all bands", allBands ("color", 100.0f) },
        { "expanding, all bands", allBands ("expand", 1.0f) },
    };
    for (const auto& [label, settings] : silentCases)
        row ({ "silence in: largest output sample",
               std::string (label) + ", 48 kHz",
               sampleValue (silenceOutPeak (48000.0, settings)),
               "exact 0" });

    // Block 1 calls the processor once per sample, and 100 does not divide the reference size of
    // 256, so block edges fall at different places in the two renders.
    for (const auto block : o.quick ? std::vector<int> { 1, 4096 } : std::vector<int> { 1, 100, 1024, 4096 })
    {
        const auto difference = blockSizeDifference (48000.0, block);
        row ({ "host block size vs 256, minimum phase",
               "block " + std::to_string (block) + ", 48 kHz",
               difference == 0.0f ? "identical" : sampleValue (difference) + " apart",
               "identical" });
    }

    for (const auto linear : { false, true })
        row ({ "delta + output - input (defaults, compressing noise)",
               std::string (linear ? "linear" : "minimum") + " phase, 48 kHz",
               fixed (deltaNullDb (48000.0, { { "phase", linear ? 1.0f : 0.0f } })) + " dB re input",
               "-140 dB" });

    for (const auto linear : { false, true })
        for (const auto on : { true, false })
        {
            const Settings settings { { "phase", linear ? 1.0f : 0.0f } };
            // Switching on moves bypass from 0 to 1 and switching off from 1 to 0, so "held
            // before" is the processed sound in the first case and the bypassed sound in the
            // second.
            const auto move = moveOf ("bypass", on ? 0.0f : 1.0f, on ? 1.0f : 0.0f);
            row ({ "bypass toggle: peak > 10 kHz, 1 kHz at -12 dBFS (held before / after)",
                   std::string (on ? "on" : "off") + ", " + (linear ? "linear" : "minimum") + " phase, 48 kHz",
                   fixed (tonePeakAbove10kDbfs (settings, move, Change::step)) + " dBFS (" +
                       fixed (tonePeakAbove10kDbfs (settings, move, Change::holdFrom)) + " / " +
                       fixed (tonePeakAbove10kDbfs (settings, move, Change::holdTo)) + ")",
                   "-100 dBFS" });
        }
}
} // namespace

// Returns 0 after the tables or the help text, and 2 when the command line is not accepted.
int main (int argc, char* argv[])
{
    Options options;
    try
    {
        options = parse (argc, argv);
    }
    catch (const Failure& f)
    {
        std::cerr << "ovruvi-soundcheck: " << f.message << "\n";
        return 2;
    }
    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    // Has to exist before the first processor is built and outlive the last one, so it stays in
    // scope for all the tables. It comes after the help exit because printing the usage text does
    // not need it.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    std::cout << "# OV Ruvozidov Ruvi sound check" << (options.quick ? " (quick)" : "") << "\n";
    colourAliasing (options);
    smallSignalColour (options);
    partlyColouredSplit (options);
    parameterSteps (options);
    // Must follow parameterSteps, because its note sends the reader to the held figures "in the
    // table above".
    parameterRamps (options);
    neutralFigures (options);
    return 0;
}
