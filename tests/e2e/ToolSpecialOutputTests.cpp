// quillmoor-render's outputs that are not plain files, and a render stopped by a signal. A device
// or a FIFO that is there already is written straight into and stays what it is, a link stays a
// link and its target gets the output, any other kind of file is refused; a stopped run removes
// what it was writing and leaves earlier outputs alone. Device nodes are made as root (the
// tests run as root here and in CI) and skipped otherwise.

#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace
{
using e2e::ScratchDirectory;

using e2e::withPlugin;

mode_t modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
}

bool makeNode (const juce::File& file, mode_t kind, unsigned major, unsigned minor)
{
    return mknod (file.getFullPathName().toRawUTF8(), kind | 0666, makedev (major, minor)) == 0;
}

bool isRoot()
{
    return geteuid() == 0;
}

const char* const twoTaps = "0.05 tap record\n0.15 tap record\n0.3 end\n";

// What every run below writes when it succeeds: 0.3 s of stereo 32-bit float.
constexpr std::size_t wavBytes = 82 + 14400 * 2 * 4;

TEST (ToolOutputs, ACharacterDeviceIsWrittenIntoAndStaysADevice)
{
    if (!isRoot())
        GTEST_SKIP() << "making a device node needs root";

    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (twoTaps));
    // The null device, under a name of the scratch folder's own.
    ASSERT_TRUE (makeNode (directory.file ("null"), S_IFCHR, 1, 3));
    ASSERT_EQ (symlink ("null", directory.file ("to-null").getFullPathName().toRawUTF8()), 0);

    // Every output into it at once, and through a link: each stays what it was.
    const auto run = e2e::runTool (
        withPlugin ({ "perf.txt", "-o", "null", "--plot", "null", "--state-out", "to-null" }), directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (S_ISCHR (modeOf (directory.file ("null"))));
    EXPECT_TRUE (S_ISLNK (modeOf (directory.file ("to-null"))));
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "null", "perf.txt", "to-null" }));
}

TEST (ToolOutputs, AFifoIsWrittenIntoWhenItHasAReaderAndRefusedWhenItHasNone)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (twoTaps));
    const auto fifo = directory.file ("pipe");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // No reader: refused at once rather than waiting for one.
    const auto alone = e2e::runTool (withPlugin ({ "perf.txt", "-o", "pipe" }), directory);
    EXPECT_EQ (alone.exitCode, 2);
    EXPECT_EQ (alone.output,
               "quillmoor-render: pipe: is a FIFO that nothing reads (start its reader first)\n");

    // A reader gets the whole WAV. It waits in open() until the tool opens the other end.
    std::string received;
    std::thread reader (
        [&]
        {
            const auto descriptor = open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            char chunk[65536];

            for (ssize_t n; descriptor >= 0 && (n = read (descriptor, chunk, sizeof chunk)) > 0;)
                received.append (chunk, static_cast<std::size_t> (n));

            if (descriptor >= 0)
                close (descriptor);
        });

    // The reader's open() counts as a reader only once it is waiting.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto run = e2e::runTool (withPlugin ({ "perf.txt", "-o", "pipe" }), directory);

    // Should the tool not have opened it, the reader is let go.
    if (const auto writer = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        writer >= 0)
        close (writer);

    reader.join();
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (received.size(), wavBytes);
    EXPECT_EQ (received.substr (0, 4), "RIFF");
    EXPECT_TRUE (S_ISFIFO (modeOf (fifo)));
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "perf.txt", "pipe" }));
}

TEST (ToolOutputs, ALinkStaysALinkAndTheFileItLeadsToGetsTheOutput)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (twoTaps));
    ASSERT_TRUE (directory.file ("takes").createDirectory());
    ASSERT_TRUE (directory.file ("takes/old.wav").replaceWithText ("an earlier take"));

    // To a file, through a second link, and to a name not taken yet.
    ASSERT_EQ (symlink ("takes/old.wav", directory.file ("out.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("out.wav", directory.file ("again.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("takes/new.png", directory.file ("plot.png").getFullPathName().toRawUTF8()), 0);

    for (const auto* output : { "out.wav", "again.wav" })
    {
        SCOPED_TRACE (output);
        const auto run =
            e2e::runTool (withPlugin ({ "perf.txt", "-o", output, "--plot", "plot.png" }), directory);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (directory.file ("takes/old.wav").getSize(), static_cast<juce::int64> (wavBytes));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (directory.file ("takes/new.png")).isValid());
    }

    for (const auto* link : { "out.wav", "again.wav", "plot.png" })
        EXPECT_TRUE (S_ISLNK (modeOf (directory.file (link)))) << link;

    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "again.wav", "out.wav", "perf.txt", "plot.png",
                                                          "takes", "takes/new.png", "takes/old.wav" }));
}

TEST (ToolOutputs, AnyOtherKindOfFileIsRefusedAndLeftAsItIs)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (twoTaps));

    const auto socketFile = directory.file ("socket.wav");
    const auto listening = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof address.sun_path - 1);
    ASSERT_EQ (bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof address), 0);

    struct Case
    {
        const char* name;
        const char* message;
    };
    std::vector<Case> cases{ { "socket.wav",
                               "is a socket: an output is a file, a character device or a FIFO" } };

    if (isRoot() && makeNode (directory.file ("disk.wav"), S_IFBLK, 7, 200))
        cases.push_back (
            { "disk.wav", "is a block device: an output is a file, a character device or a FIFO" });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = modeOf (directory.file (c.name));
        const auto run = e2e::runTool (withPlugin ({ "perf.txt", "-o", c.name }), directory);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_EQ (run.output, juce::String ("quillmoor-render: ") + c.name + ": " + c.message + "\n");
        EXPECT_EQ (modeOf (directory.file (c.name)), before);
    }

    close (listening);
}

// Starts the tool as runTool does, in the folder with HOME there and no display; its stderr goes
// to the log.
pid_t startTool (const juce::StringArray& arguments, const ScratchDirectory& directory, const juce::File& log)
{
    std::vector<std::string> strings{ e2e::renderTool().getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& s : strings)
        argv.push_back (s.data());

    argv.push_back (nullptr);
    const auto home = "HOME=" + directory.get().getFullPathName().toStdString();
    std::string display = "DISPLAY=:65001";
    char* envp[] = { const_cast<char*> (home.c_str()), display.data(), nullptr };
    const auto folder = directory.get().getFullPathName().toStdString();
    const auto output =
        open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto pid = fork();

    if (pid == 0)
    {
        dup2 (output, 1);
        dup2 (output, 2);

        if (chdir (folder.c_str()) == 0)
            execve (argv[0], argv.data(), envp);

        _exit (127);
    }

    close (output);
    return pid;
}

// The exit status, or -1 if the process has not ended within the time (it is then killed).
int waitFor (pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;

    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            return -1;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

TEST (ToolOutputs, ASignalStopsARenderLeavingNoPartialFileAndEarlierOutputsAsTheyWere)
{
    const juce::TemporaryFile log ("stopped.log");

    for (const auto& [signal, name, status] :
         { std::tuple{ SIGINT, "SIGINT", 130 }, std::tuple{ SIGTERM, "SIGTERM", 143 },
           std::tuple{ SIGHUP, "SIGHUP", 129 } })
    {
        SCOPED_TRACE (name);
        const ScratchDirectory directory;
        // Ten minutes in blocks of four samples: several seconds of work.
        ASSERT_TRUE (
            directory.file ("long.txt").replaceWithText ("0.5 tap record\n1.5 tap record\n600 end\n"));
        ASSERT_TRUE (directory.file ("out.wav").replaceWithText ("an earlier render"));
        const auto earlier = directory.fileNames();

        const auto pid = startTool (withPlugin ({ "long.txt", "-o", "out.wav", "--plot", "out.png",
                                                  "--state-out", "song.state", "--block", "4" }),
                                    directory, log.getFile());
        ASSERT_GT (pid, 0);

        // Stopped once it is under way: its temporary files are there.
        const auto partials = [&directory]
        {
            return directory.get()
                .findChildFiles (juce::File::findFiles, false, ".*.partial-*", juce::File::FollowSymlinks::no)
                .size();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (partials() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        // And a moment later, in the middle of the render.
        EXPECT_EQ (partials(), 3);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        kill (pid, signal);

        EXPECT_EQ (waitFor (pid, std::chrono::seconds (30)), status);
        EXPECT_EQ (directory.fileNames(), earlier);
        EXPECT_EQ (directory.file ("out.wav").loadFileAsString(), "an earlier render");
        EXPECT_TRUE (log.getFile().loadFileAsString().endsWith (
            juce::String ("quillmoor-render: stopped by ") + name + "; nothing more was written\n"))
            << log.getFile().loadFileAsString();
    }
}
} // namespace
