/*
 * Turns one loop snapshot into the display's four texts, and a knob's gain into its caption line.
 * LoopDescription::of fills the texts independently, and one that has nothing to say stays empty.
 * Numbers are rounded to the shown precision before a wording is chosen, so that singulars, whole
 * counts and signs agree with the digits on display. Nothing is kept between calls.
 */
#include "ui/LoopDescription.h"

#include "Operations.h"

#include <cmath>

namespace
{
using quillmoor::LoopState;

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String dot = utf8 (" \xc2\xb7 ");     // " · "
const juce::String minus = utf8 ("\xe2\x88\x92"); // "−"

// A count of beats to a tenth, whole ones without the tenth.
juce::String beatsText (double beats)
{
    // Rounding comes first, so 3.96 beats becomes 40 tenths and reads "4 beats", not "4.0 beats".
    const auto tenths = std::round (beats * 10.0);

    if (std::fmod (tenths, 10.0) == 0.0)
    {
        const auto whole = static_cast<int> (tenths / 10.0);
        return juce::String (whole) + (whole == 1 ? " beat" : " beats");
    }

    return juce::String (tenths / 10.0, 1) + " beats";
}

// The speed beside the state word, by the "speed" parameter's names; nothing at Normal. A speed
// that is none of them (a loop locked to a song's tempo) shows as its ratio.
juce::String speedText (double speed)
{
    // Exact comparison works here because 0.5, 1 and 2 have exact double values. A speed of 1.004
    // is not equal to 1, so it shows as "1.00×".
    if (speed == 1.0)
        return {};

    if (speed == 0.5)
        return dot + "Half";

    if (speed == 2.0)
        return dot + "Double";

    return dot + juce::String (speed, 2) + utf8 ("\xc3\x97"); // "×"
}
} // namespace

juce::String LoopDescription::wordFor (LoopState state)
{
    // There is no default case, so a compiler that checks enum switches can point out a state
    // added without a word.
    switch (state)
    {
        case LoopState::empty:
            return "Empty";
        case LoopState::armed:
            return "Armed";
        case LoopState::recording:
            return "Recording";
        case LoopState::overdub:
            return "Overdub";
        case LoopState::multiply:
            return "Multiply";
        case LoopState::playing:
            return "Playing";
        case LoopState::muted:
            return "Muted";
        case LoopState::replace:
            return "Replace";
        case LoopState::substitute:
            return "Substitute";
        case LoopState::inserting:
            // Not "Insert", the mix mode's choice.
            return "Inserting";
    }

    return {};
}

juce::String LoopDescription::lengthText (std::int64_t samples, double sampleRate, double beatLength,
                                          int beatsPerBar)
{
    if (beatLength > 0.0 && beatsPerBar > 0)
    {
        // Counted in tenths of a beat first, so that a loop a hair short of a bar reads as the bar
        // and never as "1 bar 4 beats".
        const auto tenths =
            static_cast<std::int64_t> (std::llround (static_cast<double> (samples) / beatLength * 10.0));
        // With a beat of 24000 samples and 4 beats to the bar, 215900 samples come to 90 tenths:
        // 90 / 40 gives 2 bars, and the 10 tenths left over read "2 bars 1 beat".
        const auto bars = tenths / (10 * beatsPerBar);
        const auto rest = static_cast<double> (tenths - bars * 10 * beatsPerBar) / 10.0;
        const auto barsText = juce::String (bars) + (bars == 1 ? " bar" : " bars");

        if (bars == 0)
            return beatsText (rest);

        return rest == 0.0 ? barsText : barsText + " " + beatsText (rest);
    }

    if (!(sampleRate > 0.0))
        return {};

    return juce::String (std::round (static_cast<double> (samples) / sampleRate * 10.0) / 10.0, 1) + " s";
}

juce::String LoopDescription::knobText (const juce::String& caption, double gain)
{
    const auto percent = juce::String (juce::roundToInt (gain * 100.0)) + "%";
    // The logarithm of 0 is minus infinity, so a gain of 0 gets a placeholder here that the branch
    // below never shows.
    const auto decibels = gain > 0.0 ? 20.0 * std::log10 (gain) : 0.0;
    juce::String db;

    // The middle case keeps a sign off a value that rounds to zero: a gain of 0.996 is about -0.03
    // dB and reads "0.0 dB".
    if (!(gain > 0.0))
        db = minus + utf8 ("\xe2\x88\x9e dB"); // "−∞ dB"
    else if (std::round (decibels * 10.0) == 0.0)
        db = "0.0 dB";
    else
        db = (decibels < 0.0 ? minus : juce::String ("+")) + juce::String (std::abs (decibels), 1) + " dB";

    return caption + " " + percent + dot + db;
}

LoopDescription LoopDescription::of (const quillmoor::LoopSnapshot& s, const CaptionOf& captionOf)
{
    LoopDescription d;
    d.state = wordFor (s.state) + (s.reversed ? dot + "Reverse" : juce::String()) + speedText (s.speed);

    if (s.state != LoopState::empty && s.state != LoopState::armed)
        d.length = lengthText (s.length, s.sampleRate, s.beatLength, s.beatsPerBar);

    // After every layer is undone, the redo count still shows, because there is something to bring
    // back.
    if (s.layer > 0)
        d.layers = "layer " + juce::String (s.layer) + dot + "undo " + juce::String (s.undo) + dot + "redo " +
                   juce::String (s.redo);
    else if (s.redo > 0)
        d.layers = "no layer" + dot + "redo " + juce::String (s.redo);

    // A wait of 36000 samples at 24000 to the beat reads " in 1.5 beats"; without a beat length
    // there is no number to give.
    const auto inBeats = [&s]
    {
        return s.beatLength > 0.0 ? " in " + beatsText (static_cast<double> (s.samplesToWait) / s.beatLength)
                                  : juce::String (" waits");
    };

    // Tested ahead of the waiting presses, because this text names the record button itself and
    // needs no bit set in waitingPresses.
    if (s.wait == quillmoor::WaitKind::setLength)
    {
        d.waiting = captionOf (quillmoor::operationOf (quillmoor::Parameter::record)) + " closes" + inBeats();
    }
    else if (s.wait != quillmoor::WaitKind::none && s.waitingPresses != 0)
    {
        juce::StringArray presses;

        // Bit n stands for operation n, so a mask of 5 lists the captions of operations 0 and 2,
        // in that order.
        for (std::size_t op = 0; op < 32; ++op)
            if ((s.waitingPresses >> op & 1u) != 0)
                presses.add (captionOf (op));

        d.waiting = presses.joinIntoString (", ");

        switch (s.wait)
        {
            case quillmoor::WaitKind::grid:
                d.waiting += inBeats();
                break;
            case quillmoor::WaitKind::sound:
                d.waiting += " waiting for sound";
                break;
            // The outer conditions already rule out these two; they are listed to keep the switch
            // complete without a default.
            case quillmoor::WaitKind::none:
            case quillmoor::WaitKind::setLength:
                break;
        }
    }

    return d;
}
