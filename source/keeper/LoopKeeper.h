#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "handoff/HandOff.h"
#include "handoff/SharedValue.h"
#include "looper/Engine.h"
#include "looper/LoopCopy.h"
#include "looper/LoopImage.h"
#include "looper/LoopImport.h"

/** Keeps the loop across the threads that want it: the host's saving thread takes it out, a
    restore or an import brings one in, a new sample rate has it resampled, all while the audio
    thread plays the engines and owns them.

    Taking out: the audio thread copies the loop at the start of each block, at most
    samplesPerSample samples per channel and sample of the block (see looper::LoopCopy), and the
    saving thread waits for it. When no blocks come (the host stopped processing), the saving
    thread takes the engines over between two blocks and copies them itself; a block that
    starts meanwhile leaves the engines alone.

    Bringing in: a loop is laid out into a new pair of engines off the audio thread (resampled
    first, on the keeper's worker thread, if it was taken at another rate), and the audio thread
    swaps them in at the start of a block without a lock or an allocation: the new loop fades in
    over the fade time while the replaced engines go on playing and fade out, and are then
    handed back to be freed off the audio thread. Only one such pair exists at a time besides
    the engines playing. An import is resampled the same way and then written in as a new layer
    (see looper::LoopImport).
*/
class LoopKeeper final
{
public:
    using Scope = looper::LoopCopy::Scope;

    /** How many samples per channel the audio thread copies or writes per sample of a block. */
    static constexpr int samplesPerSample = 128;

    LoopKeeper (std::array<looper::Engine, 2>& engines, unsigned long longestLoop, unsigned long historySize,
                float fadeSeconds);
    ~LoopKeeper();

    //==============================================================================
    // Any thread but the audio thread.

    /** The loop, or the history, as the engines hold it now (or as a restore not taken over yet
        will hold it), at the rate it plays at. Empty when nothing is recorded. */
    looper::LoopImage takeLoop (Scope scope);

    /** Replaces the loop with the image, once it is laid out (and resampled); the image's sample
        vectors should be a store long (two longest loops) so that they become the engines'
        stores without a copy. Backwards, it plays from the loop's end backwards from its first
        sample on, as the restored state asks. */
    void restore (looper::LoopImage image, bool backwards = false);

    /** Drops what a restore would replace (a restore not yet taken over, one being resampled, a
        replaced loop still fading out), so that the next one can be read with no more than one
        extra store in memory. */
    void makeRoomForRestore();

    /** Brings the image's heard layer in as a new layer, resampled to the rate playing. */
    void importLoop (looper::LoopImage image);

    /** Nothing is being resampled, laid out, swapped in, faded out or imported. */
    bool isSettled() const;

    /** Counts the times the engines were replaced (a restore or a new rate taken over), on
        whichever thread held them. */
    std::uint64_t replacements() const noexcept { return replaced.load (std::memory_order_acquire); }

    /** Any thread but the audio thread: runs use() while it holds the engines, once a block that
        runs has ended (waiting in steps for it); a block that starts meanwhile leaves the engines
        alone. The saving thread copies the loop so when no blocks come. */
    template <typename Use>
    void withEnginesHeld (Use&& use)
    {
        claimEngines();
        use();
        releaseEngines();
    }

    //==============================================================================
    // From prepareToPlay and releaseResources, while no block is being processed.

    /** With offline set (a bounce, not a performance) a loop to be resampled is ready before
        this returns, so that the same render always gives the same samples. */
    void prepare (double sampleRate, int numChannels, bool offline = false);
    void release();

    //==============================================================================
    // The audio thread.

    /** At the start of a block, before the engines play it. Returns false if the engines must
        be left alone in this block (a saving thread holds them: no block came for a while). */
    bool beginBlock (const float* const* input, int numChannels, int numSamples, float samplePeriod) noexcept;

    /** After a block that beginBlock allowed: adds what a replaced loop still sounds, times
        loopGain. */
    void endBlock (float* const* output, int numChannels, int numSamples, float loopGain) noexcept;

private:
    struct Prepared
    {
        std::vector<looper::Engine> engines;
        looper::LoopImage layout; // the layers and their rate, without samples
    };

    // Offered by a saving thread, filled by the audio thread over the blocks it is in use, and
    // given back once the image is whole.
    struct CopyRequest
    {
        looper::LoopImage image;
        Scope scope = Scope::loop;
        std::uint64_t versionAtStart = 0;
    };

    struct Import
    {
        looper::LoopImage image;
    };

    // Who holds the engines.
    enum Holder
    {
        heldByNoOne,
        heldByAudio,
        heldBySaver
    };

    // Non-audio side.
    std::unique_ptr<Prepared> layOut (looper::LoopImage image, bool backwards) const;
    void post (std::unique_ptr<Prepared> prepared);
    void resampleOnWorker (looper::LoopImage image, bool asImport, bool backwards);
    looper::LoopImage imageOf (const Prepared& prepared, bool moveSamples) const;
    looper::LoopImage storeSizedImage (int channels) const;
    void takeOverNow();
    void dropWhatARestoreReplaces();
    void claimEngines();
    void releaseEngines();
    void collectRetired();
    void wakeWorker();
    void waitForWorker (std::unique_lock<std::mutex>& lock);
    void runWorker();

    /** Which looper this is and how far its material has got: a loop taken now is this take. */
    std::uint64_t currentTake() const noexcept;
    void noteChanges() noexcept;

    // Audio side.
    void takeOver (Prepared& prepared) noexcept;
    void fadeOut (const float* const* input, int numChannels, int numSamples, float samplePeriod) noexcept;

    std::array<looper::Engine, 2>& engines;
    const unsigned long longestLoop;
    const unsigned long historySize;
    const float fadeSeconds;

    // Who holds the engines: the audio thread only ever tries, another thread waits in steps.
    quillmoor::SharedValue<int> owner{ heldByNoOne };
    // A restored loop's engines, laid out off the audio thread: offered, in use while the engines
    // they replaced fade out in them, and given back to be freed.
    quillmoor::HandOff<Prepared> restores;
    // A save's copy of the loop, and an import's layer.
    quillmoor::HandOff<CopyRequest> copies;
    quillmoor::HandOff<Import> imports;
    std::atomic<long> blocksBegun{ 0 };
    std::atomic<std::thread::id> audioThread{};
    std::atomic<bool> holdsLayers{ false }; // as the engines were at the last block's start or end
    std::atomic<std::uint64_t> replaced{ 0 };
    // Counts the blocks after which the material may differ from before (something written,
    // a layer laid down or dropped, another heard); with the keeper's own number, a loop's take.
    std::atomic<std::uint64_t> materialVersion{ 1 };
    const std::uint64_t identity;
    std::uint64_t lastSignature = 0; // audio thread: the history as the last block left it
    std::atomic<bool> active{ false };
    std::atomic<bool> offline{ false };
    std::atomic<double> currentRate{ 0.0 };
    std::atomic<double> liveRate{ 0.0 };
    std::atomic<int> channels{ 2 };

    // Audio thread (or whoever holds the engines).
    looper::LoopCopy copy;
    looper::LoopImport import;
    long fadeLength = 0;
    long fadeDone = 0;
    static constexpr int maxFadeSamples = 2048;
    std::array<std::array<float, maxFadeSamples>, 2> fadeScratch{};
    int fadeScratchSamples = 0;

    // The locks, of the non-audio side only (the audio thread takes none). Whoever holds more
    // than one took them in this order, and no thread waits, for the worker or for a block,
    // while it holds a lock that the awaited work takes:
    //  1. sideMutex: one caller at a time. Held while waiting for the worker and for the audio
    //     thread, neither of which ever takes it.
    //  2. rateMutex: held where the rate changes, and by a resampling job on the worker while it
    //     checks the rate and posts a loop laid out for it. So nobody waits for the worker while
    //     holding it.
    //  3. workerMutex: the job queue and the worker's state; held only for moments, and released
    //     by the wait for the worker.
    std::mutex sideMutex;
    std::mutex rateMutex;
    mutable std::mutex workerMutex;
    std::condition_variable workerChanged;
    std::deque<std::function<void()>> jobs;
    bool workerBusy = false;
    bool stopping = false;
    std::atomic<bool> cancelWork{ false };
    std::thread worker;
};
