#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace juce { class Component; }

namespace platform
{

/** One open question to the user with a confirming and a cancelling answer, such as whether
    to replace a file. The object keeps the question open; destroying it takes the question
    away, and its answer is then never given.

    Questions are asked through ask(), which goes through the process's SystemServices, so
    that tests answer them without a box ever appearing on the screen.
*/
class Question
{
public:
    struct Options
    {
        juce::String title;
        juce::String message;
        juce::String confirmText; // the answer that goes ahead, such as "Replace"
        juce::String cancelText;
        juce::Component* near = nullptr; // placed over this component, in its look, when given
    };

    /** Called once, on the message thread, with whether the user confirmed. */
    using Answer = std::function<void (bool confirmed)>;

    virtual ~Question() = default;

    /** Shows the question without waiting for the answer. Never null. */
    static std::unique_ptr<Question> ask (const Options&, Answer);

    /** The framework's alert box (what ask() uses outside tests). */
    static std::unique_ptr<Question> askNatively (const Options&, Answer);
};

} // namespace platform
