#include "midi/ControllerInput.h"

namespace quillmoor
{

ControllerInput::Edge ControllerInput::read (std::size_t target, const MidiBinding& binding,
                                             int value) noexcept
{
    auto& s = seen[target];

    if (s.controller != binding.controller || s.latching != binding.latching)
        s = { binding.controller, binding.latching, Side::unknown };

    const auto side = value >= 64 ? Side::down : Side::up;
    const auto before = s.side;
    s.side = side;

    if (binding.latching)
        return before == side ? Edge::none : Edge::tap;

    // A switch is up until it says otherwise: a first value below 64 releases nothing.
    if (side == (before == Side::unknown ? Side::up : before))
        return Edge::none;

    return side == Side::down ? Edge::down : Edge::up;
}

} // namespace quillmoor
