#include "callback/PressTiming.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmoor
{

namespace
{
constexpr auto recordOperation = operationOf (Parameter::record);
constexpr auto overdubOperation = operationOf (Parameter::overdub);
constexpr auto multiplyOperation = operationOf (Parameter::multiply);
constexpr auto undoOperation = operationOf (Parameter::undo);
constexpr auto resetOperation = operationOf (Parameter::reset);
constexpr auto captureOperation = operationOf (Parameter::capture);
constexpr auto recordParameter = indexOf (Parameter::record);
constexpr auto muteParameter = indexOf (Parameter::mute);
constexpr auto reverseParameter = indexOf (Parameter::reverse);
constexpr auto speedParameter = indexOf (Parameter::speed);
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

constexpr auto recordTimed = []
{
    for (std::size_t t = 0; t < timedOperations.size(); ++t)
        if (timedOperations[t] == recordOperation)
            return t;

    return timedOperations.size();
}();

// Before a recording that waited for sound, so that the attack that crossed the threshold is
// whole.
constexpr double preRollSeconds = 0.005;

// A choice parameter's item, taken as the integer part of its value; past the items, the first.
int itemOf (float value, std::size_t items) noexcept
{
    for (std::size_t item = 0; item < items; ++item)
        if (integerPartIs (value, static_cast<int> (item)))
            return static_cast<int> (item);

    return 0;
}
// The reverse flip's among them.
constexpr auto reverseTimed = []
{
    std::size_t t = 0;

    while (t < timedOperations.size() && timedOperations[t] != reverseOperation)
        ++t;

    return t;
}();

static_assert (reverseTimed < PressQuantizer::numTimed, "the reverse flip keeps time");

constexpr auto speedOperation = operationOf (Parameter::speed);

// The speed's among them.
constexpr auto speedTimed = []
{
    std::size_t t = 0;

    while (t < timedOperations.size() && timedOperations[t] != speedOperation)
        ++t;

    return t;
}();

static_assert (speedTimed < PressQuantizer::numTimed, "the speed keeps time");

// The speed's item the engines were last handed, or -1 for a speed that is none of them.
int itemOf (looper::Varispeed::Ticks speed) noexcept
{
    return speed == looper::Varispeed::half     ? SpeedFlip::half
           : speed == looper::Varispeed::normal ? SpeedFlip::normal
           : speed == looper::Varispeed::twice  ? SpeedFlip::twice
                                                : -1;
}
} // namespace

PressTiming::PressTiming (Timeline& blockTimeline, NoteInput& notes, ParameterInput& parameters,
                          ReverseFlip& reverseFlip, SpeedFlip& speedFlip,
                          WindowPresses<numOperations>& windowPresses, const looper::Engine& firstEngine,
                          const looper::Varispeed& speed, const InputHistory& history, LoopCapture& capture,
                          const TimingSettings& settings) noexcept
    : timeline (blockTimeline), noteInput (notes), parameterInput (parameters), reverse (reverseFlip),
      speedAsked (speedFlip), window (windowPresses), engine (firstEngine), varispeed (speed),
      inputHistory (history), loopCapture (capture), timingSettings (settings)
{
}

void PressTiming::prepare (double sampleRate, float fadeSeconds,
                           const std::array<std::atomic<float>*, numParameters>& parameterValues) noexcept
{
    recordValue = parameterValues[indexOf (Parameter::record)];
    quantizeValue = parameterValues[indexOf (Parameter::quantize)];
    recordLengthValue = parameterValues[indexOf (Parameter::recordLength)];
    rate = sampleRate;
    fadeSamples = juce::jmax (1, static_cast<int> (std::ceil (fadeSeconds * sampleRate - 1.0e-6)));
    songPosition.prepare (sampleRate);
    quantizer.reset();
    armed = false;
    armingPressHeld = false;
    recording.reset();
    closeDue = PressQuantizer::nothingDue;
    soundDue = PressQuantizer::nothingDue;
    recordReleaseEndsOverdub = false;
    placement.reset();
    // The history starts again at this rate: nothing before its first sample may be reached back
    // for.
    lastEngineEvent = clock - 1;
}

std::optional<HostPosition> PressTiming::positionOf (juce::AudioPlayHead* playHead) noexcept
{
    if (playHead == nullptr)
        return std::nullopt;

    const auto info = playHead->getPosition();

    if (!info.hasValue())
        return std::nullopt;

    // What the host leaves out keeps HostPosition's own default.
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
    const auto grid = songPosition.beginBlock (position);
    quantizer.beginBlock (grid, division, hold);
    takeRecordLength();

    const auto lateMs = timingSettings.get (TimingSetting::latePressMs);
    lateWindow = static_cast<std::int64_t> (std::round (std::max (0, lateMs) * rate / 1000.0));
    const auto threshold = timingSettings.get (TimingSetting::recordThresholdDb);
    soundLevel = threshold < 0 ? static_cast<float> (std::pow (10.0, threshold / 20.0)) : 0.0f;
    overdubsAfterSetLength = timingSettings.get (TimingSetting::afterSetLength) == 1;
    captureSeconds = timingSettings.get (TimingSetting::captureSeconds);

    lastSong = {};

    if (grid.exists())
        lastSong = { static_cast<float> (60.0 * rate / grid.samplesPerQuarter()),
                     static_cast<std::int16_t> (std::lround (grid.barQuarters() / grid.beatQuarters())),
                     static_cast<std::int16_t> (std::lround (4.0 / grid.beatQuarters())) };

    // A set length counts in the song's time: without a song (the transport stopped) or with the
    // song moved back before the recording's start, the recording goes on as a free one; a song
    // moved on past its close closes it at once.
    closeDue = PressQuantizer::nothingDue;

    if (recording && recording->closes)
    {
        if (!grid.exists() || grid.quarterAt (0) < recording->start)
            recording->closes = false;
        else
            closeDue = static_cast<int> (std::clamp<std::int64_t> (grid.sampleOf (recording->closeAt), 0,
                                                                   PressQuantizer::nothingDue - 1));
    }

    // A press that waits for sound stops waiting when the setting is turned off.
    if (armed && soundLevel <= 0.0f)
        armed = false;

    soundDue = armed ? soundFrom (0) : PressQuantizer::nothingDue;
    timeline.setGridLine (nextDue());

    // The engines turn to the direction asked, once what waits for the grid has turned them: a
    // parameter that moved between the blocks (automation, the window, a restore) is a press on
    // the block's first sample, as is what blocks in which the engines did not run left.
    // At another speed a turn reaches the engines some samples after it came.
    const auto engineReverse = varispeed.steppedAside() ? engine.reverse : varispeed.reverseOnceArrived();
    reverseChanged = reverse.asked() != (engineReverse != quantizer.pressWaiting (reverseTimed));

    // And to the speed asked: a change waiting for the grid takes the speed asked when it fires.
    speedChanged = speedAsked.asked() != itemOf (varispeed.requestedSpeed());
}

std::optional<GridDivision> PressTiming::takeDivision() noexcept
{
    takenQuantize = acceptedChoice (quantizeValue->load(), takenQuantize);
    return integerPartIs (takenQuantize, 1)   ? std::optional<GridDivision> (GridDivision::beat)
           : integerPartIs (takenQuantize, 2) ? std::optional<GridDivision> (GridDivision::bar)
                                              : std::nullopt;
}

void PressTiming::takeRecordLength() noexcept
{
    // A length changed while a recording runs counts for the next one.
    takenRecordLength = acceptedChoice (recordLengthValue->load(), takenRecordLength);
    recordLength =
        RecordLength::ofChoice (itemOf (takenRecordLength, infoOf (Parameter::recordLength).choices.size()));
}

void PressTiming::changeModes (bool hold, int i) noexcept
{
    holdMode = hold;
    const auto division = takeDivision();
    quantizer.changeModes (division, hold, i);
    takeRecordLength();
    timeline.setGridLine (nextDue());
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
            else if (event.target == speedParameter)
                speedAsked.restart();
        }
        else if (event.kind == TimelineEvent::Kind::flip && event.target == reverseOperation)
        {
            // Two presses on one sample cancel out, as the mute's do.
            reverse.press();
            reverseChanged = !reverseChanged;
        }
        else if (event.kind == TimelineEvent::Kind::flip && event.target == speedOperation)
        {
            speedAsked.press();
            speedChanged = speedAsked.asked() != itemOf (varispeed.requestedSpeed());
        }
        else
        {
            gainMoved = noteInput.apply (event) || gainMoved;
        }
    }
}

bool PressTiming::arriveParametersAt (int i) noexcept
{
    auto muteMoved = false, reverseMoved = false, speedMoved = false, choiceMoved = false;

    for (const auto& event : timeline.takeParameters (i))
    {
        parameterInput.apply (event);
        muteMoved = muteMoved || event.target == muteParameter;
        reverseMoved = reverseMoved || event.target == reverseParameter;
        speedMoved = speedMoved || event.target == speedParameter;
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

    // A move of the speed asked is handed over on this sample, or waits for the grid.
    if (speedMoved)
    {
        speedAsked.restart();
        speedChanged = speedAsked.asked() != itemOf (varispeed.requestedSpeed());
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
    auto& record = latched[recordOperation];
    auto& overdub = latched[overdubOperation];
    lateness = 0;
    auto startsOnSound = false;

    // A captured loop comes in before the sample's presses act.
    if (loopCapture.dueIn() == i && loopCapture.layDown())
        lastEngineEvent = clock + i;

    // While "Record waits for sound" is on, a record press that would begin a recording arms
    // the looper instead, and a second press disarms it; neither press nor its release reaches
    // the engines. The sound then presses record on its own sample.
    if (record < 0 && std::exchange (armingPressHeld, false))
    {
        if (holdMode)
            armed = false;

        record = 0;
    }
    else if (record > 0 && armed)
    {
        armed = false;
        armingPressHeld = true;
        record = 0;
    }
    else if (record > 0 && soundLevel > 0.0f && !capturingARecording() &&
             !quantizer.pressWaiting (recordTimed))
    {
        arm (i);
        record = 0;
    }

    if (armed && soundDue == i && record == 0)
    {
        armed = false;
        armingPressHeld = false;
        soundDue = PressQuantizer::nothingDue;
        record = 1;
        startsOnSound = true;
    }

    // A record press that comes late for the line a Record Length closed on means that close.
    if (record > 0 && !startsOnSound && clock + i <= absorbsRecordUntil)
        record = 0;

    // A Hold-mode recording shorter than its fade-in would loop a few samples as a steady
    // offset: when its release is already known at its press, neither acts; when the release
    // comes later than the press could see, it takes back what the press began, as an undo
    // does (what played before ramps back in from where its fade-out got to). Presses that keep
    // time hold for at least a grid step and need no such care.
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

    // The sound arms the grid: the recording begins on the first line after it.
    const auto limit = startsOnSound ? 0 : lateLimit (i);

    latched[reverseOperation] = std::exchange (reverseChanged, false) ? 1 : 0;
    latched[speedOperation] = std::exchange (speedChanged, false) ? 1 : 0;

    for (size_t t = 0; t < timed.size(); ++t)
    {
        auto& signal = latched[timedOperations[t]];

        if (signal != 0)
            if (const auto now = t == reverseTimed ? quantizer.flip (t, i)
                                 : t == speedTimed ? quantizer.change (t, i)
                                                   : quantizer.edge (t, signal, i, limit);
                now != 0)
            {
                timed[t] = now;
                lateness = std::max (lateness, static_cast<int> (quantizer.lateness()));
            }

        signal = timed[t];
    }

    // The speed handed over is the one asked now.
    if (latched[speedOperation] > 0)
        latched[speedOperation] = 1 + speedAsked.asked();

    // The sound's press is a tap: in Toggle mode its release follows it at once (in Hold it is
    // the release of the press that armed it), so that the next press closes the recording.
    if (startsOnSound && !holdMode)
        quantizer.edge (recordTimed, -1, i);

    // Unquantized, a recording that waited for sound takes the sound's attack along.
    if (startsOnSound && record > 0 && !quantizer.quantizing())
        lateness =
            static_cast<int> (std::min<std::int64_t> (std::lround (preRollSeconds * rate), lateLimit (i)));

    // A recording whose Record Length has passed closes on the line's sample.
    auto closedBySetLength = false;

    if (closeDue == i)
    {
        closeDue = PressQuantizer::nothingDue;

        if (recording && recording->closes && capturingARecording() && record == 0 && overdub == 0)
        {
            if (overdubsAfterSetLength)
            {
                overdub = 1;
                recordReleaseEndsOverdub = holdMode;
            }
            else if (holdMode)
            {
                record = -1;
            }
            else
            {
                // A recording as long as the store closes by itself on this sample, where a press
                // would begin another: a Toggle release, which changes nothing, marks the sample.
                const auto& layer = engine.operations[engine.current];
                record = std::int64_t{ layer.end } - layer.start + 1 >= engine.longestLoopLength() ? -1 : 1;
            }

            absorbsRecordUntil = clock + i + lateWindow;
            closedBySetLength = true;
        }
    }
    else if (record < 0 && std::exchange (recordReleaseEndsOverdub, false) && overdub == 0)
    {
        // In Hold mode the overdub that followed the set length lasts while record is held.
        record = 0;
        overdub = -1;
    }

    if (latched[captureOperation] > 0)
        captureOn (i);

    followRecordings (latched, i, closedBySetLength);

    if (acts (latched) || closedBySetLength)
    {
        lastEngineEvent = clock + i;

        // Whatever else the looper does meanwhile (an overdub that records on an empty looper,
        // an undo, a reset) ends the wait for sound.
        armed = false;
    }

    timeline.setGridLine (nextDue());
    return latched;
}

bool PressTiming::acts (const Signals& signals) const noexcept
{
    // Releases change the engines only in Hold mode, and only those of record, overdub and
    // multiply; a capture acts when its loop comes in. A change of speed is no press: it
    // changes no layer.
    for (std::size_t op = 0; op < numOperations; ++op)
    {
        if (op == captureOperation || op == speedOperation || signals[op] == 0)
            continue;

        if (signals[op] > 0 ||
            (holdMode && (op == recordOperation || op == overdubOperation || op == multiplyOperation)))
            return true;
    }

    return false;
}

void PressTiming::followRecordings (const Signals& signals, int i, bool closedBySetLength) noexcept
{
    const auto record = signals[recordOperation];
    const auto layersAnew = signals[overdubOperation] > 0 || signals[multiplyOperation] > 0;
    const auto capturing = capturingARecording();
    const auto starts = (record > 0 && !capturing) || (layersAnew && engine.empty);
    const auto closes = capturing && ((holdMode ? record < 0 : record > 0) || (layersAnew && !engine.empty) ||
                                      closedBySetLength);
    const auto& grid = quantizer.songGrid();
    // Where the press acts: late ones on their line.
    const auto at = static_cast<std::int64_t> (i) - lateness;
    // Quantized, whatever acts does on a line: a late press on the one it came after.
    const auto onLine = quantizer.quantizing();

    if (closes && recording)
    {
        // On a line of the grid, or where the Record Length closed it.
        std::optional<double> end;

        if (closedBySetLength)
            end = recording->closeAt;
        else if (onLine)
            end = grid.nextLine (*quantizer.gridDivision(), at).quarter;

        if (recording->placed && end && *end > recording->start)
            placement = Placement{ recording->start, *end - recording->start };

        recording.reset();
        closeDue = PressQuantizer::nothingDue;
    }

    if (signals[undoOperation] > 0 || signals[resetOperation] > 0)
    {
        recording.reset();
        closeDue = PressQuantizer::nothingDue;
    }

    if (!starts)
        return;

    recording.reset();
    closeDue = PressQuantizer::nothingDue;

    if (!grid.exists())
        return;

    Recording r;
    r.placed = onLine;
    r.start = onLine ? grid.nextLine (*quantizer.gridDivision(), at).quarter : grid.quarterAt (at);

    if (!recordLength.isFree())
    {
        const auto numerator = static_cast<int> (std::lround (grid.barQuarters() / grid.beatQuarters()));
        const auto denominator = static_cast<int> (std::lround (4.0 / grid.beatQuarters()));
        const auto units = recordLength.unitsThatFit (numerator, denominator, grid.samplesPerQuarter(),
                                                      engine.longestLoopLength());

        if (units > 0)
        {
            r.closes = true;
            r.closeAt = r.start + units * (recordLength.bars ? grid.barQuarters() : grid.beatQuarters());
            closeDue = static_cast<int> (
                std::clamp<std::int64_t> (grid.sampleOf (r.closeAt), i + 1, PressQuantizer::nothingDue - 1));
        }
    }

    recording = r;
}

std::int64_t PressTiming::lateLimit (int i) const noexcept
{
    const auto now = clock + i;
    const auto held = inputHistory.blockStart() + i - inputHistory.oldest();
    return std::max<std::int64_t> (0, std::min ({ lateWindow, std::int64_t{ looper::Engine::maxLateSamples },
                                                  held, now - lastEngineEvent - 1 }));
}

int PressTiming::nextDue() const noexcept
{
    return std::min ({ quantizer.nextDue(), closeDue, soundDue, loopCapture.dueIn() });
}

void PressTiming::arm (int i) noexcept
{
    armed = true;
    armingPressHeld = true;
    soundDue = soundFrom (i);
}

int PressTiming::soundFrom (int i) const noexcept
{
    const auto first = inputHistory.blockStart();

    for (auto s = i; s < timeline.blockLength(); ++s)
        if (inputHistory.level (first + s) >= soundLevel)
            return s;

    return PressQuantizer::nothingDue;
}

void PressTiming::captureOn (int i) noexcept
{
    // On a playing loop a capture is ignored.
    if (!engine.empty || loopCapture.isBusy())
        return;

    const auto now = inputHistory.blockStart() + i;
    const auto longest = engine.longestLoopLength();
    // How far back a capture may reach: the history holds more than a store, so that what it
    // takes is still there in the blocks it is copied over.
    const auto margin = (inputHistory.capacity() - longest) / 2;
    const auto earliest = std::max<std::int64_t> (0, inputHistory.end() - inputHistory.capacity() + margin);
    const auto& grid = quantizer.songGrid();
    LoopCapture::Take take;

    if (grid.exists())
    {
        // The last Record Length (or bar) that ends on the latest line of the grid, on the grid.
        const auto division = quantizer.gridDivision().value_or (GridDivision::bar);
        const auto length = recordLength.isFree() ? RecordLength{ 1, true } : recordLength;
        const auto unit = length.bars ? grid.barQuarters() : grid.beatQuarters();
        const auto end = grid.previousLine (division, i);
        take.to = inputHistory.blockStart() + end.sample;

        for (auto units = length.units; units > 0; --units)
        {
            const auto start = end.quarter - units * unit;
            take.from = inputHistory.blockStart() + grid.sampleOf (start);

            if (take.to - take.from <= longest && take.from >= earliest)
            {
                take.songStart = start;
                take.songLength = units * unit;
                break;
            }
        }

        if (take.songLength <= 0.0)
            return;
    }
    else
    {
        take.to = now;
        take.from =
            std::max (earliest, now - static_cast<std::int64_t> (std::lround (captureSeconds * rate)));

        // Not even a fade's worth has been played yet.
        if (take.to - take.from < fadeSamples)
            return;
    }

    loopCapture.begin (take, now);
}

void PressTiming::beginEngineBlock() noexcept
{
    timeline.setGridLine (nextDue());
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
    // At another speed the presses reach the engines some samples after they came: what counts
    // is what they will find.
    if (!varispeed.steppedAside())
        return varispeed.recordingOnceArrived (holdMode);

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
    songPosition.endBlock (numSamples);
}

std::uint32_t PressTiming::waitingPresses() const noexcept
{
    std::uint32_t waiting = armed ? 1u << recordOperation : 0u;

    for (size_t t = 0; t < PressQuantizer::numTimed; ++t)
        waiting |= quantizer.pressWaiting (t) ? 1u << timedOperations[t] : 0u;

    return waiting;
}

std::optional<std::int64_t> PressTiming::samplesUntilTheRecordingCloses (int numSamples) const noexcept
{
    if (!recording || !recording->closes || closeDue == PressQuantizer::nothingDue)
        return std::nullopt;

    return std::max<std::int64_t> (0, std::int64_t{ closeDue } - numSamples);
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
