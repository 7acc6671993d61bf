// Renders the plug-in's real window, as a host would open it, to a PNG file. No display needed.

#include "Operations.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <vector>

namespace
{
// The operations' IDs, in operation order: the names of their lights.
juce::StringArray operationIds()
{
    juce::StringArray ids;

    for (const auto& operation : quillmoor::operationTable)
        ids.add (quillmoor::idOf (operation.parameter));

    return ids;
}

// The processor as the window sees it, with the status lights the picture asks for in place of
// the meters' levels.
class LitWindow final : public WindowLink
{
public:
    LitWindow (WindowLink& processorToShow, std::vector<float> operationLevels, float loopPulse)
        : processor (processorToShow), levels (std::move (operationLevels)), pulse (loopPulse)
    {
    }

    juce::AudioProcessor& audioProcessor() noexcept override { return processor.audioProcessor(); }
    juce::AudioProcessorValueTreeState& parameterState() noexcept override
    {
        return processor.parameterState();
    }
    float takeOperationLevel (std::size_t operation) noexcept override { return levels[operation]; }
    float takeLoopPulse() noexcept override { return pulse; }
    bool pressWaits (std::size_t operation) const noexcept override
    {
        return processor.pressWaits (operation);
    }

    void pressFromWindow (std::size_t operation, bool down) noexcept override
    {
        processor.pressFromWindow (operation, down);
    }

    void flipMute() override { processor.flipMute(); }
    quillmoor::KeepLoop getKeepLoop() const noexcept override { return processor.getKeepLoop(); }
    void setKeepLoop (quillmoor::KeepLoop keep) override { processor.setKeepLoop (keep); }
    int getTimingSetting (quillmoor::TimingSetting setting) const noexcept override
    {
        return processor.getTimingSetting (setting);
    }
    void setTimingSetting (quillmoor::TimingSetting setting, int value) override
    {
        processor.setTimingSetting (setting, value);
    }
    quillmoor::SongMeter lastSong() const noexcept override { return processor.lastSong(); }
    std::optional<int> recordLengthUnits (int choice) const noexcept override
    {
        return processor.recordLengthUnits (choice);
    }
    juce::String exportLoop (const juce::File& file) override { return processor.exportLoop (file); }
    juce::String importLoop (const juce::File& file) override { return processor.importLoop (file); }
    quillmoor::MidiSettings& getMidiSettings() noexcept override { return processor.getMidiSettings(); }
    Size getEditorSize() const noexcept override { return processor.getEditorSize(); }
    void setEditorSize (Size size) noexcept override { processor.setEditorSize (size); }

private:
    WindowLink& processor;
    std::vector<float> levels;
    float pulse;
};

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

            if (!(scale > 0.0f && scale <= 8.0f))
                return fail ("--scale wants a number above 0 and at most 8");
        }
        else if (arg.isLongOption ("pulse"))
        {
            const auto text = takeValue();
            pulse = text.getFloatValue();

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
            stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());

            if (!stateFile.existsAsFile())
                return fail ("no such state file: " + stateFile.getFullPathName());
        }
        else if (arg.isOption())
        {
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

        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    // The window opens at the stored size, exactly as a host reopening a project would see it.
    processor.setEditorSize ({ width, height });

    // The processor's own editor, made as createEditor makes it, on the lights asked for.
    const auto operations = operationIds();
    std::vector<float> levels;

    for (const auto& id : operations)
        levels.push_back (lit.contains (id) ? 1.0f : 0.0f);

    LitWindow window (processor, std::move (levels), pulse);
    juce::Image image;

    {
        LooperAudioProcessorEditor editor (window);
        editor.refreshStatusLights();
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
    }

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
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (juce::ArgumentList (argc, argv));
}
