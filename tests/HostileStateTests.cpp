// Hostile state blocks, each restored into a real processor in a child process (the probe), so that
// a hang or a crash fails the case instead of ending the run. The blocks come from the checked-in
// corpus (which the fuzz target also runs) and, for the large ones, from the table in code.

#include "kit/prefs/StateReader.h"
#include "tests/fuzz/HostileStates.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    const juce::TemporaryFile out, err;
    const std::string probe = RUVI_STATE_PROBE;
    const auto blockPath = blockFile.getFullPathName().toStdString();
    const auto outPath = out.getFile().getFullPathName().toStdString();
    const int errFd = ::open (err.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    const auto pid = ::fork();
    if (pid == 0)
    {
        if (errFd >= 0)
            ::dup2 (errFd, STDERR_FILENO);
        ::execl (probe.c_str(), probe.c_str(), blockPath.c_str(), outPath.c_str(), static_cast<char*> (nullptr));
        ::_exit (127);
    }
    if (errFd >= 0)
        ::close (errFd);

    ProbeResult result;
    if (pid < 0)
    {
        result.failure = "fork failed";
        return result;
    }

    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() - start > probeTimeout)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            result.failure = "did not return within the hang guard";
            return result;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        result.failure = (WIFSIGNALED (status) ? "killed by signal " + std::to_string (WTERMSIG (status))
                                               : "exit status " + std::to_string (WEXITSTATUS (status))) +
                         "\n" + err.getFile().loadFileAsString().substring (0, 4000).toStdString();
        return result;
    }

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
