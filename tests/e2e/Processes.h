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
    BackgroundProcess (const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment, const juce::File& log,
                       int lifetimeSeconds);
    ~BackgroundProcess();

    bool isRunning();
    juce::String logText() const { return log.loadFileAsString(); }

private:
    pid_t pid = -1;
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
