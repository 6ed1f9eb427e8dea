// Hostile state blocks, each restored into a real processor in a child process (the probe), so that
// a hang or a crash fails the case instead of ending the run. The blocks come from the checked-in
// corpus (which the fuzz target also runs) and, for the large ones, from the table in code.

#include "kit/prefs/StateReader.h"
#include "tests/GuardedChild.h"
#include "tests/fuzz/HostileStates.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

namespace
{
// A hang guard, far above what any block takes, sanitizers included.
constexpr auto probeTimeout = std::chrono::seconds (20);

struct ProbeResult
{
    std::string failure;                                   // empty when the probe finished and reported
    std::map<std::string, std::pair<float, float>> values; // id -> before, after
    int children = -1;
};

ProbeResult runProbe (const juce::File& blockFile)
{
    const juce::TemporaryFile out;
    ProbeResult result;
    result.failure = ruvitest::runGuarded (
                         RUVI_STATE_PROBE,
                         { blockFile.getFullPathName().toStdString(), out.getFile().getFullPathName().toStdString() },
                         {},
                         probeTimeout)
                         .failure;
    if (! result.failure.empty())
        return result;

    std::istringstream report (out.getFile().loadFileAsString().toStdString());
    std::string id;
    while (report >> id)
    {
        if (id == "children")
        {
            report >> result.children;
            continue;
        }
        float before = 0.0f, after = 0.0f;
        report >> before >> after;
        result.values[id] = { before, after };
    }
    if (result.values.size() != 82 || result.children < 0)
        result.failure = "incomplete report";
    return result;
}

void checkOutcome (const std::string& name, const ProbeResult& result, const hostile::Outcome* outcome)
{
    ASSERT_EQ (result.failure, "") << name;

    // Whatever a block holds, the tree keeps its parameters and a bounded number of others.
    EXPECT_LE (result.children, 82 + family::StateLimits {}.maxUnknownElements) << name;
    if (outcome == nullptr)
        return;

    for (const auto& [id, values] : result.values)
    {
        const auto expected =
            *outcome == hostile::Outcome::applied && id == "b1_thr" ? hostile::appliedThreshold : values.first;
        EXPECT_EQ (values.second, expected) << name << ": " << id;
    }
}
} // namespace

TEST (HostileStateBlocks, EachIsRefusedOrAppliedSafelyInAChildProcess)
{
    const auto table = hostile::blocks();
    const juce::File corpus (RUVI_STATE_CORPUS);
    ASSERT_TRUE (corpus.isDirectory()) << RUVI_STATE_CORPUS;

    std::set<std::string> seen;
    for (const auto& file : corpus.findChildFiles (juce::File::findFiles, false))
    {
        const auto name = file.getFileName().toStdString();
        const auto entry =
            std::find_if (table.begin(), table.end(), [&name] (const hostile::Block& b) { return b.name == name; });
        if (entry != table.end())
        {
            // A table case: the file must hold the table's bytes.
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            EXPECT_TRUE (bytes.matches (entry->bytes.data(), entry->bytes.size()))
                << name << " differs from the table: rewrite the corpus with ruvi_state_probe --write-corpus";
            seen.insert (name);
        }
        // Anything else is an input the fuzzer found: it must restore cleanly, whatever it does.
        checkOutcome (name, runProbe (file), entry != table.end() ? &entry->outcome : nullptr);
    }

    for (const auto& block : table)
    {
        if (block.bytes.size() <= hostile::corpusFileLimit)
        {
            EXPECT_EQ (seen.count (block.name), 1u)
                << block.name << " is missing from the corpus: write it with ruvi_state_probe --write-corpus";
            continue;
        }
        const juce::TemporaryFile file;
        ASSERT_TRUE (file.getFile().replaceWithData (block.bytes.data(), block.bytes.size()));
        checkOutcome (block.name, runProbe (file.getFile()), &block.outcome);
    }
}
