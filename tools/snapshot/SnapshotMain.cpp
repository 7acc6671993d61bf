// Renders the plug-in's real window, as a host would open it, to a PNG file. No display needed.

#include "WindowPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <vector>

namespace
{
using windowPicture::operationIds;

// The operation names come from operationIds(), the same list that checks --lit, so the help text
// cannot name one that --lit refuses.
void printUsage()
{
    std::cout << "usage: quillmoor-snapshot [options] OUTPUT.png\n"
                 "\n"
                 "Opens the plug-in's editor on a fresh processor and writes a picture of it.\n"
                 "\n"
                 "  --size WxH        window size as a host would restore it (default 480x480)\n"
                 "  --scale F         pixels per window pixel in the picture (default 1)\n"
                 "  --state FILE      restore a saved plug-in state first\n"
                 "  --lit NAME,...    light these operations' status lights fully\n"
                 "                    ("
              << operationIds().joinIntoString (" ")
              << ")\n"
                 "  --pulse LEVEL     loop pulse added to every light, 0 to 1 (default 0)\n"
                 "  --show STATE      draw the loop display in a made-up state (see --states)\n"
                 "  --states          list the states --show draws, and stop\n"
                 "  --strips          write only the two strips, one over the other (480x130;\n"
                 "                    at 480x480 and scale 1 only)\n"
                 "  --help            show this text\n";
}

// Returns the exit code 1 so that run() can report and stop in one statement. Errors go to stderr,
// apart from the result line on stdout.
int fail (const juce::String& message)
{
    std::cerr << "quillmoor-snapshot: " << message << "\n";
    return 1;
}

bool parseSize (const juce::String& text, int& width, int& height)
{
    const auto parts = juce::StringArray::fromTokens (text, "x", {});

    if (parts.size() != 2 || !parts[0].containsOnly ("0123456789") || !parts[1].containsOnly ("0123456789"))
        return false;

    // A side without digits, as in "480x", passes the tests above but reads as 0 and fails here.
    // Both outputs are written before the range is checked, so a caller must not use them after
    // false.
    width = parts[0].getIntValue();
    height = parts[1].getIntValue();
    return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

int run (const juce::ArgumentList& args)
{
    // Tested before the other arguments are parsed, so --help wins even beside an option that
    // would be refused.
    if (args.containsOption ("--help|-h"))
    {
        printUsage();
        return 0;
    }

    if (args.containsOption ("--states"))
    {
        for (const auto& state : windowPicture::states())
            std::cout << state.name << ": " << state.what << "\n";

        return 0;
    }

    windowPicture::Options options;
    juce::File stateFile, output;
    const auto onlyStrips = args.containsOption ("--strips");

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        // "--scale=2" yields "2" and leaves i alone; "--scale 2" moves i on, so the loop does not
        // meet the value again as an output file. At the end of the list the value is an empty
        // string.
        const auto takeValue = [&]() -> juce::String
        {
            if (arg.text.contains ("="))
                return arg.text.fromFirstOccurrenceOf ("=", false, false);

            return ++i < args.size() ? args[i].text : juce::String();
        };

        if (arg.isLongOption ("size"))
        {
            if (!parseSize (takeValue(), options.width, options.height))
                return fail ("--size wants WIDTHxHEIGHT, e.g. 480x480");
        }
        else if (arg.isLongOption ("scale"))
        {
            const auto text = takeValue();
            options.scale = text.getFloatValue();

            // Written as a negated range so that a NaN fails too. A missing value or a word reads
            // as 0 and is refused by the lower bound.
            if (!(options.scale > 0.0f && options.scale <= 8.0f))
                return fail ("--scale wants a number above 0 and at most 8");
        }
        else if (arg.isLongOption ("pulse"))
        {
            const auto text = takeValue();
            options.pulse = text.getFloatValue();

            // Emptiness needs its own test here: a missing value reads as 0, which is a valid
            // level.
            if (text.isEmpty() || !(options.pulse >= 0.0f && options.pulse <= 1.0f))
                return fail ("--pulse wants a level from 0 to 1");
        }
        else if (arg.isLongOption ("lit"))
        {
            options.lit = juce::StringArray::fromTokens (takeValue(), ",", {});

            for (const auto& name : options.lit)
                if (!operationIds().contains (name))
                    return fail ("unknown operation for --lit: " + name);
        }
        else if (arg.isLongOption ("strips"))
        {
        }
        else if (arg.isLongOption ("show"))
        {
            const auto name = takeValue();
            options.state = windowPicture::findState (name);

            if (options.state == nullptr)
                return fail ("unknown state for --show: " + name + " (try --states)");
        }
        else if (arg.isLongOption ("state"))
        {
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());

            if (!stateFile.existsAsFile())
                return fail ("no such state file: " + stateFile.getFullPathName());
        }
        else if (arg.isOption())
        {
            // Must come after the known options and before the output file, or a mistyped option
            // would be taken for a file name.
            return fail ("unknown option " + arg.text + " (try --help)");
        }
        else if (output == juce::File())
        {
            output = arg.resolveAsFile();
        }
        else
        {
            return fail ("more than one output file given");
        }
    }

    if (output == juce::File())
    {
        printUsage();
        return 1;
    }

    LooperAudioProcessor processor;

    if (stateFile != juce::File())
    {
        juce::MemoryBlock state;

        if (!stateFile.loadFileAsData (state))
            return fail ("cannot read " + stateFile.getFullPathName());

        // Restored before draw(), which then sets the window size and a shown state's parameters
        // on top.
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    // strips() copies fixed rows of a 480-pixel picture. Tested after the loop because the options
    // can come in any order.
    if (onlyStrips && (options.width != 480 || options.height != 480 || options.scale != 1.0f))
        return fail ("--strips draws the window at 480x480 and scale 1 only");

    const auto window = windowPicture::draw (processor, options);
    const auto image = onlyStrips ? windowPicture::strips (window) : window;

    // A FileOutputStream opens an existing file at its end, so without this the new PNG would land
    // behind the old bytes.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (!stream.openedOk() || !png.writeImageToStream (image, stream))
        return fail ("cannot write " + output.getFullPathName());

    std::cout << output.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Outlives everything run() creates: the processor and the editor are gone before JUCE shuts
    // down.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::ArgumentList (argc, argv));
}
