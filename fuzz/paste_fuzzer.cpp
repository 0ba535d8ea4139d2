// Pasted text is anything: the paste returns, a refused one changes nothing, and no
// parameter gets a value that is no finite number.

#include "FuzzSupport.h"

#include "framework/presets/UntrustedText.h"

using namespace quarna::fuzz;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    auto& manager = p.presetManager;

    // The clipboard hands over text; bytes that are no text never become a paste.
    juce::String text;

    if (! lkv::textFromBytes (data, size, text))
        return 0;

    const auto before = normalisedValues (p);
    const auto name = manager.getCurrentName();
    const auto error = manager.pasteFromText (text);

    if (! allFinite (p))
        fail ("a paste left a value that is no finite number");

    if (error.isNotEmpty() && normalisedValues (p) != before)
        fail ("a refused paste changed a parameter");

    if (manager.getCurrentName() != name)
        fail ("a paste changed the preset's name");

    return 0;
}
