// A preset file, pack entry or dropped file holds any bytes: reading it returns, applying it
// leaves every parameter finite, and what import and export write for it reads back, loads
// as the source loads and is written the same way again.

#include "FuzzSupport.h"

#include "framework/presets/UntrustedText.h"

#include <cmath>

using namespace quarna::fuzz;

namespace
{
/** Conversions of older IDs that jump with their value (a model index, a rounded space type,
    thresholds on the tone and early level): the text form's six digits may land on the other
    side, so the loaded values are compared only without them. */
bool hasStepwiseLegacyValues (const juce::ValueTree& tree)
{
    for (const auto& child : tree)
    {
        if (! child.hasType ("PARAM"))
            continue; // other elements carry no parameters, old or new

        const auto id = child.getProperty ("id").toString();

        if (id == "type" || id == "spacetype" || id == "ctone" || id == "cearly" || id == "cearlydb"
            || id == "damping" || id == "cspace")
            return true;
    }

    return false;
}

bool hasParamChild (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
            return true;

    return false;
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
    auto& manager = p.presetManager;

    juce::String text;

    if (! lkv::textFromBytes (data, size, text))
        return 0;

    const auto tree = manager.parsePresetText (text);

    if (! tree.isValid())
        return 0;

    manager.applyTree (tree);

    if (! allFinite (p))
        fail ("an applied preset left a value that is no finite number");

    const auto loaded = normalisedValues (p);

    const auto stored = manager.presetFileText (tree);
    const auto reread = manager.parsePresetText (stored);

    if (! reread.isValid())
        fail ("the text written for a preset does not read back");

    // The first writing may still tidy (repeated IDs, an empty ID); from then on the stored
    // text stays as it is.
    const auto second = manager.presetFileText (reread);

    if (const auto third = manager.presetFileText (manager.parsePresetText (second)); third != second)
        fail ("the text written for a preset changes when it is read and written again", second + "\n---\n" + third);

    manager.applyTree (reread);

    if (! allFinite (p))
        fail ("a stored preset left a value that is no finite number");

    if (hasStepwiseLegacyValues (tree))
        return 0;

    const auto again = normalisedValues (p);

    for (size_t i = 0; i < loaded.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[(int) i]);

        // Stepped parameters may round the other way from six digits, and so may the old
        // ducking amount, which decides the ducking switch when a preset has none.
        if (parameter == nullptr || parameter->getNormalisableRange().interval != 0.0f
            || (parameter->getParameterID() == "ducking" && ! hasParamChild (tree, "duckon")))
            continue;

        if (std::abs (loaded[i] - again[i]) > 1.0e-3f)
            fail ("the stored copy of a preset loads differently from the preset");
    }

    return 0;
}
