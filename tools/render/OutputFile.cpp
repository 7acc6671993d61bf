/*
 * Reserves a uniquely named empty file in the target's folder, lets the caller fill it through
 * temporary(), then renames it over the target. Call create first and commit only after it has
 * succeeded and the content is complete. The committed flag links commit to the destructor, which
 * deletes the temporary file unless the rename went through.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillmoor::render
{

OutputFile::OutputFile (juce::File targetFile) : target (std::move (targetFile)) {}

OutputFile::~OutputFile()
{
    // temporaryFile is still empty if create was never called or failed.
    if (!committed && temporaryFile != juce::File())
        temporaryFile.deleteFile();
}

bool OutputFile::create (const juce::String& givenPath, juce::String& error)
{
    if (target.isDirectory())
    {
        error = "is a directory";
        return false;
    }

    const auto folder = target.getParentDirectory();

    if (!folder.isDirectory())
    {
        // For "out/mix.wav" the message names 'out', as typed; a bare "mix.wav" has no folder
        // part, so the full path is shown.
        const auto given = givenPath.trimCharactersAtEnd ("/");
        error = "cannot be written: no such folder '" +
                (given.containsChar ('/') ? given.upToLastOccurrenceOf ("/", false, false)
                                          : folder.getFullPathName()) +
                "'";
        return false;
    }

    // Hidden, and named after the target, so that an interrupted run shows what it was making.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate =
            folder.getChildFile ("." + target.getFileName() + ".partial-" +
                                 juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        // O_EXCL makes open fail if the name exists, so another file is never reused; only that
        // failure, EEXIST, leads to a new random name.
        const auto descriptor =
            open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor >= 0)
        {
            close (descriptor);
            temporaryFile = candidate;
            return true;
        }

        if (errno != EEXIST)
        {
            error = "cannot be written: " + juce::String (std::strerror (errno));
            return false;
        }
    }

    error = "cannot be written";
    return false;
}

bool OutputFile::commit (juce::String& error)
{
    // rename(2) replaces a file in one step, and refuses a directory.
    if (std::rename (temporaryFile.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = target.isDirectory() ? "is a directory"
                                     : "cannot be replaced: " + juce::String (std::strerror (errno));
        return false;
    }

    committed = true;
    return true;
}

} // namespace quillmoor::render
