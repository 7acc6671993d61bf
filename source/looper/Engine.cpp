#include "looper/Engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace looper
{

void Fade::release() noexcept
{
    if (state == State::On)
        state = State::Releasing;

    target = 0.0f;
}

void Fade::restart() noexcept
{
    state = State::On;
    gain = 0.0f;
    target = 1.0f;
    value = 0.0f;
}

void Fade::resume() noexcept
{
    state = State::On;
    gain = value;
    target = 1.0f;
}

void Fade::setFull() noexcept
{
    state = State::On;
    gain = 1.0f;
    target = 1.0f;
    value = 1.0f;
}

void Fade::setSilent() noexcept
{
    state = State::Off;
    gain = 0.0f;
    target = 0.0f;
    value = 0.0f;
}

template <typename Position, bool clickFree>
BasicEngine<Position, clickFree>::BasicEngine (unsigned long bufferLength, unsigned long historySize)
    : BasicEngine (std::vector<float> (2 * bufferLength, 0.0f), historySize)
{
}

template <typename Position, bool clickFree>
BasicEngine<Position, clickFree>::BasicEngine (std::vector<float> store, unsigned long historySize)
    : buffer (std::move (store)), operations (historySize),
      writeLevelRiseRate (std::numeric_limits<float>::infinity()),
      writeLevelFallRate (std::numeric_limits<float>::infinity()),
      longestLoop (static_cast<std::int64_t> (buffer.size() / 2)),
      inverseSize (1.0 / static_cast<double> (buffer.size())),
      overwritten (static_cast<std::size_t> (maxLateSamples)), heardBefore (historySize),
      lateScratch (static_cast<std::size_t> (maxLateSamples)), plainRuns (historySize),
      movingGains ((6 * maxSteadyLayers + 1) * static_cast<std::size_t> (maxMovingSpan)),
      kernelOutput (static_cast<std::size_t> (maxAheadSpan))
{
    feedbackRamp.setFull();
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::copySettingsFrom (const BasicEngine& other) noexcept
{
    recordTrigger = other.recordTrigger;
    overdubTrigger = other.overdubTrigger;
    multiplyTrigger = other.multiplyTrigger;
    undoTrigger = other.undoTrigger;
    redoTrigger = other.redoTrigger;
    retrigTrigger = other.retrigTrigger;
    resetTrigger = other.resetTrigger;
    replaceTrigger = other.replaceTrigger;
    substituteTrigger = other.substituteTrigger;
    insertTrigger = other.insertTrigger;
    locateTrigger = other.locateTrigger;
    locateOffset = other.locateOffset;
    lateSamples = other.lateSamples;
    lateInput = other.lateInput;
    recordHold = other.recordHold;
    overdubHold = other.overdubHold;
    multiplyHold = other.multiplyHold;
    replaceHold = other.replaceHold;
    substituteHold = other.substituteHold;
    insertHold = other.insertHold;
    reverse = other.reverse;
    captureFadeTimes = other.captureFadeTimes;
    outputFadeTimes = other.outputFadeTimes;
    retriggerFadeTimes = other.retriggerFadeTimes;
    feedback = other.feedback;
    positionLimit = other.positionLimit;
    feedbackRamp = other.feedbackRamp;
    appliedFeedback = other.appliedFeedback;
    forgetSteadyKnowledge();
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::isComplete (const Operation& layer) noexcept
{
    if (layer.type == LayerType::None || !layer.started || layer.isCapturing())
        return false;

    return layer.type != LayerType::Overdub || !(clickFree ? layer.copying : layer.isCapturing());
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::forgetSteadyKnowledge() noexcept
{
    // Everything the bulk path knows is tied to the count of samples walked when it learnt it.
    ++samplesWalked;
    quietSamples = 0;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::forgetLayers() noexcept
{
    for (auto& layer : operations)
    {
        // The generation goes on counting, so that nothing taken from the old layer mistakes a
        // new one for it.
        const auto generation = layer.generation;
        layer = Operation{};
        layer.generation = generation + 1;
    }

    empty = true;
    oldest = 0;
    current = 0;
    newest = 0;
    oldestStart = -1;
    writeLevel = 0.0f;
    ghostActive = false;
    numFinishers = 0;
    retrigWaits = false;
    locating = false;
    slip = 0;
    songPlace = {};
    forgetSteadyKnowledge();
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::holdsLayers() const noexcept
{
    return std::any_of (operations.begin(), operations.end(),
                        [] (const Operation& layer) { return layer.type != LayerType::None; });
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::nextLayerStart() const noexcept
{
    return std::int64_t{ operations[current].end } + 1;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::clearRoomFor (std::int64_t length) noexcept
{
    const auto start = nextLayerStart();

    // From empty only the layer redo would bring back stays; the new layer begins after it.
    if (empty)
        oldest = current;

    newest = current;

    const auto size = static_cast<std::int64_t> (buffer.size());
    const auto covers = [&] (const Operation& layer)
    {
        const auto layerLength = std::int64_t{ layer.end } - layer.start + 1;
        return wrap (start - layer.start) < layerLength ||
               wrap (std::int64_t{ layer.start } - start) < length;
    };

    // The newest of the older layers that the region covers leaves, and everything before it.
    if (length > 0 && length <= size)
        for (auto slot = oldest; slot != current; slot = next (slot))
            if (operations[slot].type != LayerType::None && covers (operations[slot]))
                oldest = next (slot);

    oldestStart = operations[oldest].start;
    forgetSteadyKnowledge();
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::layDownLoop (std::int64_t length, std::int64_t firstPlayed) noexcept
{
    const auto start = nextLayerStart();
    const auto wholeStore = static_cast<std::int64_t> (buffer.size()) - 1;
    const auto s = next (current);
    auto& p = operations[current];

    if (empty)
    {
        oldest = s;
    }
    else
    {
        if (s == oldest || std::int64_t{ p.end } - p.start == wholeStore)
            oldest = next (oldest);

        p.captureFade.release();
        p.overdubFade.release();
        p.outputFade.release();
    }

    keepFadingFromSpareSlot (s);
    auto& layer = operations[s];

    layer.type = LayerType::Record;
    layer.start = static_cast<Position> (start);
    const auto loopLength = std::max (std::int64_t{ 1 }, std::min (length, longestLoop));
    layer.end = static_cast<Position> (start + loopLength - 1);
    // The head stands next to the first element played, on the side the next sample moves it
    // from: forwards the element before it, backwards the one after it (backwards the first
    // element played is the one before firstPlayed, as a loop played backwards begins with its
    // last sample).
    const auto first = ((firstPlayed % loopLength) + loopLength) % loopLength;
    layer.position = reversed     ? static_cast<Position> (start + first)
                     : first == 0 ? layer.end
                                  : static_cast<Position> (start + first - 1);
    layer.crossfadePosition = layer.position;
    layer.retriggerPosition = start;
    layer.reversed = reversed;
    layer.crossfadeReversed = reversed;
    layer.recording = false;
    layer.started = true;
    layer.copying = false;
    layer.overdubAtCrossfadeHead = false;
    layer.replaces = false;
    layer.mutesReplaced = false;
    layer.inserted = 0;
    layer.songStart = 0.0;
    layer.songLength = 0.0;
    ++layer.generation;

    layer.captureFade.riseRate = std::numeric_limits<float>::infinity();
    layer.captureFade.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
    layer.captureFade.setSilent();
    layer.overdubFade.setSilent();
    layer.outputFade.riseRate = Fade::rateFromTime (outputFadeTimes.rise);
    layer.outputFade.fallRate = Fade::rateFromTime (outputFadeTimes.fall);
    layer.outputFade.restart();
    layer.retriggerFade.riseRate = Fade::rateFromTime (retriggerFadeTimes.rise);
    layer.retriggerFade.fallRate = Fade::rateFromTime (retriggerFadeTimes.fall);
    layer.retriggerFade.setFull();

    current = s;
    newest = s;
    empty = false;
    oldestStart = operations[oldest].start;

    if (layer.start > positionLimit)
        rebasePositions();

    forgetSteadyKnowledge();
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::process (float samplePeriod, float input) noexcept
{
    // Signals that came late: the engine goes back to where it was on their line, acts on them
    // there and renders the samples since again, then this one.
    if (lateSamples > 0 && lateInput != nullptr)
        if (const auto y = processLate (samplePeriod, input))
            return *y;

    ++samplesWalked;
    const auto modesBefore = modes();
    const auto wasReversed = reversed;
    retrigStep();
    directionStep();
    historyStep();
    capacityCheck();
    const auto restarts = retriggering || reversed != wasReversed;
    layerStep();
    slipStep();

    if (oldestStart == -1)
        oldestStart = operations[oldest].start;

    if constexpr (clickFree)
    {
        // Feedback follows its control through the overdub fade's ramp, so that a step of the
        // control is not a step recorded into the loop.
        feedbackRamp.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
        feedbackRamp.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        feedbackRamp.target = feedbackTarget();
        feedbackRamp.update (samplePeriod);
        appliedFeedback = feedbackRamp.value;
    }
    else
    {
        appliedFeedback = feedback;
    }

    float sum = 0.0f;

    if (ghostActive)
    {
        // Rendered first, so that it reads its material before the walk writes anything.
        sum += render (ghost, samplePeriod, input, false);
        ghostActive = ghost.outputFade.gain > 0.0f;
    }

    if (numFinishers > 0)
        renderFinishers (samplePeriod, input);

    for (auto slot = firstWalked();; slot = next (slot))
    {
        if (operations[slot].type != LayerType::None)
            sum += renderWalked (slot, samplePeriod, input);

        if (slot == newest)
            break;
    }

    if (retriggering)
        locating = false;
    else if (locating)
        ++locateTarget; // it waits: the place moves on with the sample

    updateWriteLevel (samplePeriod);
    quietSamples = restarts || !(modes() == modesBefore) ? 0 : quietSamples + 1;
    return sum;
}

template <typename Position, bool clickFree>
typename BasicEngine<Position, clickFree>::Modes BasicEngine<Position, clickFree>::modes() const noexcept
{
    const auto& c = operations[current];
    return { current, oldest, newest, empty, c.generation, c.isCapturing(), c.isOverdubbing(), c.copying };
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::renderWalked (std::size_t slot, float dt, float x) noexcept
{
    auto& layer = operations[slot];

    if (slot != current)
        return render (layer, dt, x, walkWrites (slot));

    headRead = false;
    const auto y = render (layer, dt, x, walkWrites (slot), true);

    if (headRead && keepsOverwritten (layer))
        keepOverwritten (slot, &headBefore, 1);
    else
        overwrittenRun = 0;

    return y;
}

template <typename Position, bool clickFree>
typename BasicEngine<Position, clickFree>::OverwrittenKey
BasicEngine<Position, clickFree>::overwrittenKeyOf (std::size_t slot) const noexcept
{
    const auto& layer = operations[slot];
    return { slot, layer.generation, layer.retriggers, layer.turns, layer.isCapturing(), layer.copying };
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::keepOverwritten (std::size_t slot, const float* values,
                                                        int count) noexcept
{
    const auto key = overwrittenKeyOf (slot);

    if (!(overwrittenRun > 0 && key == overwrittenBy))
        overwrittenRun = 0;

    overwrittenBy = key;
    overwrittenRun = std::min<std::int64_t> (overwrittenRun + count, maxLateSamples);
    const auto size = overwritten.size();

    for (int k = 0; k < count;)
    {
        const auto piece = std::min (static_cast<std::size_t> (count - k), size - overwrittenNext);
        std::copy (values + k, values + k + static_cast<std::ptrdiff_t> (piece),
                   overwritten.begin() + static_cast<std::ptrdiff_t> (overwrittenNext));
        overwrittenNext = (overwrittenNext + piece) % size;
        k += static_cast<int> (piece);
    }
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::retrigStep() noexcept
{
    if constexpr (clickFree)
    {
        // Judged before a turn on the same sample changes anything, so that the two make one
        // crossfade, and a retrig and a turn that both waited come on the same sample.
        if (locateTrigger > 0 && !(retrigTrigger > 0 || (retrigWaits && !locating)))
        {
            locating = true;
            locateTarget = locateOffset;
        }
        else if (retrigTrigger > 0)
        {
            locating = false;
        }

        retrigWaits = retrigWaits || retrigTrigger > 0 || locateTrigger > 0;
        retriggering = retrigWaits && !oldHeadSounds();
        retrigWaits = retrigWaits && !retriggering;
    }
    else
    {
        retriggering = retrigTrigger > 0 || locateTrigger > 0;
        locating = retrigTrigger <= 0 && locateTrigger > 0;
        locateTarget = locateOffset;
    }
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::samplesBeforeSeam() const noexcept
{
    const auto& c = operations[current];

    // A head that is reversed, or grows its region as it captures, never comes round forwards.
    if (c.type == LayerType::None || !c.started || c.reversed || c.recording ||
        (c.isCapturing() && c.type != LayerType::Overdub) || c.position > c.end || c.position < c.start - 1)
        return std::numeric_limits<std::int64_t>::max();

    const auto length = std::int64_t{ c.end } - c.start + 1;
    const auto first = c.position >= c.end ? std::int64_t{ c.start } : std::int64_t{ c.position } + 1;
    const auto k = (c.retriggerPosition - first) % length;
    return k < 0 ? k + length : k;
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::nextOffset() const noexcept
{
    const auto& c = operations[current];

    if (empty || c.type == LayerType::None || !c.started)
        return -1;

    const auto length = std::int64_t{ c.end } - c.start + 1;
    std::int64_t first = 0;

    if (c.reversed)
        first = c.position <= c.start ? std::int64_t{ c.end } : std::int64_t{ c.position } - 1;
    else
        first = c.position >= c.end ? std::int64_t{ c.start } : std::int64_t{ c.position } + 1;

    const auto k = (first - c.retriggerPosition) % length;
    return k < 0 ? k + length : k;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::maySlip() const noexcept
{
    // Only a loop that plays forwards and only plays: no head is written at but the heard one's
    // overdub, none crossfades, and nothing waits to turn it or start it again.
    if (empty || reversed || reverse != reversed || retriggering || retrigWaits || ghostActive)
        return false;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None &&
            (!layer.started || layer.recording || layer.reversed ||
             layer.captureFade.state != Fade::State::Off || layer.copying || layer.overdubAtCrossfadeHead ||
             layer.overdubAtBothHeads || layer.retriggerFade.value != 1.0f || layer.position < layer.start ||
             layer.position > layer.end))
            return false;

        if (slot == newest)
            return true;
    }
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::slipStep() noexcept
{
    if (slip == 0 || samplesBeforeSeam() != 0)
        return;

    // A seam that cannot take it lets it go: the owner asks again where the next one may.
    if (!maySlip())
    {
        slip = 0;
        return;
    }

    // Every head moves by the same sample, so that the layers stay together: one more step skips
    // the loop's first sample, one less plays the one before the seam again.
    for (auto slot = firstWalked();; slot = next (slot))
    {
        auto& layer = operations[slot];

        if (layer.type != LayerType::None)
        {
            if (slip > 0)
                layer.position =
                    layer.position >= layer.end ? layer.start : static_cast<Position> (layer.position + 1);
            else
                layer.position = static_cast<Position> (layer.position - 1);

            layer.crossfadePosition = layer.position;
        }

        if (slot == newest)
            break;
    }

    slip = 0;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::directionStep() noexcept
{
    if (reverse == reversed || !mayTurn())
        return;

    reversed = reverse;

    // Every layer turns where its head stands, and so does every layer still finishing its copy
    // for one that copies it.
    for (auto slot = firstWalked();; slot = next (slot))
    {
        turn (operations[slot]);

        if (slot == newest)
            break;
    }

    for (std::size_t f = 0; f < numFinishers; ++f)
        turn (finishers[f]);
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::turn (Operation& layer) noexcept
{
    if (layer.type == LayerType::None || layer.recording)
    {
        // A recording keeps to time order; it takes the new way when it closes.
    }
    else if (!layer.started)
    {
        layer.reversed = reversed;
        layer.crossfadeReversed = reversed;
    }
    else
    {
        // The old head goes on the old way, fading out, while the head goes back over what was
        // just heard, fading in.
        layer.crossfadePosition = layer.position;
        layer.crossfadeReversed = layer.reversed;
        layer.reversed = reversed;
        layer.retriggerFade.restart();
        layer.overdubAtBothHeads = layer.type != LayerType::Record && layer.overdubFade.value > 0.0f;
        ++layer.turns;
    }
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::oldHeadSounds() const noexcept
{
    if (ghostActive && ghost.retriggerFade.value != 1.0f)
        return true;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None &&
            (layer.retriggerFade.value != 1.0f || layer.overdubAtCrossfadeHead))
            return true;

        if (slot == newest)
            return false;
    }
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::mayTurn() const noexcept
{
    // A turn waits for every crossfade of an old head to end, so that no head is dropped while it
    // sounds, and for a multiplication or an insertion to end, which lengthen the loop forwards.
    if (ghostActive || oldHeadSounds())
        return false;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        if (holdsTurn (operations[slot]))
            return false;

        if (slot == newest)
            break;
    }

    for (std::size_t f = 0; f < numFinishers; ++f)
        if (holdsTurn (finishers[f]))
            return false;

    return true;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::holdsTurn (const Operation& layer) const noexcept
{
    return layer.type != LayerType::None &&
           (layer.retriggerFade.value != 1.0f || layer.overdubAtCrossfadeHead ||
            (layer.type == LayerType::Multiply && layer.captureFade.state != Fade::State::Off) ||
            opensLoop (layer));
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::historyStep() noexcept
{
    // A reset or an undo ends an insertion first, as it ends an overdub: the copy of the loop that
    // follows goes on silently, so that redo brings back the whole of it.
    if ((resetTrigger > 0 || (undoTrigger > 0 && !empty)) && operations[current].type == LayerType::Insert)
        finishInsertion();

    if (resetTrigger > 0)
    {
        for (auto slot = firstWalked();; slot = next (slot))
        {
            auto& layer = operations[slot];
            layer.captureFade.release();
            layer.overdubFade.release();
            layer.outputFade.release();

            if (slot == newest)
                break;
        }

        empty = true;
        return;
    }

    if (undoTrigger > 0)
    {
        if (empty)
            return;

        auto& layer = operations[current];
        layer.outputFade.release();
        layer.captureFade.release();
        layer.overdubFade.release();

        if (current == oldest)
        {
            empty = true;
        }
        else
        {
            current = previous (current);
            engage (operations[current].outputFade);
        }

        return;
    }

    if (redoTrigger > 0)
    {
        if (empty)
        {
            // A slot that never held a layer has nothing to bring back.
            if (operations[current].type == LayerType::None)
                return;

            engage (operations[current].outputFade);
            empty = false;
        }
        else if (current != newest)
        {
            operations[current].outputFade.release();
            current = next (current);
            engage (operations[current].outputFade);
        }
    }
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::capacityCheck() noexcept
{
    auto& c = operations[current];

    if (c.isCapturing())
    {
        // An insertion ends where the loop, with the copy that follows it, would be the longest;
        // the copy then writes on into the older layers as it would have.
        if (c.type == LayerType::Insert && c.started &&
            std::int64_t{ c.end } - c.start + 1 + (c.sourceEnd - c.sourceStart + 1) >= longestLoop)
            finishInsertion();

        // The store holds two longest loops, so that a source and a new layer of up to one
        // longest loop each always fit side by side: no capturing layer grows beyond it.
        if (c.started && std::int64_t{ c.end } - c.start + 1 >= longestLoop)
        {
            if (c.type == LayerType::Record)
            {
                c.captureFade.release();
                c.overdubFade.release();
                engage (c.outputFade);
                return;
            }

            if (c.type == LayerType::Multiply)
            {
                c.captureFade.release();
                return;
            }
        }

        // A lone recording or multiplication closes itself; a lone Overdub layer's region has
        // a fixed length and its copying ends by itself.
        if (oldest == newest && (c.type == LayerType::Record || c.type == LayerType::Multiply) &&
            wrap (nextWritten (c)) == wrap (oldestStart))
        {
            c.captureFade.release();
            c.overdubFade.release();
            engage (c.outputFade);
            return;
        }
    }

    if (oldest == newest)
        return;

    // Every layer that lays down new material (the current one, and an Overdub layer still
    // copying its first pass) drops the older layers before it writes into one of them. With
    // the regions packed one after another that is the oldest layer's first element; an Overdub
    // layer's region is taken whole when it is laid down, so a layer laid after it can begin
    // inside an older layer.
    for (auto slot = oldest;; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None && laysDownNewMaterial (layer) &&
            !dropLayersUnder (slot, nextWritten (layer)))
            break;

        if (slot == newest)
            break;
    }
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::laysDownNewMaterial (const Operation& layer) const noexcept
{
    if constexpr (clickFree)
        return layer.isCapturing() || (layer.type == LayerType::Overdub && layer.copying);
    else
        return layer.isCapturing();
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::nextWritten (const Operation& layer) noexcept
{
    if (!layer.started)
        return layer.position;

    if (layer.type == LayerType::Overdub && layer.reversed)
        return layer.position <= layer.start ? layer.end : std::int64_t{ layer.position } - 1;

    if (layer.type == LayerType::Overdub && layer.position >= layer.end)
        return layer.start;

    return std::int64_t{ layer.position } + 1;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::dropLayersUnder (std::size_t writer, std::int64_t element) noexcept
{
    // The layers older than the writer, which lies in the retained range.
    auto slot = oldest;
    auto reachedCurrent = false;
    const auto size = static_cast<std::int64_t> (buffer.size());

    for (std::size_t visited = 0; slot != writer && visited < operations.size();
         ++visited, slot = next (slot))
    {
        reachedCurrent = reachedCurrent || slot == current;
        const auto& layer = operations[slot];
        const auto length = std::int64_t{ layer.end } - layer.start + 1;

        // Asked on every sample for every layer that writes: the element mostly lies within one
        // store of the layer's start, where it needs no wrapping.
        const auto distance = element - layer.start;
        const auto into = distance >= 0 && distance < size ? distance : wrap (distance);

        if (layer.type != LayerType::None && into < length)
        {
            // A layer that redo could bring back must not overwrite the one being heard (or the
            // one an undo left behind): it leaves the history instead.
            if (reachedCurrent)
            {
                newest = current;
                return false;
            }

            oldest = next (slot);
            oldestStart = operations[oldest].start;
            return true;
        }
    }

    return true;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::layerStep() noexcept
{
    act (layerActionFor (retriggering));
}

template <typename Position, bool clickFree>
typename BasicEngine<Position, clickFree>::LayerAction
BasicEngine<Position, clickFree>::layerActionFor (bool retrig) const noexcept
{
    const auto& c = operations[current];
    const auto t = c.type;
    const bool capturing = c.isCapturing();
    const bool overdubbing = c.isOverdubbing();

    if (recordTrigger > 0)
    {
        if (!recordHold && t == LayerType::Record && capturing)
            return LayerAction::stopCapture; // R1

        if (t != LayerType::Record || !capturing)
            return LayerAction::newRecord; // R2

        // R3: hold mode and recording; go on.
    }
    else if (recordTrigger < 0 && recordHold && t == LayerType::Record && capturing)
    {
        return LayerAction::stopCapture; // R4
    }

    if ((overdubTrigger > 0 || multiplyTrigger > 0 || replaceTrigger > 0 || substituteTrigger > 0 ||
         insertTrigger > 0) &&
        empty)
        return LayerAction::newRecord; // E1

    if (retrig)
    {
        // It ends an insertion as it ends an overdub.
        if (t == LayerType::Insert)
            return LayerAction::finishInsertion;

        return LayerAction::stopOverdub; // T1
    }

    // A layer whose overdub replaces (a replacement, a substitution or what an insertion became)
    // is not overdubbed: an overdub press lays a new layer over it.
    const bool overdubLayer = t == LayerType::Overdub && !c.replaces;
    bool multiplyRows = true;

    if (overdubTrigger > 0)
    {
        multiplyRows = false;

        if (!overdubHold && overdubLayer && overdubbing)
            return LayerAction::stopOverdub; // O1

        // During a first pass a replacement's layer is overdubbed too, once its punch is silent.
        if ((t == LayerType::Overdub || t == LayerType::Multiply) && capturing && !overdubbing &&
            (!c.replaces || c.overdubFade.state == Fade::State::Off))
            return LayerAction::startOverdub; // O2, O3

        if (overdubLayer && !capturing)
            return LayerAction::newOverdub; // O4

        if (!overdubHold && t == LayerType::Multiply && overdubbing)
            return LayerAction::stopOverdub; // O5

        if (overdubLayer)
            multiplyRows = true; // O6
        else
            return LayerAction::newOverdub; // O7
    }
    else if (overdubTrigger < 0 && overdubHold && (overdubLayer || t == LayerType::Multiply) && overdubbing)
    {
        return LayerAction::stopOverdub; // O8
    }

    if (!multiplyRows)
        return LayerAction::none;

    if (multiplyTrigger > 0)
    {
        if (!multiplyHold && t == LayerType::Multiply && capturing)
            return LayerAction::stopCapture; // M1

        if (t != LayerType::Multiply || !capturing)
        {
            // A multiplication lengthens the loop forwards from where it plays; backwards there
            // is no such place, and the press is refused.
            if (reverse || reversed)
                return LayerAction::refuseMultiply;

            return LayerAction::newMultiply; // M2, M4
        }

        return LayerAction::none; // M3
    }

    if (multiplyTrigger < 0 && multiplyHold && t == LayerType::Multiply && capturing)
        return LayerAction::stopCapture; // M5

    if (replaceTrigger != 0)
        if (const auto action = punchActionFor (replaceTrigger, replaceHold, true);
            action != LayerAction::none)
            return action;

    if (substituteTrigger != 0)
        if (const auto action = punchActionFor (substituteTrigger, substituteHold, false);
            action != LayerAction::none)
            return action;

    return insertActionFor();
}

template <typename Position, bool clickFree>
typename BasicEngine<Position, clickFree>::LayerAction
BasicEngine<Position, clickFree>::punchActionFor (std::int32_t trigger, bool hold, bool mutes) const noexcept
{
    const auto& c = operations[current];
    const bool punching =
        c.type == LayerType::Overdub && c.replaces && c.mutesReplaced == mutes && c.isOverdubbing();

    if (trigger > 0)
    {
        // A second press ends it in toggle mode; in hold mode it goes on.
        if (punching)
            return hold ? LayerAction::keepPunching : LayerAction::stopOverdub;

        // During a first pass it punches that layer, as an overdub pressed then overdubs it; what the
        // layer's overdub does changes only where none of it sounds.
        if (c.type == LayerType::Overdub && c.isCapturing() && !c.isOverdubbing() &&
            ((c.replaces && c.mutesReplaced == mutes) || c.overdubFade.state == Fade::State::Off))
            return mutes ? LayerAction::punchReplace : LayerAction::punchSubstitute;

        // Anything else going on ends, as a new overdub ends it, and the punch is a layer of its own.
        return mutes ? LayerAction::newReplace : LayerAction::newSubstitute;
    }

    if (trigger < 0 && hold && punching)
        return LayerAction::stopOverdub;

    return LayerAction::none;
}

template <typename Position, bool clickFree>
typename BasicEngine<Position, clickFree>::LayerAction
BasicEngine<Position, clickFree>::insertActionFor() const noexcept
{
    const auto& c = operations[current];

    if (insertTrigger > 0)
    {
        if (c.type == LayerType::Insert)
            return insertHold ? LayerAction::none : LayerAction::finishInsertion;

        // An insertion opens the loop forwards from where it plays, as a multiplication lengthens
        // it: backwards it is refused, and so it is where the loop may not grow at all.
        if (reverse || reversed || std::int64_t{ c.end } - c.start + 1 >= longestLoop)
            return LayerAction::refuseInsert;

        return LayerAction::newInsert;
    }

    if (insertTrigger < 0 && insertHold && c.type == LayerType::Insert)
        return LayerAction::finishInsertion;

    return LayerAction::none;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::act (LayerAction action) noexcept
{
    auto& c = operations[current];

    switch (action)
    {
        case LayerAction::stopCapture:
            c.captureFade.release();

            if (c.type == LayerType::Record)
                engage (c.outputFade);

            break;

        case LayerAction::startOverdub:
            // A new overdub is written at the head, where the tail of one ended by a retrigger
            // is not any more; over a replacement's first pass it no longer replaces.
            c.overdubAtCrossfadeHead = false;
            c.replaces = false;
            c.mutesReplaced = false;
            engage (c.overdubFade);
            break;

        case LayerAction::stopOverdub:
            c.overdubFade.release();
            break;

        case LayerAction::newRecord:
            newLayer (LayerType::Record);
            break;

        case LayerAction::newOverdub:
            newLayer (LayerType::Overdub);
            break;

        case LayerAction::newMultiply:
            newLayer (LayerType::Multiply);
            break;

        case LayerAction::refuseMultiply:
            ++refusedMultiplies;
            break;

        case LayerAction::punchReplace:
        case LayerAction::punchSubstitute:
            c.overdubAtCrossfadeHead = false;
            c.replaces = true;
            c.mutesReplaced = action == LayerAction::punchReplace;
            engage (c.overdubFade);
            break;

        case LayerAction::newReplace:
            newLayer (LayerType::Overdub, true, true);
            break;

        case LayerAction::newSubstitute:
            newLayer (LayerType::Overdub, true, false);
            break;

        case LayerAction::newInsert:
            newLayer (LayerType::Insert, true, true);
            break;

        case LayerAction::finishInsertion:
            finishInsertion();
            break;

        case LayerAction::refuseInsert:
            ++refusedInserts;
            break;

        case LayerAction::keepPunching:
        case LayerAction::none:
            break;
    }
}

template <typename Position, bool clickFree>
std::optional<float> BasicEngine<Position, clickFree>::processLate (float samplePeriod, float input) noexcept
{
    const std::int64_t late = std::min (lateSamples, maxLateSamples);

    // Only record, overdub, multiply and retrig move back, and only over quiet samples: whatever
    // happened before them had come to rest before them.
    const auto slowest =
        std::max ({ captureFadeTimes.rise, captureFadeTimes.fall, outputFadeTimes.rise, outputFadeTimes.fall,
                    retriggerFadeTimes.rise, retriggerFadeTimes.fall });
    const auto settle = static_cast<std::int64_t> (std::min (1.0e9f, std::ceil (slowest / samplePeriod))) + 1;

    // Nor while the loop plays backwards or turns: the heads' way would have to be taken back too.
    const auto action = layerActionFor (retrigTrigger > 0);

    if (resetTrigger > 0 || undoTrigger > 0 || redoTrigger > 0 || ghostActive ||
        quietSamples < late + settle || (action == LayerAction::none && retrigTrigger != 1) ||
        action == LayerAction::refuseMultiply || reverse || reversed)
        return std::nullopt;

    // Replace, substitute and insert act on time, and so does anything while a layer outside the
    // history finishes its copy, which is not moved back.
    if (replaceTrigger != 0 || substituteTrigger != 0 || insertTrigger != 0 || numFinishers > 0)
        return std::nullopt;

    if constexpr (clickFree)
        if (retrigWaits || oldHeadSounds())
            return std::nullopt;

    if constexpr (clickFree)
        if (!(feedbackRamp.value == feedbackTarget()))
            return std::nullopt;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        if (operations[slot].type != LayerType::None && !canRewind (slot, late))
            return std::nullopt;

        if (slot == newest)
            break;
    }

    // What is heard now, which the correction may change only through the fades.
    for (std::size_t slot = 0; slot < operations.size(); ++slot)
        heardBefore[slot] = operations[slot];

    for (auto slot = firstWalked();; slot = next (slot))
    {
        if (operations[slot].type != LayerType::None)
            rewind (slot, late);

        if (slot == newest)
            break;
    }

    forgetSteadyKnowledge();

    // The press on its line, the samples since as the spans render them (process() bit for bit),
    // then this sample with nothing pressed.
    const auto triggers =
        std::array<std::int32_t*, 7>{ &recordTrigger, &overdubTrigger, &multiplyTrigger, &undoTrigger,
                                      &redoTrigger,   &retrigTrigger,  &resetTrigger };
    std::array<std::int32_t, 7> pressed{};

    for (std::size_t t = 0; t < triggers.size(); ++t)
        pressed[t] = *triggers[t];

    lateSamples = 0;
    lateScratch[0] = process (samplePeriod, lateInput[0]);

    for (auto* trigger : triggers)
        *trigger = 0;

    processSpan (samplePeriod, lateInput + 1, lateScratch.data() + 1, static_cast<int> (late - 1));
    hearFromHere();
    const auto y = process (samplePeriod, input);

    for (std::size_t t = 0; t < triggers.size(); ++t)
        *triggers[t] = pressed[t];

    return y;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::hearFromHere() noexcept
{
    // Each layer's gain goes on from what was heard: a layer laid down by the press fades in from
    // silence, one the press releases fades out from where it was, and a retriggered one
    // crossfades from its old head, which stands where its head was.
    for (std::size_t slot = 0; slot < operations.size(); ++slot)
    {
        auto& layer = operations[slot];
        const auto& before = heardBefore[slot];
        const auto laidAnew = layer.generation != before.generation;
        const auto heard = laidAnew ? 0.0f : before.outputFade.value;
        auto& output = layer.outputFade;
        output.value = heard;
        output.gain = heard;

        if (output.state == Fade::State::Off && heard > 0.0f)
            output.state = Fade::State::Releasing;

        if (laidAnew)
            continue;

        if (layer.retriggers != before.retriggers)
        {
            layer.retriggerFade.restart();
            continue;
        }

        layer.retriggerFade = before.retriggerFade;

        // A layer heard whose head the correction moved fades in at its new place while what it
        // was playing goes on from a spare slot and fades out.
        if (before.outputFade.gain > 0.0f && layer.type != LayerType::None &&
            wrap (before.position) != wrap (layer.position))
        {
            ghost = before;
            ghost.outputFade.release();
            ghostActive = true;

            if (output.state == Fade::State::On)
                output.restart();
            else
                output.setSilent();
        }
    }
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::canRewind (std::size_t slot, std::int64_t samples) const noexcept
{
    const auto& layer = operations[slot];

    // Nor one that plays backwards or whose old head still fades out backwards.
    if (!layer.started || layer.reversed || layer.overdubAtBothHeads ||
        (layer.crossfadeReversed && layer.retriggerFade.value != 1.0f))
        return false;

    // Nor one that replaces or inserts: what it took the place of is not kept to be put back.
    if (layer.type == LayerType::Insert || layer.replaces || layer.inserted > 0)
        return false;

    const auto length = std::int64_t{ layer.end } - layer.start + 1;
    const bool grows = layer.isCapturing() && layer.type != LayerType::Overdub;
    const bool copying =
        layer.type == LayerType::Overdub && (clickFree ? layer.copying : layer.isCapturing());

    // A layer that began within the samples would have to be laid down again.
    if (grows && length <= samples)
        return false;

    // A first pass copies on from its region's start: the head goes back over what it copied
    // in the samples, which it copies again.
    if (copying && (layer.copiedBackwards != 0 || layer.copiedForwards - 1 < samples))
        return false;

    // A fade on its way changed what the layer wrote on each of the samples.
    if ((layer.type != LayerType::Overdub && layer.captureFade.state == Fade::State::Releasing) ||
        (layer.type != LayerType::Record && layer.overdubFade.state == Fade::State::Releasing) ||
        layer.overdubAtCrossfadeHead)
        return false;

    // An overdub over the layer's own material is taken back from what its head overwrote (only
    // the heard layer is overdubbed).
    const bool rewritesOwn = layer.type != LayerType::Record && layer.isOverdubbing() && !grows && !copying;
    return !rewritesOwn ||
           (slot == current && overwrittenRun >= samples && overwrittenBy == overwrittenKeyOf (slot));
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::rewind (std::size_t slot, std::int64_t samples) noexcept
{
    auto& layer = operations[slot];
    const bool grows = layer.isCapturing() && layer.type != LayerType::Overdub;
    const bool copying =
        layer.type == LayerType::Overdub && (clickFree ? layer.copying : layer.isCapturing());
    const auto within = [] (std::int64_t x, std::int64_t first, std::int64_t last)
    {
        const auto n = last - first + 1;
        return first + ((x - first) % n + n) % n;
    };

    if (layer.type != LayerType::Record && layer.isOverdubbing() && !grows && !copying)
    {
        // Newest first, so that an element the head passed twice gets its oldest value.
        auto position = std::int64_t{ layer.position };
        const auto size = overwritten.size();

        for (std::int64_t k = 0; k < samples; ++k)
        {
            overwrittenNext = overwrittenNext == 0 ? size - 1 : overwrittenNext - 1;
            at (position) = overwritten[overwrittenNext];
            position = position == layer.start ? std::int64_t{ layer.end } : position - 1;
        }

        overwrittenRun -= samples;
    }

    if (grows)
    {
        layer.end = static_cast<Position> (layer.end - samples);
        layer.position = static_cast<Position> (layer.position - samples);
        layer.crossfadePosition -= samples;
    }
    else
    {
        layer.position = static_cast<Position> (within (layer.position - samples, layer.start, layer.end));
        // The old head goes back the way it steps, which after a turn may be backwards.
        const auto back = layer.crossfadeReversed ? -samples : samples;
        layer.crossfadePosition = within (layer.crossfadePosition - back, layer.start, layer.end);
    }

    if (copying || layer.type == LayerType::Multiply)
        layer.readPosition = within (layer.readPosition - samples, layer.sourceStart, layer.sourceEnd);

    if (copying)
        layer.copiedForwards -= samples;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::newLayer (LayerType type, bool replaces, bool mutesReplaced) noexcept
{
    // A new layer follows the region of the one before it, which an insertion fixes as it ends.
    if (!empty && operations[current].type == LayerType::Insert)
        finishInsertion();

    const auto wholeStore = static_cast<std::int64_t> (buffer.size()) - 1;
    std::size_t s;

    if (empty)
    {
        s = current;
        oldest = s;
        newest = s;
        empty = false;
    }
    else
    {
        s = next (current);
        const auto& c = operations[current];

        if (s == oldest || std::int64_t{ c.end } - c.start == wholeStore)
        {
            oldest = next (oldest);
            oldestStart = operations[oldest].start;
        }

        current = s;
        newest = s;
    }

    auto& p = operations[previous (s)];
    keepFadingFromSpareSlot (s);
    auto& layer = operations[s];

    if (p.type != LayerType::Overdub)
        p.captureFade.release();

    if (type != LayerType::Multiply)
    {
        p.overdubFade.release();
        p.outputFade.release();
    }

    const auto start = static_cast<Position> (std::int64_t{ p.end } + 1);
    layer.start = start;
    layer.end = start;
    layer.position = start;
    layer.crossfadePosition = start;
    layer.started = false;
    layer.copying = type == LayerType::Overdub;
    layer.overdubAtCrossfadeHead = false;
    layer.type = type;
    layer.songStart = 0.0;
    layer.songLength = 0.0;
    layer.reversed = type != LayerType::Record && reversed;
    layer.crossfadeReversed = layer.reversed;
    layer.recording = type == LayerType::Record;
    layer.copiedForwards = 0;
    layer.copiedBackwards = 0;
    layer.replaces = replaces;
    layer.mutesReplaced = mutesReplaced;
    layer.inserted = 0;
    ++layer.generation;

    layer.outputFade.riseRate = Fade::rateFromTime (outputFadeTimes.rise);
    layer.outputFade.fallRate = Fade::rateFromTime (outputFadeTimes.fall);
    layer.retriggerFade.riseRate = Fade::rateFromTime (retriggerFadeTimes.rise);
    layer.retriggerFade.fallRate = Fade::rateFromTime (retriggerFadeTimes.fall);
    layer.retriggerFade.setFull();

    if (type == LayerType::Record)
    {
        layer.captureFade.riseRate = std::numeric_limits<float>::infinity();
        layer.captureFade.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        layer.retriggerPosition = start;
        layer.captureFade.restart();
        layer.outputFade.setSilent();
    }
    else
    {
        layer.source = previous (s);
        layer.sourcePositionAtStart = p.position;
        layer.sourceStart = p.start;
        layer.sourceEnd = p.end;
        layer.readPosition = p.position;

        layer.overdubFade.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
        layer.overdubFade.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        layer.captureFade.restart();
        layer.outputFade.restart();

        if (type == LayerType::Overdub)
        {
            layer.captureFade.riseRate = std::numeric_limits<float>::infinity();
            layer.captureFade.fallRate = std::numeric_limits<float>::infinity();
            layer.overdubFade.restart();
            // The retrigger point follows on the first sample, once the copy's start is known.
        }
        else if (type == LayerType::Insert)
        {
            // It records while its capture is on; the overdub fade is its punch-in and, once it has
            // ended, its punch-out. The retrigger point follows once its length is known.
            layer.captureFade.riseRate = std::numeric_limits<float>::infinity();
            layer.captureFade.fallRate = std::numeric_limits<float>::infinity();
            layer.overdubFade.restart();
            layer.retriggerPosition = start;
        }
        else
        {
            layer.captureFade.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
            layer.captureFade.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
            layer.retriggerPosition = start;

            // What replaces is not carried on: a multiplication overdubs.
            if (p.isOverdubbing() && !p.replaces)
            {
                layer.overdubFade.restart();

                // The overdub carries on into the new layer at the level it has.
                if constexpr (clickFree)
                {
                    layer.overdubFade.value = p.overdubFade.value;
                    layer.overdubFade.resume();
                }
            }

            p.overdubFade.release();
            p.outputFade.release();
        }
    }

    // A new layer writes its first element on this very sample, before any capacity check has
    // seen it.
    dropLayersUnder (s, layer.start);

    // The boundary follows the oldest layer also when that is the new one: after a layer laid
    // down from empty, and after a drop that moved the oldest onto this slot.
    if (oldest == s)
        oldestStart = layer.start;

    if (layer.start > positionLimit)
        rebasePositions();
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::finishInsertion() noexcept
{
    auto& layer = operations[current];
    const auto sourceLength = layer.sourceEnd - layer.sourceStart + 1;
    const auto recorded = std::int64_t{ layer.end } - layer.start + 1;

    // Opened, the loop is longer by what was recorded, and the source follows on from the element
    // it played when the insertion began; its seam into what was recorded is the punch-in's
    // crossfade. Ended before its punch-in is complete, the two crossfades would overlap: the
    // loop keeps its length, and what was recorded replaces what the source plays there.
    const bool opens = layer.overdubFade.value == 1.0f || recorded >= sourceLength;

    layer.type = LayerType::Overdub;
    layer.copying = true;
    layer.copiedForwards = recorded;
    layer.copiedBackwards = 0;
    layer.overdubFade.release();

    if (opens)
    {
        layer.inserted = recorded;
        layer.end = static_cast<Position> (std::int64_t{ layer.start } + recorded + sourceLength - 1);
        // The read head steps onto the insertion point with the head's next step.
        layer.readPosition = layer.sourcePositionAtStart == layer.sourceStart
                                 ? layer.sourceEnd
                                 : layer.sourcePositionAtStart - 1;
    }
    else
    {
        layer.inserted = 0;
        layer.end = static_cast<Position> (std::int64_t{ layer.start } + sourceLength - 1);
    }

    // The loop's musical start stays on the source's element it was on.
    const auto o = layer.sourcePositionAtStart - layer.sourceStart;
    const auto q = operations[layer.source].retriggerPosition - layer.sourceStart;
    layer.retriggerPosition =
        std::int64_t{ layer.start } + layer.inserted + q - o + (q < o ? sourceLength : 0);
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::keepCopyingFromSpareSlot (std::size_t slot) noexcept
{
    const auto& layer = operations[slot];

    if (!(layer.type == LayerType::Overdub && layer.copying))
        return;

    // Only where a layer of the history copies it (the history runs from the oldest to the slot
    // about to be laid anew): what copies it copies on in step with it.
    bool copied = false;

    for (auto k = oldest; k != slot; k = next (k))
        copied = copied || (operations[k].source == slot && readsSourceNow (operations[k]));

    if (!copied)
        return;

    // Past room, the oldest gives way.
    if (numFinishers == maxFinishers)
    {
        std::move (finishers.begin() + 1, finishers.end(), finishers.begin());
        --numFinishers;
    }

    auto& finisher = finishers[numFinishers++];
    finisher = layer;
    finisher.outputFade.setSilent();
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::renderFinishers (float dt, float x) noexcept
{
    std::size_t kept = 0;

    for (std::size_t f = 0; f < numFinishers; ++f)
    {
        auto& finisher = finishers[f];

        // It may not write into a layer of the history: the store has come round to it.
        const auto written = nextWritten (finisher);
        bool overwrites = false;

        for (auto slot = firstWalked();; slot = next (slot))
        {
            const auto& layer = operations[slot];
            overwrites =
                overwrites || (layer.type != LayerType::None &&
                               wrap (written - layer.start) < std::int64_t{ layer.end } - layer.start + 1);

            if (slot == newest)
                break;
        }

        if (overwrites)
            continue;

        // Silent: nothing of it is added to what is heard.
        render (finisher, dt, x, true);

        if (finisher.copying)
            finishers[kept++] = finisher;
    }

    numFinishers = kept;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::keepFadingFromSpareSlot (std::size_t slot) noexcept
{
    if constexpr (clickFree)
    {
        keepCopyingFromSpareSlot (slot);

        // The slot may still hold a layer that is fading out (undo or reset and a new layer on
        // one sample): it plays its fade to the end from a spare slot.
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None && layer.outputFade.gain > 0.0f)
        {
            ghost = layer;
            ghost.outputFade.release();
            ghostActive = true;
        }
    }
    else
    {
        (void)slot;
    }
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::rebasePositions() noexcept
{
    const auto size = static_cast<std::int64_t> (buffer.size());
    const auto multipleBelow = [size] (std::int64_t position)
    {
        const auto quotient = position / size;
        return (position % size < 0 ? quotient - 1 : quotient) * size;
    };

    // Every layer moves down by the same amount, which brings the boundary below one buffer
    // length. A layer older than the boundary would go negative and, never reused, drift
    // further down with every rebase; it moves by its own multiple instead, which is as good:
    // a layer's own positions and its copy of its source's positions are only ever compared
    // among themselves, and everything else is reduced modulo the store length.
    const auto shift = multipleBelow (oldestStart);
    const auto shiftFor = [shift, &multipleBelow] (std::int64_t first)
    { return first - shift >= 0 ? shift : multipleBelow (first); };

    const auto move = [&shiftFor] (Operation& layer)
    {
        const auto own = shiftFor (layer.start);
        layer.start = static_cast<Position> (layer.start - own);
        layer.end = static_cast<Position> (layer.end - own);
        layer.position = static_cast<Position> (layer.position - own);
        layer.crossfadePosition -= own;
        layer.retriggerPosition -= own;
        layer.capturePosition -= own;

        const auto source = shiftFor (layer.sourceStart);
        layer.sourceStart -= source;
        layer.sourceEnd -= source;
        layer.sourcePositionAtStart -= source;
        layer.readPosition -= source;
    };

    for (auto& layer : operations)
        if (layer.type != LayerType::None)
            move (layer);

    if (ghostActive)
        move (ghost);

    for (std::size_t f = 0; f < numFinishers; ++f)
        move (finishers[f]);

    oldestStart = static_cast<Position> (oldestStart - shift);
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::render (Operation& layer, float dt, float x, bool writes,
                                                bool readsHead) noexcept
{
    const bool copyType = layer.type == LayerType::Overdub || layer.type == LayerType::Multiply;

    // A recording that has just closed plays the engine's way; backwards it begins with its last
    // sample (the head stands on the start, from which it steps back onto the end).
    if (layer.recording && !layer.isCapturing())
    {
        layer.recording = false;
        layer.reversed = reversed;
        layer.crossfadeReversed = reversed;
        layer.capturePosition = layer.end;

        if (reversed)
        {
            layer.position = layer.start;
            layer.crossfadePosition = layer.start;
        }
    }

    if (retriggering)
    {
        bool excluded = layer.isCapturing() || (copyType && layer.isOverdubbing());

        if constexpr (clickFree)
            excluded = excluded || (layer.type == LayerType::Overdub && layer.copying);

        if (excluded)
        {
            // An excluded layer is only not retriggered: it keeps running and sounding.
            if constexpr (!clickFree)
                return 0.0f;
        }
        // A layer that has not rendered its first sample stands on its first position already;
        // moving it back one would write that sample outside its region.
        else if (layer.started)
        {
            layer.crossfadePosition = layer.position;
            layer.crossfadeReversed = layer.reversed;
            // Backwards the loop starts again from its last sample, the one before its start.
            layer.position = static_cast<Position> (layer.reversed ? layer.retriggerPosition
                                                                   : layer.retriggerPosition - 1);
            layer.capturePosition = layer.retriggerPosition - 1;

            if (locating)
            {
                // The element the head plays next, that far on from the loop's start in this layer.
                const auto length = std::int64_t{ layer.end } - layer.start + 1;
                auto offset = (layer.retriggerPosition - layer.start + locateTarget) % length;
                offset = offset < 0 ? offset + length : offset;
                const auto element = std::int64_t{ layer.start } + offset;
                const auto before = element - 1;
                layer.position = static_cast<Position> (
                    layer.reversed ? (element == layer.end ? std::int64_t{ layer.start } : element + 1)
                                   : before);
                layer.capturePosition = before;
            }

            layer.retriggerFade.restart();
            layer.overdubAtBothHeads = false;
            ++layer.retriggers;

            // An overdub still fading out goes on being written where it was being written,
            // at the old head; nothing of it is written at the new one.
            if constexpr (clickFree)
                layer.overdubAtCrossfadeHead = copyType && layer.overdubFade.value > 0.0f;
        }
    }

    layer.captureFade.update (dt);

    if (layer.type != LayerType::Record)
        layer.overdubFade.update (dt);

    layer.outputFade.update (dt);
    layer.retriggerFade.update (dt);

    if (layer.overdubAtCrossfadeHead && layer.overdubFade.state == Fade::State::Off)
        layer.overdubAtCrossfadeHead = false;

    if (layer.overdubAtBothHeads && layer.retriggerFade.value == 1.0f)
        layer.overdubAtBothHeads = false;

    // Each head steps its layer's way, from one end of the region round to the other.
    const auto advanceHead = [&layer]
    {
        const auto old = layer.position;

        if (layer.reversed)
            layer.position = old <= layer.start ? layer.end : static_cast<Position> (old - 1);
        else
            layer.position = old >= layer.end ? layer.start : static_cast<Position> (old + 1);
    };

    const auto advanceCrossfadeHead = [&layer]
    {
        if (layer.crossfadeReversed)
        {
            if (--layer.crossfadePosition < layer.start)
                layer.crossfadePosition = layer.end;
        }
        else if (++layer.crossfadePosition > layer.end)
        {
            layer.crossfadePosition = layer.start;
        }
    };

    const auto advanceReadHead = [&layer]
    {
        if (layer.reversed)
        {
            if (--layer.readPosition < layer.sourceStart)
                layer.readPosition = layer.sourceEnd;
        }
        else if (++layer.readPosition > layer.sourceEnd)
        {
            layer.readPosition = layer.sourceStart;
        }
    };

    const float a = layer.captureFade.gain;
    const float b = layer.overdubFade.gain;
    // What replaces keeps nothing of what it rewrites, whatever the feedback.
    const float feedbackHere = layer.replaces ? 0.0f : appliedFeedback;
    const float g = 1.0f - (b - feedbackHere * b);
    float s = 0.0f;

    // After a turn the overdub is split between the heads as they are heard.
    const bool split = layer.overdubAtBothHeads;
    const float d = layer.retriggerFade.gain;
    const float headB = split ? d * b : b;
    const float headG = split ? 1.0f - (headB - feedbackHere * headB) : g;
    const float oldB = (1.0f - d) * b;
    const float oldG = 1.0f - (oldB - feedbackHere * oldB);

    // What is replaced is not heard: it fades out of what is heard as the input fades into what is
    // written, and back in as the punch ends. A layer that fades out while it punches (something
    // else is heard from now on) stays silent.
    const float heard =
        layer.mutesReplaced ? std::max (0.0f, layer.outputFade.gain - b) : layer.outputFade.gain;

    // The old head's sample, when it has to be read before the overdub's tail is written there.
    float crossfadeSample = 0.0f;
    bool crossfadeRead = false;

    const auto writeTailAtCrossfadeHead = [&]
    {
        auto& tail = at (layer.crossfadePosition);
        crossfadeSample = tail;
        crossfadeRead = true;

        if (writes)
            tail = g * crossfadeSample + b * x;
    };

    // The old head's share of a split overdub, over what it plays from `from`.
    const auto writeSplitAtCrossfadeHead = [&] (std::int64_t from)
    {
        crossfadeSample = at (from);
        crossfadeRead = true;

        if (writes)
            at (layer.crossfadePosition) = oldG * crossfadeSample + oldB * x;
    };

    // An Overdub layer's first pass, turned, leaves elements ahead of the old head that are not
    // copied yet: the old head plays them from the source, as the copy would have.
    bool crossfadeFromSource = false;

    switch (layer.type)
    {
        case LayerType::Record:
        {
            if (layer.started)
            {
                if (layer.isCapturing())
                    ++layer.end;

                advanceHead();
                advanceCrossfadeHead();
            }

            if (layer.captureFade.state == Fade::State::Releasing)
                layer.capturePosition =
                    layer.capturePosition >= layer.end ? layer.start : layer.capturePosition + 1;

            layer.started = true;
            auto& element = at (layer.position);

            switch (layer.captureFade.state)
            {
                case Fade::State::On:
                    if (writes)
                        element = x;
                    break;
                case Fade::State::Releasing:
                {
                    s = element;

                    // After a turn the old head goes on with the capture: it plays what was
                    // recorded there, as the head did, not the input the capture blends in.
                    if (d != 1.0f)
                    {
                        crossfadeSample = at (layer.crossfadePosition);
                        crossfadeRead = true;
                    }

                    auto& captured = at (layer.capturePosition);
                    const float old = captured;
                    if (writes)
                        captured = (1.0f - a) * old + a * x;
                    break;
                }
                case Fade::State::Off:
                    s = element;
                    break;
            }

            break;
        }

        case LayerType::Overdub:
        {
            // Copying ends only when the whole source has been copied. An undo or reset
            // releases the capture, but the copy goes on silently, so that the region is whole
            // if redo brings the layer back.
            bool copying = clickFree ? layer.copying : layer.isCapturing();
            bool copiesHere = copying; // the head stands on an element not copied yet

            if (layer.started)
            {
                if (copying)
                    advanceReadHead();

                advanceHead();
                advanceCrossfadeHead();

                if (copying)
                {
                    const auto offset = std::int64_t{ layer.position } - layer.start;
                    const auto length = std::int64_t{ layer.end } - layer.start + 1;

                    if (layer.copiedForwards + layer.copiedBackwards >= length)
                    {
                        layer.captureFade.release();
                        layer.copying = false;
                        copying = false;
                        copiesHere = false;
                    }
                    else if (layer.hasCopied (offset))
                    {
                        copiesHere = false; // back over what it copied
                    }
                    else
                    {
                        // The copied elements run round from the region's end to its start, and the
                        // head steps on from one of theirs: it adds one on its side.
                        ++(layer.reversed ? layer.copiedBackwards : layer.copiedForwards);
                    }
                }
            }
            else
            {
                layer.sourcePositionAtStart = operations[layer.source].position;
                layer.readPosition = layer.sourcePositionAtStart;
                layer.end = static_cast<Position> (layer.sourceEnd + layer.start - layer.sourceStart);
                layer.copiedForwards = 1;
                layer.copiedBackwards = 0;

                // The first sample plays the source's element at the copy's start: the source's
                // retrigger point lies as far on from it in the new region.
                const auto length = std::int64_t{ layer.end } - layer.start + 1;
                const auto o = layer.sourcePositionAtStart - layer.sourceStart;
                const auto q = operations[layer.source].retriggerPosition - layer.sourceStart;
                layer.retriggerPosition = std::int64_t{ layer.start } + q - o + (q < o ? length : 0);
            }

            layer.started = true;

            if (readsHead)
            {
                headBefore = at (layer.position);
                headRead = true;
            }

            s = at (copiesHere ? layer.readPosition : std::int64_t{ layer.position });

            if (layer.overdubAtCrossfadeHead)
                writeTailAtCrossfadeHead();
            else if (writes)
                at (layer.position) = headG * s + headB * x;

            crossfadeFromSource = copying && !layer.hasCopied (layer.crossfadePosition - layer.start);

            // Split, the old head copies what it reaches of the first pass, the way it goes.
            if (split)
            {
                const auto from = crossfadeFromSource ? materialAt (layer, layer.crossfadePosition)
                                                      : layer.crossfadePosition;
                writeSplitAtCrossfadeHead (from);

                if (crossfadeFromSource)
                    ++(layer.crossfadeReversed ? layer.copiedBackwards : layer.copiedForwards);
            }
            break;
        }

        case LayerType::Multiply:
        {
            if (layer.started)
            {
                advanceReadHead();

                if (layer.isCapturing())
                    ++layer.end;

                advanceHead();
                advanceCrossfadeHead();
            }
            else
            {
                layer.sourcePositionAtStart = operations[layer.source].position;
                layer.readPosition = layer.sourcePositionAtStart;
            }

            layer.started = true;
            const float src = at (layer.readPosition);
            auto& element = at (layer.position);
            const float own = element;

            if (readsHead)
            {
                headBefore = own;
                headRead = true;
            }
            float written = own;

            switch (layer.captureFade.state)
            {
                case Fade::State::On:
                    s = src;
                    written = src + b * x;
                    break;
                case Fade::State::Releasing:
                    // What is written crossfades from the copy to the layer's own rewrite; what
                    // is heard crossfades from the copy to the own content that the Off state
                    // plays, so that the two meet without a step at any feedback.
                    written = (1.0f - a) * g * own + a * src + b * x;
                    s = clickFree ? (1.0f - a) * own + a * src : (1.0f - a) * g * own + a * src;
                    break;
                case Fade::State::Off:
                    s = own;

                    if (layer.overdubAtCrossfadeHead)
                    {
                        writeTailAtCrossfadeHead();
                    }
                    else
                    {
                        written = headG * own + headB * x;

                        if (split)
                            writeSplitAtCrossfadeHead (layer.crossfadePosition);
                    }

                    break;
            }

            if (writes)
                element = written;

            break;
        }

        case LayerType::Insert:
        {
            // The input goes into new room at the head while the source's material stands still
            // for the loop that follows; what the source would have played goes on under the
            // punch-in, fading out of what is written and heard.
            if (layer.started)
            {
                advanceReadHead();
                ++layer.end;
                advanceHead();
                advanceCrossfadeHead();
            }
            else
            {
                layer.sourcePositionAtStart = operations[layer.source].position;
                layer.readPosition = layer.sourcePositionAtStart;
            }

            layer.started = true;
            s = at (layer.readPosition);

            if (writes)
                at (layer.position) = g * s + b * x;

            break;
        }

        case LayerType::None:
            return 0.0f;
    }

    // Outside a retrigger crossfade the old head has no weight; skip reading it.
    if (d == 1.0f)
        return s * heard;

    const float old = crossfadeRead         ? crossfadeSample
                      : crossfadeFromSource ? at (materialAt (layer, layer.crossfadePosition))
                                            : at (layer.crossfadePosition);
    return (s * d + (1.0f - d) * old) * heard;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::heardAtRest() const noexcept
{
    if (ghostActive || reverse != reversed)
        return false;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None &&
            (layer.outputFade.value != layer.outputFade.target || layer.retriggerFade.value != 1.0f ||
             (layer.type == LayerType::Multiply && layer.captureFade.state == Fade::State::Releasing &&
              layer.captureFade.value != 0.0f)))
            return false;

        if (slot == newest)
            return true;
    }
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::retakeRecordedSample (float input) noexcept
{
    auto& layer = operations[current];

    if (layer.type != LayerType::Record || !layer.isCapturing() || !layer.started)
        return;

    at (layer.position) = input;
    forgetSteadyKnowledge();
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::outputAhead (int steps) const noexcept
{
    // The layers in the order process() adds them, the one fading from a spare slot first.
    float sum = 0.0f;

    if (ghostActive)
        sum += heardAhead (ghost, steps);

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None)
            sum += heardAhead (layer, steps);

        if (slot == newest)
            break;
    }

    return sum;
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::heardAhead (const Operation& layer, std::int64_t steps) const noexcept
{
    const std::int64_t start = layer.start;
    const std::int64_t end = layer.end;

    // A head `steps` elements on along its way, round its region.
    const auto onward = [steps] (std::int64_t head, std::int64_t first, std::int64_t last, bool down)
    {
        const auto length = last - first + 1;
        auto offset = (head - first + (down ? -steps : steps)) % length;
        return first + (offset < 0 ? offset + length : offset);
    };

    // A first pass plays the source's element wherever the copy has not come yet.
    const bool copying =
        layer.type == LayerType::Overdub && (clickFree ? layer.copying : layer.isCapturing());
    // Ahead of the copy, the source may not have copied its element yet either: the material is
    // where that copy would take it from.
    const auto own = [&] (std::int64_t position)
    {
        return copying && !layer.hasCopied (position - start) ? valueAt (materialAt (layer, position))
                                                              : valueAt (position);
    };

    float s = 0.0f;

    switch (layer.type)
    {
        case LayerType::Record:
            // A recording under way is not heard.
            if (layer.captureFade.state != Fade::State::On)
                s = own (onward (layer.position, start, end, layer.reversed));

            break;

        case LayerType::Overdub:
            s = own (onward (layer.position, start, end, layer.reversed));
            break;

        case LayerType::Multiply:
        {
            const auto source = [&] {
                return valueAt (
                    onward (layer.readPosition, layer.sourceStart, layer.sourceEnd, layer.reversed));
            };

            switch (layer.captureFade.state)
            {
                case Fade::State::On:
                    s = source();
                    break;
                case Fade::State::Releasing:
                {
                    const float a = layer.captureFade.gain;
                    const float b = layer.overdubFade.gain;
                    const float g = 1.0f - (b - appliedFeedback * b);
                    const float ownSample = valueAt (onward (layer.position, start, end, layer.reversed));
                    const float src = source();
                    s = clickFree ? (1.0f - a) * ownSample + a * src : (1.0f - a) * g * ownSample + a * src;
                    break;
                }
                case Fade::State::Off:
                    s = valueAt (onward (layer.position, start, end, layer.reversed));
                    break;
            }

            break;
        }

        case LayerType::Insert:
            // What the source would have played goes on under the punch-in, as render() reads it.
            s = valueAt (onward (layer.readPosition, layer.sourceStart, layer.sourceEnd, layer.reversed));
            break;

        case LayerType::None:
            return 0.0f;
    }

    // What is replaced is not heard, as render() leaves it out.
    const float heard = layer.mutesReplaced ? std::max (0.0f, layer.outputFade.gain - layer.overdubFade.gain)
                                            : layer.outputFade.gain;
    const float d = layer.retriggerFade.gain;

    if (d == 1.0f)
        return s * heard;

    const float old = own (onward (layer.crossfadePosition, start, end, layer.crossfadeReversed));
    return (s * d + (1.0f - d) * old) * heard;
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::sourceElementAt (const Operation& layer,
                                                                std::int64_t position) noexcept
{
    // An Overdub layer's region begins with the source's element at the copy's start, after what an
    // insertion recorded.
    const auto length = layer.sourceEnd - layer.sourceStart + 1;
    const auto offset =
        (layer.sourcePositionAtStart - layer.sourceStart + (position - layer.start - layer.inserted)) %
        length;
    return layer.sourceStart + (offset < 0 ? offset + length : offset);
}

template <typename Position, bool clickFree>
std::int64_t BasicEngine<Position, clickFree>::materialAt (const Operation& layer,
                                                           std::int64_t position) const noexcept
{
    // An old head that goes on after a turn reaches elements that neither the layer nor, when the
    // source is itself on its first pass (an overdub laid over a replacement), its source has
    // copied yet. The source is found by its region: it may have left the history and be
    // finishing its copy outside it.
    auto element = sourceElementAt (layer, position);

    const auto uncopiedIn = [this] (const Operation& source, std::int64_t at) -> std::int64_t
    {
        const bool copying =
            source.type == LayerType::Overdub && (clickFree ? source.copying : source.isCapturing());

        if (!copying)
            return -1;

        const auto offset = wrap (at - source.start);
        return offset > std::int64_t{ source.end } - source.start || source.hasCopied (offset) ? -1 : offset;
    };

    for (std::size_t depth = 0; depth < operations.size() + maxFinishers; ++depth)
    {
        const Operation* source = nullptr;
        std::int64_t offset = -1;

        for (std::size_t k = 0; k < operations.size() + numFinishers && source == nullptr; ++k)
        {
            const auto& candidate = k < operations.size() ? operations[k] : finishers[k - operations.size()];
            offset = &candidate != &layer ? uncopiedIn (candidate, element) : -1;
            source = offset >= 0 ? &candidate : nullptr;
        }

        if (source == nullptr)
            break;

        element = sourceElementAt (*source, std::int64_t{ source->start } + offset);
    }

    return element;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::updateWriteLevel (float dt) noexcept
{
    const auto& c = operations[current];
    const float target = (c.type == LayerType::Record && c.isCapturing()) || c.isOverdubbing() ? 1.0f : 0.0f;
    writeLevel = std::max (writeLevel - writeLevelFallRate * dt,
                           std::min (writeLevel + writeLevelRiseRate * dt, target));
}

template struct BasicOperation<std::int32_t>;
template struct BasicOperation<std::int64_t>;
template class BasicEngine<std::int32_t, true>;
template class BasicEngine<std::int64_t, true>;
template class BasicEngine<std::int32_t, false>;

} // namespace looper
