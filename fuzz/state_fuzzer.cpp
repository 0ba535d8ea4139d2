// A host hands back a state block: whatever it holds, the restore returns, no parameter gets
// a value that is no finite number, and a save followed by a restore and a save gives the
// same block (nothing drifts or grows).
//
// An input that starts with the state's magic number is the whole block; any other input is
// the XML text inside one.

#include "FuzzSupport.h"

#include <cstring>

using namespace quarna::fuzz;

namespace
{
juce::MemoryBlock save (QuarnaAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (QuarnaAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();

    // Every input starts from the same state, so that a finding can be replayed alone.
    static const auto initial = save (p);
    restore (p, initial);

    juce::MemoryBlock block;

    if (size >= 8 && juce::ByteOrder::littleEndianInt (data) == 0x21324356)
        block.append (data, size);
    else
        block = stateBlock (data, size);

    restore (p, block);

    if (! allFinite (p))
        fail ("a restored parameter holds a value that is no finite number");

    const auto first = save (p);
    restore (p, first);

    if (! allFinite (p))
        fail ("a parameter holds a value that is no finite number after a save and restore");

    if (save (p) != first)
        fail ("a save, restore and save changed the state");

    return 0;
}
