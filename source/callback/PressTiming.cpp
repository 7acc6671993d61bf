#include "callback/PressTiming.h"

#include <cmath>
#include <utility>

namespace quillmoor
{

namespace
{
constexpr auto recordOperation = indexOf (Parameter::record);
constexpr auto undoOperation = indexOf (Parameter::undo);
} // namespace

PressTiming::PressTiming (NoteInput& notes, WindowPresses<numOperations>& windowPresses,
                          const looper::Engine& firstEngine) noexcept
    : noteInput (notes), window (windowPresses), engine (firstEngine)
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

    // The grid comes afresh from the host's position on every block.
    takenQuantize = acceptedChoice (quantizeValue->load(), takenQuantize);
    const auto division = integerPartIs (takenQuantize, 1) ? std::optional<GridDivision> (GridDivision::beat)
                          : integerPartIs (takenQuantize, 2) ? std::optional<GridDivision> (GridDivision::bar)
                                                             : std::nullopt;
    quantizer.beginBlock (song.beginBlock (position), division, hold);
}

float PressTiming::arriveAt (int i) noexcept
{
    window.take();
    window.play();
    return noteInput.applyAt (i);
}

bool PressTiming::windowMoved() const noexcept
{
    return window.moved();
}

int PressTiming::nextArrival (int i, int numSamples) const noexcept
{
    auto next = juce::jmin (numSamples, noteInput.nextArrival (i));

    if (window.edgesLeft())
        next = i + 1;

    if (const auto due = quantizer.nextDue(); due > i)
        next = juce::jmin (next, due);

    return next;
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

    for (size_t op = 0; op < timed.size(); ++op)
    {
        if (latched[op] != 0)
            if (const auto now = quantizer.edge (op, latched[op], i); now != 0)
                timed[op] = now;

        latched[op] = timed[op];
    }

    return latched;
}

bool PressTiming::recordReleasedBefore (int i, int limit) noexcept
{
    // The parameter may move at any time; only a released one lets the known edges decide.
    takenRecord = acceptedControl (recordValue->load(), takenRecord);

    if (takenRecord > 0.0f)
        return false;

    auto note = noteInput.forecast (recordOperation);

    for (int s = i + 1; s < limit; ++s)
        if (note.upOn (s) && window.upAfter (recordOperation, s - i))
            return true;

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

    for (size_t op = 0; op < PressQuantizer::numTimed; ++op)
        waiting |= quantizer.pressWaiting (op) ? 1u << op : 0u;

    return waiting;
}

} // namespace quillmoor
