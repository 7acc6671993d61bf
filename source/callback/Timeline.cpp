#include "callback/Timeline.h"

#include <algorithm>

namespace quillmoor
{

void Timeline::beginBlock (int numSamples) noexcept
{
    size = 0;
    next = 0;
    length = numSamples;
    gridLine = noGridLine;
}

bool Timeline::addPress (const TimelineEvent& event) noexcept
{
    if (size >= capacity - reserved)
        return false;

    insert (event);
    return true;
}

void Timeline::addRelease (const TimelineEvent& event) noexcept
{
    insert (event);
}

void Timeline::addMove (const TimelineEvent& event) noexcept
{
    if (size >= capacity - reserved)
    {
        for (auto k = size; k > next; --k)
        {
            auto& earlier = events[k - 1];

            if (earlier.kind == event.kind && earlier.target == event.target)
            {
                earlier.value = event.value;
                return;
            }
        }
    }

    insert (event);
}

void Timeline::insert (const TimelineEvent& event) noexcept
{
    // The reserve holds every release and first move (see addPress), so this never drops one.
    if (size >= capacity)
        return;

    // After every event of the same or an earlier sample, so that events of one sample keep the
    // order they came in, but for a parameter event, which goes before the other events of its
    // sample; never among the events taken already.
    const auto goesBefore = [&event] (const TimelineEvent& other)
    {
        return other.sample > event.sample ||
               (other.sample == event.sample && event.kind == TimelineEvent::Kind::parameter &&
                other.kind != TimelineEvent::Kind::parameter);
    };

    auto at = size;

    while (at > next && goesBefore (events[at - 1]))
        --at;

    std::move_backward (events.begin() + static_cast<std::ptrdiff_t> (at),
                        events.begin() + static_cast<std::ptrdiff_t> (size),
                        events.begin() + static_cast<std::ptrdiff_t> (size + 1));
    events[at] = event;
    ++size;
}

Timeline::Range Timeline::takeRest() noexcept
{
    const auto first = next;
    next = size;
    return { events.data() + first, events.data() + next };
}

} // namespace quillmoor
