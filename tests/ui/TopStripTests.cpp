// The strip above the buttons: the meters at its ends, the loop display between them, the message
// banner over the display, and the value of a knob in use.

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "ui/Palette.h"

namespace
{
using quillmoor::LoopSnapshot;
using quillmoor::LoopState;

struct DisplayFixture
{
    DisplayFixture()
    {
        display.setLookAndFeel (&lookAndFeel);
        display.setBounds (0, 0, LoopDisplay::width, LoopDisplay::height);
    }

    ~DisplayFixture() { display.setLookAndFeel (nullptr); }

    juce::Image paint (const LoopSnapshot& s)
    {
        display.show (s, [] (std::size_t) { return juce::String ("REC"); }, {});
        return uitest::render (display);
    }

    FenwaterLookAndFeel lookAndFeel;
    LoopDisplay display;
};

LoopSnapshot stripLoop (LoopState state, std::int64_t cycle, std::int64_t head)
{
    LoopSnapshot s;
    s.sampleRate = 48000.0;
    s.state = state;
    s.length = cycle;
    s.cycle = cycle;
    s.head = head;
    s.layer = 1;
    return s;
}

// Where a fraction of the loop lies on the track, and a row through the track's middle and one
// through its bottom, where the beats' ticks are.
int xAt (double fraction)
{
    const auto t = LoopDisplay::track();
    return t.getX() + static_cast<int> (std::lround (fraction * t.getWidth()));
}

const int middleRow = LoopDisplay::track().getCentreY() - 3;
const int bottomRow = LoopDisplay::track().getBottom() - 2;

juce::Rectangle<int> inCanvas (juce::Component& c)
{
    return c.getParentComponent()->getLocalArea (&c, c.getLocalBounds()) +
           c.getParentComponent()->getPosition();
}
} // namespace

TEST (TopStrip, ItsPartsLieInTheStripAboveTheButtonsWithTheMetersAtItsEnds)
{
    uitest::EditorFixture fixture;
    auto& strip = fixture.open().getTopStrip();

    for (auto* part : std::initializer_list<juce::Component*>{ &strip.inputMeter, &strip.loopDisplay,
                                                               &strip.outputMeter, &strip.messageBanner })
    {
        const auto bounds = inCanvas (*part);
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 480, 65).contains (bounds)) << bounds.toString();
        // Lined up with the buttons' bodies, from x 25 to 455.
        EXPECT_GE (bounds.getX(), 25);
        EXPECT_LE (bounds.getRight(), 455);
    }

    EXPECT_EQ (strip.inputMeter.getX(), 25);
    EXPECT_EQ (strip.outputMeter.getRight(), 455);
    EXPECT_LT (strip.inputMeter.getRight(), strip.loopDisplay.getX());
    EXPECT_LT (strip.loopDisplay.getRight(), strip.outputMeter.getX());
    EXPECT_EQ (strip.messageBanner.getBounds(), strip.loopDisplay.getBounds())
        << "the banner covers the display";
    EXPECT_FALSE (strip.messageBanner.isVisible());
    auto self = true, children = true;
    strip.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "clicks go through to the panel, whose window opens the menu";
}

TEST (LoopDisplay, TheBarFillsToTheHeadInTheRecordingColourOnlyWhileTheLoopIsWritten)
{
    struct Case
    {
        LoopState state;
        juce::Colour fill;
    };

    const Case cases[] = {
        { LoopState::playing, Palette::gray9 },        { LoopState::overdub, Palette::recording },
        { LoopState::multiply, Palette::recording },   { LoopState::recording, Palette::recording },
        { LoopState::muted, Palette::gray6 },          { LoopState::replace, Palette::recording },
        { LoopState::substitute, Palette::recording }, { LoopState::inserting, Palette::recording },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (LoopDescription::wordFor (c.state));
        DisplayFixture fixture;
        const auto image = fixture.paint (stripLoop (c.state, 96000, 48000));

        EXPECT_EQ (image.getPixelAt (xAt (0.25), middleRow), c.fill) << "played";
        EXPECT_EQ (image.getPixelAt (xAt (0.75), middleRow), Palette::gray4) << "to come";
        // The head: a bright line on its sample's pixel.
        EXPECT_GT (image.getPixelAt (xAt (0.5) - 1, middleRow).getRed(), 120);
        // The loop's start, marked left of the track.
        EXPECT_EQ (image.getPixelAt (0, LoopDisplay::track().getY()), Palette::gray20);
    }

    // No loop: the track alone.
    DisplayFixture fixture;
    const auto empty = fixture.paint (LoopSnapshot{});

    for (const auto fraction : { 0.0, 0.25, 0.5, 0.999 })
        EXPECT_EQ (
            empty.getPixelAt (std::min (xAt (fraction), LoopDisplay::track().getRight() - 1), middleRow),
            Palette::gray4);
}

// With a song the bar shows where the song's beats and bars fall on the loop: a bar's line
// across the track, a beat's tick at its foot.
TEST (LoopDisplay, TheSongsBeatsAndBarsAreMarkedWhereTheyFallOnTheLoop)
{
    const auto marksOf = [] (const juce::Image& image, int row)
    {
        std::vector<int> xs;
        const auto t = LoopDisplay::track();

        // Past the loop's start, where the head stands and the first bar begins.
        for (int x = t.getX() + 2; x < t.getRight(); ++x)
            if (image.getPixelAt (x, row) != Palette::gray4)
                xs.push_back (x);

        return xs;
    };

    // Two bars of 4/4, nothing played yet (the head at the start): seven beats' ticks after the
    // start, the fourth of them the second bar's line.
    auto s = stripLoop (LoopState::playing, 192000, 0);
    s.beatLength = 24000.0;
    s.beatsPerBar = 4;
    {
        DisplayFixture fixture;
        const auto image = fixture.paint (s);
        std::vector<int> beats;

        for (int k = 1; k < 8; ++k)
            beats.push_back (xAt (k / 8.0));

        EXPECT_EQ (marksOf (image, bottomRow), beats);
        EXPECT_EQ (marksOf (image, middleRow), std::vector<int>{ xAt (0.5) })
            << "only the bar's line is tall";
    }

    // The same loop started a beat and a half into a bar: the first beat half a beat in, the next
    // bar two and a half beats in.
    s.beatAtLoopStart = 1.5;
    {
        DisplayFixture fixture;
        const auto image = fixture.paint (s);
        EXPECT_EQ (marksOf (image, middleRow), (std::vector<int>{ xAt (2.5 / 8.0), xAt (6.5 / 8.0) }));
        EXPECT_EQ (marksOf (image, bottomRow).front(), xAt (0.5 / 8.0));
    }

    // Without a song, none.
    s.beatLength = 0.0;
    DisplayFixture fixture;
    EXPECT_TRUE (marksOf (fixture.paint (s), bottomRow).empty());
}

TEST (EditorDisplay, AKnobUnderTheMouseOrBeingDraggedShowsItsValueInTheTopStrip)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    editor.setVisible (true);
    auto& knob = fixture.panel().feedbackKnob;
    const auto& display = editor.getTopStrip().loopDisplay;
    const auto at = juce::Point<float> (40.0f, 40.0f);
    const auto readout = [&]
    {
        editor.refreshDisplay();
        return display.getKnobReadout();
    };

    EXPECT_EQ (readout(), "");

    knob.mouseEnter (uitest::mouseEventAt (knob, at));
    EXPECT_EQ (readout(), "FEEDBACK 100%" + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "0.0 dB");
    knob.mouseExit (uitest::mouseEventAt (knob, at));
    EXPECT_EQ (readout(), "");

    // A drag shows it from the press to the release, wherever the mouse goes meanwhile.
    fixture.setValue ("level", 0.5f);
    auto& level = fixture.panel().levelKnob;
    level.mouseDown (uitest::mouseEventAt (level, at));
    level.mouseExit (uitest::mouseEventAt (level, at));
    EXPECT_TRUE (readout().startsWith ("LEVEL 50%")) << readout();
    level.mouseUp (uitest::mouseEventAt (level, at));
    EXPECT_EQ (readout(), "");

    // A click that opens the settings menu is no drag.
    const auto now = juce::Time::getCurrentTime();
    level.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                       juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f,
                                       0.0f, 0.0f, 0.0f, 0.0f, &level, &level, now, at, now, 1, false));
    EXPECT_EQ (readout(), "");

    // The knob itself shows nothing new: no text box, no tooltip.
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getTooltip(), "");
}

// The display reads the processor's snapshot at every frame, and names a waiting press by its
// button.
TEST (EditorDisplay, ShowsTheLoopAsTheProcessorLeftIt)
{
    uitest::EditorFixture fixture;
    auto& p = fixture.processor;
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    };

    play (1);
    auto& editor = fixture.open();
    const auto& display = editor.getTopStrip().loopDisplay;
    editor.refreshDisplay();
    EXPECT_EQ (display.getDescription().state, "Empty");

    auto& rec = fixture.panel().recordButton;
    rec.setState (juce::Button::buttonDown);
    rec.setState (juce::Button::buttonOver);
    play (47); // half a second
    editor.refreshDisplay();
    EXPECT_EQ (display.getDescription().state, "Recording");
    EXPECT_EQ (display.getDescription().length, "0.5 s");

    rec.setState (juce::Button::buttonDown);
    rec.setState (juce::Button::buttonOver);
    play (1);
    editor.refreshDisplay();
    EXPECT_EQ (display.getDescription().state, "Playing");
    EXPECT_EQ (display.getDescription().layers,
               "layer 1" + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 undo 0 \xc2\xb7 redo 0")));

    // Quantized to bars with no song the press fires at once; so the wait is told from a
    // snapshot of the processor's own, as a song would leave it.
    auto snapshot = p.loopSnapshot();
    snapshot.waitingPresses = 1u << quillmoor::operationOf (quillmoor::Parameter::overdub);
    snapshot.wait = quillmoor::WaitKind::grid;
    snapshot.samplesToWait = 12000;
    snapshot.beatLength = 24000.0;
    snapshot.beatsPerBar = 4;
    editor.getTopStrip().show (snapshot,
                               [&] (std::size_t op) { return juce::String (op == 1 ? "OVER" : "?"); }, {});
    EXPECT_EQ (display.getDescription().waiting, "OVER in 0.5 beats");
}

TEST (EditorDisplay, TheMessageBannerShowsOverTheDisplayForAFewSeconds)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    auto& banner = editor.getMessageBanner();

    EXPECT_EQ (banner.getParentComponent(), &editor.getTopStrip());
    banner.show ("\"drums.flac\" could not be read as a WAV file.");
    EXPECT_TRUE (banner.isVisible());

    // It is drawn over the display, opaque where the words are.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    const auto centre = inCanvas (banner).getCentre();
    EXPECT_NE (image.getPixelAt (centre.x, centre.y - 20), juce::Colour (0xff101010));
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour (0xff101010)) << "nothing outside the strip's parts";
}
