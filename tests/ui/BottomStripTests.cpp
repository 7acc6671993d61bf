// The strip below the control row: a place for each operation that came after the first eight,
// with its button only where the processor has its parameter, wired as the eight are.

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "LaterOperations.h"

namespace
{
using State = juce::Button::ButtonState;

struct StripWindow
{
    explicit StripWindow (const juce::StringArray& later = { "speed", "capture" })
        : link (later), editor (link)
    {
        editor.setVisible (true);
    }

    SmallStatusLightButton& button (const char* caption)
    {
        for (std::size_t place = 0; place < BottomStrip::places.size(); ++place)
            if (juce::String (BottomStrip::places[place].caption) == caption)
                if (auto* b = editor.getBottomStrip().buttonAt (place))
                    return *b;

        throw std::logic_error ("no button " + std::string (caption));
    }

    uitest::LaterOperations link;
    LooperAudioProcessorEditor editor;
};

using uitest::hoverPressDragOffAndBackRelease;
} // namespace

TEST (BottomStrip, APlaceHasItsButtonOnlyWhereTheProcessorHasItsParameter)
{
    {
        SCOPED_TRACE ("the plug-in as it is");
        uitest::EditorFixture fixture;
        auto& editor = fixture.open();

        for (std::size_t place = 0; place < BottomStrip::places.size(); ++place)
        {
            const auto* id = BottomStrip::places[place].parameterID;
            EXPECT_EQ (editor.getBottomStrip().buttonAt (place) != nullptr,
                       fixture.processor.parameterState().getParameter (id) != nullptr)
                << id;
        }
    }

    struct Case
    {
        juce::StringArray later;
        std::vector<const char*> captions; // of the places that get a button, left to right
    };

    const Case cases[] = {
        { { "speed", "capture" }, { "REV", "SPEED", "REPL", "SUBST", "INS", "CAPT" } },
        // Reverse, replace, substitute, insert and capture are the plug-in's own.
        { {}, { "REV", "REPL", "SUBST", "INS", "CAPT" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.later.joinIntoString (", "));
        StripWindow window (c.later);
        auto& strip = window.editor.getBottomStrip();
        std::vector<const char*> captions;

        for (std::size_t place = 0; place < BottomStrip::places.size(); ++place)
        {
            auto* button = strip.buttonAt (place);

            if (button == nullptr)
                continue;

            captions.push_back (BottomStrip::places[place].caption);
            EXPECT_EQ (button->getButtonText(), BottomStrip::places[place].caption);
            EXPECT_EQ (button->getParentComponent(), &strip);
            // Each in its own place, whatever else is there.
            EXPECT_EQ (button->getBounds(), BottomStrip::boundsOfPlace (place));
        }

        // The plug-in's own later operations are there whatever the case adds.
        std::vector<const char*> expected;

        for (const auto& place : BottomStrip::places)
            if (uitest::LaterOperations::realHas (place.parameterID) ||
                std::any_of (c.captions.begin(), c.captions.end(),
                             [&place] (const char* caption)
                             { return juce::String (caption) == place.caption; }))
                expected.push_back (place.caption);

        EXPECT_EQ (captions.size(), expected.size());

        for (std::size_t i = 0; i < std::min (captions.size(), expected.size()); ++i)
            EXPECT_STREQ (captions[i], expected[i]);

        EXPECT_EQ (strip.getNumChildComponents(), static_cast<int> (expected.size()));
    }
}

TEST (BottomStrip, ThePlacesLieBetweenTheStripsEdgesInARowAlignedWithTheButtonsAbove)
{
    for (std::size_t place = 0; place < BottomStrip::places.size(); ++place)
    {
        SCOPED_TRACE (BottomStrip::places[place].caption);
        const auto bounds = BottomStrip::boundsOfPlace (place);
        // In canvas pixels: the strip starts at 415; the panel's tiles end at 412.5.
        const auto onCanvas = bounds.translated (0, 415);
        EXPECT_GE (onCanvas.getY(), 420);
        EXPECT_LE (onCanvas.getBottom(), 475);
        EXPECT_GE (bounds.getX(), 25);
        EXPECT_LE (bounds.getRight(), 455);

        if (place > 0)
        {
            EXPECT_GT (bounds.getX(), BottomStrip::boundsOfPlace (place - 1).getRight());
        }
    }

    EXPECT_EQ (BottomStrip::boundsOfPlace (0).getX(), 25) << "under REC's body";
    EXPECT_EQ (BottomStrip::boundsOfPlace (BottomStrip::places.size() - 1).getRight(), 455) << "under TRIG's";
}

// As the eight: the parameter is 1 only while the button is down, every value inside a gesture,
// and every press and release handed to the audio thread before the parameter moves, so that a
// click that comes and goes between two blocks is not lost.
TEST (BottomStrip, MomentaryButtonsHandEachEdgeOnBeforeTheirParameterMovesInsideAGesture)
{
    for (const auto* caption : { "REPL", "SUBST", "INS", "CAPT" })
    {
        SCOPED_TRACE (caption);
        StripWindow window;
        const auto place =
            std::find_if (BottomStrip::places.begin(), BottomStrip::places.end(),
                          [caption] (const auto& p) { return juce::String (p.caption) == caption; });
        const auto* id = place->parameterID;
        const auto op = *window.link.operationOf (id);
        uitest::HostLog host (*window.link.parameterState().getParameter (id));

        hoverPressDragOffAndBackRelease (window.button (caption));

        EXPECT_EQ (host.brokenGesture(), "");
        EXPECT_EQ (host.values(), (std::vector<float>{ 1.0f, 0.0f, 1.0f, 0.0f }));

        // Each edge once, in order, each while the parameter still held its old value; the
        // window's queue drops repeats of a state (WindowPresses), the button starting up.
        std::vector<std::pair<bool, float>> edges;
        auto down = false;

        for (const auto& p : window.link.presses)
        {
            EXPECT_EQ (p.operation, op);

            if (p.down != std::exchange (down, p.down))
                edges.emplace_back (p.down, p.parameterThen);
        }

        EXPECT_EQ (edges, (std::vector<std::pair<bool, float>>{
                              { true, 0.0f }, { false, 1.0f }, { true, 0.0f }, { false, 1.0f } }));
    }
}

TEST (BottomStrip, AQuickClickReachesTheAudioThreadWholeThoughTheParameterIsBackAtZero)
{
    StripWindow window;
    auto& replace = window.button ("REPL");
    const auto op = *window.link.operationOf ("replace");

    uitest::click (replace, { 30.0f, 20.0f });
    uitest::pumpMessages (250); // JUCE's flash of a quick click comes and goes

    std::vector<bool> edges;
    auto down = false;

    for (const auto& p : window.link.presses)
        if (p.operation == op && p.down != std::exchange (down, p.down))
            edges.push_back (p.down);

    EXPECT_EQ (edges, (std::vector<bool>{ true, false })) << "one press, one release: the flash is none";
    EXPECT_EQ (window.link.value ("replace"), 0.0f);
}

// REV and SPEED are choices: each press steps to the next, as one complete gesture; nothing else
// the mouse does changes them. REV does it through the processor's flip, which turns over the
// direction in use (a note's not passed on yet among it). SPEED shows its choice.
TEST (BottomStrip, ChoiceButtonsStepToTheNextChoiceOnEachPress)
{
    struct Case
    {
        const char* caption;
        const char* id;
        std::vector<float> values; // normalised, after each of three presses
        std::vector<const char*> shown;
    };

    const Case cases[] = {
        { "REV", "reverse", { 1.0f, 0.0f, 1.0f }, { "", "", "" } },
        // Normal, Double, Half, Normal.
        { "SPEED", "speed", { 1.0f, 0.0f, 0.5f }, { "2\xc3\x97", "\xc2\xbd\xc3\x97", "1\xc3\x97" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        StripWindow window;
        auto& button = window.button (c.caption);
        uitest::HostLog host (*window.link.parameterState().getParameter (c.id));

        button.setState (State::buttonOver);
        button.setState (State::buttonNormal);
        EXPECT_TRUE (host.entries.empty()) << "a hover changes nothing";

        for (std::size_t press = 0; press < c.values.size(); ++press)
        {
            SCOPED_TRACE (press);
            button.setState (State::buttonDown);
            button.setState (State::buttonOver);
            button.setState (State::buttonNormal);
            window.editor.refreshStatusLights();
            EXPECT_FLOAT_EQ (window.link.value (c.id), c.values[press]);
            EXPECT_EQ (button.getValueText(), juce::String (juce::CharPointer_UTF8 (c.shown[press])));
        }

        EXPECT_EQ (host.values(), c.values);
        EXPECT_EQ (host.brokenGesture(), "");
        EXPECT_TRUE (window.link.presses.empty()) << "a choice is no press for the audio thread";
        EXPECT_EQ (window.link.reverseFlips, std::string (c.id) == "reverse" ? 3 : 0);

        // Dragged off and back on, the mouse presses it again, as it does "MUTE".
        host.entries.clear();
        hoverPressDragOffAndBackRelease (button);
        EXPECT_EQ (host.values().size(), 2u);
        EXPECT_EQ (host.brokenGesture(), "");
    }
}

TEST (BottomStrip, LightsComeFromTheMetersOrFromAChoiceOffItsDefault)
{
    StripWindow window;
    auto& link = window.link;
    const auto replace = *link.operationOf ("replace");
    const auto reverse = *link.operationOf ("reverse");
    const auto capture = *link.operationOf ("capture");

    link.levels[replace] = 0.6f;
    link.levels[reverse] = 1.0f;
    link.levels[capture] = 0.9f;
    link.waiting = 1u << capture;
    link.pulse = 0.4f;
    window.editor.refreshStatusLights();

    const auto share = static_cast<float> (0.35 * 0.4f);
    EXPECT_EQ (window.button ("REPL").statusLight, 0.6f + share);
    EXPECT_EQ (window.button ("REV").statusLight, 1.0f + share);
    EXPECT_EQ (window.button ("CAPT").statusLight, 0.5f) << "a waiting press holds its light steady";
    EXPECT_EQ (link.levels[capture], 0.0f) << "its meter is still taken";
    EXPECT_EQ (window.button ("SPEED").statusLight, share) << "at Normal";
    EXPECT_EQ (window.button ("INS").statusLight, share);

    // SPEED's meter is lit while the loop plays off Normal.
    link.levels[*link.operationOf ("speed")] = 1.0f;
    window.editor.refreshStatusLights();
    EXPECT_EQ (window.button ("SPEED").statusLight, 1.0f);
    EXPECT_EQ (window.button ("REPL").statusLight, 0.0f) << "a level shows for one frame";
}

TEST (BottomStrip, ARightClickOnASmallButtonOpensTheSettingsMenuAndPressesNothing)
{
    StripWindow window;
    int opened = 0;
    window.editor.openSettingsMenu = [&opened] (juce::PopupMenu) { ++opened; };
    auto& replace = window.button ("REPL");

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent rightClick (juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 20.0f },
                                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f,
                                       0.0f, 0.0f, 0.0f, 0.0f, &replace, &replace, now, { 30.0f, 20.0f }, now,
                                       1, false);
    replace.mouseDown (rightClick);
    window.editor.getSettingsClickListener().mouseDown (rightClick);
    replace.mouseUp (rightClick);

    EXPECT_EQ (opened, 1);
    EXPECT_EQ (window.link.value ("replace"), 0.0f);
    EXPECT_TRUE (window.link.presses.empty());
}
