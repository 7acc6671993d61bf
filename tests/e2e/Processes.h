#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e
{

// A program run in the background in a process group of its own, under `timeout` so that it
// ends by itself even if the test dies. The destructor ends the group and waits for it.
class BackgroundProcess
{
public:
    // extraEnvironment holds "NAME=value" entries added to (or replacing) this process's own.
    // If reportFd >= 0, the child gets the write end of a pipe as that descriptor and
    // readReport() returns what it writes there.
    BackgroundProcess (const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment, const juce::File& log,
                       int lifetimeSeconds, int reportFd = -1);
    ~BackgroundProcess();

    bool isRunning();
    juce::String readReport (int timeoutMs);
    juce::String logText() const { return log.loadFileAsString(); }

private:
    pid_t pid = -1;
    int reportPipe = -1;
    juce::File log;

    JUCE_DECLARE_NON_COPYABLE (BackgroundProcess)
};

struct CommandResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs a short command to its end, bounded in time, and collects its stdout and stderr.
CommandResult runCommand (const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment, int timeoutSeconds);

} // namespace e2e
