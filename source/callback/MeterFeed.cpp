/*
 * Feeds a meter per operation and one for the loop with a value per sample, mostly 1 while
 * something is on and 0 otherwise. Within a block, framed by beginBlock and endBlock, samples go
 * either one by one to feedSample, which looks at presses and the engine afresh, or as a run to
 * feedSteadySpan, which takes a stretch without presses in one go. Both use the same tests of the
 * layer, so a stretch in which nothing changes gives the same values either way.
 */
#include "callback/MeterFeed.h"

namespace quillmoor
{
namespace
{
constexpr float attackMs = 0.0f;
constexpr float releaseMs = 250.0f;

// Only On counts: a fade in any other state reads as not capturing, so the meter's input drops to
// 0 as soon as the fade leaves On.
bool isCapturing (const looper::Operation& op) noexcept
{
    return op.captureFade.state == looper::Fade::State::On;
}

bool isOverdubbing (const looper::Operation& op) noexcept
{
    return op.overdubFade.state == looper::Fade::State::On;
}

float recording (const looper::Operation& layer) noexcept
{
    return layer.type == looper::Operation::Type::Record && isCapturing (layer) ? 1.0f : 0.0f;
}

// The layer's type is not looked at, so an overdub fade that is on counts for other types too,
// unless the layer replaces.
float overdubbing (const looper::Operation& layer) noexcept
{
    return isOverdubbing (layer) && !layer.replaces ? 1.0f : 0.0f;
}

// Replacing, or substituting: an overdub that takes the place of what is under the head.
float punching (const looper::Operation& layer, bool mutes) noexcept
{
    // mutes says which of the two meters asks: true matches a layer that silences what it
    // replaces, false one that leaves it heard.
    return isOverdubbing (layer) && layer.replaces && layer.mutesReplaced == mutes &&
                   layer.type == looper::Operation::Type::Overdub
               ? 1.0f
               : 0.0f;
}

float inserting (const looper::Operation& layer) noexcept
{
    return layer.type == looper::Operation::Type::Insert ? 1.0f : 0.0f;
}

float multiplying (const looper::Operation& layer) noexcept
{
    return layer.type == looper::Operation::Type::Multiply && isCapturing (layer) ? 1.0f : 0.0f;
}

// Where the head begins a pass of the layer: the loop's musical start, or backwards the sample
// before it, the loop's last.
std::int64_t passStart (const looper::Operation& layer) noexcept
{
    if (!layer.reversed)
        return layer.retriggerPosition;

    // end is the loop's last sample itself, not one past it. With start 100 and end 500, a
    // retrigger position of 100 gives 500 and one of 300 gives 299.
    return layer.retriggerPosition <= layer.start ? std::int64_t{ layer.end } : layer.retriggerPosition - 1;
}

constexpr std::size_t pressMeters[] = { operationOf (Parameter::retrig), operationOf (Parameter::undo),
                                        operationOf (Parameter::redo), operationOf (Parameter::reset),
                                        operationOf (Parameter::capture) };
constexpr auto muteMeter = operationOf (Parameter::mute);
constexpr auto recordMeter = operationOf (Parameter::record);
constexpr auto overdubMeter = operationOf (Parameter::overdub);
constexpr auto multiplyMeter = operationOf (Parameter::multiply);
constexpr auto reverseMeter = operationOf (Parameter::reverse);
constexpr auto speedMeter = operationOf (Parameter::speed);
constexpr auto replaceMeter = operationOf (Parameter::replace);
constexpr auto substituteMeter = operationOf (Parameter::substitute);
constexpr auto insertMeter = operationOf (Parameter::insert);
} // namespace

// An empty engine begins no pass, whatever positions its current layer holds.
bool MeterFeed::onPassStart (const looper::Engine& engine) noexcept
{
    const auto& layer = engine.operations[engine.current];
    return !engine.empty && layer.position == passStart (layer);
}

MeterFeed::MeterFeed (std::array<PulseMeter, numOperations>& operationMeters, PulseMeter& loopMeter) noexcept
    : operations (operationMeters), loop (loopMeter)
{
}

void MeterFeed::prepare (double sampleRate, int maximumBlockSize)
{
    // A negative int would turn into a huge unsigned block size, -1 into 4,294,967,295, so it is
    // raised to 0 first.
    spec = { sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumBlockSize)), 1 };

    for (auto& meter : operations)
        meter.prepare (spec, attackMs, releaseMs);

    loop.prepare (spec, attackMs, releaseMs);
}

void MeterFeed::beginBlock() noexcept
{
    for (auto& meter : operations)
        meter.beginBlock();

    loop.beginBlock();
}

void MeterFeed::feedSample (const Signals& signals, float mute, const looper::Engine& engine,
                            bool atOtherSpeed, const bool* passStarted) noexcept
{
    for (auto press : pressMeters)
        operations[press].pushSample (signals[press] > 0 ? 1.0f : 0.0f);

    // Passed on as it is, so a mute between 0 and 1 shows as such.
    operations[muteMeter].pushSample (mute);

    const auto& layer = engine.operations[engine.current];
    operations[recordMeter].pushSample (recording (layer));
    operations[overdubMeter].pushSample (overdubbing (layer));

    // A press refused shows as a flash; the count is looked at on a press only, so that a loop
    // brought in with engines that count afresh flashes nothing.
    const auto refused = signals[multiplyMeter] > 0 && engine.refusedMultiplies != refusedMultiplies;
    refusedMultiplies = engine.refusedMultiplies;
    operations[multiplyMeter].pushSample (refused ? 1.0f : multiplying (layer));
    operations[reverseMeter].pushSample (engine.reversed ? 1.0f : 0.0f);
    operations[speedMeter].pushSample (atOtherSpeed ? 1.0f : 0.0f);
    operations[replaceMeter].pushSample (punching (layer, true));
    operations[substituteMeter].pushSample (punching (layer, false));
    // Multiply and insert are counted apart, so that a refusal of one does not flash the other's
    // meter.
    const auto insertRefused = signals[insertMeter] > 0 && engine.refusedInserts != refusedInserts;
    refusedInserts = engine.refusedInserts;
    operations[insertMeter].pushSample (insertRefused ? 1.0f : inserting (layer));
    loop.pushSample ((passStarted != nullptr ? *passStarted : onPassStart (engine)) ? 1.0f : 0.0f);
}

void MeterFeed::feedSteadySpan (const looper::Operation& layer, bool engineEmpty, bool engineReversed,
                                float mute, int count, bool atOtherSpeed,
                                const std::uint8_t* passStarts) noexcept
{
    // The span must hold no press: these meters get 0 for its whole length, and a refusal, which
    // shows only on a press, cannot show here.
    for (auto press : pressMeters)
        operations[press].pushRepeated (0.0f, count);

    operations[muteMeter].pushRepeated (mute, count);
    operations[recordMeter].pushRepeated (recording (layer), count);
    operations[overdubMeter].pushRepeated (overdubbing (layer), count);
    operations[multiplyMeter].pushRepeated (multiplying (layer), count);
    operations[reverseMeter].pushRepeated (engineReversed ? 1.0f : 0.0f, count);
    operations[speedMeter].pushRepeated (atOtherSpeed ? 1.0f : 0.0f, count);
    operations[replaceMeter].pushRepeated (punching (layer, true), count);
    operations[substituteMeter].pushRepeated (punching (layer, false), count);
    operations[insertMeter].pushRepeated (inserting (layer), count);

    if (passStarts != nullptr)
    {
        // The passes begun, one a sample at most; runs of nothing between them.
        int from = 0;

        // With 8 samples and passes at 2 and 5, the meter gets two 0s, a 1, two 0s, a 1 and two
        // 0s. The run between two passes is empty when they follow each other directly.
        for (int i = 0; i < count; ++i)
            if (passStarts[i] != 0)
            {
                loop.pushRepeated (0.0f, i - from);
                loop.pushSample (1.0f);
                from = i + 1;
            }

        loop.pushRepeated (0.0f, count - from);
        return;
    }

    // The head stood on `count` consecutive positions, ending where it is now, stepping its way.
    const auto last = std::int64_t{ layer.position };
    // Forwards, a head now at 110 after 20 samples began at 91, so a pass start at 100 gives 100 -
    // 91 = 9. Backwards, a head now at 90 began at 109, so a pass start at 99 gives 109 - 99 = 10.
    // An empty engine gives -1, which fails the test below. The sum holds only if the head neither
    // jumped nor wrapped within the span.
    const auto hit = engineEmpty      ? -1
                     : layer.reversed ? last + count - 1 - passStart (layer)
                                      : passStart (layer) - (last - count + 1);

    if (hit >= 0 && hit < count)
    {
        // The pieces must add up to count, here 9, 1 and 10 for 20 samples, to keep this meter in
        // step with the others.
        loop.pushRepeated (0.0f, static_cast<int> (hit));
        loop.pushSample (1.0f);
        loop.pushRepeated (0.0f, count - static_cast<int> (hit) - 1);
    }
    else
    {
        loop.pushRepeated (0.0f, count);
    }
}

void MeterFeed::endBlock() noexcept
{
    for (auto& meter : operations)
        meter.endBlock();

    loop.endBlock();
}

} // namespace quillmoor
