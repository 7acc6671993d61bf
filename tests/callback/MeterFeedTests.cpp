/*
 * Plays scripted parameter cues through a processor block by block and checks what its meters
 * publish for each block. A table pairs each script with the levels expected at given blocks. The
 * first test runs every script on a processor of its own, reads and clears all meters after each
 * block, and judges the collected levels once the script is over. Because a read clears the meter,
 * a zero means that nothing was published since the read before, so each meter must be read
 * exactly once a block. The second test stores known values and expects a block of no samples to
 * leave them alone.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr int meterBlock = 480;
constexpr int numBlocks = 8;
// One past the last operation meter. It lets a check name any meter by one number, but it is not a
// valid index into the operation meters themselves.
constexpr size_t loopMeterIndex = quillmoor::numOperations;
constexpr size_t speedMeter = quillmoor::operationOf (quillmoor::Parameter::speed);
constexpr size_t replaceMeter = quillmoor::operationOf (quillmoor::Parameter::replace);
constexpr size_t substituteMeter = quillmoor::operationOf (quillmoor::Parameter::substitute);
constexpr size_t insertMeter = quillmoor::operationOf (quillmoor::Parameter::insert);
constexpr size_t captureMeter = quillmoor::operationOf (quillmoor::Parameter::capture);

// Levels are told apart by range, not by value, so the checks do not depend on how fast a meter
// fades, only on its not reaching zero where a case expects it to be fading.
enum class Level
{
    zero,   // nothing published since the last read
    full,   // exactly 1
    fading, // above 0 and below 1
};

struct MeterCheck
{
    int block;
    size_t meter; // the operation meters in operation order, then the loop meter
    Level level;
};

struct MeterCase
{
    const char* name;
    // Cue samples count from the start of the whole script; the test turns them into positions
    // within a block.
    std::vector<harness::Cue> cues;
    std::vector<MeterCheck> checks;
};

// Each press lasts a whole block: every cue falls on a block boundary, so no block is split.
std::vector<harness::Cue> press (int sample, const char* id)
{
    return harness::tap (sample, id, meterBlock);
}

// Record from block 1 to block 3: a loop of 960 samples. Its head sits on the loop start on the
// first recorded sample and again in blocks 3, 5 and 7.
const auto loop = harness::join ({ press (480, "record"), press (1440, "record") });

// Plain meter numbers follow the operation order: 0 record, 1 overdub, 2 multiply, 3 retrig, 4
// undo, 5 redo, 6 mute, 7 reset, 8 reverse. A cue at 1920 falls in block 4, as 1920 / 480 = 4, so
// block 3 is the last one before it. An operation that goes on stays full in later blocks, while a
// press that only flashes is fading in the next. That is how a refused multiply, full in block 5
// and fading in 6 and 7, differs from an accepted one, still full in block 7.
const std::vector<MeterCase> meterCases{
    { "record lights while recording",
      loop,
      { { 0, 0, Level::zero }, { 1, 0, Level::full }, { 2, 0, Level::full }, { 3, 0, Level::fading } } },
    { "overdub lights while overdubbing",
      harness::join ({ loop, press (1920, "overdub") }),
      { { 3, 1, Level::zero }, { 4, 1, Level::full }, { 7, 1, Level::full }, { 4, 0, Level::fading } } },
    { "multiply lights while multiplying",
      harness::join ({ loop, press (1920, "multiply") }),
      { { 3, 2, Level::zero }, { 4, 2, Level::full }, { 7, 2, Level::full } } },
    { "retrig flashes on its press",
      harness::join ({ loop, press (1920, "retrig") }),
      { { 3, 3, Level::zero }, { 4, 3, Level::full }, { 5, 3, Level::fading } } },
    { "undo flashes on its press",
      harness::join ({ loop, press (1920, "undo") }),
      { { 3, 4, Level::zero }, { 4, 4, Level::full }, { 5, 4, Level::fading } } },
    { "redo flashes on its press",
      harness::join ({ loop, press (1920, "redo") }),
      { { 3, 5, Level::zero }, { 4, 5, Level::full }, { 5, 5, Level::fading } } },
    { "reset flashes on its press",
      harness::join ({ loop, press (1920, "reset") }),
      { { 3, 7, Level::zero }, { 4, 7, Level::full }, { 5, 7, Level::fading } } },
    { "mute shows its value",
      { { 960, "mute", 1.0f } },
      { { 1, 6, Level::zero }, { 2, 6, Level::full }, { 7, 6, Level::full } } },
    { "the loop meter flashes where the loop starts over",
      loop,
      { { 0, loopMeterIndex, Level::zero },
        { 1, loopMeterIndex, Level::full },
        { 2, loopMeterIndex, Level::fading },
        { 3, loopMeterIndex, Level::full },
        { 4, loopMeterIndex, Level::fading },
        { 5, loopMeterIndex, Level::full },
        { 6, loopMeterIndex, Level::fading },
        { 7, loopMeterIndex, Level::full } } },
    { "capture flashes on its press",
      press (960, "capture"),
      { { 1, captureMeter, Level::zero },
        { 2, captureMeter, Level::full },
        { 3, captureMeter, Level::fading } } },
    { "capture on a playing loop, which ignores it, still flashes",
      harness::join ({ loop, press (1920, "capture") }),
      { { 3, captureMeter, Level::zero },
        { 4, captureMeter, Level::full },
        { 5, captureMeter, Level::fading } } },
    { "a press that changes nothing still flashes",
      { { 960, "undo", 1.0f } },
      { { 1, 4, Level::zero }, { 2, 4, Level::full }, { 2, loopMeterIndex, Level::zero } } },
    { "reverse lights while the loop plays backwards",
      harness::join ({ loop, { { 1920, "reverse", 1.0f }, { 2880, "reverse", 0.0f } } }),
      { { 3, 8, Level::zero }, { 4, 8, Level::full }, { 5, 8, Level::full }, { 6, 8, Level::fading } } },
    { "speed lights while the loop plays at another speed",
      harness::join ({ loop, { { 1920, "speed", 0.0f }, { 2880, "speed", 1.0f } } }),
      { { 3, speedMeter, Level::zero }, { 4, speedMeter, Level::full }, { 5, speedMeter, Level::full } } },
    { "a multiply refused backwards flashes",
      harness::join ({ loop, { { 1920, "reverse", 1.0f } }, press (2400, "multiply") }),
      { { 4, 2, Level::zero }, { 5, 2, Level::full }, { 6, 2, Level::fading }, { 7, 2, Level::fading } } },
    { "replace lights while replacing, and overdub does not",
      harness::join ({ loop, press (1920, "replace") }),
      { { 3, replaceMeter, Level::zero },
        { 4, replaceMeter, Level::full },
        { 7, replaceMeter, Level::full },
        { 4, 1, Level::zero },
        { 4, substituteMeter, Level::zero } } },
    { "substitute lights while substituting",
      harness::join ({ loop, press (1920, "substitute"), press (2880, "substitute") }),
      { { 3, substituteMeter, Level::zero },
        { 4, substituteMeter, Level::full },
        { 6, substituteMeter, Level::fading },
        { 4, 1, Level::zero },
        { 4, replaceMeter, Level::zero } } },
    { "insert lights while it records and goes out as the loop follows on",
      harness::join ({ loop, press (1920, "insert"), press (2880, "insert") }),
      { { 3, insertMeter, Level::zero },
        { 5, insertMeter, Level::full },
        { 6, insertMeter, Level::fading },
        { 4, 1, Level::zero } } },
    { "an insert refused backwards flashes",
      harness::join ({ loop, { { 1920, "reverse", 1.0f } }, press (2400, "insert") }),
      { { 4, insertMeter, Level::zero },
        { 5, insertMeter, Level::full },
        { 6, insertMeter, Level::fading } } },
    { "the loop meter flashes where a pass backwards begins",
      harness::join ({ { { 0, "reverse", 1.0f } }, loop }),
      { { 1, loopMeterIndex, Level::full },
        { 2, loopMeterIndex, Level::fading },
        { 3, loopMeterIndex, Level::full },
        { 4, loopMeterIndex, Level::fading },
        { 5, loopMeterIndex, Level::full },
        { 6, loopMeterIndex, Level::fading },
        { 7, loopMeterIndex, Level::full } } },
};

// Reads and clears in one atomic step, so a value published between a separate read and write
// could not be lost. A second call before the next block would return 0.
float meterValue (LooperAudioProcessor& processor, size_t meter)
{
    // The loop meter lives outside the operation meters, so its number must be caught before it is
    // used as an index.
    auto& m = meter == loopMeterIndex ? ProcessorProbe (processor).loopMeter()
                                      : ProcessorProbe (processor).operationMeters()[meter];
    return m.value.exchange (0.0f);
}
} // namespace

TEST (ProcessorMeters, EachMeterIsFedFromItsOwnSourceAndPublishedPerBlock)
{
    for (const auto& c : meterCases)
    {
        SCOPED_TRACE (c.name);
        // Loops, held operations and fading meters would carry over from one case to the next, so
        // each case gets a new processor, prepared for the block size the cues are laid out for.
        auto processor = harness::makeProcessor (2, meterBlock);
        std::vector<std::vector<float>> published;

        // The window's part: read and clear every meter after each block.
        for (int block = 0; block < numBlocks; ++block)
        {
            std::vector<harness::Cue> cues;

            // The range is half open, so a cue on a boundary goes to one block only. Record's
            // press at 480 becomes sample 0 of block 1, and its release at 960 becomes sample 0 of
            // block 2.
            for (const auto& cue : c.cues)
                if (cue.sample >= block * meterBlock && cue.sample < (block + 1) * meterBlock)
                    cues.push_back ({ cue.sample - block * meterBlock, cue.id, cue.value });

            // The input stays at 0.25 throughout, so a meter that reads exactly 1 shows the state
            // of its operation and not the level of the signal.
            harness::run (*processor,
                          { std::vector<float> (meterBlock, 0.25f), std::vector<float> (meterBlock, 0.25f) },
                          meterBlock, cues);
            std::vector<float> levels;

            // The bound is inclusive: the loop meter comes last, at the place the checks look for
            // it. Meters without a check are read as well, so that every one is cleared for the
            // next block.
            for (size_t m = 0; m <= loopMeterIndex; ++m)
                levels.push_back (meterValue (*processor, m));

            published.push_back (levels);
        }

        for (const auto& check : c.checks)
        {
            // All blocks have been played by now, so a case may list its checks in any order, as
            // the overdub case does with block 7 before block 4.
            const auto level = published[static_cast<size_t> (check.block)][check.meter];
            SCOPED_TRACE (testing::Message()
                          << "block " << check.block << " meter " << check.meter << " level " << level);

            switch (check.level)
            {
                case Level::zero:
                    EXPECT_EQ (level, 0.0f);
                    break;
                case Level::full:
                    EXPECT_EQ (level, 1.0f);
                    break;
                // Both bounds are strict: a meter that drops to zero within a block fails, and so
                // does one that does not fall at all.
                case Level::fading:
                    EXPECT_GT (level, 0.0f);
                    EXPECT_LT (level, 1.0f);
                    break;
            }
        }
    }
}

TEST (ProcessorMeters, AnEmptyBlockLeavesEveryPublishedValueAsItWas)
{
    auto processor = harness::makeProcessor (2, meterBlock);
    // A normal block comes first, with mute at 0.5, so the processor has a state of its own that
    // differs from the 0.6 stored for mute's meter below.
    harness::run (*processor,
                  { std::vector<float> (meterBlock, 0.0f), std::vector<float> (meterBlock, 0.0f) },
                  meterBlock, { { 0, "mute", 0.5f } });

    // Each meter gets a different value, so a value that was cleared, faded or written to the
    // wrong meter shows up, and the index in the message tells which.
    for (size_t m = 0; m < quillmoor::numOperations; ++m)
        ProcessorProbe (*processor).operationMeters()[m].value.store (0.1f * static_cast<float> (m));

    ProcessorProbe (*processor).loopMeter().value.store (0.9f);

    // Two channels but no samples: the block is valid and has nothing to process.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (empty, midi);

    // The expected value comes from the same float expression that was stored, so exact equality
    // holds without a tolerance.
    for (size_t m = 0; m < quillmoor::numOperations; ++m)
        EXPECT_EQ (ProcessorProbe (*processor).operationMeters()[m].value.load(),
                   0.1f * static_cast<float> (m))
            << m;

    EXPECT_EQ (ProcessorProbe (*processor).loopMeter().value.load(), 0.9f);
}
