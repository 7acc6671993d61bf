#include "midi/MidiLearn.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Kind = quillmoor::MidiInputEvent::Kind;
using quillmoor::MidiInputEvent;

constexpr std::size_t recordIndex = 0, undoIndex = 4;
constexpr auto feedbackIndex = quillmoor::feedbackTarget;

MidiInputEvent noteOn (int note, int channel = 1)
{
    return { Kind::noteOn, channel, note, 100 };
}

MidiInputEvent controller (int number, int value, int channel = 1)
{
    return { Kind::controller, channel, number, value };
}
} // namespace

TEST (MidiLearn, TakesTheFirstNoteOnOrControllerPressForTheArmedTarget)
{
    struct Case
    {
        const char* name;
        std::size_t target;
        std::vector<MidiInputEvent> events; // the last one is taken, none before it
        bool controller;
        int number;
    };

    const Case cases[] = {
        { "a note", recordIndex, { noteOn (70) }, false, 70 },
        { "a controller at 64", undoIndex, { controller (20, 64) }, true, 20 },
        { "a note-off and a low value are passed by",
          undoIndex,
          { { Kind::noteOff, 1, 70, 0 }, controller (21, 63), controller (21, 127) },
          true,
          21 },
        { "feedback takes no note", feedbackIndex, { noteOn (70), controller (7, 100) }, true, 7 },
        { "other messages are passed by", recordIndex, { { Kind::other, 1, 0, 64 }, noteOn (0) }, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quillmoor::MidiLearn learn;
        learn.arm (c.target);
        EXPECT_EQ (learn.armedTarget(), c.target);

        for (size_t i = 0; i + 1 < c.events.size(); ++i)
            EXPECT_FALSE (learn.offer (c.events[i])) << i;

        EXPECT_FALSE (learn.take());
        EXPECT_TRUE (learn.offer (c.events.back()));
        EXPECT_FALSE (learn.armedTarget());

        // Once taken, nothing more is: what follows acts as usual.
        EXPECT_FALSE (learn.offer (c.events.back()));

        const auto learned = learn.take();
        ASSERT_TRUE (learned);
        EXPECT_EQ (learned->target, c.target);
        EXPECT_EQ (learned->controller, c.controller);
        EXPECT_EQ (learned->number, c.number);
        EXPECT_FALSE (learn.take());
    }
}

TEST (MidiLearn, TakesNothingUnlessArmedAndCancellingDropsAReport)
{
    quillmoor::MidiLearn learn;
    EXPECT_FALSE (learn.offer (noteOn (60)));
    EXPECT_FALSE (learn.take());

    learn.arm (recordIndex);
    learn.cancel();
    EXPECT_FALSE (learn.offer (noteOn (60)));

    learn.arm (recordIndex);
    ASSERT_TRUE (learn.offer (noteOn (60)));
    learn.cancel();
    EXPECT_FALSE (learn.take());

    // Arming another target replaces the first.
    learn.arm (recordIndex);
    learn.arm (feedbackIndex);
    EXPECT_FALSE (learn.offer (noteOn (60)));
    ASSERT_TRUE (learn.offer (controller (1, 127)));
    EXPECT_EQ (learn.take()->target, feedbackIndex);
}

TEST (MidiLearn, AReportIsTakenExactlyOnceWhileTheAudioThreadOffers)
{
    // The audio thread offers a stream of notes while the message thread arms and takes over
    // and over: every report taken is a note of the stream, none twice.
    quillmoor::MidiLearn learn;
    std::atomic<bool> stop{ false };
    std::atomic<int> taken{ 0 };

    std::thread audio (
        [&]
        {
            // An offer refused (nothing armed) gives the core to the message thread: with fewer cores
            // than threads, spinning on would make each round wait for a time slice.
            for (int i = 0; !stop.load(); i = (i + 1) % 128)
                if (learn.offer (noteOn (i)))
                    taken.fetch_add (1);
                else
                    std::this_thread::yield();
        });

    int reports = 0;

    for (int round = 0; round < 2000; ++round)
    {
        learn.arm (recordIndex);

        while (learn.armedTarget())
            std::this_thread::yield();

        if (const auto learned = learn.take())
        {
            EXPECT_EQ (learned->target, recordIndex);
            EXPECT_FALSE (learned->controller);
            ++reports;
        }
    }

    stop = true;
    audio.join();
    EXPECT_EQ (reports, 2000);
    EXPECT_EQ (taken.load(), 2000);
}
