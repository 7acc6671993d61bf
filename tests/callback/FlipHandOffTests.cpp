#include <gtest/gtest.h>

#include "callback/FlipHandOff.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

// The mute note's hand-off between the audio thread, the message thread and a restore, one step
// at a time: every order in which the steps of the threads can fall, run on one thread. The
// audio thread's step is two steps here, the read of the block's mute and the post of its toggle,
// as another thread may act between them.
namespace
{
// A mute parameter with its live value beside it, as the processor's parameter state keeps it.
struct Fixture final : private juce::AudioProcessorParameter::Listener
{
    explicit Fixture (float initial)
    {
        parameter.setValueNotifyingHost (initial);
        parameter.addListener (this);
        value = initial;
    }

    ~Fixture() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float newValue) override { value = newValue; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioParameterFloat parameter{ juce::ParameterID{ "mute", 1 }, "Mute", 0.0f, 1.0f, 0.0f };
    std::atomic<float> value{ 0.0f };
    quillmoor::FlipHandOff handOff{ &parameter };
};

// The steps of the threads other than the restore's, in the order they run.
enum class Step
{
    read,    // audio thread: the block's mute
    post,    // audio thread: the block's mute note turns it over
    forward, // message thread: the timer passes a post on
    flip     // message thread: the window's mute button
};

const char* nameOf (Step step)
{
    static const char* const names[] = { "read", "post", "forward", "flip" };
    return names[static_cast<int> (step)];
}

void runStep (Fixture& f, Step step)
{
    switch (step)
    {
        case Step::read:
            f.handOff.blockValue (f.value);
            break;
        case Step::post:
            f.handOff.postToggle (f.value);
            break;
        case Step::forward:
            f.handOff.forward();
            break;
        case Step::flip:
            f.handOff.flipFromWindow();
            break;
    }
}

// The restore's own steps: its start, the parameter taking the restored value, and its end.
enum class Mark
{
    begin,
    set,
    end
};

struct Event
{
    bool isRestoreStep;
    Step step;
    Mark mark;
};

std::string describe (const std::vector<Event>& events)
{
    static const char* const marks[] = { "[restore", "set", "restored]" };
    std::string text;

    for (const auto& e : events)
        text += std::string (e.isRestoreStep ? marks[static_cast<int> (e.mark)] : nameOf (e.step)) + " ";

    return text;
}

/** Every order of the given steps that keeps read before post, with the restore's three steps
    in every place among them. */
std::vector<std::vector<Event>> interleavings (std::vector<Step> steps, bool withRestore)
{
    std::vector<Event> events;

    for (auto step : steps)
        events.push_back ({ false, step, Mark::begin });

    if (withRestore)
        for (auto mark : { Mark::begin, Mark::set, Mark::end })
            events.push_back ({ true, Step::read, mark });

    const auto key = [] (const Event& e)
    { return e.isRestoreStep ? 10 + static_cast<int> (e.mark) : static_cast<int> (e.step); };
    std::sort (events.begin(), events.end(),
               [&] (const Event& a, const Event& b) { return key (a) < key (b); });

    std::vector<std::vector<Event>> orders;

    do
    {
        const auto position = [&] (auto matches)
        { return std::find_if (events.begin(), events.end(), matches) - events.begin(); };
        const auto readAt =
            position ([] (const Event& e) { return !e.isRestoreStep && e.step == Step::read; });
        const auto postAt =
            position ([] (const Event& e) { return !e.isRestoreStep && e.step == Step::post; });
        const auto markAt = [&] (Mark m)
        { return position ([m] (const Event& e) { return e.isRestoreStep && e.mark == m; }); };

        if (readAt < postAt && (!withRestore || (markAt (Mark::begin) < markAt (Mark::set) &&
                                                 markAt (Mark::set) < markAt (Mark::end))))
            orders.push_back (events);
    } while (std::next_permutation (events.begin(), events.end(),
                                    [&] (const Event& a, const Event& b) { return key (a) < key (b); }));

    // Every order, or the tests below would prove less than they say: n! over the orders that
    // the fixed sequences (read before post, the restore's three steps) rule out.
    size_t all = 1;

    for (size_t k = 2; k <= events.size(); ++k)
        all *= k;

    EXPECT_EQ (orders.size(), all / 2 / (withRestore ? 6 : 1));
    return orders;
}

/** Runs the events; the restore's steps are one call of restore(), the others run inside or
    around it where they fall. */
void play (Fixture& f, const std::vector<Event>& events, float restored)
{
    const auto isMark = [] (Mark m)
    { return [m] (const Event& e) { return e.isRestoreStep && e.mark == m; }; };
    const auto begin = std::find_if (events.begin(), events.end(), isMark (Mark::begin));

    if (begin == events.end())
    {
        for (const auto& e : events)
            runStep (f, e.step);

        return;
    }

    const auto set = std::find_if (events.begin(), events.end(), isMark (Mark::set));
    const auto end = std::find_if (events.begin(), events.end(), isMark (Mark::end));
    const auto runAll = [&f] (auto from, auto to)
    {
        for (auto e = from; e != to; ++e)
            runStep (f, e->step);
    };

    runAll (events.begin(), begin);
    f.handOff.restore (
        [&]
        {
            runAll (begin + 1, set);
            f.parameter.setValueNotifyingHost (restored);
            runAll (set + 1, end);
        });
    runAll (end + 1, events.end());
}

/** The mute the next block hears once the message thread has caught up, and the parameter. */
std::pair<float, float> settled (Fixture& f)
{
    f.handOff.forward();
    return { f.handOff.blockValue (f.value), f.value.load() };
}
} // namespace

TEST (MuteHandOff, TheRestoredValueWinsInEveryInterleavingWithTheAudioAndMessageThreads)
{
    // The audio thread's toggle counts only if it read the block's mute after the restore ended;
    // the message thread passes on no post while a restore runs (as it may on another thread).
    for (const auto initial : { 0.0f, 1.0f })
        for (const auto restored : { 0.0f, 1.0f })
            for (const auto& events : interleavings ({ Step::read, Step::post, Step::forward }, true))
            {
                SCOPED_TRACE (testing::Message() << "from " << initial << ", restoring " << restored << ": "
                                                 << describe (events));
                Fixture f (initial);
                play (f, events, restored);

                const auto readAfterRestore = [&]
                {
                    for (const auto& e : events)
                    {
                        if (e.isRestoreStep && e.mark == Mark::end)
                            return true;

                        if (!e.isRestoreStep && e.step == Step::read)
                            return false;
                    }

                    return false;
                }();

                const auto expected = readAfterRestore ? 1.0f - restored : restored;
                EXPECT_EQ (settled (f), std::make_pair (expected, expected));
            }
}

TEST (MuteHandOff, TheWindowsFlipAndTheMuteNoteEachTurnOverWhatIsHeard)
{
    // Two turns, whatever the order: the mute ends where it started, and the timer's forward
    // never overwrites the click.
    for (const auto initial : { 0.0f, 1.0f })
        for (const auto& events :
             interleavings ({ Step::read, Step::post, Step::forward, Step::flip }, false))
        {
            SCOPED_TRACE (testing::Message() << "from " << initial << ": " << describe (events));
            Fixture f (initial);
            play (f, events, 0.0f);
            EXPECT_EQ (settled (f), std::make_pair (initial, initial));
        }
}

TEST (MuteHandOff, TheWindowsFlipSetsOneMinusWhatIsHeardAtOnce)
{
    Fixture f (0.25f);
    f.handOff.flipFromWindow();
    EXPECT_EQ (f.value.load(), 0.75f);

    // A mute note posted and not yet passed on is what is heard, so the click turns it back.
    f.handOff.blockValue (f.value);
    f.handOff.postToggle (f.value);
    ASSERT_EQ (f.handOff.blockValue (f.value), 0.0f);
    f.handOff.flipFromWindow();
    EXPECT_EQ (f.value.load(), 1.0f);
    EXPECT_EQ (f.handOff.blockValue (f.value), 1.0f);
}

TEST (MuteHandOff, AParameterValueThatIsNotFiniteOrOutOfRangeIsNotHeard)
{
    Fixture f (1.0f);
    ASSERT_EQ (f.handOff.blockValue (f.value), 1.0f);

    for (const auto& [stored, heard] :
         std::vector<std::pair<float, float>>{ { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                                               { -std::numeric_limits<float>::infinity(), 1.0f },
                                               { 0.5f, 0.5f },
                                               { std::numeric_limits<float>::infinity(), 0.5f },
                                               { -3.0f, 0.0f },
                                               { 7.0f, 1.0f } })
    {
        SCOPED_TRACE (stored);
        f.value.store (stored);
        EXPECT_EQ (f.handOff.blockValue (f.value), heard);
    }

    // A note turns over what is heard, not the value stored.
    f.value.store (std::numeric_limits<float>::quiet_NaN());
    f.handOff.blockValue (f.value);
    f.handOff.postToggle (f.value);
    f.handOff.forward();
    EXPECT_EQ (f.parameter.get(), 0.0f);
}
