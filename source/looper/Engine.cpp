#include "looper/Engine.h"

#include <algorithm>
#include <limits>

namespace looper
{

float Fade::rateFromTime (float seconds) noexcept
{
    return 1.0f / seconds;
}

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

template <typename Position>
BasicEngine<Position>::BasicEngine (unsigned long bufferLength, unsigned long historySize)
    : buffer (2 * bufferLength, 0.0f), operations (historySize),
      writeLevelRiseRate (std::numeric_limits<float>::infinity()),
      writeLevelFallRate (std::numeric_limits<float>::infinity()),
      longestLoop (static_cast<std::int64_t> (bufferLength)),
      inverseSize (1.0 / static_cast<double> (2 * bufferLength))
{
}

template <typename Position>
float BasicEngine<Position>::process (float samplePeriod, float input) noexcept
{
    historyStep();
    capacityCheck();
    layerStep();

    if (oldestStart == -1)
        oldestStart = operations[oldest].start;

    float sum = 0.0f;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        auto& layer = operations[slot];

        if (layer.type != LayerType::None)
            sum += render (layer, samplePeriod, input);

        if (slot == newest)
            break;
    }

    updateWriteLevel (samplePeriod);
    return sum;
}

template <typename Position>
void BasicEngine<Position>::historyStep() noexcept
{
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
            operations[current].outputFade.restart();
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

            operations[current].outputFade.restart();
            empty = false;
        }
        else if (current != newest)
        {
            operations[current].outputFade.release();
            current = next (current);
            operations[current].outputFade.restart();
        }
    }
}

template <typename Position>
void BasicEngine<Position>::capacityCheck() noexcept
{
    auto& c = operations[current];

    if (!c.isCapturing())
        return;

    // The store holds two longest loops, so that a source and a new layer of up to one longest
    // loop each always fit side by side: no capturing layer grows beyond it.
    if (c.started && std::int64_t{ c.end } - c.start + 1 >= longestLoop)
    {
        if (c.type == LayerType::Record)
        {
            c.captureFade.release();
            c.overdubFade.release();
            c.outputFade.restart();
            return;
        }

        if (c.type == LayerType::Multiply)
        {
            c.captureFade.release();
            return;
        }
    }

    // The element written next: an Overdub layer's head wraps inside its fixed region.
    const auto written = !c.started ? std::int64_t{ c.position }
                         : c.type == LayerType::Overdub && c.position >= c.end
                             ? std::int64_t{ c.start }
                             : std::int64_t{ c.position } + 1;

    if (wrap (written) != wrap (oldestStart))
        return;

    if (oldest == newest)
    {
        // A lone recording or multiplication closes itself; a lone Overdub layer's region has a
        // fixed length and its copying ends by itself.
        if (c.type != LayerType::Overdub)
        {
            c.captureFade.release();
            c.overdubFade.release();
            c.outputFade.restart();
        }

        return;
    }

    oldest = next (oldest);
    oldestStart = operations[oldest].start;
}

template <typename Position>
void BasicEngine<Position>::layerStep() noexcept
{
    auto& c = operations[current];
    const auto t = c.type;
    const bool capturing = c.isCapturing();
    const bool overdubbing = c.isOverdubbing();

    const auto stopCapture = [&c, t]
    {
        c.captureFade.release();

        if (t == LayerType::Record)
            c.outputFade.restart();
    };

    if (recordTrigger > 0)
    {
        if (!recordHold && t == LayerType::Record && capturing)
            return stopCapture(); // R1

        if (t != LayerType::Record || !capturing)
            return newLayer (LayerType::Record); // R2

        // R3: hold mode and recording; go on.
    }
    else if (recordTrigger < 0 && recordHold && t == LayerType::Record && capturing)
    {
        return stopCapture(); // R4
    }

    if ((overdubTrigger > 0 || multiplyTrigger > 0) && empty)
        return newLayer (LayerType::Record); // E1

    if (retrigTrigger > 0)
        return c.overdubFade.release(); // T1

    bool multiplyRows = true;

    if (overdubTrigger > 0)
    {
        multiplyRows = false;

        if (!overdubHold && t == LayerType::Overdub && overdubbing)
            return c.overdubFade.release(); // O1

        if ((t == LayerType::Overdub || t == LayerType::Multiply) && capturing && !overdubbing)
            return c.overdubFade.restart(); // O2, O3

        if (t == LayerType::Overdub && !capturing)
            return newLayer (LayerType::Overdub); // O4

        if (!overdubHold && t == LayerType::Multiply && overdubbing)
            return c.overdubFade.release(); // O5

        if (t == LayerType::Overdub)
            multiplyRows = true; // O6
        else
            return newLayer (LayerType::Overdub); // O7
    }
    else if (overdubTrigger < 0 && overdubHold && (t == LayerType::Overdub || t == LayerType::Multiply) &&
             overdubbing)
    {
        return c.overdubFade.release(); // O8
    }

    if (!multiplyRows)
        return;

    if (multiplyTrigger > 0)
    {
        if (!multiplyHold && t == LayerType::Multiply && capturing)
            return stopCapture(); // M1

        if (t != LayerType::Multiply || !capturing)
            return newLayer (LayerType::Multiply); // M2, M4

        return; // M3
    }

    if (multiplyTrigger < 0 && multiplyHold && t == LayerType::Multiply && capturing)
        stopCapture(); // M5
}

template <typename Position>
void BasicEngine<Position>::newLayer (LayerType type) noexcept
{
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
    layer.type = type;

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

            // The new layer's first sample plays the source's next position; map the source's
            // retrigger point into the new region accordingly.
            const auto length = std::int64_t{ p.end } + 1 - p.start;
            const auto o = std::int64_t{ p.position } - p.start + 1;
            const auto q = p.retriggerPosition - p.start;
            layer.retriggerPosition = std::int64_t{ start } - o + q + (q < o ? length : 0);
        }
        else
        {
            layer.captureFade.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
            layer.captureFade.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
            layer.retriggerPosition = start;

            if (p.isOverdubbing())
                layer.overdubFade.restart();

            p.overdubFade.release();
            p.outputFade.release();
        }
    }

    // The boundary follows the oldest layer also when that is the new one: after a layer laid
    // down from empty, and after a drop that moved the oldest onto this slot.
    if (oldest == s)
        oldestStart = layer.start;

    if (layer.start > positionLimit)
        rebasePositions();
}

template <typename Position>
void BasicEngine<Position>::rebasePositions() noexcept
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

    for (auto& layer : operations)
    {
        if (layer.type == LayerType::None)
            continue;

        const auto own = shiftFor (layer.start);
        layer.start = static_cast<Position> (layer.start - own);
        layer.end = static_cast<Position> (layer.end - own);
        layer.position = static_cast<Position> (layer.position - own);
        layer.crossfadePosition -= own;
        layer.retriggerPosition -= own;

        const auto source = shiftFor (layer.sourceStart);
        layer.sourceStart -= source;
        layer.sourceEnd -= source;
        layer.sourcePositionAtStart -= source;
        layer.readPosition -= source;
    }

    oldestStart = static_cast<Position> (oldestStart - shift);
}

template <typename Position>
float BasicEngine<Position>::render (Operation& layer, float dt, float x) noexcept
{
    if (retrigTrigger == 1)
    {
        const bool copying = layer.type == LayerType::Overdub || layer.type == LayerType::Multiply;

        if (layer.isCapturing() || (copying && layer.isOverdubbing()))
            return 0.0f;

        // A layer that has not rendered its first sample stands on its first position already;
        // moving it back one would write that sample outside its region.
        if (layer.started)
        {
            layer.crossfadePosition = layer.position;
            layer.position = static_cast<Position> (layer.retriggerPosition - 1);
            layer.retriggerFade.restart();
        }
    }

    layer.captureFade.update (dt);

    if (layer.type != LayerType::Record)
        layer.overdubFade.update (dt);

    layer.outputFade.update (dt);
    layer.retriggerFade.update (dt);

    const auto advanceHead = [&layer]
    {
        const auto old = layer.position;
        layer.position = old >= layer.end ? layer.start : static_cast<Position> (old + 1);
    };

    const auto advanceCrossfadeHead = [&layer]
    {
        if (++layer.crossfadePosition > layer.end)
            layer.crossfadePosition = layer.start;
    };

    const auto advanceReadHead = [&layer]
    {
        if (++layer.readPosition > layer.sourceEnd)
            layer.readPosition = layer.sourceStart;
    };

    const float a = layer.captureFade.gain;
    const float b = layer.overdubFade.gain;
    const float g = 1.0f - (b - feedback * b);
    float s = 0.0f;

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

            layer.started = true;
            auto& element = at (layer.position);

            switch (layer.captureFade.state)
            {
                case Fade::State::On:
                    element = x;
                    break;
                case Fade::State::Releasing:
                    s = element;
                    element = (1.0f - a) * s + a * x;
                    break;
                case Fade::State::Off:
                    s = element;
                    break;
            }

            break;
        }

        case LayerType::Overdub:
        {
            bool capturing = layer.isCapturing();

            if (layer.started)
            {
                if (capturing)
                {
                    advanceReadHead();

                    if (layer.readPosition == layer.sourcePositionAtStart)
                    {
                        layer.captureFade.release();
                        capturing = false;
                    }
                }

                advanceHead();
                advanceCrossfadeHead();
            }
            else
            {
                layer.sourcePositionAtStart = operations[layer.source].position;
                layer.readPosition = layer.sourcePositionAtStart;
                layer.end = static_cast<Position> (layer.sourceEnd + layer.start - layer.sourceStart);
            }

            layer.started = true;
            s = at (capturing ? layer.readPosition : std::int64_t{ layer.position });
            at (layer.position) = g * s + b * x;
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

            switch (layer.captureFade.state)
            {
                case Fade::State::On:
                    s = src;
                    element = src + b * x;
                    break;
                case Fade::State::Releasing:
                    s = (1.0f - a) * g * own + a * src;
                    element = s + b * x;
                    break;
                case Fade::State::Off:
                    s = own;
                    element = g * own + b * x;
                    break;
            }

            break;
        }

        case LayerType::None:
            return 0.0f;
    }

    const float d = layer.retriggerFade.gain;

    // Outside a retrigger crossfade the old head has no weight; skip reading it.
    if (d == 1.0f)
        return s * layer.outputFade.gain;

    return (s * d + (1.0f - d) * at (layer.crossfadePosition)) * layer.outputFade.gain;
}

template <typename Position>
void BasicEngine<Position>::updateWriteLevel (float dt) noexcept
{
    const auto& c = operations[current];
    const float target = (c.type == LayerType::Record && c.isCapturing()) || c.isOverdubbing() ? 1.0f : 0.0f;
    writeLevel = std::max (writeLevel - writeLevelFallRate * dt,
                           std::min (writeLevel + writeLevelRiseRate * dt, target));
}

template struct BasicOperation<std::int32_t>;
template struct BasicOperation<std::int64_t>;
template class BasicEngine<std::int32_t>;
template class BasicEngine<std::int64_t>;

} // namespace looper
