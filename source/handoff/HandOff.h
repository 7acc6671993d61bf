#pragma once

#include <atomic>
#include <memory>

namespace quillmoor
{

/** An object made off the audio thread, used on it, and handed back to be read or freed off it
    again, without a lock and without the audio thread ever allocating or freeing. It moves
    through three places, each holding at most one object: offered, in use, given back.

    Thread rules:
    - Off the audio thread, one thread at a time (the owner's own lock orders them): offer hands
      an object over, in place of an offered one not taken yet, which it hands back; withdraw
      takes back the object offered and not taken; collect takes what the audio thread gave back.
    - On the audio thread: take moves the offered object into use; inUse is the object in use;
      giveBack hands it back when it is done with, or says that the last object given back is
      not collected yet, and then the audio thread keeps using it and tries again later.
    - A thread that holds the audio side (no block can run: see LoopKeeper's claim of the
      engines) may also take, and reclaim the object in use, as the audio thread would.
    - Any thread may ask whether an object is anywhere in it. */
template <typename T>
class HandOff final
{
public:
    HandOff() = default;

    ~HandOff()
    {
        delete offered.load();
        delete used.load();
        delete returned.load();
    }

    /** Off the audio thread: offers the object; returns the offered one it replaces, if any. */
    std::unique_ptr<T> offer (std::unique_ptr<T> object) noexcept
    {
        return std::unique_ptr<T> (offered.exchange (object.release(), std::memory_order_acq_rel));
    }

    /** Off the audio thread: the object offered and not taken yet, taken back. */
    std::unique_ptr<T> withdraw() noexcept
    {
        return std::unique_ptr<T> (offered.exchange (nullptr, std::memory_order_acq_rel));
    }

    /** Off the audio thread: the object the audio thread gave back, if any. */
    std::unique_ptr<T> collect() noexcept
    {
        return std::unique_ptr<T> (returned.exchange (nullptr, std::memory_order_acquire));
    }

    /** Audio thread (or whoever holds the audio side): moves the offered object, if any, into use
        and returns it; while one is in use it returns null and leaves the offer. */
    T* take() noexcept
    {
        if (used.load (std::memory_order_relaxed) != nullptr ||
            offered.load (std::memory_order_relaxed) == nullptr)
            return nullptr;

        // Marked on its way, so that holdsAny never misses it between the two places.
        taking.store (true);
        auto* object = offered.exchange (nullptr);
        used.store (object);
        taking.store (false);
        return object;
    }

    /** Audio thread (or whoever holds the audio side): the object in use, or null. */
    T* inUse() const noexcept { return used.load (std::memory_order_relaxed); }

    /** Audio thread: hands the object in use back; false, keeping it in use, while the last one
        given back is not collected yet. */
    bool giveBack() noexcept
    {
        if (returned.load (std::memory_order_relaxed) != nullptr)
            return false;

        returned.store (used.load (std::memory_order_relaxed));
        used.store (nullptr);
        return true;
    }

    /** Whoever holds the audio side: the object in use, taken out of use. */
    std::unique_ptr<T> reclaim() noexcept
    {
        return std::unique_ptr<T> (used.exchange (nullptr, std::memory_order_acq_rel));
    }

    /** Any thread: whether an object is offered, in use or given back. */
    bool holdsAny() const noexcept
    {
        // In the order an object moves, so that one on its way is seen in one place or the next.
        return offered.load() != nullptr || taking.load() || used.load() != nullptr ||
               returned.load() != nullptr;
    }

    /** Any thread: whether an object is offered and not taken yet. */
    bool hasOffer() const noexcept { return offered.load() != nullptr; }

private:
    std::atomic<T*> offered{ nullptr };
    std::atomic<T*> used{ nullptr };
    std::atomic<T*> returned{ nullptr };
    std::atomic<bool> taking{ false };

    HandOff (const HandOff&) = delete;
    HandOff& operator= (const HandOff&) = delete;
};

} // namespace quillmoor
