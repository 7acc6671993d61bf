#include "Processes.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e
{

namespace
{
std::vector<std::string> mergedEnvironment (const std::vector<std::string>& extra)
{
    std::vector<std::string> result;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('=') + 1);
        auto replaced = false;

        for (const auto& added : extra)
            replaced = replaced || added.compare (0, name.size(), name) == 0;

        if (!replaced)
            result.push_back (text);
    }

    result.insert (result.end(), extra.begin(), extra.end());
    return result;
}

std::vector<char*> pointers (std::vector<std::string>& strings)
{
    std::vector<char*> result;

    for (auto& text : strings)
        result.push_back (text.data());

    result.push_back (nullptr);
    return result;
}

// Runs the program under `timeout`, in a new process group, with stdout and stderr in the log.
// Everything is prepared before fork: the child only calls async-signal-safe functions.
pid_t spawn (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
             const juce::File& log, int lifetimeSeconds)
{
    std::vector<std::string> bounded{ "timeout", "-k", "5", std::to_string (lifetimeSeconds) };
    bounded.insert (bounded.end(), arguments.begin(), arguments.end());
    auto environment = mergedEnvironment (extraEnvironment);
    const auto argv = pointers (bounded);
    const auto envp = pointers (environment);

    const auto output =
        open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto input = open ("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto pid = fork();

    if (pid == 0)
    {
        setpgid (0, 0);
        dup2 (input, 0);
        dup2 (output, 1);
        dup2 (output, 2);
        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    if (pid > 0)
        setpgid (pid, pid); // also from here, so the group exists whichever runs first

    close (output);
    close (input);
    return pid;
}

// Looks without reaping: a zombie leader keeps its process group's id reserved, so signals to
// the group can never reach a stranger that was given the same id.
bool hasExited (pid_t pid)
{
    siginfo_t info{};
    return waitid (P_PID, static_cast<id_t> (pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid;
}

void endGroup (pid_t pid)
{
    if (pid <= 0)
        return;

    if (!hasExited (pid))
        kill (-pid, SIGTERM);

    for (int i = 0; i < 300 && !hasExited (pid); ++i)
        usleep (10000);

    kill (-pid, SIGKILL); // whatever is left in the group
    waitpid (pid, nullptr, 0);
}
} // namespace

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& extraEnvironment,
                                      const juce::File& logFile, int lifetimeSeconds)
    : pid (spawn (arguments, extraEnvironment, logFile, lifetimeSeconds)), log (logFile)
{
}

BackgroundProcess::~BackgroundProcess()
{
    endGroup (pid);
}

bool BackgroundProcess::isRunning()
{
    return pid > 0 && !hasExited (pid);
}

CommandResult runCommand (const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment, int timeoutSeconds)
{
    const auto log = juce::File::createTempFile ("command.log");
    CommandResult result;
    const auto pid = spawn (arguments, extraEnvironment, log, timeoutSeconds);
    int status = 0;

    if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);

    result.output = log.loadFileAsString();
    log.deleteFile();
    return result;
}

} // namespace e2e
