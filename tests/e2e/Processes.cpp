#include "Processes.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

// Everything is prepared before fork: the child only calls async-signal-safe functions.
pid_t spawn (std::vector<std::string> arguments, const std::vector<std::string>& extraEnvironment,
             int outputFd, int reportRead, int reportWrite, int reportFd)
{
    auto environment = mergedEnvironment (extraEnvironment);
    const auto argv = pointers (arguments);
    const auto envp = pointers (environment);

    const auto pid = fork();

    if (pid == 0)
    {
        setpgid (0, 0);
        const auto devNull = open ("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2 (devNull, 0);
        dup2 (outputFd, 1);
        dup2 (outputFd, 2);

        if (reportWrite >= 0)
        {
            close (reportRead);
            dup2 (reportWrite, reportFd);
            fcntl (reportFd, F_SETFD, 0); // dup2 onto itself keeps close-on-exec
        }

        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    if (pid > 0)
        setpgid (pid, pid); // also from here, so the group exists whichever runs first

    return pid;
}

void endGroup (pid_t pid)
{
    if (pid <= 0)
        return;

    kill (-pid, SIGTERM);

    for (int i = 0; i < 300; ++i)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
        {
            kill (-pid, SIGKILL); // anything the leader left behind
            return;
        }

        usleep (10000);
    }

    kill (-pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}
} // namespace

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& arguments,
                                      const std::vector<std::string>& extraEnvironment,
                                      const juce::File& logFile, int lifetimeSeconds, int reportFd)
    : log (logFile)
{
    std::vector<std::string> bounded{ "timeout", "-k", "5", std::to_string (lifetimeSeconds) };
    bounded.insert (bounded.end(), arguments.begin(), arguments.end());

    const auto output =
        open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int report[2] = { -1, -1 };

    if (reportFd >= 0 && pipe2 (report, O_CLOEXEC) != 0)
        report[0] = report[1] = -1;

    pid = spawn (bounded, extraEnvironment, output, report[0], report[1], reportFd);
    close (output);

    if (report[1] >= 0)
        close (report[1]);

    reportPipe = report[0];
}

BackgroundProcess::~BackgroundProcess()
{
    endGroup (pid);

    if (reportPipe >= 0)
        close (reportPipe);
}

bool BackgroundProcess::isRunning()
{
    return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0;
}

juce::String BackgroundProcess::readReport (int timeoutMs)
{
    std::string text;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (reportPipe >= 0 && text.find ('\n') == std::string::npos)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= deadline)
            break;

        pollfd entry{ reportPipe, POLLIN, 0 };

        if (poll (&entry, 1, static_cast<int> (deadline - now)) <= 0)
            break;

        char buffer[64];
        const auto count = read (reportPipe, buffer, sizeof (buffer));

        if (count <= 0)
            break;

        text.append (buffer, static_cast<size_t> (count));
    }

    return juce::String (text).trim();
}

CommandResult runCommand (const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment, int timeoutSeconds)
{
    const auto log = juce::File::createTempFile ("command.log");
    CommandResult result;

    {
        std::vector<std::string> bounded{ "timeout", "-k", "2", std::to_string (timeoutSeconds) };
        bounded.insert (bounded.end(), arguments.begin(), arguments.end());
        const auto output =
            open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const auto pid = spawn (bounded, extraEnvironment, output, -1, -1, -1);
        close (output);

        int status = 0;

        if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
            result.exitCode = WEXITSTATUS (status);
    }

    result.output = log.loadFileAsString();
    log.deleteFile();
    return result;
}

} // namespace e2e
