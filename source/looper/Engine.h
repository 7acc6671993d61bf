#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "looper/LinearRamp.h"

namespace looper
{

/** A linear-ramp envelope. Every gain change inside the engine goes through one. */
struct Fade
{
    enum class State : std::int32_t
    {
        On = 0,        // engaged: rising to, or resting at, 1
        Releasing = 1, // falling to 0
        Off = 2        // released and arrived at 0
    };

    float value = 0.0f;
    float riseRate = 0.0f; // per second
    float fallRate = 0.0f; // per second
    State state = State::Off;
    float gain = 0.0f;
    float target = 0.0f;

    void update (float dt) noexcept
    {
        value = std::max (value - fallRate * dt, std::min (value + riseRate * dt, target));
        gain = value;

        if (state == State::Releasing && value == 0.0f)
            state = State::Off;
    }
    void release() noexcept;
    void restart() noexcept;
    /** Engages the fade again from where it is: a fade still sounding ramps up, not from 0. */
    void resume() noexcept;
    void setFull() noexcept;
    void setSilent() noexcept;

    /** Rates are always derived from times this way; a time of 0 gives +infinity. */
    static float rateFromTime (float seconds) noexcept { return 1.0f / seconds; }
};

/** Where a loop placed by the song's grid lies in the song: the engine only carries it with the
    loop, for its owner, through saves, restores and new rates. */
struct SongPlace
{
    bool placed = false;
    double startQuarter = 0.0;      // the song's position, in quarter notes, where the loop's start played
    double lengthQuarters = 0.0;    // the loop's length in quarter notes
    double quartersPerMinute = 0.0; // the song's tempo when it was placed

    bool operator== (const SongPlace& other) const noexcept
    {
        return placed == other.placed && startQuarter == other.startQuarter &&
               lengthQuarters == other.lengthQuarters && quartersPerMinute == other.quartersPerMinute;
    }
};

enum class LayerType : std::int32_t
{
    None = 0,
    Record = 1,
    Overdub = 2,
    Multiply = 3,
    /** An insertion while it records: the region grows at the head, the loop's material stands
        still. When it ends the layer becomes an Overdub layer whose first pass copies the loop
        on from where the insertion began. */
    Insert = 4
};

/** One layer slot of the history: a recording, an overdub pass or a multiplication.

    Position is the type of the layer's own absolute positions. The engine runs on 32-bit
    positions and keeps them bounded; a 64-bit instance exists so that tests can compare it
    with positions that are never rebased.
*/
template <typename Position>
struct BasicOperation
{
    using Type = LayerType;

    Type type = Type::None;
    Position start = -1;
    Position end = -1;
    Position position = -1;
    bool started = false;
    std::size_t source = 0;
    std::int64_t sourcePositionAtStart = 0;
    std::int64_t sourceStart = 0;
    std::int64_t sourceEnd = 0;
    std::int64_t readPosition = 0;
    std::int64_t crossfadePosition = 0;
    std::int64_t retriggerPosition = 0;
    Fade captureFade;
    Fade overdubFade;
    Fade outputFade;
    Fade retriggerFade;

    /** An Overdub layer copies its source until one whole source length is copied, even when
        undo or reset released its capture on the way. */
    bool copying = false;
    /** After a retrigger, an overdub that is still fading out is written at the old head. */
    bool overdubAtCrossfadeHead = false;
    /** Counts the layers laid down in this slot and the retriggers of this one, so that work
        spread over several blocks can tell whether the slot still holds what it started on. */
    std::uint32_t generation = 0;
    std::uint32_t retriggers = 0;

    /** Where the song put the layer when its grid or a set length placed both its ends, in
        quarter notes from the song's start: its first element's time and its length. The owner
        sets them; a layer laid down anew has none (songLength 0). */
    double songStart = 0.0;
    double songLength = 0.0;
    /** The heads step backwards. A recording captures forwards, in time order, whichever way the
        loop plays, and takes the engine's way when it closes. */
    bool reversed = false;
    /** The way the old head steps while it fades out: after a turn, the way the layer went. */
    bool crossfadeReversed = false;
    /** A Record layer from its first sample until the sample on which its capture is let go. */
    bool recording = false;
    /** Where a closed recording writes the input that follows it while its capture fades out:
        on from the loop's start in time order, whichever way the head plays. */
    std::int64_t capturePosition = 0;
    /** How much of an Overdub layer's first pass is copied: the elements from its region's start
        on and those from its end back. After a turn the head goes back over what it copied. */
    std::int64_t copiedForwards = 0;
    std::int64_t copiedBackwards = 0;
    /** Counts the turns, as `retriggers` counts the jumps. */
    std::uint32_t turns = 0;
    /** After a turn while the layer is overdubbed, the input is written at both heads while the
        crossfade lasts, at each with the weight it is heard with, so that what is laid down on
        either side of the turning point meets without a step. */
    bool overdubAtBothHeads = false;

    /** The overdub takes the place of what the layer rewrites, whatever the feedback (Replace,
        Substitute, an insertion): what it rewrites is kept as if the feedback were 0. */
    bool replaces = false;
    /** What the overdub replaces is not heard while it does (Replace, an insertion): the layer is
        heard in the measure it keeps its material. */
    bool mutesReplaced = false;
    /** An insertion's recorded elements, at its region's start; the copy of the source follows
        them. 0 for every other layer. */
    std::int64_t inserted = 0;

    bool isCapturing() const noexcept { return captureFade.state == Fade::State::On; }
    bool isOverdubbing() const noexcept { return overdubFade.state == Fade::State::On; }

    /** Whether an Overdub layer's first pass has copied the element at this offset from the
        region's start. */
    bool hasCopied (std::int64_t offset) const noexcept
    {
        return offset < copiedForwards || offset >= std::int64_t{ end } - start + 1 - copiedBackwards;
    }
};

/** The looper of one audio channel: a circular sample store and a ring of layer slots.

    With clickFree, every change of what is heard or written is a ramp (an excluded layer keeps
    running through a retrigger, an interrupted first pass completes, an overdub ended by a
    retrigger fades out where it was written, a fade engaged again ramps up from where it is,
    a layer whose slot is reused fades out from a spare slot, feedback is ramped). Without it
    the engine follows the original rules to the letter; tests compare the two.
*/
template <typename Position, bool clickFree = true>
class BasicEngine
{
public:
    using Operation = BasicOperation<Position>;

    /** bufferLength is the longest loop; the sample store holds twice as many samples. */
    BasicEngine (unsigned long bufferLength, unsigned long historySize);

    /** Takes store (two longest loops, already filled off the audio thread) as its sample
        store, so that a loop laid out elsewhere becomes an engine without a second copy. */
    BasicEngine (std::vector<float> store, unsigned long historySize);

    /** The longest loop in samples: half the store. */
    std::int64_t longestLoopLength() const noexcept { return longestLoop; }

    /** Takes over what the owner writes (fade times, trigger modes, feedback, signals and the
        rebase limit), for an engine that replaces this one. */
    void copySettingsFrom (const BasicEngine& other) noexcept;

    /** Whether a layer has played its first pass: its region holds the whole loop it plays. */
    static bool isComplete (const Operation& layer) noexcept;

    /** The store or the slots were changed outside process() and processSteady(): whatever the
        bulk path had learnt of them no longer holds. */
    void forgetSteadyKnowledge() noexcept;

    /** Empties the engine as a fresh one is, without freeing its store: every slot is laid
        anew. */
    void forgetLayers() noexcept;

    /** Whether any slot holds a layer. */
    bool holdsLayers() const noexcept;

    /** Where the next layer laid down begins. */
    std::int64_t nextLayerStart() const noexcept;

    /** Clears room for a layer of the given length at nextLayerStart(), as laying one down
        would: the layers redo could bring back leave the history, and so do the older layers
        the new region covers. */
    void clearRoomFor (std::int64_t length) noexcept;

    /** Lays down a closed loop of the given length whose samples are already in the store at
        nextLayerStart() (see clearRoomFor): it plays from its element firstPlayed (its first, by
        default), fading in while the layer heard so far fades out, as a closed recording does,
        and undo takes it back. */
    void layDownLoop (std::int64_t length, std::int64_t firstPlayed = 0) noexcept;

    /** Advances the engine by one sample and returns the loop's output sample. */
    float process (float samplePeriod, float input) noexcept;

    /** What the loop sounds `steps` samples on from where the heads stand, with the gains as
        they are: each head's element that many elements on along its way, round its region (for
        an Overdub layer's first pass, the source's element where the copy has not come yet).
        An owner that plays the loop later than it writes it (at another speed) hears this after
        each sample, in place of process()'s return. */
    float outputAhead (int steps) const noexcept;

    /** Whether nothing that shapes what is heard is on its way: every output and retrigger fade
        at rest, no multiplication fading from its copy to its own material, no layer fading from
        a spare slot and no turn to come. outputAhead then gives, for as long as no signal comes,
        what the samples to come will give. */
    bool heardAtRest() const noexcept;

    /** The sample the current layer has just recorded is taken as `input` instead (a recording
        begun at another speed starts with the input as it came); nothing unless it records. */
    void retakeRecordedSample (float input) noexcept;

    /** Advances the engine by numSamples samples, exactly as that many process calls with the
        trigger signals and feedback held as they are; steady stretches are rendered in bulk.
        With ahead above 0, each output sample is outputAhead (ahead) after its sample instead of
        process()'s return. output must not overlap input. */
    void processSpan (float samplePeriod, const float* input, float* output, int numSamples,
                      int ahead = 0) noexcept;

    /** How many of the coming samples (at most maxSamples) processSteady may render at once; it
        renders fewer where fades come to rest sooner. */
    int steadySamples (float samplePeriod, int maxSamples, int ahead = 0) const noexcept;

    /** Renders up to steadySamples (samplePeriod, maxSamples, ahead) samples layer by layer and
        returns how many that was (0 if the next sample needs process()); output must not overlap
        input. With ahead above 0 the output is what outputAhead (ahead) gives after each sample.
        It relies on the store, the layer slots and the history changing only through process(),
        processOne() and processSteady(). */
    int processSteady (float samplePeriod, const float* input, float* output, int maxSamples,
                       int ahead = 0) noexcept;

    /** process() for one sample, for an owner that renders the other samples with processSteady:
        what the bulk path has learnt of the layers' regions survives the sample wherever the
        sample leaves it true, so that a press does not make the spans read every layer again. */
    float processOne (float samplePeriod, float input) noexcept;

    /** How many layers that left the history still finish their first pass for one that copies
        them. */
    std::size_t numFinishersForTests() const noexcept { return numFinishers; }

    /** Whether processSteady knows every element of the slot's region to hold +0 or a finite
        normal number, so that while the layer plays silently it need not be read at all. */
    bool regionKnownPlain (std::size_t slot) const noexcept;

    struct FadeTimes
    {
        float rise = 0.0f;
        float fall = 0.0f;
    };

    std::vector<float> buffer;
    std::vector<Operation> operations;

    /** The longest a press may come late (see lateSamples): some 680 ms at 48 kHz. */
    static constexpr int maxLateSamples = 32768;

    // Operation signals for the coming sample: +1 pressed, -1 released, 0 nothing.
    std::int32_t recordTrigger = 0;
    std::int32_t overdubTrigger = 0;
    std::int32_t multiplyTrigger = 0;
    std::int32_t undoTrigger = 0;
    std::int32_t redoTrigger = 0;
    std::int32_t retrigTrigger = 0;
    std::int32_t resetTrigger = 0;
    std::int32_t replaceTrigger = 0;
    std::int32_t substituteTrigger = 0;
    std::int32_t insertTrigger = 0;

    /** A retrig to a place in the loop: on a sample with locateTrigger set the loop goes on from
        locateOffset samples after its start, through the retrigger crossfade, as a retrig does (and
        waiting as one does: the place then moves on with the samples waited). A retrig's press
        on the same sample wins. */
    std::int32_t locateTrigger = 0;
    std::int64_t locateOffset = 0;

    /** At the loop's next seam, where the heard layer's head comes round to the loop's start, the
        heads step one sample more (+1) or one less (-1) there, with no crossfade, so that a loop
        whose length is not a whole number of samples of the song keeps to it. A seam met while
        anything is captured or crossfades lets it go unmade; backwards no seam is met. The engine
        clears it at the seam. */
    std::int32_t slip = 0;

    /** Where the loop lies in the song, kept for the owner (see SongPlace). */
    SongPlace songPlace;

    /** Samples before the one on which the heard layer's head comes round to the loop's start
        (0: on the next one); the largest count when it does not, or plays backwards. */
    std::int64_t samplesBeforeSeam() const noexcept;

    /** Where the heard layer's head plays on the next sample, from the loop's start; -1 when it
        has none (nothing heard, or a layer not started). */
    std::int64_t nextOffset() const noexcept;
    /** How late the coming sample's record, overdub, multiply and retrig signals came: they act
        as if they had come that many samples before it (up to maxLateSamples), and lateInput
        holds the input of those samples, oldest first. What the samples since wrote is written
        again as it would have been; what was heard is not, so what the layers play moves to the
        corrected place through the fades. A press the engine cannot move so (an undo, redo or
        reset on the same sample, or a layer that began or changed since) acts on time. 0: on
        time. */
    std::int32_t lateSamples = 0;
    const float* lateInput = nullptr;

    bool recordHold = true;
    bool overdubHold = true;
    bool multiplyHold = true;
    bool replaceHold = true;
    bool substituteHold = true;
    bool insertHold = true;

    /** The way the owner asks the loop to play: backwards when set. The engine turns on the first
        sample on which no layer is multiplying or crossfading; `reversed` is the way it plays. */
    bool reverse = false;

    bool empty = true;
    std::size_t oldest = 0;
    std::size_t current = 0;
    std::size_t newest = 0;
    Position oldestStart = -1;

    /** The way every layer's heads step (a recording's capture aside). */
    bool reversed = false;
    /** Multiply presses ignored because the loop plays, or is about to play, backwards: a
        multiplication lengthens the loop forwards. */
    std::uint32_t refusedMultiplies = 0;
    /** Insert presses ignored: backwards, as a multiplication is, or with a loop already as long
        as a loop may be. */
    std::uint32_t refusedInserts = 0;
    /** A retrig pressed while an old head still sounds (a retrigger's or a turn's crossfade, or an
        overdub's tail written there): it comes on the first sample on which none does, as a turn
        does, since restarting a running crossfade would drop the old head where it is heard. */
    bool retrigWaits = false;

    float writeLevel = 0.0f;
    float writeLevelRiseRate;
    float writeLevelFallRate;

    FadeTimes captureFadeTimes;
    FadeTimes outputFadeTimes;
    FadeTimes retriggerFadeTimes;

    float feedback = 1.0f;

    /** Once a new layer starts beyond this, every position is moved down by whole store
        lengths. Everything the engine does depends only on positions modulo the store length
        and on distances inside one layer, so the audio is unchanged, and the engine can run
        for ever without its positions overflowing.
    */
    Position positionLimit = std::numeric_limits<Position>::max() / 2;

private:
    void retrigStep() noexcept;
    void slipStep() noexcept;
    bool maySlip() const noexcept;
    void directionStep() noexcept;
    bool oldHeadSounds() const noexcept;
    bool mayTurn() const noexcept;
    void historyStep() noexcept;
    void capacityCheck() noexcept;
    bool laysDownNewMaterial (const Operation& layer) const noexcept;
    static std::int64_t nextWritten (const Operation& layer) noexcept;
    /** False when the writer left the history instead (see there). */
    bool dropLayersUnder (std::size_t writer, std::int64_t element) noexcept;
    /** What the layer step does on a sample: one action on the current layer or a new one. */
    enum class LayerAction
    {
        none,
        stopCapture,
        startOverdub,
        stopOverdub,
        newRecord,
        newOverdub,
        newMultiply,
        refuseMultiply, // counted in refusedMultiplies
        punchReplace,   // the current first pass replaces from here, or substitutes
        punchSubstitute,
        keepPunching, // a press in hold mode while it punches
        newReplace,
        newSubstitute,
        newInsert,
        finishInsertion,
        refuseInsert // counted in refusedInserts
    };

    void layerStep() noexcept;
    /** The rows of Replace and Substitute (mutes tells which), and of Insert. */
    LayerAction punchActionFor (std::int32_t trigger, bool hold, bool mutes) const noexcept;
    LayerAction insertActionFor() const noexcept;
    void newLayer (LayerType type, bool replaces = false, bool mutesReplaced = false) noexcept;
    /** Ends the current layer's insertion: it becomes an Overdub layer copying the source on after
        what it recorded. */
    void finishInsertion() noexcept;
    /** retrig: whether the walk's layers restart on this sample. */
    LayerAction layerActionFor (bool retrig) const noexcept;
    void act (LayerAction action) noexcept;
    /** process() for a sample whose signals came late; nothing, having changed nothing, where
        they cannot be moved back. */
    std::optional<float> processLate (float samplePeriod, float input) noexcept;
    bool canRewind (std::size_t slot, std::int64_t samples) const noexcept;
    void rewind (std::size_t slot, std::int64_t samples) noexcept;
    void hearFromHere() noexcept;
    /** Renders a layer of the walk; the current one keeps what its head overwrites. */
    float renderWalked (std::size_t slot, float dt, float x) noexcept;
    void keepFadingFromSpareSlot (std::size_t slot) noexcept;
    void rebasePositions() noexcept;
    float render (Operation& layer, float dt, float x, bool writes, bool readsHead = false) noexcept;
    /** One layer's share of outputAhead (steps). */
    float heardAhead (const Operation& layer, std::int64_t steps) const noexcept;
    /** The element of an Overdub layer's source that its first pass copies to this position. */
    static std::int64_t sourceElementAt (const Operation& layer, std::int64_t position) noexcept;
    /** Where the material lies that a first pass copies to this position: in its source, or where
        the source is on a first pass of its own that has not copied it yet, in the source's
        source, and so on. */
    std::int64_t materialAt (const Operation& layer, std::int64_t position) const noexcept;

    static void engage (Fade& fade) noexcept
    {
        if constexpr (clickFree)
            fade.resume();
        else
            fade.restart();
    }
    void updateWriteLevel (float dt) noexcept;

    static constexpr std::size_t maxSteadyLayers = 8;
    static constexpr int maxMovingSpan = 256;
    /** Room for eight layers finishing their copy outside the history: a dozen layers laid within
        one pass. */
    static constexpr std::size_t maxFinishers = 8;

    /** How the bulk path renders one layer over a span. */
    enum class Kernel : std::uint8_t
    {
        recordCapture,
        recordPlay,
        insertCapture,
        overdubCopy,
        overdubPlay,
        multiplyCapture,
        multiplyPlay,
        moving // any layer while one of its gains moves or its old head is heard
    };

    struct SteadyPlan
    {
        struct Layer
        {
            // Left uninitialised: planSteady sets every member of every entry it counts.
            std::size_t slot;
            Kernel kernel;
            Fade::State capture;   // the capture fade's state after each sample's updates
            std::size_t own;       // element of the head's first sample
            std::size_t source;    // element of the read head's first sample
            std::size_t crossfade; // element of the old head's first sample, where it is read
            std::size_t captured;  // element a closed recording's capture writes on the first sample
            // The heads' positions on the first sample; each head may come round to its start
            // there.
            std::int64_t firstPosition;
            std::int64_t firstCrossfadePosition;
            std::int64_t firstReadPosition;
            std::int64_t firstCapturePosition;
            bool advancesRead;
            bool readsSource; // where it does not, `source` may stand outside the store
            bool grows;
            bool copying;  // an Overdub layer's first pass, on elements it has not copied yet
            bool reversed; // the head's and the read head's way
            bool crossfadeReversed;
            bool crossfadeIdle; // the old head is neither heard nor written: it may come round
            bool fadesSettled;
            bool readsCrossfade;
            bool tail;       // writes the overdub's tail at the old head throughout
            bool split;      // writes the overdub at both heads after a turn
            bool clearsTail; // the first sample's updates end the tail
            bool writesOwn;
            bool writesCrossfade;
            bool writesCapture;
            // Rewrites what it reads as 1 * s + 0 * x over a region known to be plain throughout:
            // where the input is finite and no other layer writes into the region, it writes
            // nothing.
            bool quiet;
            float g;
            float b;
            float c;
            bool writes;
            // Heard some samples on (see outputAhead): the elements met on the first sample by
            // the reading ahead of the head, of the read head and of the old head, and whether
            // a first pass plays the source's element there.
            std::size_t aheadOwn;
            std::size_t aheadSource;
            std::size_t aheadCrossfade;
            bool aheadFromSource;
        };

        std::array<Layer, maxSteadyLayers> layers;
        std::size_t count = 0;

        /** A layer finishing its copy outside the history, rendered before the walk's layers:
            it copies its source as it is, silently. */
        struct Finisher
        {
            std::size_t index; // in `finishers`
            std::size_t own;
            std::size_t source;
            std::int64_t firstPosition;
            std::int64_t firstReadPosition;
            bool reversed;
            float g;
            float b;
        };

        std::array<Finisher, maxFinishers> finishers;
        std::size_t numFinishers = 0;
        bool feedbackMoves = false;
        bool fadesSettled = true; // every layer's
        bool moving = false;      // some layer's kernel is Kernel::moving
        // The span ends before a head comes round, a boundary or a drop: these shrink by the
        // samples a span renders. The order of the layers' accesses bounds it too: that stays.
        // quietOrdering leaves out the rewrites of quiet layers; a span may go on to it where
        // those layers turn out to write nothing.
        std::int64_t headroom = 0;
        std::int64_t ordering = 0;
        std::int64_t quietOrdering = 0;
        int ahead = 0; // how far on the output is heard
    };

    int planSteady (float dt, int maxSamples, SteadyPlan& plan, int ahead) const noexcept;
    bool quietAsPlanned (const SteadyPlan& plan, const float* input, int n) const noexcept;
    Fade feedbackRampFor() const noexcept;
    bool writeLevelRests (float dt) const noexcept;

    std::size_t next (std::size_t slot) const noexcept
    {
        return slot + 1 == operations.size() ? 0 : slot + 1;
    }
    std::size_t previous (std::size_t slot) const noexcept
    {
        return (slot == 0 ? operations.size() : slot) - 1;
    }

    /** The first slot of the retained-layer walk; the walk stops after visiting `newest`. */
    std::size_t firstWalked() const noexcept { return oldest == newest ? next (oldest) : oldest; }

    /** Whether a Multiply layer is capturing: a turn waits for it. */
    bool multiplying() const noexcept
    {
        for (auto slot = firstWalked();; slot = next (slot))
        {
            const auto& layer = operations[slot];

            if (layer.type == LayerType::Multiply && layer.isCapturing())
                return true;

            if (slot == newest)
                return false;
        }
    }

    /** Whether an insertion records, or its copy of the loop that follows is not complete: the
        loop grows forwards, and a turn waits for it. */
    bool inserting() const noexcept
    {
        for (auto slot = firstWalked();; slot = next (slot))
        {
            if (opensLoop (operations[slot]))
                return true;

            if (slot == newest)
                return false;
        }
    }

    static bool opensLoop (const Operation& layer) noexcept
    {
        return layer.type == LayerType::Insert || (layer.type == LayerType::Overdub && layer.inserted > 0 &&
                                                   (clickFree ? layer.copying : layer.isCapturing()));
    }
    /** Whether the layers retrigger on this sample: a retrig's press, or one that waited. */
    bool retriggering = false;
    /** The retrig that comes or waits goes to a place (locateTarget samples on from the loop's
        start, for the sample it comes on) rather than to the start. */
    bool locating = false;
    std::int64_t locateTarget = 0;

    /** Whether a trigger signal waits for the next sample; such a sample goes through process(). */
    bool triggerPending() const noexcept
    {
        return recordTrigger != 0 || overdubTrigger != 0 || multiplyTrigger != 0 || undoTrigger != 0 ||
               redoTrigger != 0 || retrigTrigger != 0 || resetTrigger != 0 || replaceTrigger != 0 ||
               substituteTrigger != 0 || insertTrigger != 0 || locateTrigger != 0;
    }

    /** Whether the walk lets the slot's layer write. With a single retained layer the walk also
        visits the other slots; their layers are outside the history, and what they would write
        could land on live material. */
    bool walkWrites (std::size_t slot) const noexcept
    {
        return !clickFree || oldest != newest || slot == oldest;
    }

    /** The element index of an absolute position. A multiplication by the inverse length
        instead of a 64-bit division, which costs more than the rest of a layer's sample; the
        quotient is at most one off for any position within 2^51, and one step corrects it.
    */
    std::int64_t wrap (std::int64_t position) const noexcept
    {
        const auto size = static_cast<std::int64_t> (buffer.size());
        const auto quotient = static_cast<std::int64_t> (static_cast<double> (position) * inverseSize);
        const auto r = position - quotient * size;
        return r < 0 ? r + size : (r >= size ? r - size : r);
    }

    float& at (std::int64_t position) noexcept { return buffer[static_cast<std::size_t> (wrap (position))]; }
    float valueAt (std::int64_t position) const noexcept
    {
        return buffer[static_cast<std::size_t> (wrap (position))];
    }

    std::int64_t longestLoop;
    double inverseSize;
    Fade feedbackRamp;
    float appliedFeedback = 1.0f;

    /** Where the feedback ramp heads: a control outside 0 to 1 must not make the loop grow or
        flip, and one that is not a number must not run the ramp away. */
    float feedbackTarget() const noexcept { return boundedGainTarget (feedback, feedbackRamp.value); }

    Operation ghost; // a layer fading out after its slot was reused; it writes nothing
    bool ghostActive = false;

    /** Layers that left the history, their slots reused, while their first pass still copied for
        a layer laid over them (five layers laid within one pass): each goes on copying, silently
        and in step with the loop, until its pass is whole, so that what copies it copies the
        loop. Oldest first; rendered before the walk, as they would have been in it. */
    std::array<Operation, maxFinishers> finishers{};
    std::size_t numFinishers = 0;

    /** Whether a layer reads its source on every sample now: a first pass, a multiplication or an
        insertion. */
    static bool readsSourceNow (const Operation& layer) noexcept
    {
        return (layer.type == LayerType::Overdub && (clickFree ? layer.copying : layer.isCapturing())) ||
               (layer.type == LayerType::Multiply && layer.captureFade.state != Fade::State::Off) ||
               layer.type == LayerType::Insert;
    }

    void keepCopyingFromSpareSlot (std::size_t slot) noexcept;
    void renderFinishers (float dt, float x) noexcept;
    void turn (Operation& layer) noexcept;
    bool holdsTurn (const Operation& layer) const noexcept;

    /** What a sample may change of the history and of the heard layer's modes, which only
        process() changes: samples over which it stays the same are quiet. */
    struct Modes
    {
        std::size_t current, oldest, newest;
        bool empty;
        std::uint32_t generation;
        bool capturing, overdubbing, copying;

        bool operator== (const Modes& other) const noexcept
        {
            return current == other.current && oldest == other.oldest && newest == other.newest &&
                   empty == other.empty && generation == other.generation && capturing == other.capturing &&
                   overdubbing == other.overdubbing && copying == other.copying;
        }
    };

    Modes modes() const noexcept;

    // Samples since the history or the heard layer's modes last changed, or a layer restarted: a
    // late press moves back only over quiet samples. A new engine has been quiet for ever.
    std::int64_t quietSamples = std::numeric_limits<std::int64_t>::max() / 4;

    /** Which layer the values the current layer's head overwrote belong to, and in what state:
        they can be put back only while all of them are of one unbroken run. */
    struct OverwrittenKey
    {
        std::size_t slot = 0;
        std::uint32_t generation = 0;
        std::uint32_t retriggers = 0;
        std::uint32_t turns = 0;
        bool capturing = false;
        bool copying = false;

        bool operator== (const OverwrittenKey& other) const noexcept
        {
            return slot == other.slot && generation == other.generation && retriggers == other.retriggers &&
                   turns == other.turns && capturing == other.capturing && copying == other.copying;
        }
    };

    static bool keepsOverwritten (const Operation& layer) noexcept
    {
        return (layer.type == LayerType::Overdub || layer.type == LayerType::Multiply) &&
               layer.isOverdubbing();
    }

    OverwrittenKey overwrittenKeyOf (std::size_t slot) const noexcept;
    void keepOverwritten (std::size_t slot, const float* values, int count) noexcept;

    /** What the current layer's head overwrote while it was overdubbing, one value per sample,
        newest last (a ring of maxLateSamples), so that an overdub ended by a late press can put
        back what it should not have written; the run is how many of them are of one layer. */
    std::vector<float> overwritten;
    std::size_t overwrittenNext = 0;
    std::int64_t overwrittenRun = 0;
    OverwrittenKey overwrittenBy;
    float headBefore = 0.0f; // render()'s reading of the head's element before its write
    bool headRead = false;

    // The layers as a late press found them, and the output of the samples rendered again.
    std::vector<Operation> heardBefore;
    std::vector<float> lateScratch;

    /** What the bulk path has learnt of a layer that only plays and rewrites what it reads (one
        kept for undo, or the heard one while nothing is overdubbed): a run of its region's
        elements, as offsets from its start, that are all +0 or finite normal numbers, so that
        rewriting them changes nothing. process() may write anything anywhere, so a run holds
        only while no sample has gone through it since, but for those processOne() has checked. */
    struct PlainRun
    {
        std::uint64_t walked = 0; // the run holds while samplesWalked is this
        std::int64_t from = 0;
        std::int64_t length = 0;
        std::int64_t start = 0; // the region the offsets are of
        std::int64_t end = 0;
    };

    std::uint64_t samplesWalked = 0; // samples advanced by process()
    std::vector<PlainRun> plainRuns; // one per slot

    // Where the bulk path works out the gains of a span in which fades or the feedback move: five
    // gains of each planned layer, then the feedback, maxMovingSpan samples each.
    std::vector<float> movingGains;

    // What the layers' kernels sound while the output is heard ahead (see processSteady): the
    // longest span that may be so.
    static constexpr int maxAheadSpan = 2048;
    std::vector<float> kernelOutput;

    // A steady plan, moved on by the span it rendered, is the next span's plan: nothing it was
    // made from changes until a sample goes through process(), a control moves or a head reaches
    // a limit.
    SteadyPlan heldPlan;
    bool planHeld = false;
    int heldPlanAhead = 0;
    std::uint64_t heldPlanWalked = 0;
    float heldPlanPeriod = 0.0f;
    float heldPlanFeedback = 0.0f;
    FadeTimes heldPlanFadeTimes;
    std::int32_t heldPlanSlip = 0;

    // Every retained layer's fades were found settled by the plan made after that many walked
    // samples, for that sample period.
    std::uint64_t settledWalked = std::numeric_limits<std::uint64_t>::max();
    float settledPeriod = 0.0f;
};

using Operation = BasicOperation<std::int32_t>;
using Engine = BasicEngine<std::int32_t>;

extern template struct BasicOperation<std::int32_t>;
extern template struct BasicOperation<std::int64_t>;
extern template class BasicEngine<std::int32_t, true>;
extern template class BasicEngine<std::int64_t, true>;
extern template class BasicEngine<std::int32_t, false>;

} // namespace looper
