/*
 * Turns juce::var values into JSON text. write starts appendValue at level 0, and appendValue
 * picks the form by the var's type and recurses into arrays and objects through appendContainer.
 * appendContainer places brackets, separators, line breaks and indents for both layouts, while a
 * callback writes each item. Strings and member names go through appendQuoted, and floating values
 * go through formatDouble.
 */
#include "JsonWriter.h"

#include <charconv>
#include <cmath>

namespace lkv::json
{

namespace
{
    void appendQuoted (juce::String& out, const juce::String& text)
    {
        static constexpr const char* hexDigits = "0123456789abcdef";

        out << '"';

        // Runs of characters that need no escape are appended in one go.
        auto runStart = text.getCharPointer();

        // Walks the characters up to the terminating zero. Characters that need no escape only
        // extend the pending run, which is flushed before each escape and at the end.
        for (auto p = text.getCharPointer();;)
        {
            const auto here = p;
            const auto c = p.getAndAdvance();

            if (c != 0 && c != '"' && c != '\\' && c >= 0x20)
                continue;

            out.appendCharPointer (runStart, here);
            // The run restarts after the escaped character, so that character is not copied a
            // second time.
            runStart = p;

            switch (c)
            {
                case 0:    out << '"'; return;
                case '"':  out << "\\\""; break;
                case '\\': out << "\\\\"; break;
                case '\b': out << "\\b"; break;
                case '\t': out << "\\t"; break;
                case '\n': out << "\\n"; break;
                case '\f': out << "\\f"; break;
                case '\r': out << "\\r"; break;
                default:
                {
                    const char escape[] = { '\\', 'u', '0', '0', hexDigits[(c >> 4) & 0xf], hexDigits[c & 0xf], 0 };
                    out << escape;
                    break;
                }
            }
        }
    }

    void appendIndent (juce::String& out, int level)
    {
        out << juce::String::repeatedString ("  ", level);
    }

    void appendValue (juce::String& out, const juce::var& v, Layout layout, const juce::String& lineBreak, int level);

    template <typename WriteItem>
    void appendContainer (juce::String& out, char open, char close, int count, Layout layout,
                          const juce::String& lineBreak, int level, WriteItem&& writeItem)
    {
        out << open;

        // Empty containers come out as "[]" and "{}" even in the multi-line layout.
        if (count > 0)
        {
            const bool multi = layout == Layout::multiLine;

            if (multi)
                out << lineBreak;

            for (int i = 0; i < count; ++i)
            {
                if (multi)
                    appendIndent (out, level + 1);

                writeItem (i);

                // For two items at level 0, multi-line gives "[", break, "  a,", break, "  b",
                // break, "]". Single-line gives "[a, b]".
                if (i < count - 1)
                    out << (multi ? juce::String (",") + lineBreak : juce::String (", "));
                else if (multi)
                    out << lineBreak;
            }

            if (multi)
                appendIndent (out, level);
        }

        out << close;
    }

    void appendValue (juce::String& out, const juce::var& v, Layout layout, const juce::String& lineBreak, int level)
    {
        if (v.isString())
        {
            appendQuoted (out, v.toString());
        }
        else if (v.isBool())
        {
            out << ((bool) v ? "true" : "false");
        }
        else if (v.isInt() || v.isInt64())
        {
            out << juce::String ((juce::int64) v);
        }
        else if (v.isDouble())
        {
            out << formatDouble ((double) v);
        }
        else if (const auto* array = v.getArray())
        {
            // Items are written one level deeper, so containers nested in them indent further.
            appendContainer (out, '[', ']', array->size(), layout, lineBreak, level,
                                                     [&] (int i) { appendValue (out, array->getReference (i), layout, lineBreak, level + 1); });
        }
        else if (auto* object = v.getDynamicObject())
        {
            const auto& members = object->getProperties();
            appendContainer (out, '{', '}', members.size(), layout, lineBreak, level,
                                                  [&] (int i)
                                                  {
                                                      appendQuoted (out, members.getName (i).toString());
                                                      out << ": ";
                                                      appendValue (out, members.getValueAt (i), layout, lineBreak, level + 1);
                                                  });
        }
        else
        {
            // Void and every other var kind that has no JSON form are written as null.
            out << "null";
        }
    }
}

juce::String quote (const juce::String& text)
{
    juce::String out;
    // Reserves room for the bytes plus the two quotes; escapes can still make the text grow.
    out.preallocateBytes (text.getNumBytesAsUTF8() + 2);
    appendQuoted (out, text);
    return out;
}

juce::String formatDouble (double value)
{
    if (! std::isfinite (value))
        return "null";

    char buffer[64];
    // Precision 15 in general format prints 1.0 as "1", 1e20 as "1e+20" and 0.1 as "0.1".
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 15);
    std::string text (buffer, result.ptr);

    // Text with neither a point nor an exponent gets ".0", so "1" becomes "1.0" and reads back as
    // a double rather than an integer; "-0" becomes "-0.0".
    if (text.find_first_of (".e") == std::string::npos)
        text += ".0";

    return juce::String (text);
}

juce::String write (const juce::var& value, Layout layout, const juce::String& lineBreak)
{
    juce::String out;
    appendValue (out, value, layout, lineBreak, 0);
    return out;
}

} // namespace lkv::json
