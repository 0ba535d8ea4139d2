// A dropped pack holds any bytes: counting and importing it return within the limits, every
// preset file written reads back, and taking the import back removes what it made.

#include "FuzzSupport.h"

using namespace quarna::fuzz;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& manager = processor().presetManager;
    const auto presets = manager.getPresetsFolder();
    presets.deleteRecursively();

    const auto pack = freshScratchFolder().getChildFile ("Dropped.quarnapack");

    if (! pack.replaceWithData (data, size))
        fail ("could not write the input");

    const auto counted = manager.countPresetsIn (pack);
    const auto result = manager.importFiles ({ pack }, "User");

    if (counted < 0 || result.importedNames.size() > counted)
        fail ("an import wrote more presets than the pack was counted to hold");

    for (const auto& path : result.importedFiles)
        if (! manager.readPresetFile (juce::File (path)).isValid())
            fail ("a preset file written by an import does not read back");

    if (! manager.deleteItems (result) || ! manager.getAllPresetFiles().isEmpty())
        fail ("taking back an import left something behind");

    return 0;
}
