#pragma once

#include <algorithm>
#include <string>
#include <vector>

// A model of a tape loop, for what is heard when the loop plays backwards: layers of samples in
// the order the loop plays them forwards, each with a head that steps one way or the other on
// every sample. With instant fades every change is exact, so an engine given the same actions
// must give the model's samples bit for bit. The engine's tests and the processor's drive it
// with the same gestures.
namespace tape
{
/** The performer's actions; the test turns them into presses and releases for the trigger mode. */
enum class Action
{
    record,   // start a recording, or close one
    overdub,  // start an overdub layer, or stop overdubbing
    multiply, // start a multiplication, or close one
    undo,
    redo,
    retrig,
    reset,
    flip, // the owner flips the direction
    mute  // the owner mutes the loop, or unmutes it: nothing the engine sees
};

struct Step
{
    long sample;
    Action action;
};

class TapeModel
{
public:
    explicit TapeModel (float feedbackToUse) : feedback (feedbackToUse) {}

    /** Whether the loop plays backwards, as of the last sample. */
    bool playsBackwards() const { return reversed; }

    float process (float x, const std::vector<Action>& actions)
    {
        for (auto action : actions)
            if (action == Action::flip)
                wanted = !wanted;

        // A turn waits for a multiplication to close.
        if (wanted != reversed && mode != Mode::multiplying)
            reversed = wanted;

        for (auto action : actions)
            act (action);

        float heard = 0.0f;

        for (std::size_t k = 0; k < layers.size(); ++k)
        {
            auto& layer = layers[k];
            const auto sample = stepAndPlay (layer, k, x);

            if (!empty && static_cast<int> (k) == current && mode != Mode::recording)
                heard = sample;
        }

        if (mode == Mode::recording)
            capture.push_back (x);

        return heard;
    }

private:
    enum class Mode
    {
        playing,
        recording,
        overdubbing,
        multiplying
    };

    struct Layer
    {
        std::vector<float> samples; // in the order the loop plays them forwards from its start
        long head = 0;              // the sample played last
        std::vector<bool> copied;   // an overdub's first pass: what its head has reached
        long copiedCount = 0;       // how many of them
        bool copying = false;
        long source = -1; // a multiplication's
    };

    long length (const Layer& layer) const { return static_cast<long> (layer.samples.size()); }

    /** Stands the head where its next step reaches the loop's start, or backwards its end. */
    void standBeforeStart (Layer& layer) const { layer.head = reversed ? 0 : length (layer) - 1; }

    float stepAndPlay (Layer& layer, std::size_t k, float x)
    {
        const bool multiplying = mode == Mode::multiplying && static_cast<int> (k) == current;

        if (multiplying)
        {
            // It lays down the source as the source plays it, after the source's own step.
            const auto& source = layers[static_cast<std::size_t> (layer.source)];
            layer.samples.push_back (source.samples[static_cast<std::size_t> (source.head)]);
            layer.head = length (layer) - 1;
            return layer.samples.back();
        }

        const auto n = length (layer);
        layer.head = reversed ? (layer.head + n - 1) % n : (layer.head + 1) % n;

        if (layer.copying)
        {
            const auto at = static_cast<std::size_t> (layer.head);

            if (layer.copiedCount == n)
            {
                layer.copying = false;
            }
            else if (!layer.copied[at])
            {
                layer.copied[at] = true;
                ++layer.copiedCount;
            }
        }

        auto& sample = layer.samples[static_cast<std::size_t> (layer.head)];
        const float played = sample;

        if (mode == Mode::overdubbing && static_cast<int> (k) == current)
        {
            const float g = 1.0f - (1.0f - feedback * 1.0f);
            sample = g * played + 1.0f * x;
        }

        return played;
    }

    void closeRecording()
    {
        newLayer();
        layers.back().samples = capture;
        standBeforeStart (layers.back());
        capture.clear();
        mode = Mode::playing;
    }

    void newLayer()
    {
        // A new layer discards what redo could bring back.
        if (!layers.empty())
            layers.resize (static_cast<std::size_t> (current) + 1);

        layers.emplace_back();
        current = static_cast<int> (layers.size()) - 1;
        empty = false;
    }

    void act (Action action)
    {
        switch (action)
        {
            case Action::record:
                if (mode == Mode::recording)
                    closeRecording();
                else
                    mode = Mode::recording;
                break;

            case Action::overdub:
                if (mode == Mode::overdubbing)
                {
                    mode = Mode::playing;
                }
                else
                {
                    if (mode == Mode::recording)
                        closeRecording();

                    // A copy of the heard layer, whose head it keeps; the engine's first pass
                    // copies it element by element, which comes to the same while the source
                    // plays on unchanged.
                    auto copy = layers[static_cast<std::size_t> (current)];
                    copy.copied.assign (copy.samples.size(), false);
                    copy.copiedCount = 0;
                    copy.copying = true;
                    newLayer();
                    layers.back() = copy;
                    mode = Mode::overdubbing;
                }
                break;

            case Action::multiply:
                if (mode == Mode::multiplying)
                {
                    // It closes forwards: the next sample plays its start.
                    mode = Mode::playing;
                    auto& layer = layers[static_cast<std::size_t> (current)];
                    layer.head = length (layer) - 1;
                }
                else if (!reversed && !wanted)
                {
                    const auto source = current;
                    newLayer();
                    layers.back().source = source;
                    mode = Mode::multiplying;
                }
                break;

            case Action::undo:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                if (!empty && current == 0)
                    empty = true;
                else if (!empty)
                    --current;
                break;

            case Action::redo:
                if (empty)
                    empty = false;
                else if (current + 1 < static_cast<int> (layers.size()))
                    ++current;
                break;

            case Action::retrig:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                // A first pass still copying is not restarted.
                for (auto& layer : layers)
                    if (!layer.copying)
                        standBeforeStart (layer);
                break;

            case Action::reset:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                empty = true;
                break;

            case Action::flip:
            case Action::mute:
                break;
        }
    }

    std::vector<Layer> layers;
    std::vector<float> capture;
    int current = -1;
    bool empty = true;
    bool reversed = false;
    bool wanted = false;
    Mode mode = Mode::playing;
    float feedback;
};

enum class Way
{
    forwards,  // the loop plays forwards throughout
    backwards, // it turns before the gesture and stays so
    turning    // it turns in the middle of the gesture and back again later
};

/** A gesture's steps after a loop of `loop` samples is recorded, begun shortly before the loop
    comes round to its seam: "overdub", "multiply", "undo and redo", "retrig", "reset", "record",
    or "mute" (the loop muted for a while during an overdub). `end` is where it is all heard. */
inline std::vector<Step> gestureSteps (const std::string& gesture, Way way, long loop, long& end)
{
    const long n = loop;
    std::vector<Step> steps{ { 0, Action::record }, { n, Action::record } };
    long t = 2 * n - 37; // 37 samples before the seam forwards

    if (way == Way::backwards)
    {
        // Turned a third into the loop, the head reaches the loop's start (the seam backwards)
        // a third of a loop later.
        steps.push_back ({ n + n / 3, Action::flip });
        t = n + 2 * (n / 3) - 40;
    }

    const auto at = [&] (long offset, Action action) { steps.push_back ({ t + offset, action }); };

    if (gesture == "overdub")
    {
        at (0, Action::overdub);
        at (3 * n / 2, Action::overdub);
    }
    else if (gesture == "multiply")
    {
        at (0, Action::multiply);
        at (3 * n / 2, Action::multiply);
    }
    else if (gesture == "undo and redo")
    {
        at (0, Action::overdub);
        at (n + 10, Action::overdub);
        at (5 * n / 4, Action::undo);
        at (7 * n / 4, Action::redo);
        at (2 * n + 5, Action::undo);
    }
    else if (gesture == "retrig")
    {
        at (0, Action::overdub);
        at (n / 3, Action::retrig); // during the first pass, which it leaves running
        at (3 * n / 2, Action::retrig);
        at (2 * n + 13, Action::retrig);
    }
    else if (gesture == "reset")
    {
        at (0, Action::overdub);
        at (n / 2, Action::overdub);
        at (3 * n / 4, Action::reset);
        at (n + 3, Action::redo);
    }
    else if (gesture == "record")
    {
        at (0, Action::record);
        at (2 * n / 3, Action::record);
    }
    else if (gesture == "mute")
    {
        at (0, Action::overdub);
        at (n / 4, Action::mute);
        at (n + n / 4, Action::mute);
        at (3 * n / 2, Action::overdub);
    }

    if (way == Way::turning)
    {
        at (n / 2 + 3, Action::flip);
        at (3 * n / 2 + 7, Action::flip);
    }

    end = t + 4 * n;
    return steps;
}

} // namespace tape
