// Renders the plug-in's real window, as a host would open it, to a PNG file. No display needed.

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// The operations' IDs, in operation order: the names of their lights.
juce::StringArray operationIds()
{
    // Relies on the operations filling the first numOperations rows of parameterTable. run() pairs
    // these names with operationMeters by index, so the order here must match the meters.
    juce::StringArray ids;

    for (size_t i = 0; i < quillmoor::numOperations; ++i)
        ids.add (quillmoor::parameterTable[i].id);

    return ids;
}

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
                 "  --help            show this text\n";
}

// Returns the exit code, so that run() can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "quillmoor-snapshot: " << message << "\n";
    return 1;
}

bool parseSize (const juce::String& text, int& width, int& height)
{
    const auto parts = juce::StringArray::fromTokens (text, "x", {});

    // The digit test turns down signs and spaces. An empty half, as in "480x", passes it but reads
    // as 0 and falls to the range check below.
    if (parts.size() != 2 || !parts[0].containsOnly ("0123456789") || !parts[1].containsOnly ("0123456789"))
        return false;

    // Both are written before the range check, so they may have changed even when the result is
    // false. run() quits in that case.
    width = parts[0].getIntValue();
    height = parts[1].getIntValue();
    return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

int run (const juce::ArgumentList& args)
{
    if (args.containsOption ("--help|-h"))
    {
        printUsage();
        return 0;
    }

    int width = 480, height = 480;
    float scale = 1.0f, pulse = 0.0f;
    juce::File stateFile, output;
    juce::StringArray lit;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        // Accepts both "--size=640x400" and "--size 640x400". The second form moves i on, so the
        // loop doesn't take the value for an output file. With no argument left it gives an empty
        // string, which parseSize rejects.
        const auto takeValue = [&]() -> juce::String
        {
            if (arg.text.contains ("="))
                return arg.text.fromFirstOccurrenceOf ("=", false, false);

            return ++i < args.size() ? args[i].text : juce::String();
        };

        if (arg.isLongOption ("size"))
        {
            if (!parseSize (takeValue(), width, height))
                return fail ("--size wants WIDTHxHEIGHT, e.g. 480x480");
        }
        else if (arg.isLongOption ("scale"))
        {
            const auto text = takeValue();
            scale = text.getFloatValue();

            // Text without a number reads as 0 and fails the lower bound. Negating the whole range
            // also turns down NaN, which fails every comparison.
            if (!(scale > 0.0f && scale <= 8.0f))
                return fail ("--scale wants a number above 0 and at most 8");
        }
        else if (arg.isLongOption ("pulse"))
        {
            const auto text = takeValue();
            pulse = text.getFloatValue();

            // Here 0 is a valid level, so a missing value has to be caught by the empty text
            // rather than by the range.
            if (text.isEmpty() || !(pulse >= 0.0f && pulse <= 1.0f))
                return fail ("--pulse wants a level from 0 to 1");
        }
        else if (arg.isLongOption ("lit"))
        {
            lit = juce::StringArray::fromTokens (takeValue(), ",", {});

            for (const auto& name : lit)
                if (!operationIds().contains (name))
                    return fail ("unknown operation for --lit: " + name);
        }
        else if (arg.isLongOption ("state"))
        {
            // A relative path starts from the working directory. An empty value gives that
            // directory itself, which the next test refuses.
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());

            if (!stateFile.existsAsFile())
                return fail ("no such state file: " + stateFile.getFullPathName());
        }
        else if (arg.isOption())
        {
            // Must stay below the known options, since it catches whatever else looks like one.
            // Only plain arguments get past it, and the first becomes the output.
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

        // Restored before the size is set below, so the width and height chosen here win even if
        // the state changes them.
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    // The window opens at the stored size, exactly as a host reopening a project would see it.
    processor.editorWidth = width;
    processor.editorHeight = height;

    // The caller owns the new editor. The holder is declared after the processor, so it is
    // destroyed first on an early return.
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<LooperAudioProcessorEditor*> (editorHolder.get());

    if (editor == nullptr)
        return fail ("the processor made no editor of its own");

    const auto operations = operationIds();

    // Meters not named in --lit are set to 0, not left as they were.
    for (size_t i = 0; i < processor.operationMeters.size(); ++i)
        processor.operationMeters[i].value = lit.contains (operations[static_cast<int> (i)]) ? 1.0f : 0.0f;

    processor.loopMeter.value = pulse;
    // No message loop runs here, so the lights are refreshed by hand once all the levels are set.
    editor->refreshStatusLights();

    // An editor of 480 by 480 at scale 2 gives a picture of 960 by 960.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    // The processor keeps a pointer to its active editor and must drop it before the editor is
    // destroyed.
    processor.editorBeingDeleted (editor);
    editorHolder.reset();

    // FileOutputStream appends to an existing file, so an old picture left in place would stay in
    // front of the new one.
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
    // Has to outlive the processor and the editor, which are local to run() and gone when it
    // returns.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::ArgumentList (argc, argv));
}
