/*
 * Drives a LoopKeeper and two real engines through block-by-block playback and checks saving,
 * restoring, changing rate and importing. Rig plays a block by wrapping the engines' processing in
 * beginBlock and endBlock, while frozen copies the engines directly, giving a reference that does
 * not pass through the keeper. Tests call prepare before they play or hand anything over. A
 * restored or imported loop is only handed in by its call, so tests then play blocks through
 * settle until the keeper reports that it is done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "../support/ClickDetector.h"
#include "keeper/LoopKeeper.h"
#include "looper/LoopCopy.h"

namespace
{
constexpr unsigned long keeperLongest = 48000;
constexpr float fadeSeconds = 0.0025f;
constexpr int block = 256;

/** Two engines, a keeper, and blocks played the way the processor plays them. */
struct Rig
{
    // Declared before the keeper because members are built in this order and the keeper's
    // initializer uses the engines; destruction runs the other way, so the keeper goes first.
    std::array<looper::Engine, 2> engines{ looper::Engine (keeperLongest, 5),
                                           looper::Engine (keeperLongest, 5) };
    LoopKeeper keeper{ engines, keeperLongest, 5, fadeSeconds };
    // Sets the time step of the blocks played. A test that prepares the keeper for another rate
    // must change this as well, or the two disagree.
    double rate = 48000.0;
    // Position of the input across blocks, which keeps the sine continuous whatever the block
    // sizes.
    long sample = 0;
    std::vector<float> heard; // channel 0's output, when kept

    Rig()
    {
        for (auto& engine : engines)
        {
            engine.captureFadeTimes = { fadeSeconds, fadeSeconds };
            engine.outputFadeTimes = { fadeSeconds, fadeSeconds };
            engine.retriggerFadeTimes = { fadeSeconds, fadeSeconds };
            // With hold off, one trigger starts a recording and the next one ends it; recordLoop
            // depends on this.
            engine.recordHold = engine.overdubHold = engine.multiplyHold = false;
        }
    }

    static float input (long n, int channel)
    {
        // Channel 1 is half as loud, so mixed-up channels show. 0.0288 radians a sample is about
        // 220 Hz at 48 kHz, the pitch loopOf uses too.
        return (channel == 0 ? 0.5f : 0.25f) * std::sin (0.0288f * static_cast<float> (n));
    }

    /** One block; signals fire on its first sample. */
    void play (int count = block, int record = 0, int undo = 0, bool keep = false)
    {
        // The arrays bound count at 4,096. They start as zeros, so a block the keeper turns down
        // is heard as silence.
        std::array<std::array<float, 4096>, 2> in{}, out{};
        const float* inputs[] = { in[0].data(), in[1].data() };
        float* outputs[] = { out[0].data(), out[1].data() };
        const auto dt = static_cast<float> (1.0 / rate);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                in[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = input (sample + i, c);

        // When beginBlock returns false the engines are left alone and endBlock is not called, but
        // the input position still moves on below.
        if (keeper.beginBlock (inputs, 2, count, dt))
        {
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    auto& engine = engines[static_cast<std::size_t> (c)];
                    // Both engines get the same trigger on the same sample, which keeps their
                    // loops aligned; going back to 0 on the next sample makes it a single press.
                    engine.recordTrigger = i == 0 ? record : 0;
                    engine.undoTrigger = i == 0 ? undo : 0;
                    out[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                        engine.process (dt, in[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]);
                }

            keeper.endBlock (outputs, 2, count, 1.0f);
        }

        if (keep)
            heard.insert (heard.end(), out[0].begin(), out[0].begin() + count);

        sample += count;
    }

    /** A closed loop of `length` samples of the input, heard afterwards. */
    void recordLoop (long length)
    {
        // Blocks of one sample let the wait below stop on an exact sample. For a length of 24,000
        // it ends once the operation spans 23,999, and the closing press comes on the sample
        // after. Reading engine 0 is enough since both engines get the same triggers.
        play (1, 1);

        while (engines[0].operations[engines[0].current].end -
                   engines[0].operations[engines[0].current].start + 1 <
               length - 1)
            play (1);

        play (1, 1);
        // 1,024 samples, well past the 120 that a fade of 2.5 ms lasts at 48 kHz.
        play (4 * block);
    }

    looper::LoopImage frozen (looper::LoopCopy::Scope scope)
    {
        // The stores are sized up front to twice the longest loop, 96,000 samples a channel. The
        // copy has to be complete after a single step, because the image is returned right after
        // it. The engines are read directly, so no other thread may be playing blocks meanwhile.
        looper::LoopImage image;
        image.channels = 2;
        image.samples[0].assign (2 * keeperLongest, 0.0f);
        image.samples[1].assign (2 * keeperLongest, 0.0f);
        looper::LoopCopy copy;
        copy.begin (scope, image);
        looper::Engine* both[] = { &engines[0], &engines[1] };
        copy.step (both, 2, 1.0f, 0, false);
        return image;
    }

    void settle()
    {
        // Blocks move the keeper along, and the pause lets real time pass for work done outside
        // them. The limit of 2,000 rounds turns a keeper that never settles into a failed
        // assertion instead of a hang.
        for (int i = 0; i < 2000 && !keeper.isSettled(); ++i)
        {
            play();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ASSERT_TRUE (keeper.isSettled());
    }
};

std::vector<float> layerOf (const looper::LoopImage& image, std::size_t k, int channel)
{
    // Layers lie end to end in one vector per channel, so a layer is found by its offset: after a
    // first layer of 8,000 samples, the second starts at 8,000.
    const auto& samples = image.samples[static_cast<std::size_t> (channel)];
    const auto from = samples.begin() + image.offsetOf (k);
    return { from, from + image.layers[k].length };
}

/** A loop of a sine of another phase, as a restored state would bring it. */
looper::LoopImage loopOf (long length, double rate, float phase)
{
    looper::LoopImage image;
    image.sampleRate = rate;
    image.channels = 2;
    image.numLayers = 1;
    image.layers[0] = { looper::LayerType::Record, length };

    for (int c = 0; c < 2; ++c)
    {
        auto& samples = image.samples[static_cast<std::size_t> (c)];
        // The store has the full 96,000 samples, with zeros after the loop, so only the layer's
        // length says where the loop ends.
        samples.assign (2 * keeperLongest, 0.0f);

        for (long n = 0; n < length; ++n)
            samples[static_cast<std::size_t> (n)] =
                (c == 0 ? 0.5f : 0.25f) *
                std::sin (phase +
                          2.0f * 3.14159265f * 220.0f * static_cast<float> (n) / static_cast<float> (rate));
    }

    return image;
}
} // namespace

TEST (LoopKeeper, TakesTheLoopOutWhileBlocksComeAndWhenTheyDoNot)
{
    Rig rig;
    rig.keeper.prepare (rig.rate, 2);
    rig.recordLoop (30000);
    // Taken before the audio thread starts, since frozen reads the engines without any
    // coordination.
    const auto expected = rig.frozen (looper::LoopCopy::Scope::loop);
    ASSERT_EQ (expected.numLayers, 1u);

    // Blocks on another thread, as a host's audio thread plays them.
    std::atomic<bool> running{ true };
    std::thread audio (
        [&]
        {
            while (running.load())
                rig.play();
        });
    const auto start = std::chrono::steady_clock::now();
    const auto image = rig.keeper.takeLoop (looper::LoopCopy::Scope::loop);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread is stopped and joined before the first assertion: a fatal one returns from the
    // test, and destroying a thread that is still joinable ends the program.
    running = false;
    audio.join();

    ASSERT_EQ (image.numLayers, 1u);
    EXPECT_EQ (image.sampleRate, rig.rate);
    EXPECT_EQ (layerOf (image, 0, 0), layerOf (expected, 0, 0));
    EXPECT_EQ (layerOf (image, 0, 1), layerOf (expected, 0, 1));
    EXPECT_LT (took, std::chrono::milliseconds (250)); // it did not wait for blocks that never came

    // No blocks: after a while the saving thread copies the engines itself; and at once when
    // the host has stopped processing.
    const auto still = rig.keeper.takeLoop (looper::LoopCopy::Scope::history);
    rig.keeper.release();
    const auto stopped = rig.keeper.takeLoop (looper::LoopCopy::Scope::loop);
    EXPECT_EQ (layerOf (stopped, 0, 1), layerOf (expected, 0, 1));
    ASSERT_EQ (still.numLayers, 1u);
    EXPECT_EQ (layerOf (still, 0, 0), layerOf (expected, 0, 0));
}

TEST (LoopKeeper, ARestoreComesInAtABlockStartWithTheCrossfade)
{
    Rig rig;
    rig.keeper.prepare (rig.rate, 2);
    rig.recordLoop (24000);

    // Four blocks of the old loop are kept before the restore, so the recording covers the switch
    // itself.
    for (int i = 0; i < 4; ++i)
        rig.play (block, 0, 0, true);

    // The restored loop is the same sine a quarter of a cycle away: unfaded, the switch clicks.
    auto image = loopOf (24000, rig.rate, 1.5707963f);
    // Copied out first, because the image is moved into the keeper on the next line.
    const auto restored = layerOf (image, 0, 0);
    rig.keeper.restore (std::move (image));

    for (int i = 0; i < 40; ++i)
        rig.play (block, 0, 0, true);

    // These blocks are not kept, so the click search sees just the 44 blocks above, 11,264
    // samples.
    rig.settle();
    const auto click = clicks::findClick (rig.heard, 0.5);
    // The streamed text is evaluated only when the check fails, that is when click holds a value,
    // so reading through it is valid.
    EXPECT_FALSE (click.has_value()) << "a step of " << click->step << " at sample " << click->sample;

    // Now the restored loop plays from its start.
    const auto now = rig.frozen (looper::LoopCopy::Scope::loop);
    ASSERT_EQ (now.numLayers, 1u);
    EXPECT_EQ (layerOf (now, 0, 0), restored);
    EXPECT_FALSE (rig.engines[0].empty);
}

TEST (LoopKeeper, ASaveBeforeTheRestoredLoopIsTakenOverSavesTheRestoredLoop)
{
    Rig rig;
    rig.keeper.prepare (rig.rate, 2);
    rig.recordLoop (10000);

    auto image = loopOf (5000, rig.rate, 0.3f);
    const auto restored = layerOf (image, 0, 1);
    rig.keeper.restore (std::move (image));

    // No block has come since the restore, so the engines still hold the recorded loop of 10,000
    // samples; the save has to come from the loop that is waiting.
    const auto saved = rig.keeper.takeLoop (looper::LoopCopy::Scope::loop);
    ASSERT_EQ (saved.numLayers, 1u);
    EXPECT_EQ (layerOf (saved, 0, 1), restored);

    // And it is still to come in.
    rig.play();
    rig.settle();
    // The save must have copied the waiting loop without using it up, or the engines would not end
    // up with it.
    EXPECT_EQ (layerOf (rig.frozen (looper::LoopCopy::Scope::loop), 0, 1), restored);
}

TEST (LoopKeeper, ALoopFromAnotherRateIsResampledBeforeAndAfterTheRestore)
{
    Rig rig;
    rig.keeper.prepare (48000.0, 2);

    // Saved at 44.1 kHz, played at 48 kHz: half a second either way.
    rig.keeper.restore (loopOf (22050, 44100.0, 0.0f));
    rig.settle();
    EXPECT_EQ (rig.frozen (looper::LoopCopy::Scope::loop).layers[0].length, 24000);

    // The host moves to 96 kHz: the loop is away to be resampled, and comes back as long in seconds.
    rig.rate = 96000.0;
    rig.keeper.prepare (96000.0, 2);
    // No block has been played since prepare, so it is prepare itself that took the layers out of
    // the engines.
    EXPECT_FALSE (rig.engines[0].holdsLayers());
    rig.settle();
    // 24,000 samples at 48 kHz are 48,000 at 96 kHz, which just equals keeperLongest, so nothing
    // is cut.
    EXPECT_EQ (rig.frozen (looper::LoopCopy::Scope::loop).layers[0].length, 48000);
}

TEST (LoopKeeper, AnImportedLoopIsANewLayerOnBothChannels)
{
    Rig rig;
    rig.keeper.prepare (rig.rate, 2);
    rig.recordLoop (8000);

    // 6,000 samples at 24 kHz last a quarter of a second, hence the 12,000 expected at 48 kHz. The
    // image is made mono and trimmed to its own length, unlike the full stores a restore is given
    // here.
    auto image = loopOf (6000, 24000.0, 0.0f);
    image.channels = 1;
    image.samples[1] = {};
    image.samples[0].resize (6000);
    rig.keeper.importLoop (std::move (image));
    rig.settle();

    const auto history = rig.frozen (looper::LoopCopy::Scope::history);
    ASSERT_EQ (history.numLayers, 2u);
    EXPECT_EQ (history.heard, 1u);
    EXPECT_EQ (history.layers[1].length, 12000);
    // The one channel of the import must reach both engines unchanged, without the half level that
    // loopOf gives a second channel.
    EXPECT_EQ (layerOf (history, 1, 0), layerOf (history, 1, 1));

    // One undo goes back to the recorded loop, which shows that the import was laid on top of it
    // and did not replace it.
    rig.play (block, 0, 1);
    EXPECT_EQ (rig.engines[0].current, rig.engines[0].oldest);
}
