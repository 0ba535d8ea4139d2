#pragma once

// What the libFuzzer targets share: a private HOME and JUCE for the whole run, the one
// processor the targets drive, and the checks that end a run with the input saved.

#include "processor/PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarna::fuzz
{
/** Once per process, before anything else: gives the process a private HOME (with the XDG
    folders inside it, removed at exit) so that nothing reaches the user's folders, and
    starts JUCE on this thread. */
void initialise();

/** A private folder for the target's own files, emptied by the call. */
juce::File freshScratchFolder();

/** The processor the targets drive, made on first use. */
QuarnaAudioProcessor& processor();

/** Every layout parameter's normalised value, in host order. */
std::vector<float> normalisedValues (QuarnaAudioProcessor& p);

/** No parameter, raw cache entry included, holds a value that is no finite number. */
bool allFinite (QuarnaAudioProcessor& p);

/** Reports a broken property (with what shows it, if anything) and aborts, so that libFuzzer
    keeps the input. */
[[noreturn]] void fail (const char* what, const juce::String& details = {});

/** A state block in the framework's layout around the given text. */
juce::MemoryBlock stateBlock (const void* text, size_t numBytes);
} // namespace quarna::fuzz
