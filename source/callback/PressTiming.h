#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Parameters.h"
#include "callback/ControlLatches.h"
#include "callback/InputHistory.h"
#include "callback/LoopCapture.h"
#include "callback/NoteInput.h"
#include "callback/ParameterInput.h"
#include "callback/ReverseFlip.h"
#include "callback/SpeedFlip.h"
#include "callback/Timeline.h"
#include "callback/WindowPresses.h"
#include "looper/Engine.h"
#include "looper/Varispeed.h"
#include "state/TimingSettings.h"
#include "timing/PressQuantizer.h"
#include "timing/RecordLength.h"
#include "timing/SongGrid.h"
#include "timing/SongMeter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmoor
{

/** When the callback's inputs arrive and when the presses act: it hands each event of the
    block's timeline on where it arrives (a note, a window edge, a controller, a host's
    parameter event), keeps the window's presses coming into the timeline, and keeps the
    timeline's grid line where something it waits for happens: a press waiting for the song's
    grid, the close of a recording that its Record Length ends, the sound an armed recording
    waits for.

    Between the latches and the engines it:
    - drops a Hold-mode recording that would close before its fade-in is over: a recording whose
      release is known at its press (a tap inside a block, a window click) is never begun; one
      whose release comes from a later block (automation, or a note, a controller or a click on
      the far side of a block's end) is taken back on the release's sample, as an undo takes
      back a layer, so that none of it plays;
    - holds the presses of the timed operations until the song's next beat or bar when the
      "quantize" parameter asks for it (see PressQuantizer), and lets one of record, overdub,
      multiply or retrig that comes at most "Late presses" after a line act as if on that line:
      the engines are told how late it came (late()) and rewrite the samples since from the
      input history;
    - turns the engines to the direction asked (see ReverseFlip): each change of it, a press of
      reverse's note or a move of its parameter, is a press of the reverse flip, which turns the
      engines over on its sample, or waits for the grid as record's press does (a late one
      waits for the next line); a second change while one waits takes it back;
    - hands the engines the speed asked (see SpeedFlip) the same way, save that a second change
      while one waits waits with it: what is handed over when it fires is the speed asked then;
    - closes a recording when its "Record Length" has passed in the song's time, on the line's
      sample, and plays or overdubs on ("After a set length");
    - arms a record press while "Record waits for sound" is on, and begins the recording at the
      first sample that loud, 5 ms of the input before it taken along (with Quantize, on the
      first line after the sound);
    - hands a Capture press on an empty looper to the loop capture, with the samples it takes;
    - says where in the song a recording placed by the grid (and by its Record Length) starts
      and how long it is (takePlacement()). */
class PressTiming final
{
public:
    /** firstEngine: the engines' state as the signals of the coming sample find it, or, at another
        speed, as those on their way to the engines will find it (see looper::Varispeed). */
    PressTiming (Timeline& timeline, NoteInput& notes, ParameterInput& parameters, ReverseFlip& reverseFlip,
                 SpeedFlip& speedFlip, WindowPresses<numOperations>& windowPresses,
                 const looper::Engine& firstEngine, const looper::Varispeed& speed,
                 const InputHistory& history, LoopCapture& capture, const TimingSettings& settings) noexcept;

    /** Message thread, in prepareToPlay. */
    void prepare (double sampleRate, float fadeSeconds,
                  const std::array<std::atomic<float>*, numParameters>& parameterValues) noexcept;

    /** The host's play head, in plain numbers; nothing when it gives no position for this block. */
    static std::optional<HostPosition> positionOf (juce::AudioPlayHead* playHead) noexcept;

    /** Audio thread, at a block's start, after the note input's and the reverse and speed
        flips', and once the history holds the block's input: the host's position for the block
        and the trigger mode. */
    void beginBlock (const std::optional<HostPosition>& position, bool hold) noexcept;

    /** Audio thread, at a block's start, where the engines do not run it: only the window's
        presses come into the timeline. */
    void beginBlockWithoutTiming() noexcept;

    /** Audio thread, right after reading the parameters on block sample i: the window's presses
        that came meanwhile come into the timeline from i on. Returns whether any came. */
    bool takeWindowPresses (int i) noexcept;

    struct Arrival
    {
        float mute;     // from then on
        bool gainMoved; // a controller moved feedback or level, which is read from the next sample
    };

    /** Audio thread, on block sample i before the controls are read there (the samples asked
        for in order): hands on the host's parameter events of the sample, which the controls then
        read. Returns whether a choice moved, which the block's modes then take from i on (see
        changeModes). */
    bool arriveParametersAt (int i) noexcept;

    /** Whether a host's parameter event arrives on block sample i. */
    bool parametersDue (int i) const noexcept { return timeline.parameterDue (i); }

    /** Audio thread, on block sample i, after a choice moved there: the trigger mode, the
        quantize division and the record length change from i on, as if a block began there. */
    void changeModes (bool hold, int i) noexcept;

    /** Audio thread, after takeWindowPresses for block sample i (the samples asked for in order):
        hands on what arrives on it. */
    Arrival arriveAt (int i) noexcept;

    /** Audio thread: hands on every event not handed on yet, where the engines do not run. */
    void arriveAll() noexcept;

    /** The first block sample after i on which something arrives or a waiting press fires, or the
        block's length. */
    int nextArrival (int i) const noexcept { return timeline.nextAfter (i); }

    /** Audio thread: the latches' signals on sample i turned into what the engines get; the
        reverse flip's is 1 on the sample the engines turn over, the speed's 1 plus the item
        asked (see SpeedFlip) on the sample the engines take it up. */
    Signals gate (Signals latched, int i) noexcept;

    /** How many samples late the signals the last gate() returned came (see the engines'
        lateSamples): the engines act on them as if they had come that much earlier. */
    int late() const noexcept { return lateness; }

    /** Where the song placed a recording that the last gate()'s signals close: its start and
        length in quarter notes, for the layer that was current when they came. */
    struct Placement
    {
        double songStart;
        double songLength;
    };

    std::optional<Placement> takePlacement() noexcept
    {
        auto p = placement;
        placement.reset();
        return p;
    }

    /** Audio thread, at the start of a block the engines play, once the loop capture has
        begun it: a captured loop may come in on one of its samples. */
    void beginEngineBlock() noexcept;

    /** Audio thread, after the block. */
    void endBlock (int numSamples) noexcept;

    /** One bit per operation whose press waits for the grid or for sound, in operation order. */
    std::uint32_t waitingPresses() const noexcept;

    /** Whether a record press waits for sound ("Record waits for sound"). */
    bool waitsForSound() const noexcept { return armed; }

    /** Before endBlock: how many samples after the block's end the recording that its Record
        Length closes closes, or nothing when none will. */
    std::optional<std::int64_t> samplesUntilTheRecordingCloses (int numSamples) const noexcept;

    /** The song as the last block found it. */
    SongMeter song() const noexcept { return lastSong; }

    /** Before endBlock: how many samples after the block's end the first waiting press fires,
        or nothing when none waits. */
    std::optional<std::int64_t> samplesUntilAPressFires (int numSamples) const noexcept;

    /** The song's grid in this block, which exists while the host plays a song. */
    const SongGrid& songGrid() const noexcept { return quantizer.songGrid(); }

    /** While quantize is on and the song plays: the line presses wait for that falls on block
        sample i, in quarters since the song's start; so a press acting there was placed by it. */
    std::optional<double> lineQuarterOn (int i) const noexcept { return quantizer.lineQuarterOn (i); }

    /** Whether the host's transport is stopped (a play head that says so; not one that gives no
        song at all). */
    bool songStopped() const noexcept { return songPosition.stopped(); }

private:
    bool recordReleasedBefore (int i, int limit) noexcept;
    bool capturingARecording() const noexcept;
    bool takesBackTheRecording (int i) noexcept;
    void handOn (const Timeline::Range& events, bool& gainMoved) noexcept;

    /** How far before sample i a press may act: the window, what the history holds, and no
        further back than the last thing the engines did. */
    std::int64_t lateLimit (int i) const noexcept;
    int nextDue() const noexcept;
    void arm (int i) noexcept;
    int soundFrom (int i) const noexcept;
    void captureOn (int i) noexcept;
    void followRecordings (const Signals& signals, int i, bool closedBySetLength) noexcept;
    bool acts (const Signals& signals) const noexcept;
    std::optional<GridDivision> takeDivision() noexcept;
    void takeRecordLength() noexcept;

    Timeline& timeline;
    NoteInput& noteInput;
    ParameterInput& parameterInput;
    ReverseFlip& reverse;
    SpeedFlip& speedAsked;
    WindowPresses<numOperations>& window;
    const looper::Engine& engine;
    const looper::Varispeed& varispeed;
    const InputHistory& inputHistory;
    LoopCapture& loopCapture;
    const TimingSettings& timingSettings;
    std::atomic<float>* recordValue = nullptr;
    std::atomic<float>* quantizeValue = nullptr;
    std::atomic<float>* recordLengthValue = nullptr;
    // The last values taken from them (see acceptedControl); only the audio thread uses them.
    float takenRecord = infoOf (Parameter::record).defaultValue;
    float takenQuantize = infoOf (Parameter::quantize).defaultValue;
    float takenRecordLength = infoOf (Parameter::recordLength).defaultValue;
    double rate = 48000.0;
    int fadeSamples = 1;
    bool holdMode = false;
    // A press dropped as too short drops its release too.
    bool dropRecordRelease = false;
    // The direction asked changed on the sample arrived at, which gate turns into a press; and
    // the speed asked.
    bool reverseChanged = false;
    bool speedChanged = false;
    // Samples played before this block, and where the recording a Hold press began, began.
    std::int64_t clock = 0;
    std::optional<std::int64_t> recordingBegunOn;

    // The block's settings.
    RecordLength recordLength;
    std::int64_t lateWindow = 0;
    float soundLevel = 0.0f; // 0: a record press does not wait for sound
    bool overdubsAfterSetLength = false;
    int captureSeconds = 4;

    // The last sample (in clock samples) on which the engines were given something to do.
    std::int64_t lastEngineEvent = std::numeric_limits<std::int64_t>::min() / 2;
    int lateness = 0;

    // A record press waiting for sound, and the sample of this block it comes on.
    bool armed = false;
    int soundDue = PressQuantizer::nothingDue;
    // The press that armed or disarmed it is being held: its release changes nothing.
    bool armingPressHeld = false;

    // The recording being made: where the song was at its start (placed: on a line), and the
    // close its Record Length schedules, in quarter notes and as this block's sample.
    struct Recording
    {
        double start = 0.0;
        bool placed = false;
        bool closes = false;
        double closeAt = 0.0;
    };

    std::optional<Recording> recording;
    int closeDue = PressQuantizer::nothingDue;
    // A record press that comes late for the line a Record Length closed on means that close.
    std::int64_t absorbsRecordUntil = std::numeric_limits<std::int64_t>::min() / 2;
    // In Hold mode, what overdubs after a set length ends with the record press's release.
    bool recordReleaseEndsOverdub = false;
    std::optional<Placement> placement;

    SongPosition songPosition;
    PressQuantizer quantizer;
    SongMeter lastSong;
};

} // namespace quillmoor
