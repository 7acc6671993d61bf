/*
 * Runs the two loop engines over a block and mixes their output with the dry input, in place in
 * the channel buffers. A block goes through beginBlock, then beginSong if the song lock has a say,
 * then process. That walks the block sample by sample or in spans: both ways turn latched controls
 * into signals through the press timing and run samples with signals singly, while the span way
 * hands quiet stretches over whole. Either way, the varispeed runs the engines when it has not
 * stepped aside. The gain ramps and mix targets are shared by every path.
 */
#include "callback/SpanMixer.h"

#include <algorithm>

namespace quillmoor
{
namespace
{
// True if the ramp's next step towards target leaves it where it is, and so do all after it.
bool rampRests (looper::LinearRamp ramp, float target, float dt) noexcept
{
    // The ramp came in by value, so this trial step moves a copy and the mixer's own ramp stays
    // where it is. Comparing bits asks for an exact standstill, not merely a small step.
    const auto before = floatBits (ramp.value);
    return floatBits (ramp.next (target, dt)) == before;
}

using Trigger = std::int32_t looper::Engine::*;

// Evaluated at compile time to build operationTriggers. A signal with no trigger gives a null
// member pointer, which the assertion below the table turns into a compile error.
constexpr Trigger triggerOf (EngineSignal signal) noexcept
{
    switch (signal)
    {
        case EngineSignal::record:
            return &looper::Engine::recordTrigger;
        case EngineSignal::overdub:
            return &looper::Engine::overdubTrigger;
        case EngineSignal::multiply:
            return &looper::Engine::multiplyTrigger;
        case EngineSignal::retrig:
            return &looper::Engine::retrigTrigger;
        case EngineSignal::undo:
            return &looper::Engine::undoTrigger;
        case EngineSignal::redo:
            return &looper::Engine::redoTrigger;
        case EngineSignal::reset:
            return &looper::Engine::resetTrigger;
        case EngineSignal::replace:
            return &looper::Engine::replaceTrigger;
        case EngineSignal::substitute:
            return &looper::Engine::substituteTrigger;
        case EngineSignal::insert:
            return &looper::Engine::insertTrigger;
        case EngineSignal::none:
            break;
    }

    return nullptr;
}

// Each engine trigger an operation drives, in operation order.
struct OperationTrigger
{
    std::size_t operation;
    Trigger trigger;
};

constexpr bool drivesEngines (std::size_t op) noexcept
{
    return operationTable[op].signal != EngineSignal::none;
}

// The predicate that sizes the array also picks its entries. Were the two to disagree, writing
// past the end would not compile, and a slot left over would hold a null trigger and fail the
// assertion that follows.
constexpr auto operationTriggers = []
{
    std::array<OperationTrigger, countOperations (drivesEngines)> triggers{};
    std::size_t t = 0;

    for (std::size_t op = 0; op < numOperations; ++op)
        if (drivesEngines (op))
            triggers[t++] = { op, triggerOf (operationTable[op].signal) };

    return triggers;
}();

static_assert (
    []
    {
        for (const auto& t : operationTriggers)
            if (t.trigger == nullptr)
                return false;

        return true;
    }(),
    "every signal an operation drives is one of the engines' triggers");

constexpr auto reverseOperation = operationOf (Parameter::reverse);
constexpr auto speedOperation = operationOf (Parameter::speed);

// The speed's items as the engines play them: loop samples to an output sample.
constexpr looper::Varispeed::Ticks speedOfItem[] = { looper::Varispeed::half, looper::Varispeed::normal,
                                                     looper::Varispeed::twice };

// The varispeed's counterpart of setTriggers. Values keep their sign, so a release (-1) gets
// through as well as a press (1); the turn is the exception, a plain yes or no that a release does
// not set.
looper::Varispeed::Triggers triggersOf (const Signals& signals) noexcept
{
    looper::Varispeed::Triggers t;
    t.record = signals[operationOf (Parameter::record)];
    t.overdub = signals[operationOf (Parameter::overdub)];
    t.multiply = signals[operationOf (Parameter::multiply)];
    t.undo = signals[operationOf (Parameter::undo)];
    t.redo = signals[operationOf (Parameter::redo)];
    t.retrig = signals[operationOf (Parameter::retrig)];
    t.reset = signals[operationOf (Parameter::reset)];
    t.replace = signals[operationOf (Parameter::replace)];
    t.substitute = signals[operationOf (Parameter::substitute)];
    t.insert = signals[operationOf (Parameter::insert)];
    t.turn = signals[reverseOperation] > 0;
    return t;
}

constexpr auto recordOperation = operationOf (Parameter::record);
constexpr auto overdubOperation = operationOf (Parameter::overdub);
constexpr auto multiplyOperation = operationOf (Parameter::multiply);
constexpr auto retrigOperation = operationOf (Parameter::retrig);

// Writes every trigger in the table, zeros included, so that one fired on the sample before does
// not fire again.
void setTriggers (looper::Engine& engine, const Signals& signals) noexcept
{
    for (const auto& [operation, trigger] : operationTriggers)
        engine.*trigger = signals[operation];

    // No operation in the table drives the locate, so it is cleared by hand. processSample sets it
    // after this call; the other way round, the locate would be lost.
    engine.locateTrigger = 0;
}

bool anySignal (const Signals& signals) noexcept
{
    return std::any_of (signals.begin(), signals.end(), [] (std::int32_t x) { return x != 0; });
}
} // namespace

SpanMixer::SpanMixer (std::array<looper::Engine, 2>& enginesToRun, looper::Varispeed& varispeed,
                      const float& period, ControlLatches& controlLatches, PressTiming& pressTiming,
                      MeterFeed& meterFeed, InputHistory& inputHistory, SongLock& songLock) noexcept
    : engines (enginesToRun), speed (varispeed), samplePeriod (period), latches (controlLatches),
      timing (pressTiming), meters (meterFeed), history (inputHistory), lock (songLock)
{
}

void SpanMixer::prepare (float rampSeconds) noexcept
{
    for (auto* ramp : { &dryGainRamp, &levelRamp, &muteRamp })
        ramp->setTime (rampSeconds);

    // The ramps' targets are not known yet here. The flag makes the next beginBlock set the ramps
    // straight on them, so that playback does not open with a fade from old gains.
    rampsStartAtTargets = true;
}

// Has to follow beginBlock, which clears songStart and songSilence and sets mix.mute afresh from
// the controls. The mute is worked out again here because songSilence has just changed.
void SpanMixer::beginSong (const SongLock::BlockStart& start) noexcept
{
    songStart = start;
    songSilence = start.silent ? 1.0f : 0.0f;
    mix.mute = heardMute (mix.mute);
}

void SpanMixer::beginBlock (const BlockControls& controls) noexcept
{
    // The modes come first: the dry ramp's reset below reads mix.dryFollowsWriting and
    // mix.fixedDryGain, which this call sets.
    setModes (controls);
    songStart = {};
    songSilence = 0.0f;
    mix.mute = controls.mute;

    if (rampsStartAtTargets)
    {
        dryGainRamp.reset (mix.dryFollowsWriting ? engines[0].writeLevel : mix.fixedDryGain);
        levelRamp.reset (controls.level);
        muteRamp.reset (mix.mute);
        rampsStartAtTargets = false;
    }
}

// Works on its own copy of the signals and changes it on the block's first sample alone. The
// result is an ordinary signal, so the engines end the writing by the same route as a player's
// press.
Signals SpanMixer::withSongStart (Signals signals, int i) const noexcept
{
    if (i != 0 || !songStart.endWriting)
        return signals;

    // The song stopped and the loop waits silent: what is being written ends first, as its own
    // release (or, in Toggle mode, press) ends it.
    const auto& engine = engines[0];
    const auto& c = engine.operations[engine.current];
    // recordHold can stand for the overdub and multiply modes too, since setModes gives them all
    // the same value. With hold on, the signal is -1, a release; in Toggle mode it is 1, a second
    // press.
    const auto end = engine.recordHold ? -1 : 1;
    // One past the last operation means that nothing needs ending. It stays so if none of the
    // three cases below matches, and the signals go back unchanged.
    auto operation = numOperations;

    if (c.type == looper::LayerType::Record && c.isCapturing())
        operation = recordOperation;
    else if (c.type == looper::LayerType::Multiply && c.isCapturing())
        operation = multiplyOperation;
    else if (c.isOverdubbing())
        operation = overdubOperation;

    // A signal already there for this operation stands, so a release the player made on this very
    // sample is not overwritten.
    if (operation < numOperations && signals[operation] == 0)
        signals[operation] = end;

    return signals;
}

void SpanMixer::setModes (const BlockControls& controls) noexcept
{
    // Both engines get the same modes, as one set of signals drives the two and they have to
    // answer it alike.
    for (auto& engine : engines)
    {
        engine.recordHold = controls.hold;
        engine.overdubHold = controls.hold;
        engine.multiplyHold = controls.hold;
        engine.replaceHold = controls.hold;
        engine.substituteHold = controls.hold;
        engine.insertHold = controls.hold;
    }

    mix.dryFollowsWriting = controls.dryFollowsWriting;
    mix.fixedDryGain = controls.fixedDryGain;
}

void SpanMixer::takeParameters (int i) noexcept
{
    // A choice a host moved on this sample changes the modes from here on, as a block's start
    // would take them.
    if (timing.arriveParametersAt (i))
    {
        // Only the modes and the dry gain are taken from these controls. The level and the mute
        // reach the mix through the loops' own reads, right after this call.
        const auto controls = latches.readBlock (mix.mute);
        timing.changeModes (controls.hold, i);
        setModes (controls);
    }
}

void SpanMixer::process (float* channel0, float* channel1, int numSamples, bool oneByOne) noexcept
{
    // Set before either loop runs, because processSample and the varispeed path choose by it how
    // an engine computes its sample.
    reference = oneByOne;

    if (oneByOne)
        processSamplesOneByOne (channel0, channel1, numSamples);
    else
        processSamplesInSpans (channel0, channel1, numSamples);
}

void SpanMixer::processSample (float* channel0, float* channel1, int i, const Signals& signals,
                               float feedback, float level, int late) noexcept
{
    // The speed asked is taken up as soon as it may be (see looper::Varispeed).
    if (signals[speedOperation] > 0)
        speed.setSpeed (speedOfItem[signals[speedOperation] - 1]);

    // Both ramps step here, ahead of the choice of path, so that they move once a sample whichever
    // path runs. At a level of 0.8 and a mute ramp a quarter of the way up, the loop's gain is 0.8
    // * 0.75 = 0.6.
    const auto loopGain =
        levelRamp.next (level, samplePeriod) * (1.0f - muteRamp.next (mix.mute, samplePeriod));

    if (!speed.steppedAside())
        return processSampleAtSpeed (channel0, channel1, i, signals, feedback, loopGain);

    auto& engine0 = engines[0];
    auto& engine1 = engines[1];

    // The lock's jump belongs to the block's first sample. processSamplesInSpans sends that sample
    // here even when it has no signal, as a steady span would drop the locate.
    const auto locate = i == 0 && songStart.locate;

    for (auto* engine : { &engine0, &engine1 })
    {
        setTriggers (*engine, signals);
        engine->feedback = feedback;

        if (locate)
        {
            engine->locateTrigger = 1;
            engine->locateOffset = songStart.offset;
        }

        // Each engine turns as soon as it may (see looper::Engine::reverse).
        if (signals[reverseOperation] > 0)
            engine->reverse = !engine->reverse;
    }

    // Signals that came late act as if on their line, with the input since from the history:
    // the block's own samples before this one are output by now.
    if (late > 0)
    {
        // A position in the history's count rather than the block's. With i = 100 and late = 3,
        // the press acts as if on sample 97, and the engines get the input from before sample 100
        // to catch up with.
        const auto sample = history.blockStart() + i;
        engine0.lateSamples = late;
        engine0.lateInput = history.before (0, sample, late);

        if (channel1 != nullptr)
        {
            engine1.lateSamples = late;
            engine1.lateInput = history.before (1, sample, late);
        }
    }

    // A recording that the grid placed learns where in the song it lies.
    const auto heard = engine0.current;

    // Between steady spans the engines keep what the spans have learnt of their layers; the
    // reference runs process() bare.
    const auto step = [this] (looper::Engine& engine, float x)
    { return reference ? engine.process (samplePeriod, x) : engine.processOne (samplePeriod, x); };

    // The input is kept in a local, since the output goes into the same buffer and the varispeed
    // and the dry mix both still need it.
    const auto x0 = channel0[i];
    const auto y0 = step (engine0, x0);
    speed.passThrough (0, &x0, &y0, 1);
    // Stepped once and used for both channels; a second step for channel 1 would make the ramp run
    // at double speed in stereo. writeLevel is read after engine 0 has run this sample.
    const auto dryGain =
        dryGainRamp.next (mix.dryFollowsWriting ? engine0.writeLevel : mix.fixedDryGain, samplePeriod);
    channel0[i] = x0 * dryGain + y0 * loopGain;

    if (channel1 != nullptr)
    {
        const auto x = channel1[i];
        const auto y = step (engine1, x);
        speed.passThrough (1, &x, &y, 1);
        channel1[i] = x * dryGain + y * loopGain;
    }

    // Lateness holds for one sample. Left set, it would have the next sample work with a stale
    // count and a pointer to old input.
    for (auto* engine : { &engine0, &engine1 })
    {
        engine->lateSamples = 0;
        engine->lateInput = nullptr;
    }

    if (const auto placement = timing.takePlacement())
        for (auto* engine : { &engine0, &engine1 })
        {
            // The slot was noted before the engines ran, in case this sample moved `current` on.
            auto& layer = engine->operations[heard];

            if (layer.type == looper::LayerType::Record)
            {
                // Written before the lock observes this sample, because SongLock::adoptPlace takes
                // the loop's place from these fields and passes over a layer whose songLength is
                // not above zero.
                layer.songStart = placement->songStart;
                layer.songLength = placement->songLength;
            }
        }

    speed.passedThrough (1);
    meters.feedSample (signals, mix.mute, engine0);

    // A late press acted on its line, `late` samples back.
    if (anySignal (signals))
        lock.observe (i, timing.lineQuarterOn (i - late), signals[retrigOperation] > 0, engines);
}

// The caller has stepped the level and mute ramps already, so only the dry ramp moves here. The
// lock does not observe these samples; SongLock::beginBlock looks for new recordings and
// placements at the next block's start.
void SpanMixer::processSampleAtSpeed (float* channel0, float* channel1, int i, const Signals& signals,
                                      float feedback, float loopGain) noexcept
{
    // Signals that came late act where they arrive: the engines run behind the output here, on
    // input resampled to the loop's time, not on the history's.
    const auto heard = engines[0].current;
    // Both inputs are copied before the channels are overwritten. In mono the second is a zero
    // that fills the place, and out[1] is not read.
    const float in[] = { channel0[i], channel1 != nullptr ? channel1[i] : 0.0f };
    float out[2];
    speed.processSample (in, out, channel1 != nullptr ? 2 : 1, triggersOf (signals), feedback, reference);

    // A recording that the grid placed learns where in the song it lies (its close is on its way
    // to the engines, which still record it).
    if (const auto placement = timing.takePlacement())
        for (auto& engine : engines)
        {
            auto& layer = engine.operations[heard];

            if (layer.type == looper::LayerType::Record)
            {
                layer.songStart = placement->songStart;
                layer.songLength = placement->songLength;
            }
        }

    const auto& engine0 = engines[0];
    const auto dryGain =
        dryGainRamp.next (mix.dryFollowsWriting ? engine0.writeLevel : mix.fixedDryGain, samplePeriod);
    channel0[i] = in[0] * dryGain + out[0] * loopGain;

    if (channel1 != nullptr)
        channel1[i] = in[1] * dryGain + out[1] * loopGain;

    const bool passStarted = speed.passedLoopPoint();
    meters.feedSample (signals, mix.mute, engine0, speed.speed() != looper::Varispeed::normal, &passStarted);
}

void SpanMixer::processSamplesOneByOne (float* channel0, float* channel1, int numSamples) noexcept
{
    // The order of calls matters. The controls are read before the timeline's arrivals are played,
    // the gate needs what the latches gave, and the lateness is asked for after the gate has ruled
    // on this sample. processSamplesInSpans keeps the same order.
    for (int i = 0; i < numSamples; ++i)
    {
        if (timing.parametersDue (i))
            takeParameters (i);

        const auto controls = latches.read();
        timing.takeWindowPresses (i);
        mix.mute = heardMute (timing.arriveAt (i).mute);
        const auto signals = withSongStart (timing.gate (latches.run (controls), i), i);
        processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), timing.late());
    }
}

void SpanMixer::processSamplesInSpans (float* channel0, float* channel1, int numSamples) noexcept
{
    // Samples on which a latch moves, a trigger fires or the feedback moves run one by one; the
    // stretches between them, which end where the timeline's next event arrives, go to the
    // engines whole.
    const auto isEvent = [this] (const Signals& latched, const Signals& signals, float feedback)
    {
        const auto any = [] (const Signals& s)
        { return std::any_of (s.begin(), s.end(), [] (std::int32_t x) { return x != 0; }); };
        // The latched values count as well as the signals, for the gate may hold a press back and
        // give no signal yet. A moved feedback needs a single sample because setting it on the
        // engines is processSample's work; the spans run on what the engines hold.
        return any (latched) || any (signals) || floatBits (feedback) != floatBits (engines[0].feedback);
    };

    // Each pass plays at least one sample, provided the next arrival lies after i. Say i = 100
    // with a limit of 40, and a press turns up 12 samples on: samples 100 to 111 go as a span, 112
    // runs alone and the next pass starts at 113.
    for (int i = 0; i < numSamples;)
    {
        if (timing.parametersDue (i))
            takeParameters (i);

        auto controls = latches.read();
        timing.takeWindowPresses (i);
        const auto arrival = timing.arriveAt (i);
        mix.mute = heardMute (arrival.mute);
        auto latched = latches.run (controls);
        auto signals = withSongStart (timing.gate (latched, i), i);
        auto late = timing.late();

        if (isEvent (latched, signals, controls.feedback()) || (i == 0 && songStart.locate))
        {
            processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), late);
            ++i;
            continue;
        }

        // A gain a controller moved on this sample is read from the next one on.
        const auto limit =
            arrival.gainMoved ? 1 : std::min ({ maxSpan, numSamples - i, timing.nextArrival (i) - i });
        int count = 0;
        auto pending = false;
        auto levelsVary = false;

        for (;;)
        {
            // Compared with the span's first level, and once true it stays true, so a level that
            // moves away and comes back still counts as varying.
            levelsVary =
                levelsVary || (count > 0 && floatBits (controls.level()) != floatBits (spanLevels[0]));
            spanLevels[static_cast<size_t> (count++)] = controls.level();

            // A latch that has seen a value gives nothing for the same value again; only a
            // control that moved needs the latches.
            const auto quiet = latches.quietSamples (controls, limit - count);
            std::fill_n (spanLevels.begin() + count, quiet, controls.level());
            count += quiet;

            if (count == limit)
                break;

            // A control moved: the window's presses that came with it are played from here on,
            // where the span ends.
            controls = latches.read();

            // Leaving before the latches run keeps sample i + count out of the span and untouched,
            // for the next pass to take from the top.
            if (timing.takeWindowPresses (i + count))
                break;

            latched = latches.run (controls);
            // The song's start needs no look here: count is at least 1 by now, so this is not the
            // block's first sample.
            signals = timing.gate (latched, i + count);
            late = timing.late();

            if (isEvent (latched, signals, controls.feedback()))
            {
                // The latches have already run for this sample and would give nothing for the same
                // values again. Its signals are therefore kept and played right after the span;
                // starting a new pass instead would lose the press.
                pending = true;
                break;
            }
        }

        processSteadySpan (channel0, channel1, i, count, levelsVary);
        i += count;

        if (pending)
        {
            processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), late);
            ++i;
        }
    }
}

void SpanMixer::processSteadySpan (float* channel0, float* channel1, int first, int count,
                                   bool levelsVary) noexcept
{
    if (!speed.steppedAside())
        return processSteadySpanAtSpeed (channel0, channel1, first, count, levelsVary);

    auto& engine0 = engines[0];
    auto& engine1 = engines[1];
    const Signals none{};

    // Triggers from the last single sample may still be set, and processSteady is to run with
    // none.
    for (auto* engine : { &engine0, &engine1 })
        setTriggers (*engine, none);

    for (int k = 0; k < count;)
    {
        // Taken before the engine runs, so that the meters get the layer the span began on.
        const auto& layer = engine0.operations[engine0.current];
        auto* samples0 = channel0 + first + k;
        const auto n = engine0.processSteady (samplePeriod, samples0, spanOutput.data(), count - k);

        // The engine cannot take a steady stretch from here, so one sample goes the long way,
        // without signals, and then the steady run is tried again.
        if (n == 0)
        {
            processSample (channel0, channel1, first + k, none, engine0.feedback,
                           spanLevels[static_cast<size_t> (k)]);
            ++k;
            continue;
        }

        // The varispeed has to see the dry input, so this comes before mixSpan, which overwrites
        // the samples with the mix.
        speed.passThrough (0, samples0, spanOutput.data(), n);

        // The second engine runs in lockstep; processSpan keeps it exact even if it could not.
        auto* samples1 = channel1 != nullptr ? channel1 + first + k : nullptr;

        if (samples1 != nullptr)
        {
            engine1.processSpan (samplePeriod, samples1, spanOutput1.data(), n);
            speed.passThrough (1, samples1, spanOutput1.data(), n);
        }

        speed.passedThrough (n);
        mixSpan (samples0, samples1, spanOutput.data(), spanOutput1.data(), spanLevels.data() + k, n,
                 levelsVary);
        meters.feedSteadySpan (layer, engine0.empty, engine0.reversed, mix.mute, n);
        k += n;
    }
}

void SpanMixer::processSteadySpanAtSpeed (float* channel0, float* channel1, int first, int count,
                                          bool levelsVary) noexcept
{
    const auto& engine0 = engines[0];
    const Signals none{};

    for (int k = 0; k < count;)
    {
        // May be fewer than asked for, or 0, in which case a single sample is run as in
        // processSteadySpan.
        const auto n = speed.steadySamples (count - k);

        if (n == 0)
        {
            processSample (channel0, channel1, first + k, none, engine0.feedback,
                           spanLevels[static_cast<size_t> (k)]);
            ++k;
            continue;
        }

        const auto& layer = engine0.operations[engine0.current];
        auto* samples0 = channel0 + first + k;
        auto* samples1 = channel1 != nullptr ? channel1 + first + k : nullptr;
        speed.processSpan (samples0, samples1, spanOutput.data(), spanOutput1.data(), n, engine0.feedback);
        mixSpan (samples0, samples1, spanOutput.data(), spanOutput1.data(), spanLevels.data() + k, n,
                 levelsVary);
        meters.feedSteadySpan (layer, engine0.empty, engine0.reversed, mix.mute, n,
                               speed.speed() != looper::Varispeed::normal, speed.loopPoints());
        k += n;
    }
}

// Besides holding the input levels, `levels` is working space: when the gains move, each entry is
// replaced by the finished loop gain. Callers pass the part of spanLevels that belongs to these n
// samples, so later parts still hold plain levels.
void SpanMixer::mixSpan (float* samples0, float* samples1, const float* loop0, const float* loop1,
                         float* levels, int n, bool levelsVary) noexcept
{
    // The mix's gains: constant where every ramp rests, else ramped sample by sample.
    const auto dryTarget = mix.dryFollowsWriting ? engines[0].writeLevel : mix.fixedDryGain;
    const auto level = levels[0];
    // Ramps at rest need no stepping, as a step would leave them where they are. levelsVary speaks
    // for the whole span, so this part is checked for itself: with levels 0.5, 0.5, 0.5, 0.7 mixed
    // as three samples and then one, the first three are still even.
    const auto constantGains =
        rampRests (levelRamp, level, samplePeriod) && rampRests (muteRamp, mix.mute, samplePeriod) &&
        rampRests (dryGainRamp, dryTarget, samplePeriod) &&
        (!levelsVary ||
         std::all_of (levels, levels + n, [level] (float l) { return floatBits (l) == floatBits (level); }));

    const auto dryGain = dryGainRamp.value;
    const auto loopGain = levelRamp.value * (1.0f - muteRamp.value);

    if (!constantGains)
    {
        // The gains are worked out once, ahead of the mixing, so that both channels share them and
        // the ramps move n steps rather than 2n.
        for (int j = 0; j < n; ++j)
        {
            levels[j] =
                levelRamp.next (levels[j], samplePeriod) * (1.0f - muteRamp.next (mix.mute, samplePeriod));
            spanDryGains[static_cast<size_t> (j)] = dryGainRamp.next (dryTarget, samplePeriod);
        }
    }

    const auto mixInto = [&] (float* samples, const float* y)
    {
        if (constantGains)
            for (int j = 0; j < n; ++j)
                samples[j] = samples[j] * dryGain + y[j] * loopGain;
        else
            for (int j = 0; j < n; ++j)
                samples[j] = samples[j] * spanDryGains[static_cast<size_t> (j)] + y[j] * levels[j];
    };

    mixInto (samples0, loop0);

    if (samples1 != nullptr)
        mixInto (samples1, loop1);
}

} // namespace quillmoor
