#include "callback/PressTiming.h"

#include <cmath>
#include <utility>

namespace quillmoor
{

namespace
{
constexpr auto recordOperation = operationOf (Parameter::record);
constexpr auto undoOperation = operationOf (Parameter::undo);
constexpr auto recordParameter = indexOf (Parameter::record);
constexpr auto muteParameter = indexOf (Parameter::mute);
constexpr auto reverseParameter = indexOf (Parameter::reverse);
constexpr auto reverseOperation = operationOf (Parameter::reverse);

// The operation of each of the quantizer's timed presses.
constexpr auto timedOperations = []
{
    std::array<std::size_t, PressQuantizer::numTimed> operations{};
    std::size_t t = 0;

    for (std::size_t op = 0; op < numOperations; ++op)
        if (operationTable[op].keepsTime)
            operations[t++] = op;

    return operations;
}();

// The reverse flip's among them.
constexpr auto reverseTimed = []
{
    std::size_t t = 0;

    while (t < timedOperations.size() && timedOperations[t] != reverseOperation)
        ++t;

    return t;
}();

static_assert (reverseTimed < PressQuantizer::numTimed, "the reverse flip keeps time");
} // namespace

PressTiming::PressTiming (Timeline& blockTimeline, NoteInput& notes, ParameterInput& parameters,
                          ReverseFlip& reverseFlip, WindowPresses<numOperations>& windowPresses,
                          const looper::Engine& firstEngine) noexcept
    : timeline (blockTimeline), noteInput (notes), parameterInput (parameters), reverse (reverseFlip),
      window (windowPresses), engine (firstEngine)
{
}

void PressTiming::prepare (double sampleRate, float fadeSeconds,
                           const std::array<std::atomic<float>*, numParameters>& parameterValues) noexcept
{
    recordValue = parameterValues[indexOf (Parameter::record)];
    quantizeValue = parameterValues[indexOf (Parameter::quantize)];
    fadeSamples = juce::jmax (1, static_cast<int> (std::ceil (fadeSeconds * sampleRate - 1.0e-6)));
    song.prepare (sampleRate);
    quantizer.reset();
}

std::optional<HostPosition> PressTiming::positionOf (juce::AudioPlayHead* playHead) noexcept
{
    if (playHead == nullptr)
        return std::nullopt;

    const auto info = playHead->getPosition();

    if (!info.hasValue())
        return std::nullopt;

    HostPosition position;
    position.playing = info->getIsPlaying();

    if (const auto bpm = info->getBpm())
        position.quartersPerMinute = *bpm;

    if (const auto ppq = info->getPpqPosition())
        position.quarterPosition = *ppq;

    if (const auto barStart = info->getPpqPositionOfLastBarStart())
        position.barStartQuarter = *barStart;

    if (const auto bar = info->getBarCount())
        position.bar = *bar;

    if (const auto meter = info->getTimeSignature())
    {
        position.meterNumerator = meter->numerator;
        position.meterDenominator = meter->denominator;
    }

    return position;
}

void PressTiming::beginBlock (const std::optional<HostPosition>& position, bool hold) noexcept
{
    holdMode = hold;
    window.beginBlock();

    // The grid comes afresh from the host's position on every block.
    const auto division = takeDivision();
    quantizer.beginBlock (song.beginBlock (position), division, hold);
    timeline.setGridLine (quantizer.nextDue());

    // The engines turn to the direction asked, once what waits for the grid has turned them: a
    // parameter that moved between the blocks (automation, the window, a restore) is a press on
    // the block's first sample, as is what blocks in which the engines did not run left.
    reverseChanged = reverse.asked() != (engine.reverse != quantizer.pressWaiting (reverseTimed));
}

std::optional<GridDivision> PressTiming::takeDivision() noexcept
{
    takenQuantize = acceptedChoice (quantizeValue->load(), takenQuantize);
    return integerPartIs (takenQuantize, 1)   ? std::optional<GridDivision> (GridDivision::beat)
           : integerPartIs (takenQuantize, 2) ? std::optional<GridDivision> (GridDivision::bar)
                                              : std::nullopt;
}

void PressTiming::changeModes (bool hold, int i) noexcept
{
    holdMode = hold;
    const auto division = takeDivision();
    quantizer.changeModes (division, hold, i);
    timeline.setGridLine (quantizer.nextDue());
}

void PressTiming::beginBlockWithoutTiming() noexcept
{
    window.beginBlock();
}

bool PressTiming::takeWindowPresses (int i) noexcept
{
    return window.takeInto (timeline, i);
}

void PressTiming::handOn (const Timeline::Range& events, bool& gainMoved) noexcept
{
    for (const auto& event : events)
    {
        if (event.kind == TimelineEvent::Kind::windowHeld)
        {
            window.apply (event.target, event.value > 0.0f);
        }
        else if (event.kind == TimelineEvent::Kind::parameter)
        {
            // Only where the engines do not run: where they do, each sample's parameter events
            // are taken before its controls are read (arriveParametersAt). The engines turn to
            // the direction taken here at the next block's start.
            parameterInput.apply (event);

            if (event.target == muteParameter)
                noteInput.restartMute();
            else if (event.target == reverseParameter)
                reverse.restart();
        }
        else if (event.kind == TimelineEvent::Kind::flip && event.target == reverseOperation)
        {
            // Two presses on one sample cancel out, as the mute's do.
            reverse.press();
            reverseChanged = !reverseChanged;
        }
        else
        {
            gainMoved = noteInput.apply (event) || gainMoved;
        }
    }
}

bool PressTiming::arriveParametersAt (int i) noexcept
{
    auto muteMoved = false, reverseMoved = false, choiceMoved = false;

    for (const auto& event : timeline.takeParameters (i))
    {
        parameterInput.apply (event);
        muteMoved = muteMoved || event.target == muteParameter;
        reverseMoved = reverseMoved || event.target == reverseParameter;
        choiceMoved = choiceMoved || parameterTable[event.target].kind == ParameterKind::choice;
    }

    if (muteMoved)
        noteInput.restartMute();

    // A move of the direction asked is a press of the flip on this sample, which gate takes.
    if (reverseMoved)
    {
        const auto before = reverse.asked();
        reverse.restart();
        reverseChanged = reverseChanged != (reverse.asked() != before);
    }

    return choiceMoved;
}

PressTiming::Arrival PressTiming::arriveAt (int i) noexcept
{
    auto gainMoved = false;
    handOn (timeline.take (i), gainMoved);
    return { noteInput.mute(), gainMoved };
}

void PressTiming::arriveAll() noexcept
{
    auto gainMoved = false;
    handOn (timeline.takeRest(), gainMoved);
}

Signals PressTiming::gate (Signals latched, int i) noexcept
{
    // A Hold-mode recording shorter than its fade-in would loop a few samples as a steady
    // offset: when its release is already known at its press, neither acts; when the release
    // comes later than the press could see, it takes back what the press began, as an undo
    // does (what played before ramps back in from where its fade-out got to). Presses that keep
    // time hold for at least a grid step and need no such care.
    auto& record = latched[recordOperation];
    const auto dropsShortRecordings = holdMode && !quantizer.quantizing();

    if (record > 0 && dropsShortRecordings && recordReleasedBefore (i, i + fadeSamples))
    {
        record = 0;
        dropRecordRelease = true;
    }
    else if (record < 0 && std::exchange (dropRecordRelease, false))
    {
        record = 0;
    }
    else if (record < 0 && dropsShortRecordings && takesBackTheRecording (i))
    {
        record = 0;
        latched[undoOperation] = 1;
    }

    // A press that begins a recording (not one that goes on with one begun in Toggle mode).
    if (record > 0)
        recordingBegunOn =
            dropsShortRecordings && !capturingARecording() ? std::optional (clock + i) : std::nullopt;

    PressQuantizer::Signals timed{};

    if (quantizer.nextDue() == i)
        quantizer.takeDue (i, timed);

    latched[reverseOperation] = std::exchange (reverseChanged, false) ? 1 : 0;

    for (size_t t = 0; t < timed.size(); ++t)
    {
        auto& signal = latched[timedOperations[t]];

        if (signal != 0)
            if (const auto now = t == reverseTimed ? quantizer.flip (t, i) : quantizer.edge (t, signal, i);
                now != 0)
                timed[t] = now;

        signal = timed[t];
    }

    timeline.setGridLine (quantizer.nextDue());
    return latched;
}

bool PressTiming::recordReleasedBefore (int i, int limit) noexcept
{
    // The parameter may move at any time; only a released one, or one whose release is among
    // the host's parameter events to come, lets the known edges decide.
    takenRecord = acceptedControl (recordValue->load(), takenRecord);

    // The record's parameter, MIDI and window button as the timeline's coming events leave them,
    // sample by sample; past the block, as a change put off and the button's edges still to come
    // do.
    const auto end = timeline.blockLength();
    auto parameter = takenRecord > 0.0f;
    auto note = noteInput.heldStates()[recordOperation] > 0.0f;
    auto button = window.level (recordOperation) > 0.0f;
    const auto events = timeline.upcoming();
    auto next = events.begin();

    for (int s = i + 1; s < limit; ++s)
    {
        for (; next != events.end() && next->sample <= s; ++next)
        {
            if (next->kind == TimelineEvent::Kind::parameter)
            {
                if (next->target == recordParameter)
                    parameter = next->value > 0.0f;
            }
            else if (next->target == recordOperation)
            {
                if (next->kind == TimelineEvent::Kind::noteHeld)
                    note = next->value > 0.0f;
                else if (next->kind == TimelineEvent::Kind::windowHeld)
                    button = next->value > 0.0f;
            }
        }

        if (s == end && noteInput.changeAfterBlock (recordOperation) >= 0)
            note = noteInput.changeAfterBlock (recordOperation) > 0;

        if (!parameter && !note && (s < end ? !button : window.upAfterBlock (recordOperation, s - end + 1)))
            return true;
    }

    return false;
}

bool PressTiming::capturingARecording() const noexcept
{
    // What the engines are doing does not change inside a stretch the spans render whole, so the
    // engines may be some samples behind i: no press or release comes inside such a stretch.
    const auto& layer = engine.operations[engine.current];
    return !engine.empty && layer.type == looper::LayerType::Record && layer.isCapturing();
}

bool PressTiming::takesBackTheRecording (int i) noexcept
{
    const auto begun = std::exchange (recordingBegunOn, std::nullopt);
    return begun && clock + i - *begun < fadeSamples && capturingARecording();
}

void PressTiming::endBlock (int numSamples) noexcept
{
    clock += numSamples;
    quantizer.endBlock (numSamples);
    song.endBlock (numSamples);
}

std::uint32_t PressTiming::waitingPresses() const noexcept
{
    std::uint32_t waiting = 0;

    for (size_t t = 0; t < PressQuantizer::numTimed; ++t)
        waiting |= quantizer.pressWaiting (t) ? 1u << timedOperations[t] : 0u;

    return waiting;
}

std::optional<std::int64_t> PressTiming::samplesUntilAPressFires (int numSamples) const noexcept
{
    const auto due = quantizer.firstPressDue();

    if (due == PressQuantizer::nothingDue)
        return std::nullopt;

    // A press whose grid went fires at the next block's start.
    return std::max<std::int64_t> (0, std::int64_t{ due } - numSamples);
}

} // namespace quillmoor
