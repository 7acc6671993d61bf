// The Standalone in a real window: Xvfb for the display, jackd's dummy driver for the audio,
// both private to the test; and the VST3's window inside a host of the test's own. A click on
// "REC" must light its status ring while the loop records, and a second click must put it out; a
// right-click opens the settings menu and presses nothing; a click as quick as a machine's still
// fires; the loop display moves while the loop plays; the space bar records (all checked on
// screenshots); the input must be heard from the first start, under a JACK
// client named "Quillmoor"; with no device at all the Standalone must say so; and the host of
// the VST3 must hear every change from its window inside a gesture.

#include "E2eSupport.h"
#include "Processes.h"
#include "Screenshot.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
using e2e::BackgroundProcess;
using e2e::Screenshot;

std::uint32_t rgb (const juce::Colour& colour)
{
    return colour.getARGB() & 0xffffffu;
}

const auto ringDark = rgb (Palette::gray10); // a status light at 0
const auto ringLit = rgb (Palette::gray23);  // a status light at 1 or more
const auto bodyAtRest = rgb (Palette::gray3);

int red (std::uint32_t pixel)
{
    return static_cast<int> (pixel >> 16);
}

// Lit is the saturated colour; dark is anything below halfway (the loop pulse alone lights a
// ring to 0.35 at most).
bool isDark (std::uint32_t pixel)
{
    return red (pixel) < (red (ringDark) + red (ringLit)) / 2;
}

struct Button
{
    int centreX, top, bottom;
    int centreY() const { return (top + bottom) / 2; }
};

// The status rings of the buttons: horizontal runs of the ring colour along their top and
// bottom edges, paired by their common middle.
std::vector<Button> findButtons (const Screenshot& shot, std::uint32_t ring)
{
    std::vector<Button> buttons;

    for (int y = 0; y < shot.height(); ++y)
    {
        for (int x = 0; x < shot.width(); ++x)
        {
            if (shot.pixel (x, y) != ring)
                continue;

            const auto start = x;

            while (x < shot.width() && shot.pixel (x, y) == ring)
                ++x;

            if (x - start < 60 || x - start > 100)
                continue;

            const auto middle = (start + x) / 2;
            auto found = std::find_if (buttons.begin(), buttons.end(),
                                       [&] (const Button& b)
                                       { return std::abs (b.centreX - middle) <= 2 && y - b.top <= 95; });

            if (found == buttons.end())
                buttons.push_back ({ middle, y, y });
            else
                found->bottom = y;
        }
    }

    buttons.erase (std::remove_if (buttons.begin(), buttons.end(),
                                   [] (const Button& b) { return b.bottom - b.top < 85; }),
                   buttons.end());
    return buttons;
}

class Desktop
{
public:
    explicit Desktop (const e2e::ScratchDirectory& scratch) : directory (scratch) {}

    juce::String display;
    juce::String jackServer = "quillmoor-e2e-" + juce::String (getpid());
    std::vector<juce::File> shots;

    std::vector<std::string> environment() const
    {
        return { "DISPLAY=" + display.toStdString(), "JACK_DEFAULT_SERVER=" + jackServer.toStdString(),
                 "JACK_NO_AUDIO_RESERVATION=1",
                 "HOME=" + directory.file ("home").getFullPathName().toStdString() };
    }

    // Keeps the latest screenshot as a PNG beside the test binary, to look at when it fails.
    static void keep (const Screenshot& shot, const juce::String& name)
    {
        juce::Image image (juce::Image::RGB, shot.width(), shot.height(), false);

        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                image.setPixelAt (x, y, juce::Colour (0xff000000 | shot.pixel (x, y)));

        const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                              .getSiblingFile ("window-test/" + name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }

    std::optional<Screenshot> screenshot()
    {
        const auto file = directory.file ("shot" + juce::String (shots.size()) + ".xwd");
        shots.push_back (file);
        juce::String error;
        std::optional<Screenshot> shot;
        e2e::CommandResult result;

        // xwd gives up when a window closes while it reads the screen (a menu going away), so
        // a failed dump is taken again.
        for (int attempt = 0; attempt < 3 && !shot; ++attempt)
        {
            result =
                e2e::runCommand ({ "xwd", "-root", "-silent", "-out", file.getFullPathName().toStdString() },
                                 environment(), 10);
            shot = Screenshot::load (file, error);
        }

        if (!shot)
            ADD_FAILURE() << error << " (xwd: " << result.output << ")";
        else
            keep (*shot, "last");

        return shot;
    }

    // Press and release at once, as `xdotool click` does: the window must not lose it.
    void quickClick (int x, int y, int mouseButton = 1)
    {
        const auto result = e2e::runCommand ({ "xdotool", "mousemove", std::to_string (x), std::to_string (y),
                                               "click", std::to_string (mouseButton) },
                                             environment(), 10);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }

    void key (const char* name)
    {
        const auto result = e2e::runCommand ({ "xdotool", "key", name }, environment(), 10);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }

    void click (int x, int y)
    {
        // Held for a moment, as a finger would: the plug-in must see the press in some audio block.
        const auto result = e2e::runCommand ({ "xdotool", "mousemove", std::to_string (x), std::to_string (y),
                                               "mousedown", "1", "sleep", "0.15", "mouseup", "1" },
                                             environment(), 10);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }

    // Screenshots until the predicate holds, for at most the given time.
    std::optional<Screenshot> waitFor (const std::function<bool (const Screenshot&)>& predicate,
                                       int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        std::optional<Screenshot> shot;

        do
        {
            shot = screenshot();

            if (shot && predicate (*shot))
                return shot;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        } while (juce::Time::getMillisecondCounter() < deadline);

        return std::nullopt;
    }

private:
    const e2e::ScratchDirectory& directory;
};

// The Standalone keeps its audio setup in ~/.config/<name>.settings: this one chooses JACK, and
// its "system" ports, which the dummy driver provides.
constexpr auto jackChosen = R"(
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>)";

void writeStandaloneSettings (const juce::File& home, const juce::String& values)
{
    const auto settings = home.getChildFile (".config/Quillmoor.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" +
                                           values + "\n</PROPERTIES>\n"));
}

// A display of the test's own, well above :0: every JUCE program started without DISPLAY (the
// other tests, the render tool) opens :0, and would die with this server when the test ends.
std::unique_ptr<BackgroundProcess> startXvfb (const e2e::ScratchDirectory& scratch, juce::String& display)
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        const auto number = 100 + (static_cast<int> (getpid()) * 7 + attempt * 13) % 800;
        const juce::File socket ("/tmp/.X11-unix/X" + juce::String (number));

        if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
            continue;

        auto server = std::make_unique<BackgroundProcess> (
            std::vector<std::string>{ "Xvfb", ":" + std::to_string (number), "-nolisten", "tcp", "-dpi", "96",
                                      "-screen", "0", "1024x768x24" },
            std::vector<std::string>{}, scratch.file ("xvfb.log"), 120);

        // Ready once its socket is there; gone at once if another server took the number first.
        for (int wait = 0; wait < 100 && server->isRunning() && !socket.exists(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

        if (server->isRunning() && socket.exists())
        {
            display = ":" + juce::String (number);
            return server;
        }
    }

    return nullptr;
}

// Xvfb, and jackd's dummy driver on a server name of the test's own, and the Standalone; ended
// in reverse order of start when the session ends, test passed or not.
struct Session
{
    explicit Session (const e2e::ScratchDirectory& scratch) : desktop (scratch), directory (scratch) {}

    // The servers up, or a failure recorded and false.
    bool start (bool withJack)
    {
        xvfb = startXvfb (directory, desktop.display);

        if (xvfb == nullptr)
        {
            ADD_FAILURE() << "Xvfb did not start: " << directory.file ("xvfb.log").loadFileAsString();
            return false;
        }

        if (!withJack)
            return true;

        jack = std::make_unique<BackgroundProcess> (
            std::vector<std::string>{ "jackd", "--no-realtime", "-n", desktop.jackServer.toStdString(), "-d",
                                      "dummy", "-r", "48000", "-p", "256" },
            desktop.environment(), directory.file ("jackd.log"), 120);

        // jack_wait gives up at once when it meets another server's shared memory being set up,
        // so poll for the dummy driver's ports instead.
        if (!waitForPort ("system:playback_1", 15000))
        {
            ADD_FAILURE() << "jackd did not start: " << jack->logText();
            return false;
        }

        return true;
    }

    void startStandalone()
    {
        app = std::make_unique<BackgroundProcess> (
            std::vector<std::string>{ e2e::standaloneApp().getFullPathName().toStdString() },
            desktop.environment(), directory.file ("standalone.log"), 90);
    }

    e2e::CommandResult run (const std::vector<std::string>& arguments, int timeoutSeconds = 10) const
    {
        return e2e::runCommand (arguments, desktop.environment(), timeoutSeconds);
    }

    juce::String ports() const
    {
        return run ({ "jack_lsp", "-s", desktop.jackServer.toStdString() }, 5).output;
    }

    bool waitForPort (const juce::String& port, int timeoutMs) const
    {
        for (auto waited = 0; waited < timeoutMs; waited += 200)
        {
            if (ports().contains (port))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        }

        return false;
    }

    juce::String appLog() const { return app != nullptr ? app->logText() : juce::String(); }

    Desktop desktop;
    const e2e::ScratchDirectory& directory;
    std::unique_ptr<BackgroundProcess> xvfb, jack, app; // in start order
};

TEST (RealWindow, RecLightsWhileRecordingAndGoesOutAfterTheSecondClick)
{
    const e2e::ScratchDirectory scratch;
    writeStandaloneSettings (scratch.file ("home"), jackChosen);
    Session session (scratch);
    ASSERT_TRUE (session.start (true));
    session.startStandalone();
    auto& desktop = session.desktop;
    auto& app = *session.app;

    // The window, painted: eight dark rings in a grid of four by two, 110 pixels apart.
    std::vector<Button> buttons;
    const auto painted = desktop.waitFor (
        [&] (const Screenshot& shot)
        {
            buttons = findButtons (shot, ringDark);
            return buttons.size() == 8;
        },
        20000);
    ASSERT_TRUE (painted.has_value())
        << "no window with eight buttons; found " << buttons.size() << " rings\n"
        << app.logText();

    std::sort (buttons.begin(), buttons.end(),
               [] (const Button& a, const Button& b)
               { return std::tie (a.top, a.centreX) < std::tie (b.top, b.centreX); });

    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE ("button " + std::to_string (i));
        const auto& button = buttons[i];
        EXPECT_NEAR (button.centreX, buttons[0].centreX + 110 * static_cast<int> (i % 4), 1);
        EXPECT_NEAR (button.top, buttons[0].top + 110 * static_cast<int> (i / 4), 1);
        EXPECT_NEAR (button.bottom - button.top, 91, 2);
        EXPECT_EQ (painted->pixel (button.centreX - 40, button.centreY()), bodyAtRest);
    }

    // Each shows its own text: bright strokes in the middle of the body, different on every button.
    std::vector<std::vector<bool>> texts;

    for (const auto& button : buttons)
    {
        std::vector<bool> strokes;

        for (int y = button.centreY() - 12; y <= button.centreY() + 12; ++y)
            for (int x = button.centreX - 36; x <= button.centreX + 36; ++x)
                strokes.push_back (red (painted->pixel (x, y)) > 0x60);

        EXPECT_GT (std::count (strokes.begin(), strokes.end(), true), 30);
        EXPECT_EQ (std::count (texts.begin(), texts.end(), strokes), 0) << "two buttons show the same text";
        texts.push_back (strokes);
    }

    const auto& rec = buttons[0];
    const auto& over = buttons[1];
    const auto recRing = [&] (const Screenshot& shot) { return shot.pixel (rec.centreX, rec.top); };

    // The Standalone plays through the test's JACK server: its ports are there besides the driver's.
    const auto ports = session.ports();
    EXPECT_TRUE (ports.contains ("Quillmoor:out_1") && ports.contains ("Quillmoor:in_1")) << ports;

    desktop.click (rec.centreX, rec.centreY());
    const auto recording =
        desktop.waitFor ([&] (const Screenshot& shot) { return recRing (shot) == ringLit; }, 5000);
    ASSERT_TRUE (recording.has_value()) << "REC did not light up\n" << app.logText();
    EXPECT_TRUE (isDark (recording->pixel (over.centreX, over.top))) << "only REC lights while recording";

    // Still recording half a second later. A loaded machine can stall the dummy driver for a
    // frame or two, which dims the ring until audio runs again, so it may take a moment to
    // light; a recording that had ended would not light it again.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto stillRecording =
        desktop.waitFor ([&] (const Screenshot& shot) { return recRing (shot) == ringLit; }, 2000);
    EXPECT_TRUE (stillRecording.has_value()) << "REC stays lit while recording\n"
                                             << app.logText() << session.jack->logText();

    desktop.click (rec.centreX, rec.centreY());
    const auto closed =
        desktop.waitFor ([&] (const Screenshot& shot) { return isDark (recRing (shot)); }, 5000);
    ASSERT_TRUE (closed.has_value()) << "REC did not go out after the second click\n" << app.logText();

    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    const auto later = desktop.screenshot();
    ASSERT_TRUE (later.has_value());
    EXPECT_TRUE (isDark (recRing (*later))) << "REC stays out while the loop plays";

    // Quick clicks on "OVER" start and stop an overdub, every one of them.
    const auto overRing = [&] (const Screenshot& shot) { return shot.pixel (over.centreX, over.top); };
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        desktop.quickClick (over.centreX, over.centreY());
        ASSERT_TRUE (
            desktop.waitFor ([&] (const Screenshot& shot) { return overRing (shot) == ringLit; }, 5000))
            << "a quick click did not start the overdub\n"
            << app.logText();

        desktop.quickClick (over.centreX, over.centreY());
        ASSERT_TRUE (
            desktop.waitFor ([&] (const Screenshot& shot) { return isDark (overRing (shot)); }, 5000))
            << "a quick click did not stop the overdub\n"
            << app.logText();
    }

    // A right-click on "OVER" opens the settings menu beside the mouse and starts no overdub.
    const auto menuArea = [&] (const Screenshot& shot)
    {
        std::vector<std::uint32_t> pixels;

        for (int y = over.centreY() + 4; y < over.centreY() + 30; ++y)
            for (int x = over.centreX + 4; x < over.centreX + 60; ++x)
                pixels.push_back (shot.pixel (x, y));

        return pixels;
    };

    desktop.quickClick (over.centreX, over.centreY(), 3);
    const auto menu =
        desktop.waitFor ([&] (const Screenshot& shot) { return menuArea (shot) != menuArea (*later); }, 5000);
    ASSERT_TRUE (menu.has_value()) << "no menu opened at the right-click\n" << app.logText();
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    const auto withMenu = desktop.screenshot();
    ASSERT_TRUE (withMenu.has_value());
    EXPECT_TRUE (isDark (overRing (*withMenu))) << "the right-click started an overdub";

    desktop.key ("Escape");
    const auto menuGone =
        desktop.waitFor ([&] (const Screenshot& shot) { return menuArea (shot) == menuArea (*later); }, 5000);
    ASSERT_TRUE (menuGone.has_value()) << "the menu did not close";

    // The loop display above the buttons moves while the loop plays: two pictures of the strip
    // 0.7 s apart differ (its head, its meters).
    const auto topStrip = [&] (const Screenshot& shot)
    {
        std::vector<std::uint32_t> pixels;
        const auto left = rec.centreX - 75 + 25, top = rec.centreY() - 120;

        for (int y = top; y < top + 65; ++y)
            for (int x = left; x < left + 430; ++x)
                pixels.push_back (shot.pixel (x, y));

        return pixels;
    };

    // On a loaded machine the window may miss a few repaints, so it gets a few seconds to move.
    const auto before = desktop.screenshot();
    ASSERT_TRUE (before.has_value());
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    const auto moved = desktop.waitFor (
        [&] (const Screenshot& shot) { return topStrip (shot) != topStrip (*before); }, 5000);
    EXPECT_TRUE (moved.has_value()) << "the display stands still while the loop plays";

    // The Standalone's keys: space records a new loop, and closes it.
    desktop.key ("space");
    ASSERT_TRUE (desktop.waitFor ([&] (const Screenshot& shot) { return recRing (shot) == ringLit; }, 5000))
        << "space did not start a recording\n"
        << app.logText();
    desktop.key ("space");
    ASSERT_TRUE (desktop.waitFor ([&] (const Screenshot& shot) { return isDark (recRing (shot)); }, 5000))
        << "space did not close the recording\n"
        << app.logText();

    EXPECT_TRUE (app.isRunning()) << app.logText();
}

} // namespace

namespace
{
struct FirstStart
{
    const char* name;
    const char* settings; // the values in the settings file, or none at all
    bool heard;
};

void PrintTo (const FirstStart& start, std::ostream* stream)
{
    *stream << start.name;
}

class StandaloneInput : public testing::TestWithParam<FirstStart>
{
};

// JACK's dummy capture ports are silent: a metronome plays into the first input instead, and
// what the Standalone plays is recorded from its first output. In "Mix" the input passes.
TEST_P (StandaloneInput, IsHeardUnlessThePerformerMutedIt)
{
    const auto& start = GetParam();
    const e2e::ScratchDirectory scratch;

    if (start.settings != nullptr)
        writeStandaloneSettings (scratch.file ("home"), start.settings);

    Session session (scratch);
    ASSERT_TRUE (session.start (true));
    session.startStandalone();
    ASSERT_TRUE (session.waitForPort ("Quillmoor:in_1", 20000)) << session.ports() << session.appLog();
    EXPECT_FALSE (session.ports().contains ("JUCEJack")) << session.ports();

    const BackgroundProcess metronome ({ "jack_metro", "-n", "metro", "-b", "240" },
                                       session.desktop.environment(), scratch.file ("metro.log"), 60);
    ASSERT_TRUE (session.waitForPort ("metro:240_bpm", 10000)) << session.ports();
    const auto connected = session.run ({ "jack_connect", "metro:240_bpm", "Quillmoor:in_1" });
    ASSERT_EQ (connected.exitCode, 0) << connected.output;

    const auto recording = scratch.file ("out.wav");
    const auto recorded = session.run (
        { "jack_rec", "-f", recording.getFullPathName().toStdString(), "-d", "1", "Quillmoor:out_1" });
    ASSERT_EQ (recorded.exitCode, 0) << recorded.output;

    const auto output = e2e::readWav (recording);
    ASSERT_GE (output.getNumSamples(), 40000) << recorded.output;
    const auto peak = output.getMagnitude (0, 0, output.getNumSamples());

    if (start.heard)
        EXPECT_GT (peak, 0.25f) << "the input is not heard\n" << session.appLog();
    else
        EXPECT_EQ (peak, 0.0f) << "the performer's mute was not kept";
}

const FirstStart firstStarts[] = {
    { "FreshHome", nullptr, true },
    // JUCE's own window saved its mute at every exit, chosen or not.
    { "OlderSettingsFile", R"(<VALUE name="shouldMuteInput" val="1"/>)", true },
    { "MutedByThePerformer",
      R"(<VALUE name="shouldMuteInput" val="1"/><VALUE name="inputMuteChosen" val="1"/>)", false },
};

INSTANTIATE_TEST_SUITE_P (RealWindow, StandaloneInput, testing::ValuesIn (firstStarts),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RealWindow, WithNoAudioDeviceTheStandaloneSaysWhy)
{
    if (juce::File ("/dev/snd").exists())
        GTEST_SKIP() << "this machine has ALSA devices";

    const e2e::ScratchDirectory scratch;
    Session session (scratch);
    ASSERT_TRUE (session.start (false)); // and no JACK server by the test's server name
    session.startStandalone();

    const auto expected = "Quillmoor: no audio device: Quillmoor found neither a running JACK server nor an "
                          "ALSA sound card it can open";

    for (auto waited = 0; waited < 20000 && !session.appLog().contains (expected); waited += 200)
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

    EXPECT_TRUE (session.appLog().contains (expected)) << session.appLog();
    EXPECT_TRUE (session.app->isRunning()) << session.appLog();

    // Without libjack's own lines about the server it could not reach before it.
    for (const auto* jack :
         { "Cannot connect to server", "jack server is not running", "JackShmReadWritePtr" })
        EXPECT_FALSE (session.appLog().contains (jack)) << session.appLog();
}
} // namespace

namespace
{
// What a host heard of one parameter, from the probe's lines.
struct Heard
{
    std::vector<float> values;
    std::string brokenGesture; // empty when every value lies inside a matched begin and end
};

std::map<int, Heard> heardByParameter (const juce::String& log)
{
    std::map<int, Heard> heard;
    std::map<int, bool> open;
    juce::StringArray lines;
    lines.addLines (log);

    for (const auto& line : lines)
    {
        if (!line.startsWith ("host: "))
            continue;

        juce::StringArray words;
        words.addTokens (line.fromFirstOccurrenceOf ("host: ", false, false), " ", {});
        const auto index = words[1].getIntValue();
        auto& h = heard[index];
        auto& isOpen = open[index];
        const auto fault = [&] (const char* what)
        {
            if (h.brokenGesture.empty())
                h.brokenGesture = what + (" at '" + line + "'").toStdString();
        };

        if (words[0] == "begin" && std::exchange (isOpen, true))
            fault ("a gesture begun twice");
        else if (words[0] == "end" && !std::exchange (isOpen, false))
            fault ("a gesture ended that was not begun");
        else if (words[0] == "value")
        {
            h.values.push_back (words[2].getFloatValue());

            if (!isOpen)
                fault ("a value outside a gesture");
        }
    }

    for (const auto& [index, isOpen] : open)
        if (isOpen && heard[index].brokenGesture.empty())
            heard[index].brokenGesture = "a gesture left open";

    return heard;
}
} // namespace

// The window inside a host, as a DAW sees it through the VST3: JUCE's hosting passes the
// plug-in's gestures and values on to the host's parameter listeners.
TEST (RealWindow, AHostedVst3TellsItsHostEveryChangeFromTheWindowInsideAGesture)
{
    const e2e::ScratchDirectory scratch;
    Session session (scratch);
    ASSERT_TRUE (session.start (false));
    const BackgroundProcess probe (
        { QUILLMOOR_GESTURE_PROBE, e2e::vst3Bundle().getFullPathName().toStdString() },
        session.desktop.environment(), scratch.file ("probe.log"), 90);
    auto& desktop = session.desktop;

    std::vector<Button> buttons;
    ASSERT_TRUE (desktop.waitFor (
        [&] (const Screenshot& shot)
        {
            buttons = findButtons (shot, ringDark);
            return buttons.size() == 8;
        },
        20000))
        << "no editor with eight buttons\n"
        << scratch.file ("probe.log").loadFileAsString();

    // Where a point of the 480 x 480 panel is on the screen: "REC" is centred on (75, 120).
    const auto rec = *std::min_element (buttons.begin(), buttons.end(),
                                        [] (const Button& a, const Button& b) {
                                            return std::tie (a.top, a.centreX) < std::tie (b.top, b.centreX);
                                        });
    const auto at = [&] (int x, int y)
    {
        return std::vector<std::string>{ std::to_string (rec.centreX - 75 + x),
                                         std::to_string (rec.centreY() - 120 + y) };
    };
    const auto mouse = [&] (std::vector<std::vector<std::string>> steps)
    {
        std::vector<std::string> command{ "xdotool" };

        for (auto& step : steps)
        {
            command.insert (command.end(), step.begin(), step.end());
            command.insert (command.end(), { "sleep", "0.15" });
        }

        const auto result = session.run (command, 30);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    };
    const auto move = [&] (int x, int y)
    {
        auto step = at (x, y);
        step.insert (step.begin(), "mousemove");
        return step;
    };
    const std::vector<std::string> down{ "mousedown", "1" }, up{ "mouseup", "1" };
    const auto clicks = [&] (int x, int y, int count)
    {
        for (int i = 0; i < count; ++i)
            mouse ({ move (x, y), down, up });
    };

    // "REC": hovered, pressed, dragged off and back, released, left.
    mouse ({ move (75, 120), down, move (240, 30), move (75, 120), up, move (240, 30) });
    // "MUTE" twice, each tile through its choices, the feedback knob dragged down.
    clicks (75, 230, 2);
    clicks (75, 375, 2);
    clicks (185, 375, 3);
    mouse ({ move (295, 370), down, move (295, 380), move (295, 390), move (295, 400), up, move (240, 30) });

    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto log = scratch.file ("probe.log").loadFileAsString();
    const auto heard = heardByParameter (log);

    for (const auto& [index, h] : heard)
        EXPECT_EQ (h.brokenGesture, "") << "parameter " << index << "\n" << log;

    const auto valuesOf = [&] (int index)
    { return heard.count (index) != 0 ? heard.at (index).values : std::vector<float>{}; };

    EXPECT_EQ (valuesOf (0), (std::vector<float>{ 1.0f, 0.0f, 1.0f, 0.0f })) << log;
    EXPECT_EQ (valuesOf (6), (std::vector<float>{ 1.0f, 0.0f })) << log;
    EXPECT_EQ (valuesOf (10), (std::vector<float>{ 1.0f, 0.0f })) << log;
    EXPECT_EQ (valuesOf (11), (std::vector<float>{ 0.5f, 1.0f, 0.0f })) << log;
    EXPECT_FALSE (valuesOf (8).empty()) << log;
    EXPECT_LT (valuesOf (8).back(), 1.0f) << log;

    // Nothing else was touched.
    for (const auto& [index, h] : heard)
        EXPECT_TRUE (index == 0 || index == 6 || index == 8 || index == 10 || index == 11) << index;
}
