// A host of the window test's own: it loads the built VST3 through JUCE's hosting, shows its
// editor at the top left of the screen and prints, one line each, what the host hears of the
// plug-in's twelve parameters: "begin I", "value I V", "end I". It runs until it is ended.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
// Listeners go to the first twelve entries of the hosted parameter list; changes to any later ones
// are not printed.
constexpr int ownParameters = 12;

// Each line is flushed with endl because the window test reads the log while the probe is still
// running. That test splits lines at spaces after "host: ", so the word order and the prefix must
// stay as they are.
class HostListener final : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged (int index, float value) override
    {
        std::cout << "host: value " << index << " " << value << std::endl;
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        std::cout << "host: " << (starting ? "begin " : "end ") << index << std::endl;
    }
};

// Loads the plug-in, attaches the listener and then shows the editor. Each failing step prints its
// reason and returns early, leaving the later members null, so the application runs on without a
// window.
class Probe final
{
public:
    explicit Probe (const juce::String& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle);

        if (types.size() != 1)
        {
            std::cerr << "probe: no plug-in in " << bundle << std::endl;
            return;
        }

        juce::String error;
        plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

        if (plugin == nullptr)
        {
            std::cerr << "probe: " << error << std::endl;
            return;
        }

        const auto& parameters = plugin->getParameters();

        // Attached before the editor exists, so that nothing the editor changes while opening is
        // missed.
        for (int i = 0; i < ownParameters && i < parameters.size(); ++i)
            parameters[i]->addListener (&listener);

        editor.reset (plugin->createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "probe: the plug-in has no editor" << std::endl;
            return;
        }

        // The holder takes the editor's size before it becomes a window, and style 0 asks for no
        // title bar or border.
        holder.setOpaque (true);
        holder.setSize (editor->getWidth(), editor->getHeight());
        holder.addAndMakeVisible (*editor);
        holder.addToDesktop (0);
        holder.setTopLeftPosition (0, 0);
        holder.setVisible (true);
        std::cout << "probe: showing " << editor->getWidth() << "x" << editor->getHeight() << std::endl;
    }

    // The order matters: listeners come off while the parameters still exist, the holder lets go
    // of the editor before it is deleted, and the editor goes before the processor it belongs to.
    // The null check covers a plug-in that failed to load.
    ~Probe()
    {
        if (plugin != nullptr)
            for (int i = 0; i < ownParameters && i < plugin->getParameters().size(); ++i)
                plugin->getParameters()[i]->removeListener (&listener);

        holder.removeAllChildren();
        editor.reset();
        plugin.reset();
    }

private:
    juce::VST3PluginFormat format;
    HostListener listener;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component holder;
};

class ProbeApplication final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "quillmoor-gesture-probe"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    // The entire command line is taken as one bundle path, with surrounding quotes removed; a
    // second argument would become part of the path.
    void initialise (const juce::String& commandLine) override
    {
        probe = std::make_unique<Probe> (commandLine.unquoted());
    }

    // Runs once the message loop has ended, while JUCE is still up, so the window and the plug-in
    // are torn down before the application object goes.
    void shutdown() override { probe.reset(); }

private:
    std::unique_ptr<Probe> probe;
};
} // namespace

START_JUCE_APPLICATION (ProbeApplication)
