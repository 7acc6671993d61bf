// Painting the plug-in's window: the whole window at 480 x 480 (the target: at most 1 ms), the top
// strip alone (what a frame of the display repaints while the loop plays), and one frame of the
// lights and the display (what the vertical blank does before anything is painted). JUCE's
// software renderer, as on Linux; the editor is the processor's own, in the snapshot tool's states.

#include "WindowPicture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
struct Painted
{
    explicit Painted (const char* state, int size = 480)
    {
        windowPicture::Options options;
        options.width = size;
        options.height = size;
        options.state = windowPicture::findState (state);
        options.lit = { "record" };
        window = std::make_unique<windowPicture::Window> (processor, options);
        image = juce::Image (juce::Image::ARGB, size, size, true);
    }

    // As the window's peer paints a region: the background and every component over it.
    void paint (juce::Rectangle<int> region)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        window->editor().paintEntireComponent (g, true);
    }

    LooperAudioProcessor processor;
    std::unique_ptr<windowPicture::Window> window;
    juce::Image image;
};

void paintWholeWindow (benchmark::State& state, const char* shown, int size)
{
    Painted painted (shown, size);
    painted.paint ({ size, size }); // the glyphs cached, as after the window's first frame

    for (auto _ : state)
    {
        painted.paint ({ size, size });
        benchmark::DoNotOptimize (painted.image.getPixelAt (240, 30));
    }
}

void paintTopStrip (benchmark::State& state, const char* shown)
{
    Painted painted (shown);
    painted.paint ({ 480, 480 });

    for (auto _ : state)
    {
        painted.paint ({ 480, 65 });
        benchmark::DoNotOptimize (painted.image.getPixelAt (240, 30));
    }
}

void refreshFrame (benchmark::State& state, const char* shown)
{
    Painted painted (shown);

    for (auto _ : state)
        painted.window->refresh();
}

BENCHMARK_CAPTURE (paintWholeWindow, empty, "empty", 480)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWholeWindow, recording, "recording", 480)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWholeWindow, playingSong, "playing-song", 480)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWholeWindow, waiting, "waiting", 480)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWholeWindow, message, "message", 480)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWholeWindow, playingSongAt960, "playing-song", 960)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintTopStrip, playingSong, "playing-song")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintTopStrip, recording, "recording")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (refreshFrame, playingSong, "playing-song")->Unit (benchmark::kMicrosecond);

// Prints whether every paint of the whole window at 480 x 480 met its target.
class TargetReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto name = run.benchmark_name();
            const auto wholeAt480 =
                name.rfind ("paintWholeWindow/", 0) == 0 && name.find ("960") == std::string::npos;

            if (run.error_message.empty() && wholeAt480 &&
                (run.run_type == Run::RT_Iteration ? run.aggregate_name.empty()
                                                   : run.aggregate_name == "median"))
                slowest = std::max (slowest, run.GetAdjustedRealTime());
        }

        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf (
            "the whole window at 480 x 480: %.0f us at the slowest state (target at most 1000 us: %s)\n",
            slowest, slowest <= 1000.0 ? "met" : "MISSED");
    }

private:
    double slowest = 0.0;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
