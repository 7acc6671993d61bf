#include "looper/Varispeed.h"

#include <algorithm>
#include <cmath>

namespace looper
{
namespace
{
using Ticks = Varispeed::Ticks;
constexpr Ticks unit = Varispeed::unit;

// Floor division by a positive b.
std::int64_t floorDivide (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The last sample a reading of `position` at `stretch` touches.
std::int64_t lastRead (Ticks position, Ticks stretch) noexcept
{
    const auto reach = SincInterpolator::reachOf (position, stretch);
    return reach.first + reach.count - 1;
}

template <typename EngineType>
void setTriggers (EngineType& engine, const Varispeed::Triggers& t) noexcept
{
    if (t.turn)
        engine.reverse = !engine.reverse;

    engine.recordTrigger = t.record;
    engine.overdubTrigger = t.overdub;
    engine.multiplyTrigger = t.multiply;
    engine.undoTrigger = t.undo;
    engine.redoTrigger = t.redo;
    engine.retrigTrigger = t.retrig;
    engine.resetTrigger = t.reset;
    engine.replaceTrigger = t.replace;
    engine.substituteTrigger = t.substitute;
    engine.insertTrigger = t.insert;
}

// Where the head begins a pass of the layer: the loop's musical start, or backwards the sample
// before it, the loop's last.
std::int64_t passStart (const Operation& layer) noexcept
{
    if (!layer.reversed)
        return layer.retriggerPosition;

    return layer.retriggerPosition <= layer.start ? std::int64_t{ layer.end } : layer.retriggerPosition - 1;
}

bool onLoopPoint (const Engine& engine) noexcept
{
    const auto& layer = engine.operations[engine.current];
    return !engine.empty && layer.position == passStart (layer);
}
} // namespace

Varispeed::Varispeed (std::array<Engine, 2>& enginesToPlay)
    : engines (enginesToPlay), outputRing (2 * 2 * static_cast<std::size_t> (ringSize)),
      inputRing (2 * 2 * static_cast<std::size_t> (ringSize)), stepInput (2 * maxSteps),
      stepOutput (2 * maxSteps), stepTakenOn (maxSteps)
{
}

Ticks Varispeed::stretchIn (Ticks ratio) noexcept
{
    // Read slower than it comes, the input is low-passed below the loop's Nyquist frequency.
    return ratio >= unit ? unit : (unit * unit + ratio / 2) / ratio;
}

Ticks Varispeed::stepOf (Ticks ratio) noexcept
{
    return (unit * unit + ratio / 2) / ratio;
}

int Varispeed::lagOf (Ticks ratio) noexcept
{
    return ratio == normal ? 0 : SincInterpolator::lookAhead (stretchIn (ratio));
}

int Varispeed::aheadOf (Ticks ratio) noexcept
{
    if (ratio == normal)
        return 0;

    // The loop samples the engines stay behind the heard position, and as many as the output's
    // interpolator reads past it, and one for the fraction between.
    const auto behind = (static_cast<Ticks> (lagOf (ratio)) * ratio + unit - 1) / unit;
    return SincInterpolator::lookAhead (stretchOut (ratio)) + static_cast<int> (behind) + 1;
}

void Varispeed::prepare (float period, float fadeSeconds) noexcept
{
    samplePeriod = period;
    fadeSamples = std::max (1, static_cast<int> (std::ceil (fadeSeconds / period - 1.0e-4f)));
    mode = Mode::aside;
    current = normal;
    lag = 0;
    ahead = 0;
    sample = -1;
    stepped = -1;
    filled = -1;
    nextTime = 0;
    mapping = {};
    pending = false;
    readings = {};
    readings[0] = { -unit, unit, unit, 1.0f, 0.0f, false };
    numReadings = 1;
    queueFirst = 0;
    queueCount = 0;
    loopPointPassed = false;
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
}

void Varispeed::setSpeed (Ticks ratio) noexcept
{
    requested = std::clamp (ratio, slowest, fastest);
}

//==============================================================================
void Varispeed::storeOutput (int channel, std::int64_t index, float value) noexcept
{
    const auto base = static_cast<std::size_t> (channel) * 2 * ringSize;
    const auto i = static_cast<std::size_t> (index & (ringSize - 1));
    outputRing[base + i] = value;
    outputRing[base + i + ringSize] = value;
}

void Varispeed::storeInput (int channel, std::int64_t at, float value) noexcept
{
    const auto base = static_cast<std::size_t> (channel) * 2 * ringSize;
    const auto i = static_cast<std::size_t> (at & (ringSize - 1));
    inputRing[base + i] = value;
    inputRing[base + i + ringSize] = value;
}

void Varispeed::storeRun (std::vector<float>& ring, int channel, std::int64_t first, const float* values,
                          int count) noexcept
{
    // Both copies of the ring, in at most two pieces each where the run wraps round.
    const auto base = static_cast<std::size_t> (channel) * 2 * ringSize;
    const auto i = static_cast<std::size_t> (first & (ringSize - 1));
    const auto n = static_cast<std::size_t> (count);
    const auto before = std::min (n, static_cast<std::size_t> (ringSize) - i);
    auto* copy = ring.data() + base;
    std::copy (values, values + before, copy + i);
    std::copy (values, values + before, copy + i + ringSize);
    std::copy (values + before, values + n, copy);
    std::copy (values + before, values + n, copy + ringSize);
}

const float* Varispeed::outputWindow (int channel, std::int64_t first) const noexcept
{
    return outputRing.data() + static_cast<std::size_t> (channel) * 2 * ringSize +
           static_cast<std::size_t> (first & (ringSize - 1));
}

const float* Varispeed::inputWindow (int channel, std::int64_t first) const noexcept
{
    return inputRing.data() + static_cast<std::size_t> (channel) * 2 * ringSize +
           static_cast<std::size_t> (first & (ringSize - 1));
}

void Varispeed::inputAt (int channels, Ticks time, Ticks stretch, float* x) noexcept
{
    SincInterpolator::Reach reach{};
    const auto* coefficients = inputCoefficients.coefficients (time, stretch, reach);

    if (channels == 2)
        SincInterpolator::dot2 (inputWindow (0, reach.first), inputWindow (1, reach.first), coefficients,
                                reach.count, x[0], x[1]);
    else
        x[0] = SincInterpolator::dot (inputWindow (0, reach.first), coefficients, reach.count);
}

//==============================================================================
void Varispeed::passThrough (int channel, const float* input, const float* output, int count) noexcept
{
    const auto kept = std::min (count, keptHistory);
    storeRun (inputRing, channel, sample + 1 + count - kept, input + count - kept, kept);
    storeRun (outputRing, channel, stepped + 1 + count - kept, output + count - kept, kept);
}

void Varispeed::passedThrough (int count) noexcept
{
    sample += count;
    stepped += count;
    filled = stepped;
    nextTime = (stepped + 1) * unit;
    readings[0].position = stepped * unit;
}

bool Varispeed::capturesNow() const noexcept
{
    const auto& layer = engines[0].operations[engines[0].current];
    return layer.type == LayerType::Record && layer.isCapturing();
}

int Varispeed::aheadFor (Ticks ratio) const noexcept
{
    // As far on as the speed reads, and as a reading still fading out of another stretch reads.
    auto needed = aheadOf (ratio);
    const auto behind = (static_cast<Ticks> (lagOf (ratio)) * ratio + unit - 1) / unit;

    for (int r = 1; r < numReadings; ++r)
        if (!readings[static_cast<std::size_t> (r)].free)
            needed = std::max (needed,
                               SincInterpolator::lookAhead (readings[static_cast<std::size_t> (r)].stretch) +
                                   static_cast<int> (behind) + 1);

    return needed;
}

bool Varispeed::heardAtRest() const noexcept
{
    return engines[0].heardAtRest();
}

bool Varispeed::settled() const noexcept
{
    return !pending && filled == stepped + ahead;
}

bool Varispeed::mayChange() const noexcept
{
    // Peeked samples stand for samples the engines give later only while nothing changes what is
    // heard; so a change waits until nothing does, and nothing is on its way to the engines.
    if (numReadings > 1 || queueCount > 0 || !settled() || !heardAtRest())
        return false;

    // Normal reads whole loop samples, as the engines give them: from between two, it moves on to
    // the next one through a crossfade, while nothing is written that would move with it.
    return requested != normal || mode == Mode::capturing || readings[0].position % unit == 0 ||
           engines[0].writeLevel == 0.0f;
}

void Varispeed::startReading (Ticks position, Ticks rate, Ticks stretch) noexcept
{
    // What is heard now fades out, from where it is, over the fade time.
    if (numReadings == maxReadings)
        --numReadings;

    for (int r = numReadings; r > 0; --r)
        readings[static_cast<std::size_t> (r)] = readings[static_cast<std::size_t> (r - 1)];

    auto& old = readings[1];
    old.fall = old.weight / static_cast<float> (fadeSamples);
    ++numReadings;

    auto& fresh = readings[0];
    fresh.position = position;
    fresh.rate = rate;
    fresh.stretch = stretch;
    fresh.free = false;
    fresh.fall = 0.0f;
    fresh.weight = 0.0f;
}

void Varispeed::change() noexcept
{
    const auto ratio = requested;

    // Loop samples after the heard position are taken at the new speed; those up to it were heard
    // at the old one. A recording under way keeps taking the input as it comes.
    const bool snaps = ratio == normal && mode != Mode::capturing && readings[0].position % unit != 0;

    if (mode != Mode::capturing)
    {
        const auto heardAt =
            snaps ? (floorDivide (readings[0].position, unit) + 1) * unit : readings[0].position;
        pending = true;
        pendingFrom = floorDivide (heardAt, unit) + 1;
        pendingMapping = { stepOf (ratio), stretchIn (ratio) };
        pendingTime = sample * unit - unit + (pendingFrom * unit - heardAt) * pendingMapping.step / unit;

        // The engines never stand past the heard position but while a recording captures.
        if (pendingFrom <= stepped)
        {
            pendingFrom = stepped + 1;
            pendingTime = nextTime;
        }
    }

    if (snaps)
    {
        startReading ((floorDivide (readings[0].position, unit) + 1) * unit, ratio, stretchOut (ratio));
        readings[1].rate = ratio;
    }
    else if (stretchOut (ratio) != readings[0].stretch)
    {
        const auto position = readings[0].position;
        const auto free = readings[0].free;
        startReading (position, ratio, stretchOut (ratio));
        readings[0].free = free;
        readings[1].rate = ratio;
    }
    else
    {
        readings[0].rate = ratio;
    }

    lag = lagOf (ratio);
    current = ratio;
    ahead = aheadFor (ratio);

    if (mode == Mode::aside)
        mode = Mode::aligned;
}

//==============================================================================
bool Varispeed::stepReady (std::int64_t at) const noexcept
{
    const auto c = stepped + 1;
    const bool switches = pending && c == pendingFrom;
    const auto time = switches ? pendingTime : nextTime;
    const auto stretch = switches ? pendingMapping.stretch : mapping.stretch;
    return lastRead (time, stretch) <= at && floorDivide (time, unit) + lag <= at;
}

void Varispeed::stepEngines (int channels, float feedback, bool oneByOne, bool takesSignals) noexcept
{
    loopPointPassed = false;

    while (stepReady (sample))
    {
        const auto c = stepped + 1;

        if (pending && c == pendingFrom)
        {
            mapping = pendingMapping;
            nextTime = pendingTime;
            pending = false;
        }

        const auto time = nextTime;
        const auto index = c + ahead;

        // Heard further on than before: the samples between are heard from the engines as they
        // stand, which at rest is what the steps would give.
        for (auto gap = filled + 1; gap < index; ++gap)
        {
            for (int channel = 0; channel < channels; ++channel)
                storeOutput (channel, gap,
                             engines[static_cast<std::size_t> (channel)].outputAhead (
                                 static_cast<int> (gap - stepped)));

            filled = gap;
        }

        // A press acts on the loop sample heard when it came, once the engines are settled.
        Triggers triggers;

        if (takesSignals && queueCount > 0 && settled() &&
            queue[static_cast<std::size_t> (queueFirst)].sample * unit <= time)
        {
            triggers = queue[static_cast<std::size_t> (queueFirst)].triggers;
            queueFirst = (queueFirst + 1) % queueSize;
            --queueCount;
        }

        const auto dt = samplePeriod * static_cast<float> (static_cast<double> (mapping.step) / unit);
        std::array<float, 2> y{};
        std::array<float, 2> xs{};
        inputAt (channels, time, mapping.stretch, xs.data());

        for (int channel = 0; channel < channels; ++channel)
        {
            auto& engine = engines[static_cast<std::size_t> (channel)];
            const auto x = xs[static_cast<std::size_t> (channel)];
            setTriggers (engine, triggers);
            engine.feedback = feedback;
            y[static_cast<std::size_t> (channel)] =
                oneByOne ? engine.process (dt, x) : engine.processOne (dt, x);

            if (ahead > 0)
                y[static_cast<std::size_t> (channel)] = engine.outputAhead (ahead);

            setTriggers (engine, Triggers{});
        }

        stepped = c;
        nextTime = time + mapping.step;

        // Heard no further on than before: what the samples before gave for it stands.
        if (index > filled)
        {
            for (int channel = 0; channel < channels; ++channel)
                storeOutput (channel, index, y[static_cast<std::size_t> (channel)]);

            filled = index;
        }

        loopPointPassed = loopPointPassed || onLoopPoint (engines[0]);
        const bool captures = capturesNow();

        if (captures && mode == Mode::aligned)
        {
            // A recording takes the input as it comes, from the output sample nearest the loop
            // sample it began on: its first sample again, and one a sample from there on.
            const auto first = floorDivide (time + unit / 2, unit);

            for (int channel = 0; channel < channels; ++channel)
                engines[static_cast<std::size_t> (channel)].retakeRecordedSample (
                    *inputWindow (channel, first));

            mapping = { unit, unit };
            nextTime = (first + 1) * unit;
            mode = Mode::capturing;

            for (auto& reading : readings)
                reading.free = true;
        }
        else if (!captures && mode == Mode::capturing)
        {
            // The loop plays at the speed from here on; the heard position comes back to it.
            mapping = { stepOf (current), stretchIn (current) };
            nextTime = time + mapping.step;
            const auto heardAt = c * unit + (sample * unit - time) * current / unit;
            startReading (heardAt, current, stretchOut (current));
            mode = Mode::aligned;
        }
    }
}

void Varispeed::placeReadings() noexcept
{
    // A reading that runs by itself keeps to what the ring holds: no further than its interpolator
    // may read, and no further behind than the ring's silence goes.
    for (int r = 0; r < numReadings; ++r)
    {
        auto& reading = readings[static_cast<std::size_t> (r)];

        if (!reading.free)
            continue;

        const auto floor = (filled - farBehind) * unit;

        if (reading.position < floor)
            reading.position = floor;

        if (lastRead (reading.position, reading.stretch) > filled)
            reading.position = (filled - SincInterpolator::lookAhead (reading.stretch)) * unit;
    }
}

void Varispeed::fill (int channels) noexcept
{
    std::int64_t needed = filled;

    for (int r = 0; r < numReadings; ++r)
        if (!readings[static_cast<std::size_t> (r)].free)
            needed = std::max (needed, lastRead (readings[static_cast<std::size_t> (r)].position,
                                                 readings[static_cast<std::size_t> (r)].stretch));

    for (auto index = filled + 1; index <= needed; ++index)
        for (int channel = 0; channel < channels; ++channel)
            storeOutput (
                channel, index,
                engines[static_cast<std::size_t> (channel)].outputAhead (static_cast<int> (index - stepped)));

    filled = needed;
}

void Varispeed::advanceReadings() noexcept
{
    for (int r = 0; r < numReadings; ++r)
        readings[static_cast<std::size_t> (r)].position += readings[static_cast<std::size_t> (r)].rate;
}

void Varispeed::heardInto (float* output, int channels) noexcept
{
    for (int channel = 0; channel < channels; ++channel)
        output[channel] = 0.0f;

    for (int r = 0; r < numReadings; ++r)
    {
        const auto& reading = readings[static_cast<std::size_t> (r)];
        SincInterpolator::Reach reach{};
        const auto* coefficients = outputCoefficients.coefficients (reading.position, reading.stretch, reach);

        float values[2];

        if (channels == 2)
            SincInterpolator::dot2 (outputWindow (0, reach.first), outputWindow (1, reach.first),
                                    coefficients, reach.count, values[0], values[1]);
        else
            values[0] = SincInterpolator::dot (outputWindow (0, reach.first), coefficients, reach.count);

        for (int channel = 0; channel < channels; ++channel)
            output[channel] =
                numReadings == 1 ? values[channel] : output[channel] + values[channel] * reading.weight;
    }

    // The old readings fade out, the new one takes what they give up.
    if (numReadings > 1)
    {
        float fading = 0.0f;

        for (int r = 1; r < numReadings;)
        {
            auto& reading = readings[static_cast<std::size_t> (r)];
            reading.weight -= reading.fall;

            if (reading.weight <= 0.0f)
            {
                for (int s = r; s + 1 < numReadings; ++s)
                    readings[static_cast<std::size_t> (s)] = readings[static_cast<std::size_t> (s + 1)];

                --numReadings;
                readingsEnded = numReadings == 1;
                continue;
            }

            fading += reading.weight;
            ++r;
        }

        readings[0].weight = 1.0f - fading;
    }
    else
    {
        readings[0].weight = 1.0f;
    }
}

//==============================================================================
void Varispeed::processSample (const float* input, float* output, int channels, const Triggers& triggers,
                               float feedback, bool oneByOne) noexcept
{
    ++sample;

    for (int channel = 0; channel < channels; ++channel)
    {
        storeInput (channel, sample, input[channel]);
        engines[static_cast<std::size_t> (channel)].feedback = feedback;
    }

    if (requested != current && mayChange())
        change();

    if (mode == Mode::aside)
    {
        // As the owner runs the engines: once an output sample, the signals on their sample.
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& engine = engines[static_cast<std::size_t> (channel)];
            setTriggers (engine, triggers);
            engine.feedback = feedback;
            output[channel] = oneByOne ? engine.process (samplePeriod, input[channel])
                                       : engine.processOne (samplePeriod, input[channel]);
            setTriggers (engine, Triggers{});
            storeOutput (channel, stepped + 1, output[channel]);
        }

        ++stepped;
        filled = stepped;
        nextTime = (stepped + 1) * unit;
        readings[0].position = stepped * unit;
        loopPointPassed = onLoopPoint (engines[0]);
        return;
    }

    if (triggers.any())
    {
        // Room for a press a sample for as long as the engines take to reach it and settle.
        if (queueCount == queueSize)
        {
            queueFirst = (queueFirst + 1) % queueSize;
            --queueCount;
        }

        queue[static_cast<std::size_t> ((queueFirst + queueCount) % queueSize)] = { sample, triggers };
        ++queueCount;
    }

    advanceReadings();
    stepEngines (channels, feedback, oneByOne, true);
    placeReadings();
    fill (channels);
    heardInto (output, channels);

    // Read further on than the speed needs, for a reading that faded out on this sample: back to
    // what it needs if what is heard is at rest, the steps in between let go; else it stays so
    // until the next change (at Normal, until it may).
    if ((readingsEnded || current == normal) && numReadings == 1 && ahead > aheadOf (current) &&
        queueCount == 0 && settled() && heardAtRest())
        ahead = aheadOf (current);

    readingsEnded = false;

    // Back at Normal and settled on a whole loop sample: the owner runs the engines again.
    if (mode == Mode::aligned && current == normal && numReadings == 1 && queueCount == 0 && settled() &&
        ahead == 0 && readings[0].position == stepped * unit)
        mode = Mode::aside;
}

bool Varispeed::recordingOnceArrived (bool hold) const noexcept
{
    auto recording = capturesNow();

    for (int q = 0; q < queueCount; ++q)
    {
        const auto& t = queue[static_cast<std::size_t> ((queueFirst + q) % queueSize)].triggers;

        if (t.reset > 0 || t.undo > 0)
            recording = false;
        else if (t.record > 0)
            recording = !(recording && !hold); // a second press in Toggle mode closes it
        else if (t.record < 0 && hold)
            recording = false;
        else if (t.overdub > 0 || t.multiply > 0 || t.replace > 0 || t.substitute > 0 || t.insert > 0)
            recording = !recording && engines[0].empty;
    }

    return recording;
}

bool Varispeed::reverseOnceArrived() const noexcept
{
    auto reverse = engines[0].reverse;

    for (int q = 0; q < queueCount; ++q)
        reverse = reverse != queue[static_cast<std::size_t> ((queueFirst + q) % queueSize)].triggers.turn;

    return reverse;
}

void Varispeed::enginesReplaced() noexcept
{
    if (mode == Mode::aside)
        return;

    // What is ready of the old loop fades out over what there is of it.
    const auto from = readings[0].position / unit;
    const auto length = std::max<std::int64_t> (1, filled - from);

    for (int channel = 0; channel < 2; ++channel)
        for (auto index = from + 1; index <= filled; ++index)
        {
            const auto gain = 1.0f - static_cast<float> (index - from) / static_cast<float> (length + 1);
            const auto value = *outputWindow (channel, index) * gain;
            storeOutput (channel, index, value);
        }
}

//==============================================================================
int Varispeed::steadySamples (int maxSamples) const noexcept
{
    if (mode == Mode::aside || requested != current || !settled())
        return 0;

    // At Normal reading further on than it needs, it takes the first sample it may to stop.
    if (current == normal && ahead > 0)
        return 0;

    // What the meters are fed stays as it is over a span: no turn may come inside one (a turn
    // that waits for a multiplication to end cannot), nor a retrig that waits for a crossfade,
    // which ends an overdub when it comes.
    const auto& engine = engines[0];
    const auto& layer = engine.operations[engine.current];
    const bool multiplies = layer.type == LayerType::Multiply && layer.isCapturing();

    if ((engine.reverse != engine.reversed && !multiplies) || engine.retrigWaits)
        return 0;

    auto limit = std::min (maxSamples, maxSpan);

    // The sample on which the crossfade ends may change how far on the engines are heard.
    if (numReadings > 1)
    {
        int ends = 0;

        for (int r = 1; r < numReadings; ++r)
        {
            auto weight = readings[static_cast<std::size_t> (r)].weight;
            int k = 0;

            do
            {
                weight -= readings[static_cast<std::size_t> (r)].fall;
                ++k;
            } while (weight > 0.0f);

            ends = std::max (ends, k);
        }

        limit = std::min (limit, ends - 1);
    }

    // The first press waiting for the engines is taken on the output sample its loop sample is
    // stepped on.
    if (queueCount > 0)
    {
        const auto due = queue[static_cast<std::size_t> (queueFirst)].sample * unit;
        const auto steps = due <= nextTime ? 0 : (due - nextTime + mapping.step - 1) / mapping.step;
        const auto time = nextTime + steps * mapping.step;
        const auto takenOn = std::max (lastRead (time, mapping.stretch), floorDivide (time, unit) + lag);
        limit = static_cast<int> (std::min<std::int64_t> (limit, takenOn - sample - 1));
    }

    // An insertion ends by itself where it and the copy of the loop that follows it would be the
    // longest loop: no span may reach that sample (at up to four steps an output sample).
    if (layer.type == LayerType::Insert)
    {
        const auto grown =
            std::int64_t{ layer.end } - layer.start + 1 + layer.sourceEnd - layer.sourceStart + 1;
        limit =
            static_cast<int> (std::min<std::int64_t> (limit, (engine.longestLoopLength() - grown - 3) / 4));
    }

    // A recording or a multiplication under way closes by itself at the longest loop, or alone
    // where it meets its own start: no span may reach that sample (at up to four steps an output
    // sample).
    if ((mode == Mode::capturing && capturesNow()) || multiplies)
    {
        const auto length = std::int64_t{ layer.end } - layer.start + 1;
        auto left = engine.longestLoopLength() - length;

        if (engine.oldest == engine.newest)
        {
            const auto size = static_cast<std::int64_t> (engine.buffer.size());
            const auto distance =
                ((std::int64_t{ engine.oldestStart } - layer.position - 1) % size + size) % size;
            left = std::min (left, distance);
        }

        limit = static_cast<int> (std::min<std::int64_t> (limit, multiplies ? (left - 3) / 4 : left - 2));
    }

    return std::max (0, limit);
}

void Varispeed::processSpan (const float* input0, const float* input1, float* output0, float* output1,
                             int count, float feedback) noexcept
{
    const float* inputs[] = { input0, input1 };
    float* outputs[] = { output0, output1 };
    const int channels = input1 != nullptr ? 2 : 1;

    for (int channel = 0; channel < channels; ++channel)
        storeRun (inputRing, channel, sample + 1, inputs[channel], count);

    // The steps ready by the span's last output sample, each taken on the first output sample it
    // is ready by.
    const auto last = sample + count;
    const auto stride = maxSteps;
    auto& takenOn = stepTakenOn;
    int steps = 0;

    for (auto time = nextTime; steps < static_cast<int> (stride); time += mapping.step)
    {
        const auto on = std::max (lastRead (time, mapping.stretch), floorDivide (time, unit) + lag);

        if (on > last)
            break;

        takenOn[static_cast<std::size_t> (steps)] = on;

        float xs[2];
        inputAt (channels, time, mapping.stretch, xs);

        for (int channel = 0; channel < channels; ++channel)
            stepInput[static_cast<std::size_t> (channel) * stride + static_cast<std::size_t> (steps)] =
                xs[channel];

        ++steps;
    }

    // The engines in bulk: the first engine's stretches one by one, so that where its current
    // layer began a pass is read from where each left its head (inside one the head takes whole
    // steps), and the second in lockstep.
    std::fill_n (spanLoopPoints.begin(), count, std::uint8_t{ 0 });
    const auto dt = samplePeriod * static_cast<float> (static_cast<double> (mapping.step) / unit);

    for (int channel = 0; channel < channels; ++channel)
    {
        setTriggers (engines[static_cast<std::size_t> (channel)], Triggers{});
        engines[static_cast<std::size_t> (channel)].feedback = feedback;
    }

    auto& first = engines[0];
    const auto* stepsIn = stepInput.data();
    auto* stepsOut = stepOutput.data();
    const auto passBegunOn = [&] (int step)
    { spanLoopPoints[static_cast<std::size_t> (takenOn[static_cast<std::size_t> (step)] - sample - 1)] = 1; };

    for (int done = 0; done < steps;)
    {
        auto n = first.processSteady (dt, stepsIn + done, stepsOut + done, steps - done, ahead);

        if (n == 0)
        {
            stepsOut[done] = first.processOne (dt, stepsIn[done]);

            if (ahead > 0)
                stepsOut[done] = first.outputAhead (ahead);

            if (onLoopPoint (first))
                passBegunOn (done);

            n = 1;
        }
        else if (!first.empty)
        {
            // The head stood on n consecutive positions, ending where it is now, its way.
            const auto& layer = first.operations[first.current];
            const auto stood = std::int64_t{ layer.position };
            const auto hit =
                layer.reversed ? stood + n - 1 - passStart (layer) : passStart (layer) - (stood - n + 1);

            if (hit >= 0 && hit < n)
                passBegunOn (done + static_cast<int> (hit));
        }

        if (channels == 2)
            engines[1].processSpan (dt, stepInput.data() + stride + done, stepOutput.data() + stride + done,
                                    n, ahead);

        done += n;
    }

    for (int channel = 0; channel < channels; ++channel)
        storeRun (outputRing, channel, stepped + 1 + ahead,
                  stepOutput.data() + static_cast<std::size_t> (channel) * stride, steps);

    // The readings, one output sample at a time, with what the ring holds by then.
    int stepsBy = 0;

    for (int i = 0; i < count; ++i)
    {
        while (stepsBy < steps && takenOn[static_cast<std::size_t> (stepsBy)] <= sample + 1 + i)
            ++stepsBy;

        filled = stepped + stepsBy + ahead;
        advanceReadings();
        placeReadings();

        float heardNow[2];
        heardInto (heardNow, channels);

        for (int channel = 0; channel < channels; ++channel)
            outputs[channel][i] = heardNow[channel];
    }

    sample = last;
    stepped += steps;
    filled = stepped + ahead;
    nextTime += steps * mapping.step;
}

} // namespace looper
