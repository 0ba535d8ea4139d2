#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace lkv
{

namespace xml
{
    /** What a document from outside may hold at most. */
    struct Limits
    {
        size_t maxBytes = 4 * 1048576;
        int maxDepth = 64;
        int maxElements = 20000;            // elements and text runs together
        int maxAttributesPerElement = 256;
    };

    /** Parses a whole XML document from outside (a host's state, a legacy preset, a pack
        entry, the settings file) into the framework's element tree.

        Every XML text that arrives from outside goes through here and never through
        juce::XmlDocument, whose reader can loop forever, recurse without bound or read past
        its buffer on crafted text. The parser is libexpat: it checks that the bytes are
        UTF-8 whatever the declaration claims, refuses duplicate attributes and undefined
        entities, and does not recurse. On top of that a document is refused when it is
        larger than the limits, nests deeper, holds more elements or attributes, has a
        DOCTYPE (entity declarations could expand without bound) or a processing
        instruction other than the XML declaration.

        Text runs of white space alone are dropped, as the framework's own reader does.
        On failure the result is null and the returned Result holds a short reason. */
    juce::Result parse (const void* data, size_t numBytes, std::unique_ptr<juce::XmlElement>& result,
                        const Limits& limits = {});

    /** The same for a text (its UTF-8 bytes). */
    juce::Result parse (const juce::String& text, std::unique_ptr<juce::XmlElement>& result,
                        const Limits& limits = {});

    /** Unwraps a plug-in state block in the framework's binary layout (magic number
        0x21324356, a length L, L bytes of XML text, a zero byte) and parses the text. The
        block is used only when it holds at least 9 bytes, starts with the magic number and
        L, read as a signed 32-bit integer, is above 0; a length beyond the data means only
        the bytes present, and the text ends at its first zero byte. Null when the block
        cannot be used. */
    std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int numBytes, const Limits& limits = {});
}

} // namespace lkv
