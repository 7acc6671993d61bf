#include <gtest/gtest.h>

#include "../support/HostileBlocks.h"
#include "../support/ProcessorHarness.h"
#include "../support/RealtimeGuard.h"

namespace
{
long allocationsRestoring (LooperAudioProcessor& processor, const std::vector<unsigned char>& block)
{
    realtime::reset();
    {
        const realtime::ScopedGuard guard;
        processor.setStateInformation (block.data(), static_cast<int> (block.size()));
    }
    return realtime::counts().allocations;
}
} // namespace

// JUCE's parser cannot be handed a text, let alone read an element of it, without allocating:
// a block refused before it gets there is refused without allocating anything. (A block refused
// for what its tree would save is refused once parsed.)
TEST (HostileStateBeforeTheParser, ARefusedBlockNeverReachesTheParser)
{
    auto processor = harness::makeProcessor();

    for (const auto& block : hostile::blocks())
    {
        SCOPED_TRACE (block.name);
        const auto allocations = allocationsRestoring (*processor, block.bytes);

        if (block.accepted || block.refusedOnceParsed)
            EXPECT_GT (allocations, 0);
        else
            EXPECT_EQ (allocations, 0);
    }

    // The parser's own refusal shows: text with no element in it gets as far as the parser.
    EXPECT_GT (allocationsRestoring (*processor, hostile::blockOf ("editorWidth=900 feedback=0")), 0);
}
