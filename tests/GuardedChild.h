// Runs a program in a child process with a hang guard, so that a case that hangs or crashes fails
// that case instead of ending the test run.
#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ruvitest
{
struct ChildOutcome
{
    std::string failure; // empty when the child exited with status 0 in time
    std::chrono::milliseconds took {};
};

// Runs program with args; env holds variables set for the child only (an empty value unsets).
inline ChildOutcome runGuarded (const std::string& program,
                                const std::vector<std::string>& args,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::chrono::milliseconds limit)
{
    const juce::TemporaryFile err;
    const int errFd = ::open (err.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const auto start = std::chrono::steady_clock::now();
    const auto pid = ::fork();
    if (pid == 0)
    {
        if (errFd >= 0)
            ::dup2 (errFd, STDERR_FILENO);
        for (const auto& [name, value] : env)
        {
            if (value.empty())
                ::unsetenv (name.c_str());
            else
                ::setenv (name.c_str(), value.c_str(), 1);
        }
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }
    if (errFd >= 0)
        ::close (errFd);

    ChildOutcome outcome;
    if (pid < 0)
    {
        outcome.failure = "fork failed";
        return outcome;
    }

    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() - start > limit)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            outcome.failure = "did not return within the hang guard";
            return outcome;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        outcome.failure = (WIFSIGNALED (status) ? "killed by signal " + std::to_string (WTERMSIG (status))
                                                : "exit status " + std::to_string (WEXITSTATUS (status))) +
                          "\n" + err.getFile().loadFileAsString().substring (0, 4000).toStdString();
    return outcome;
}
} // namespace ruvitest
