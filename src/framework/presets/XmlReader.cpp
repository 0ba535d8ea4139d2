/*
 * Parses UTF-8 XML into a juce::XmlElement tree with expat, under the byte, depth, element and
 * attribute counts in Limits. parse creates an expat parser and a TreeBuilder that registers its
 * callbacks on it. The callbacks keep one frame per open element and attach the finished children
 * when the element closes. Document type and entity declarations, processing instructions and
 * names that are not plain ASCII stop the parse, and the refusal text is reported instead of
 * expat's own error. parseStateBlock reads an XML text that follows an eight-byte header and
 * parses it under the same limits.
 */
#include "XmlReader.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace lkv::xml
{

namespace
{
    /** Element and attribute names are plain ASCII names (letters, digits, "_", "-", ".",
        ":"), the ones the framework's reader and writer handle alike; expat has already
        checked the rest of the XML name rules. */
    bool isPlainName (const XML_Char* name)
    {
        // A null or empty name is refused.
        if (name == nullptr || *name == 0)
            return false;

        for (auto* c = name; *c != 0; ++c)
        {
            const auto ch = (unsigned char) *c;

            if (! ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                   || ch == '_' || ch == '-' || ch == '.' || ch == ':'))
                return false;
        }

        return true;
    }

    bool isWhiteSpaceOnly (const std::string& text)
    {
        // An empty string counts as white space too, so no empty text element is ever made.
        return text.find_first_not_of (" \t\r\n") == std::string::npos;
    }

    /** Builds the element tree from expat's callbacks without recursion: each open element
        is a frame that collects its children, which are attached when it closes. */
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser parserToUse, const Limits& limitsToUse)
            : parser (parserToUse), limits (limitsToUse)
        {
            // expat passes this pointer to every callback, so the builder must outlive XML_Parse;
            // parse keeps it on its stack for the whole call.
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characterData);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);
            XML_SetStartDoctypeDeclHandler (parser, startDoctype);
            XML_SetEntityDeclHandler (parser, entityDeclaration);
        }

        // Both are read by parse after XML_Parse returns: root is the finished tree, refusal the
        // first reason the parse was stopped.
        std::unique_ptr<juce::XmlElement> root;
        juce::String refusal;

    private:
        // element is not yet attached to its parent, children are kept here until the element
        // closes, and text gathers character data that expat may deliver in several pieces.
        struct Frame
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            std::string text;
        };

        XML_Parser parser;
        const Limits& limits;
        std::vector<Frame> open;
        // Counts both elements and text elements, so maxElements bounds the tree's whole size.
        int elements = 0;

        static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        bool refused() const noexcept { return refusal.isNotEmpty(); }

        void refuse (const char* reason)
        {
            // Only the first reason is kept; later refusals from callbacks still running are
            // ignored.
            if (! refused())
                refusal = reason;

            // A parser stopped without resuming makes XML_Parse return an error, which parse
            // replaces with the refusal text.
            XML_StopParser (parser, XML_FALSE);
        }

        bool countElement()
        {
            if (++elements <= limits.maxElements)
                return true;

            refuse ("too many elements");
            return false;
        }

        void flushText()
        {
            auto& frame = open.back();

            // Called before each child opens and when the element closes, so text between children
            // becomes its own text element in document order: <a>x<b/>y</a> gives a the children
            // "x", b and "y".
            if (! isWhiteSpaceOnly (frame.text) && countElement())
                frame.children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (juce::String::fromUTF8 (frame.text.data(), (int) frame.text.size()))));

            frame.text.clear();
        }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& self = of (userData);

            if (self.refused())
                return;

            if (! self.open.empty())
                self.flushText();

            // The number of open frames is the new element's depth: with maxDepth 2, the root (0
            // open) and its child (1 open) pass, and a grandchild (2 open) is refused.
            if ((int) self.open.size() >= self.limits.maxDepth)
                return self.refuse ("elements nest too deeply");

            if (! self.countElement())
                return;

            if (! isPlainName (name))
                return self.refuse ("an element name that is not plain ASCII");

            auto element = std::make_unique<juce::XmlElement> (juce::String (name));
            int count = 0;

            for (auto** a = attributes; a[0] != nullptr; a += 2)
            {
                // When a refusal comes in the middle of the attributes, the half-built element is
                // freed here and never pushed.
                if (++count > self.limits.maxAttributesPerElement)
                    return self.refuse ("too many attributes");

                if (! isPlainName (a[0]))
                    return self.refuse ("an attribute name that is not plain ASCII");

                // expat has refused duplicates already, so each name is new here.
                element->setAttribute (juce::Identifier (a[0]), juce::String::fromUTF8 (a[1]));
            }

            self.open.push_back ({ std::move (element), {}, {} });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& self = of (userData);

            // After a refusal, frames that are still open are left as they are and freed with the
            // builder.
            if (self.refused() || self.open.empty())
                return;

            self.flushText();

            auto frame = std::move (self.open.back());
            self.open.pop_back();

            // Prepending from the last child keeps the order and costs nothing per child;
            // appending would walk the whole list each time.
            for (auto it = frame.children.rbegin(); it != frame.children.rend(); ++it)
                frame.element->prependChildElement (it->release());

            // When the root closes it becomes the result; expat accepts only one root element.
            if (self.open.empty())
                self.root = std::move (frame.element);
            else
                self.open.back().children.push_back (std::move (frame.element));
        }

        static void XMLCALL characterData (void* userData, const XML_Char* text, int length)
        {
            auto& self = of (userData);

            // Character data outside every element, which expat reports only as white space, is
            // dropped.
            if (self.refused() || self.open.empty())
                return;

            self.open.back().text.append (text, (size_t) length);
        }

        static void XMLCALL processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            // The XML declaration is not reported through this handler, so an ordinary "<?xml
            // ...?>" heading still parses.
            of (userData).refuse ("a processing instruction");
        }

        static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            // Refusing any DOCTYPE also keeps internal subsets, and the entities they could
            // define, out of the tree.
            of (userData).refuse ("a document type declaration");
        }

        static void XMLCALL entityDeclaration (void* userData, const XML_Char*, int, const XML_Char*, int,
                                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            of (userData).refuse ("an entity declaration");
        }
    };

    struct ParserDeleter
    {
        void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
    };
}

juce::Result parse (const void* data, size_t numBytes, std::unique_ptr<juce::XmlElement>& result, const Limits& limits)
{
    result.reset();

    // XML_Parse takes an int length, hence the second bound. The size checks come before the null
    // check, so an oversized request fails as too long even without data.
    if (numBytes > limits.maxBytes || numBytes > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the text is too long");

    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("no text");

    // The encoding is fixed to UTF-8, whatever the document's declaration says.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return juce::Result::fail ("out of memory");

    TreeBuilder builder (parser.get(), limits);
    // XML_TRUE marks the buffer as the whole document, so an unfinished document fails here rather
    // than waiting for more input.
    const auto status = XML_Parse (parser.get(), static_cast<const char*> (data), (int) numBytes, XML_TRUE);

    // Checked before the status, because a stopped parser also reports an error, and that error
    // would hide the reason.
    if (builder.refusal.isNotEmpty())
        return juce::Result::fail (builder.refusal);

    if (status != XML_STATUS_OK)
        return juce::Result::fail (juce::String (XML_ErrorString (XML_GetErrorCode (parser.get())))
                                   + " (line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser.get())) + ")");

    if (builder.root == nullptr)
        return juce::Result::fail ("no element");

    result = std::move (builder.root);
    return juce::Result::ok();
}

juce::Result parse (const juce::String& text, std::unique_ptr<juce::XmlElement>& result, const Limits& limits)
{
    // getNumBytesAsUTF8 does not count the terminating zero, so the parser sees exactly the text.
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, limits);
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int numBytes, const Limits& limits)
{
    constexpr juce::uint32 magic = 0x21324356;

    // Layout: four bytes of magic value, a four-byte little-endian length, then the text; fewer
    // than nine bytes leave no text at all.
    if (data == nullptr || numBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    // Read as signed, so a length of 2^31 or more becomes negative and is refused by the next
    // check.
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    // The length is clamped to the bytes actually present: with 20 bytes given and a length of
    // 100, twelve are parsed.
    auto size = (size_t) juce::jmin (length, numBytes - 8);

    if (const auto* zero = std::memchr (bytes + 8, 0, size))
        size = (size_t) (static_cast<const char*> (zero) - (bytes + 8));

    std::unique_ptr<juce::XmlElement> xml;
    // The Result is not needed: a failed parse leaves xml reset, so the caller gets null.
    parse (bytes + 8, size, xml, limits);
    return xml;
}

} // namespace lkv::xml
