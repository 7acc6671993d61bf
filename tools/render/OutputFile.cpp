/*
 * Writes an output so that a half-made file does not appear under its name: the bytes go into a
 * hidden temporary file beside the target, which takes the target's name once it is complete.
 * create() settles the target and opens the temporary, write() fills it and commit() closes and
 * renames it, in that order; an object destroyed without a commit removes its temporary. A
 * character device or a FIFO is opened in create() and written directly. The names of the
 * temporaries are shared, under a mutex, with a thread that deletes them when a signal stops the
 * run.
 */
#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <streambuf>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillmoor::render
{

namespace
{
// The temporary files of the run, for the thread that removes them when a signal stops it.
// Never destroyed: that thread may still wait for a signal while the process exits.
struct Temporaries
{
    std::mutex mutex;
    std::set<std::string> paths;
};

Temporaries& temporaries()
{
    static auto* instance = new Temporaries();
    return *instance;
}

juce::String reason (int error)
{
    return juce::String (std::strerror (error));
}

// Writes into a file descriptor, all of every write, until one fails.
class DescriptorBuffer final : public std::streambuf
{
public:
    explicit DescriptorBuffer (int fd) : descriptor (fd) {}

    int failure = 0; // the errno of the write that failed

protected:
    // A short write goes on from where it stopped: if 4096 of 10000 bytes are taken, the next call
    // gets the remaining 5904. A count below the one asked for tells the stream that it failed.
    std::streamsize xsputn (const char* data, std::streamsize count) override
    {
        for (std::streamsize done = 0; done < count;)
        {
            const auto written = ::write (descriptor, data + done, static_cast<std::size_t> (count - done));

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                // A write of zero sets no errno, so EIO stands in; looping on it might never end.
                failure = written < 0 ? errno : EIO;
                return done;
            }

            done += written;
        }

        return count;
    }

    // The buffer sets up no put area, so single characters come through here and reach the
    // descriptor at once.
    int_type overflow (int_type c) override
    {
        if (traits_type::eq_int_type (c, traits_type::eof()))
            return traits_type::not_eof (c);

        const auto byte = traits_type::to_char_type (c);
        return xsputn (&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    int descriptor;
};

const char* kindOf (mode_t mode)
{
    if (S_ISBLK (mode))
        return "a block device";

    if (S_ISSOCK (mode))
        return "a socket";

    return "a special file";
}
} // namespace

OutputFile::OutputFile (juce::File targetFile) : target (std::move (targetFile)) {}

OutputFile::~OutputFile()
{
    // commit() sets the descriptor to -1, so it isn't closed twice.
    if (descriptor >= 0)
        close (descriptor);

    if (!committed && !temporaryPath.empty())
        unlink (temporaryPath.c_str());

    forgetTemporary();
}

// An output written straight into has no temporary name. Erasing a name that is already gone does
// nothing, so commit() and the destructor may both come here.
void OutputFile::forgetTemporary()
{
    if (temporaryPath.empty())
        return;

    auto& t = temporaries();
    const std::lock_guard<std::mutex> lock (t.mutex);
    t.paths.erase (temporaryPath);
}

bool OutputFile::create (const juce::String& givenPath, const juce::String& extension, juce::String& error)
{
    // A link leads to the file to write; the name the user gave says what it is to hold.
    auto path = target.getFullPathName().toStdString();

    // Follows links one at a time with lstat, because a rename onto a link would replace the link
    // and not its file. ENOENT ends the walk too: the file is yet to be made.
    for (int links = 0;; ++links)
    {
        struct stat info
        {
        };

        if (lstat (path.c_str(), &info) != 0)
        {
            if (errno == ENOENT)
                break;

            error = "cannot be written: " + reason (errno);
            return false;
        }

        if (S_ISDIR (info.st_mode))
        {
            error = "is a directory";
            return false;
        }

        if (S_ISCHR (info.st_mode) || S_ISFIFO (info.st_mode))
        {
            // Without O_NONBLOCK a FIFO with no reader would wait for one for ever.
            descriptor = open (path.c_str(),
                               O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISFIFO (info.st_mode) ? O_NONBLOCK : 0));

            if (descriptor < 0)
            {
                error = errno == ENXIO
                            ? juce::String ("is a FIFO that nothing reads (start its reader first)")
                            : "cannot be written: " + reason (errno);
                return false;
            }

            // Blocking again, so that a write waits for a slow reader; otherwise a full FIFO would
            // fail it with EAGAIN.
            fcntl (descriptor, F_SETFL, fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
            stream = true;
            return true;
        }

        if (!S_ISLNK (info.st_mode))
        {
            if (!S_ISREG (info.st_mode))
            {
                error = juce::String ("is ") + kindOf (info.st_mode) +
                        ": an output is a file, a character device or a FIFO";
                return false;
            }

            break;
        }

        // Forty links are followed and the next is refused, which ends a ring of links.
        if (links == 40)
        {
            error = "cannot be written: " + reason (ELOOP);
            return false;
        }

        std::string link (PATH_MAX, '\0');
        const auto length = readlink (path.c_str(), link.data(), link.size());

        if (length < 0)
        {
            error = "cannot be written: " + reason (errno);
            return false;
        }

        link.resize (static_cast<std::size_t> (length));
        // A relative link counts from the folder that holds it: "/home/u/out.wav" leading to
        // "takes/a.wav" gives "/home/u/takes/a.wav".
        path = !link.empty() && link[0] == '/' ? link : path.substr (0, path.rfind ('/') + 1) + link;
    }

    if (extension.isNotEmpty() && !target.hasFileExtension (extension))
    {
        error =
            "not a ." + extension + " name: this output is written as a " + extension.toUpperCase() + " file";
        return false;
    }

    const juce::File file{ juce::String (path) };
    const auto folder = file.getParentDirectory();

    if (!folder.isDirectory())
    {
        // Names the folder as the user typed it, "takes" for "takes/out.wav", unless a link led
        // elsewhere.
        const auto given = givenPath.trimCharactersAtEnd ("/");
        const auto named = file == target && given.containsChar ('/');
        error = "cannot be written: no such folder '" +
                (named ? given.upToLastOccurrenceOf ("/", false, false) : folder.getFullPathName()) + "'";
        return false;
    }

    target = file;

    // Hidden, and named after the target, so that an interrupted run shows what it was making.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // In the target's own folder, since rename(2) can't move a file between file systems.
        const auto candidate =
            folder
                .getChildFile ("." + file.getFileName() + ".partial-" +
                               juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
                .getFullPathName()
                .toStdString();

        {
            // Known to the signals' thread from the moment it exists.
            auto& t = temporaries();
            const std::lock_guard<std::mutex> lock (t.mutex);
            // O_EXCL refuses a name that exists, and the loop then draws another. The lock spans
            // opening and inserting, so the signals' thread can't miss a file made in between.
            descriptor = open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (descriptor >= 0)
            {
                t.paths.insert (candidate);
                temporaryPath = candidate;
                return true;
            }
        }

        if (errno != EEXIST)
        {
            error = "cannot be written: " + reason (errno);
            return false;
        }
    }

    error = "cannot be written";
    return false;
}

bool OutputFile::write (const std::function<bool (std::ostream&)>& writeTo, juce::String& error)
{
    DescriptorBuffer buffer (descriptor);
    std::ostream out (&buffer);
    const auto written = writeTo (out) && out.flush().good();

    if (!written || buffer.failure != 0)
    {
        error = "could not be written to its end" +
                (buffer.failure != 0 ? ": " + reason (buffer.failure) : juce::String());
        return false;
    }

    return true;
}

bool OutputFile::commit (juce::String& error)
{
    // Closing may report a write error that came late, so it is checked before the rename puts the
    // file in place.
    const auto closed = close (descriptor);
    const auto closeError = errno;
    descriptor = -1;

    if (closed != 0 && closeError != EINTR)
    {
        error = "could not be written to its end: " + reason (closeError);
        return false;
    }

    if (stream)
    {
        committed = true;
        return true;
    }

    // rename(2) replaces a file in one step, and refuses a directory.
    if (std::rename (temporaryPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error =
            target.isDirectory() ? juce::String ("is a directory") : "cannot be replaced: " + reason (errno);
        return false;
    }

    committed = true;
    forgetTemporary();
    return true;
}

void OutputFile::removeTemporariesOnSignals()
{
    // With SIGPIPE ignored, a write to a FIFO whose reader has gone returns EPIPE, which becomes
    // an error message; the signal would otherwise kill the run.
    std::signal (SIGPIPE, SIG_IGN);

    // Every thread started from here on has them blocked: only this one takes them.
    sigset_t stopping;
    sigemptyset (&stopping);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&stopping, signal);

    pthread_sigmask (SIG_BLOCK, &stopping, nullptr);

    // Waiting in an ordinary thread allows locking and printing, which a signal handler may not
    // do.
    std::thread (
        [stopping]
        {
            int signal = 0;

            while (sigwait (&stopping, &signal) != 0)
                ;

            auto& t = temporaries();
            t.mutex.lock(); // held to the end: no temporary file is made or renamed after this

            for (const auto& path : t.paths)
                unlink (path.c_str());

            const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
            std::fprintf (stderr, "\nquillmoor-render: stopped by %s; nothing more was written\n", name);
            std::fflush (stderr);
            // Leaves at once, without running destructors that could clash with threads still at
            // work. SIGINT (2) gives 130, SIGTERM (15) gives 143.
            _exit (128 + signal);
        })
        .detach();
}

} // namespace quillmoor::render
