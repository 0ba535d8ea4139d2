// The shared settings file holds any bytes when an instance starts: it is either read (and
// then the framework's own XML reader, which reads it, returns and sees the same document
// as ours) or kept aside unchanged, and the settings work from their defaults.

#include "FuzzSupport.h"

#include "framework/presets/PresetManager.h"
#include "framework/presets/ProductFolder.h"
#include "framework/presets/XmlReader.h"

using namespace quarna::fuzz;

namespace
{
juce::String normalisedSpace (const juce::String& text)
{
    return text.removeCharacters (" \t\r\n");
}

/** The same elements, attributes and text (white space aside, since the two readers treat it
    differently in attribute values and between text runs). */
bool sameDocument (const juce::XmlElement& ours, const juce::XmlElement& theirs)
{
    if (ours.getTagName() != theirs.getTagName() || ours.getNumAttributes() != theirs.getNumAttributes())
        return false;

    for (int i = 0; i < ours.getNumAttributes(); ++i)
        if (ours.getAttributeName (i) != theirs.getAttributeName (i)
            || normalisedSpace (ours.getAttributeValue (i)) != normalisedSpace (theirs.getAttributeValue (i)))
            return false;

    if (normalisedSpace (ours.getAllSubText()) != normalisedSpace (theirs.getAllSubText()))
        return false;

    std::vector<const juce::XmlElement*> a, b;

    for (auto* child : ours.getChildIterator())
        if (! child->isTextElement())
            a.push_back (child);

    for (auto* child : theirs.getChildIterator())
        if (! child->isTextElement())
            b.push_back (child);

    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (! sameDocument (*a[i], *b[i]))
            return false;

    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    lkv::registerProductAlias ("Quarna", "Pendrel");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = lkv::getProductFolder ("Quarna");
    folder.deleteRecursively();
    folder.createDirectory();

    const auto file = folder.getChildFile ("Quarna.settings");
    const auto kept = folder.getChildFile ("Quarna.settings.damaged");

    if (! file.replaceWithData (data, size))
        fail ("could not write the input");

    std::unique_ptr<juce::XmlElement> ours;
    const auto accepted = lkv::xml::parse (data, size, ours).wasOk();

    // What we accept, the framework's reader must read alike (it gets the file when the
    // check passes), from the text it makes of the file. Only accepted bytes are well-formed
    // UTF-8, so only they become text here.
    if (accepted)
    {
        const auto theirs = juce::parseXML (juce::String::createStringFromData (data, (int) size));

        if (theirs == nullptr || ! sameDocument (*ours, *theirs))
            fail ("the framework's XML reader reads an accepted document differently");
    }

    {
        // The store, and with it the file object, lives while this share does.
        const auto settings = lkv::PresetManager::getSharedSettings ("Quarna");
        settings->getBoolValue ("stopCutsTail", false);
        settings->setValue ("favourites", "Hall\nRoom");
        settings->saveIfNeeded();
    }

    if (kept.existsAsFile())
    {
        juce::MemoryBlock keptBytes;

        if (! kept.loadFileAsData (keptBytes) || keptBytes != juce::MemoryBlock (data, size))
            fail ("a damaged settings file was not kept as it was");
    }
    else if (! accepted && size > 0)
    {
        fail ("a settings file our reader refuses was handed to the framework");
    }

    return 0;
}
