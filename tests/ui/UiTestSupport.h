#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../support/MessageLoop.h"
#include "JuceCompat.h"

namespace uitest
{
// Paints a component and its children into a transparent ARGB image of its own size.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()),
                       juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

inline int grey (juce::Colour c)
{
    return c.getRed();
}

// The brightest red channel inside an area, and where it was.
inline juce::Point<int> brightestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Point<int> best = area.getPosition();
    int bestLevel = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto level = image.getPixelAt (x, y).getRed(); level > bestLevel)
            {
                bestLevel = level;
                best = { x, y };
            }

    return best;
}

// The most opaque pixel inside an area (the first one found).
inline juce::Point<int> mostOpaquePixel (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Point<int> best = area.getPosition();
    int bestAlpha = -1;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto alpha = image.getPixelAt (x, y).getAlpha(); alpha > bestAlpha)
            {
                bestAlpha = alpha;
                best = { x, y };
            }

    return best;
}

// Smallest rectangle holding every pixel for which the predicate holds.
inline juce::Rectangle<int> boundsWhere (const juce::Image& image,
                                         const std::function<bool (juce::Colour)>& isInk)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    if (right < 0)
        return {};

    return juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, position, now, 1, false);
}

// A clicking user: press and release over the same point, as the framework delivers them.
inline void click (juce::Component& component, juce::Point<float> position)
{
    component.mouseDown (mouseEventAt (component, position));
    component.mouseUp (mouseEventAt (component, position));
}

// Lets asynchronous parameter notifications reach the message thread.
inline void pumpMessages (int milliseconds = 50)
{
    testsupport::runMessagesFor (milliseconds);
}

// What a host hears from parameters: their gestures and value changes, in order, as JUCE's
// plug-in clients pass them on.
class HostLog final : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        begin,
        value,
        end
    };

    struct Entry
    {
        int parameter;
        Kind kind;
        float value;
    };

    explicit HostLog (const juce::Array<juce::AudioProcessorParameter*>& parametersToHear)
        : parameters (parametersToHear)
    {
        for (auto* p : parameters)
            p->addListener (this);
    }

    explicit HostLog (juce::AudioProcessorParameter& parameter)
        : HostLog (juce::Array<juce::AudioProcessorParameter*> ({ &parameter }))
    {
    }

    ~HostLog() override
    {
        for (auto* p : parameters)
            p->removeListener (this);
    }

    std::vector<Entry> entries;

    std::vector<float> values (int parameter = -1) const
    {
        std::vector<float> found;

        for (const auto& e : entries)
            if (e.kind == Kind::value && (parameter < 0 || e.parameter == parameter))
                found.push_back (e.value);

        return found;
    }

    // Where the log breaks the rule that each parameter's value changes lie inside matched
    // gesture pairs, or nothing; a gesture still open at the end counts too.
    std::string brokenGesture() const
    {
        std::map<int, bool> open;

        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& e = entries[i];
            auto& isOpen = open[e.parameter];
            const auto where = "parameter " + juce::String (e.parameter) + ", entry " + juce::String ((int)i);

            if (e.kind == Kind::value && !isOpen)
                return ("a value " + juce::String (e.value) + " outside a gesture: " + where).toStdString();

            if (e.kind == Kind::begin && std::exchange (isOpen, true))
                return ("a gesture begun twice: " + where).toStdString();

            if (e.kind == Kind::end && !std::exchange (isOpen, false))
                return ("a gesture ended that was not begun: " + where).toStdString();
        }

        for (const auto& [parameter, isOpen] : open)
            if (isOpen)
                return "a gesture left open: parameter " + std::to_string (parameter);

        return {};
    }

private:
    void parameterValueChanged (int index, float newValue) override
    {
        entries.push_back ({ index, Kind::value, newValue });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        entries.push_back ({ index, starting ? Kind::begin : Kind::end, 0.0f });
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
};

// Collects everything JUCE logs (failed assertions, leaks) while it is installed.
class CapturingLogger final : public juce::Logger
{
public:
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::StringArray messages;

private:
    void logMessage (const juce::String& message) override { messages.add (message); }
};

// A processor whose parameter state holds the same kinds of parameters as the plug-in's, plus
// the odd shapes the widgets must cope with.
class ParameterProcessor final : public juce::AudioProcessor
{
public:
    // The framework asserts on a choice parameter with a single choice, so only the tests of
    // that shape ask for it.
    explicit ParameterProcessor (bool withSingleChoice = false)
        : ParameterProcessor (createLayout (withSingleChoice))
    {
    }

    explicit ParameterProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : state (*this, nullptr, "parameters", std::move (layout))
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout (bool withSingleChoice)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("feedback", 0), "Feedback",
                                                         juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID ("level", 0), "Level", juce::NormalisableRange<float> (0.0f, 1.0f), 1.0f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID ("triggerMode", 0), "Push Mode", juce::StringArray{ "Toggle", "Hold" }, 0));
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID ("mixMode", 0), "Mix Mode", juce::StringArray{ "Mix", "Insert", "Gate" }, 0));

        if (withSingleChoice)
            layout.add (std::make_unique<juce::AudioParameterChoice> (
                juce::ParameterID ("single", 0), "Single", juce::StringArray{ "Only" }, 0));

        return layout;
    }

    const juce::String getName() const override { return "ParameterProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
// The mouse over a momentary button, as the states it puts the button in: hover, press, drag
// off, drag back on, release, leave.
inline void hoverPressDragOffAndBackRelease (juce::Button& button)
{
    using State = juce::Button::ButtonState;
    for (auto state : { State::buttonOver, State::buttonDown, State::buttonNormal, State::buttonDown,
                        State::buttonOver, State::buttonNormal })
        button.setState (state);
}
} // namespace uitest
