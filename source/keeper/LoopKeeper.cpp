#include "keeper/LoopKeeper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "handoff/Backoff.h"
#include "keeper/LoopResampler.h"
#include "looper/LoopLayout.h"

namespace
{
// A save waits this long for a block before it takes the engines over itself.
constexpr auto noBlocksFor = std::chrono::milliseconds (250);
// While something is on its way to the audio thread or back, the worker looks this often for
// what is to be freed.
constexpr auto collectEvery = std::chrono::milliseconds (20);

looper::LoopImage withoutSamples (const looper::LoopImage& image)
{
    looper::LoopImage layout;
    layout.sampleRate = image.sampleRate;
    layout.channels = image.channels;
    layout.numLayers = image.numLayers;
    layout.layers = image.layers;
    layout.heard = image.heard;
    layout.silent = image.silent;
    layout.songPlace = image.songPlace;
    return layout;
}

/** Keeps only the heard layer: the loop, where a history was taken. */
void keepHeardLayer (looper::LoopImage& image)
{
    if (image.isEmpty() || image.silent)
    {
        image.clear();
        return;
    }

    // With layers of 100 and 200 samples and the second one heard, samples 100 to 299 move to 0 to
    // 199 and the rest is cut off.
    const auto offset = static_cast<std::ptrdiff_t> (image.offsetOf (image.heard));
    const auto length = static_cast<std::ptrdiff_t> (image.layers[image.heard].length);

    for (auto& samples : image.samples)
        if (!samples.empty())
        {
            std::copy (samples.begin() + offset, samples.begin() + offset + length, samples.begin());
            samples.resize (static_cast<std::size_t> (length));
            samples.shrink_to_fit();
        }

    // Copied while heard still points at the old slot, then heard is set to 0.
    image.layers[0] = image.layers[image.heard];
    image.numLayers = 1;
    image.heard = 0;
}
} // namespace

// Two 32-bit draws make the identity, which goes into currentTake so that the takes of two loopers
// differ. The worker starts in this list, so what runWorker uses has to be declared before it in
// the class.
LoopKeeper::LoopKeeper (std::array<looper::Engine, 2>& e, unsigned long longest, unsigned long history,
                        float fade)
    : engines (e), longestLoop (longest), historySize (history), fadeSeconds (fade),
      identity ((static_cast<std::uint64_t> (std::random_device{}()) << 32) ^ std::random_device{}()),
      worker ([this] { runWorker(); })
{
}

std::uint64_t LoopKeeper::currentTake() const noexcept
{
    // A mix of the two (splitmix64's finaliser), never 0.
    auto z = identity + 0x9e3779b97f4a7c15ull * materialVersion.load (std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // 0 is reserved for an image whose material changed during the copy; restore doesn't match it
    // with anything.
    return z == 0 ? 1 : z;
}

void LoopKeeper::noteChanges() noexcept
{
    // Whoever holds the engines: the history as it stands, and whether any layer writes.
    const auto& engine = engines[0];
    // The empty flag sits in bit 0 and the three slot numbers start at bits 1, 9 and 17. Slots 0,
    // 1 and 2 of a looper that isn't empty give 512 + 262144 = 262656.
    std::uint64_t signature =
        (engine.empty ? 1u : 0u) | engine.oldest << 1 | engine.current << 9 | engine.newest << 17;
    bool writing = false;

    // Goes round the ring from oldest to newest. The end is checked after the visit, so a single
    // layer is counted too.
    for (auto slot = engine.oldest;; slot = (slot + 1) % engine.operations.size())
    {
        const auto& layer = engine.operations[slot];
        // A generation that moves changes the signature even when the slot numbers stand still.
        // Multiplying first makes the order of the layers count.
        signature = signature * 1000003u + layer.generation;
        writing = writing || (layer.type != looper::LayerType::None && !looper::LoopCopy::isStatic (layer));

        if (slot == engine.newest)
            break;
    }

    // A writing layer changes its samples without moving the signature, so the version goes up on
    // each call for as long as it writes.
    if (writing || signature != lastSignature)
        materialVersion.fetch_add (1, std::memory_order_relaxed);

    lastSignature = signature;
}

LoopKeeper::~LoopKeeper()
{
    {
        const std::lock_guard<std::mutex> lock (workerMutex);
        stopping = true;
        cancelWork = true;
    }

    workerChanged.notify_all();
    worker.join();
}

//==============================================================================
looper::LoopImage LoopKeeper::storeSizedImage (int numChannels) const
{
    looper::LoopImage image;
    image.channels = numChannels;

    // Two longest loops per channel, the same room takeLoop gives a copy of the whole history.
    for (int c = 0; c < numChannels; ++c)
        image.samples[static_cast<std::size_t> (c)].assign (2 * static_cast<std::size_t> (longestLoop), 0.0f);

    return image;
}

looper::LoopImage LoopKeeper::imageOf (const Prepared& prepared, bool moveSamples) const
{
    auto image = withoutSamples (prepared.layout);
    const auto total = static_cast<std::size_t> (image.totalLength());

    for (int c = 0; c < image.channels; ++c)
    {
        // Moving empties the engine's store, so prepared must not be played afterwards. A copy
        // takes just the layers' total length.
        auto& store = const_cast<Prepared&> (prepared).engines[static_cast<std::size_t> (c)].buffer;
        auto& samples = image.samples[static_cast<std::size_t> (c)];

        // Laid out, the layers lie one after another from the store's start.
        if (moveSamples)
            samples = std::move (store);
        else
            samples.assign (store.begin(), store.begin() + static_cast<std::ptrdiff_t> (total));
    }

    return image;
}

std::unique_ptr<LoopKeeper::Prepared> LoopKeeper::layOut (looper::LoopImage image, bool backwards) const
{
    if (channels.load() == 1)
        looper::mixDownToMono (image);

    auto prepared = std::make_unique<Prepared>();
    prepared->layout = withoutSamples (image);
    prepared->engines.reserve (2);

    // A mono loop plays on both engines: the second takes a copy, the first the samples.
    auto second =
        looper::makeEngine (image, 1, longestLoop, historySize, fadeSeconds, image.channels == 2, backwards);
    auto first = looper::makeEngine (image, 0, longestLoop, historySize, fadeSeconds, true, backwards);
    prepared->engines.push_back (std::move (first));
    prepared->engines.push_back (std::move (second));
    return prepared;
}

void LoopKeeper::post (std::unique_ptr<Prepared> prepared)
{
    // A restore not taken over yet is replaced.
    restores.offer (std::move (prepared));
    wakeWorker();
}

void LoopKeeper::wakeWorker()
{
    // Through the mutex, so that a worker about to wait sees what was handed over or is woken.
    {
        const std::lock_guard<std::mutex> lock (workerMutex);
    }

    workerChanged.notify_all();
}

void LoopKeeper::resampleOnWorker (looper::LoopImage image, bool asImport, bool backwards)
{
    auto job = [this, image = std::move (image), asImport, backwards]() mutable
    {
        // The rate may change again while it runs; then it goes on to the newest.
        for (;;)
        {
            if (!LoopResampler::resample (image, currentRate.load(), static_cast<std::int64_t> (longestLoop),
                                          fadeSeconds, LoopResampler::Converter::bestAvailable, &cancelWork))
                return;

            if (image.isEmpty())
                return;

            const std::lock_guard<std::mutex> rate (rateMutex);

            if (image.sampleRate != currentRate.load())
                continue;

            if (asImport)
            {
                keepHeardLayer (image);
                imports.offer (std::make_unique<Import> (Import{ std::move (image) }));
            }
            else
            {
                post (layOut (std::move (image), backwards));
            }

            return;
        }
    };

    {
        const std::lock_guard<std::mutex> lock (workerMutex);
        jobs.push_back (std::move (job));
    }

    workerChanged.notify_all();
}

void LoopKeeper::waitForWorker (std::unique_lock<std::mutex>& lock)
{
    // The caller holds the lock. An empty queue alone doesn't mean idle, because a job leaves the
    // queue before it runs.
    workerChanged.wait (lock, [this] { return jobs.empty() && !workerBusy; });
}

void LoopKeeper::runWorker()
{
    std::unique_lock<std::mutex> lock (workerMutex);

    for (;;)
    {
        const auto inFlight = [this] { return restores.holdsAny() || imports.holdsAny(); };

        if (inFlight())
            workerChanged.wait_for (lock, collectEvery, [this] { return stopping || !jobs.empty(); });
        else
            workerChanged.wait (lock, [this, &inFlight] { return stopping || !jobs.empty() || inFlight(); });

        if (stopping)
            return;

        if (jobs.empty())
        {
            lock.unlock();
            collectRetired();
            lock.lock();
            continue;
        }

        auto job = std::move (jobs.front());
        jobs.pop_front();
        workerBusy = true;
        lock.unlock();
        job();
        lock.lock();
        workerBusy = false;
        workerChanged.notify_all();
    }
}

void LoopKeeper::collectRetired()
{
    restores.collect();
    imports.collect();
}

void LoopKeeper::claimEngines()
{
    // A block ends within its own length: the wait is that long at most.
    for (quillmoor::Backoff backoff;; backoff.pause())
    {
        int expected = heldByNoOne;

        if (owner.replace (expected, heldBySaver))
            return;
    }
}

void LoopKeeper::releaseEngines()
{
    owner.publish (heldByNoOne);
}

void LoopKeeper::takeOverNow()
{
    // Whoever calls this holds the engines: no block runs. A loop still fading out is done with,
    // and so is the one a restore on its way replaces.
    restores.reclaim();

    if (auto* prepared = restores.take())
    {
        takeOver (*prepared);
        restores.reclaim();
    }
}

//==============================================================================
looper::LoopImage LoopKeeper::takeLoop (Scope scope)
{
    const std::lock_guard<std::mutex> side (sideMutex);
    collectRetired();

    {
        // A restore or a new rate still being resampled is what the next blocks will play.
        std::unique_lock<std::mutex> lock (workerMutex);
        waitForWorker (lock);
    }

    if (auto prepared = restores.withdraw())
    {
        auto image = imageOf (*prepared, false);
        restores.offer (std::move (prepared));
        wakeWorker();

        if (scope == Scope::loop)
            keepHeardLayer (image);

        return image;
    }

    // Nothing recorded: no loop, and nothing to wait for.
    if (!holdsLayers.load())
        return {};

    auto request = std::make_unique<CopyRequest>();
    request->scope = scope;
    const auto numChannels = channels.load();
    request->image.channels = numChannels;

    for (int c = 0; c < numChannels; ++c)
        request->image.samples[static_cast<std::size_t> (c)].assign (
            (scope == Scope::loop ? 1 : 2) * static_cast<std::size_t> (longestLoop), 0.0f);

    // The thread that plays the blocks saving between two of them has the engines to itself.
    std::unique_ptr<CopyRequest> copied;

    if (active.load() && audioThread.load() != std::this_thread::get_id())
    {
        copies.offer (std::move (request));
        auto blocks = blocksBegun.load();
        auto lastBlock = std::chrono::steady_clock::now();

        for (quillmoor::Backoff backoff; (copied = copies.collect()) == nullptr; backoff.pause())
        {
            const auto now = std::chrono::steady_clock::now();

            if (const auto b = blocksBegun.load(); b != blocks)
            {
                blocks = b;
                lastBlock = now;
            }
            else if (now - lastBlock > noBlocksFor)
            {
                break;
            }
        }
    }

    if (copied == nullptr)
    {
        // No blocks come: the engines are still, and this thread copies them while it holds them,
        // into the request wherever the audio thread left it (a copy it finished just now is
        // taken as it is).
        withEnginesHeld (
            [&]
            {
                if (request == nullptr)
                    request = copies.withdraw();

                if (request == nullptr)
                    copied = copies.collect();

                if (request == nullptr && copied == nullptr)
                    request = copies.reclaim();

                holdsLayers = engines[0].holdsLayers();

                if (request != nullptr)
                {
                    looper::LoopCopy direct;
                    direct.begin (scope, request->image);
                    looper::Engine* both[] = { &engines[0], &engines[1] };
                    direct.step (both, numChannels, 1.0f, 0, false);
                    request->image.take = currentTake();
                    copied = std::move (request);
                }
            });
    }

    request = std::move (copied);
    request->image.sampleRate = liveRate.load();
    return std::move (request->image);
}

void LoopKeeper::makeRoomForRestore()
{
    // Locked here and not in the function below, because restore calls that one with sideMutex
    // already held.
    const std::lock_guard<std::mutex> side (sideMutex);
    dropWhatARestoreReplaces();
}

void LoopKeeper::dropWhatARestoreReplaces()
{
    collectRetired();

    {
        // What a restore before this one left to do is dropped.
        std::unique_lock<std::mutex> lock (workerMutex);
        cancelWork = true;
        jobs.clear();
        waitForWorker (lock);
        cancelWork = false;
    }

    restores.withdraw();

    // At most one pair of engines besides those playing: the pair fading out goes first. When no
    // blocks come to finish its fade, this thread finishes it.
    const auto faded = quillmoor::Backoff::waitFor (
        [this]
        {
            collectRetired();
            return !restores.holdsAny();
        },
        noBlocksFor);

    if (!faded)
        withEnginesHeld ([this] { takeOverNow(); });
}

void LoopKeeper::restore (looper::LoopImage image, bool backwards)
{
    const std::lock_guard<std::mutex> side (sideMutex);

    if (image.isEmpty() || !looper::fitsEngine (image, historySize, static_cast<std::int64_t> (longestLoop)))
        return;

    dropWhatARestoreReplaces();

    // The loop this looper holds, unchanged since it was saved (a host restoring what it just
    // got, for an undo): it plays on where it is.
    if (image.take != 0 && image.take == currentTake())
        return;

    const auto rate = currentRate.load();

    if (rate > 0.0 && image.sampleRate != rate)
        resampleOnWorker (std::move (image), false, backwards);
    else
        post (layOut (std::move (image), backwards));

    if (offline.load())
    {
        std::unique_lock<std::mutex> lock (workerMutex);
        waitForWorker (lock);
    }
}

void LoopKeeper::importLoop (looper::LoopImage image)
{
    const std::lock_guard<std::mutex> side (sideMutex);
    collectRetired();

    if (image.isEmpty())
        return;

    if (channels.load() == 1)
        looper::mixDownToMono (image);

    const auto rate = currentRate.load();

    if (rate > 0.0 && image.sampleRate != rate)
    {
        resampleOnWorker (std::move (image), true, false);
        return;
    }

    keepHeardLayer (image);
    imports.offer (std::make_unique<Import> (Import{ std::move (image) }));
    wakeWorker();
}

bool LoopKeeper::isSettled() const
{
    {
        const std::lock_guard<std::mutex> lock (workerMutex);

        if (!jobs.empty() || workerBusy)
            return false;
    }

    return !restores.holdsAny() && !imports.holdsAny();
}

//==============================================================================
void LoopKeeper::prepare (double sampleRate, int numChannels, bool isOffline)
{
    const std::lock_guard<std::mutex> side (sideMutex);
    collectRetired();

    {
        // The rate, the channels and what the engines hold change in one step for a resampling
        // job that checks them before it posts; the lock goes before the worker is waited for.
        const std::lock_guard<std::mutex> rate (rateMutex);
        const auto playedChannels = channels.load();
        channels = numChannels;
        currentRate = sampleRate;
        active = true;
        offline = isOffline;

        // No block runs: what was on its way to the audio thread is taken over at once.
        takeOverNow();

        const auto live = liveRate.load();

        if (live > 0.0 && live != sampleRate && engines[0].holdsLayers())
        {
            // The complete layers go to be resampled, and the looper is silent until they come
            // back; a first pass still going on is dropped with them, as a save would leave it
            // out. With no complete layer (a first recording going on) the engines play on as
            // they are.
            auto image = storeSizedImage (playedChannels);
            looper::LoopCopy direct;
            direct.begin (Scope::history, image);
            looper::Engine* both[] = { &engines[0], &engines[1] };
            direct.step (both, playedChannels, 1.0f, 0, false);
            image.sampleRate = live;

            if (!image.isEmpty())
            {
                for (auto& engine : engines)
                    engine.forgetLayers();

                materialVersion.fetch_add (1);

                // It comes back playing the way it played.
                resampleOnWorker (std::move (image), false, engines[0].reverse);
            }
        }

        liveRate = sampleRate;
    }

    if (isOffline)
    {
        {
            std::unique_lock<std::mutex> lock (workerMutex);
            waitForWorker (lock);
        }

        takeOverNow();
    }

    holdsLayers = engines[0].holdsLayers();
}

void LoopKeeper::release()
{
    // From here on takeLoop copies the engines itself at once instead of waiting for blocks.
    active = false;
}

//==============================================================================
void LoopKeeper::takeOver (Prepared& prepared) noexcept
{
    replaced.fetch_add (1, std::memory_order_acq_rel);

    for (std::size_t c = 0; c < engines.size(); ++c)
    {
        auto& old = prepared.engines[c];
        std::swap (engines[c], old);
        engines[c].copySettingsFrom (old);

        // The replaced engines play on only to fade out.
        old.recordTrigger = old.overdubTrigger = old.multiplyTrigger = 0;
        old.undoTrigger = old.redoTrigger = old.retrigTrigger = old.resetTrigger = 0;
        old.replaceTrigger = old.substituteTrigger = old.insertTrigger = 0;
    }

    fadeLength = 0;
    fadeDone = 0;
    materialVersion.fetch_add (1, std::memory_order_relaxed);
    liveRate.store (prepared.layout.sampleRate);

    // A copy on its way started on the engines that were replaced.
    if (auto* request = copies.inUse())
        copy.begin (request->scope, request->image);
}

void LoopKeeper::fadeOut (const float* const* input, int numChannels, int numSamples,
                          float samplePeriod) noexcept
{
    fadeScratchSamples = 0;
    auto* fading = restores.inUse();

    if (fading == nullptr)
        return;

    if (fadeLength == 0)
        fadeLength =
            std::clamp (static_cast<long> (std::ceil (static_cast<double> (fadeSeconds) / samplePeriod)), 1l,
                        static_cast<long> (maxFadeSamples));

    const auto n = static_cast<int> (std::min (static_cast<long> (numSamples), fadeLength - fadeDone));
    const auto playing = std::min (numChannels, static_cast<int> (engines.size()));

    for (int c = 0; c < playing; ++c)
    {
        auto& engine = fading->engines[static_cast<std::size_t> (c)];
        auto& scratch = fadeScratch[static_cast<std::size_t> (c)];

        for (int i = 0; i < n; ++i)
        {
            const auto gain =
                1.0f - static_cast<float> (fadeDone + i + 1) / static_cast<float> (fadeLength + 1);
            scratch[static_cast<std::size_t> (i)] = engine.process (samplePeriod, input[c][i]) * gain;
        }
    }

    fadeScratchSamples = n;
    fadeDone += n;

    // Handed back to be freed off this thread, once the last one has been.
    if (fadeDone >= fadeLength)
        restores.giveBack();
}

bool LoopKeeper::beginBlock (const float* const* input, int numChannels, int numSamples,
                             float samplePeriod) noexcept
{
    int expected = heldByNoOne;

    if (!owner.replace (expected, heldByAudio))
        return false;

    blocksBegun.fetch_add (1, std::memory_order_relaxed);
    audioThread.store (std::this_thread::get_id(), std::memory_order_relaxed);

    // A restored loop comes in once the one before it has faded out.
    if (auto* prepared = restores.take())
        takeOver (*prepared);

    holdsLayers.store (engines[0].holdsLayers(), std::memory_order_relaxed);

    fadeOut (input, numChannels, numSamples, samplePeriod);

    const auto playing = std::min (numChannels, static_cast<int> (engines.size()));
    looper::Engine* both[] = { &engines[0], &engines[1] };
    const auto budget = static_cast<std::int64_t> (samplesPerSample) * numSamples;

    if (auto* taken = imports.take())
        import.begin (taken->image);

    if (imports.inUse() != nullptr && import.step (both, playing, budget))
        imports.giveBack();

    if (auto* request = copies.take())
    {
        copy.begin (request->scope, request->image);
        request->versionAtStart = materialVersion.load (std::memory_order_relaxed);
    }

    if (auto* request = copies.inUse())
    {
        const auto copied = std::min (playing, request->image.channels);

        if (copy.step (both, copied, samplePeriod, budget))
        {
            // Nothing changed while it was copied: the image is the material as it still is.
            const auto unchanged =
                request->versionAtStart == materialVersion.load (std::memory_order_relaxed);
            request->image.take = unchanged ? currentTake() : 0;
            copies.giveBack();
        }
    }

    return true;
}

void LoopKeeper::endBlock (float* const* output, int numChannels, int numSamples, float loopGain) noexcept
{
    const auto playing = std::min (numChannels, static_cast<int> (engines.size()));
    const auto n = std::min (numSamples, fadeScratchSamples);

    for (int c = 0; c < playing; ++c)
        for (int i = 0; i < n; ++i)
            output[c][i] +=
                fadeScratch[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] * loopGain;

    fadeScratchSamples = 0;
    holdsLayers.store (engines[0].holdsLayers(), std::memory_order_relaxed);
    noteChanges();
    owner.publish (heldByNoOne);
}
