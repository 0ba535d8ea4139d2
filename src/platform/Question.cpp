#include "Question.h"

#include "SystemServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace platform
{

namespace
{
    class AlertQuestion : public Question
    {
    public:
        AlertQuestion (const Options& options, Answer done)
            : answer (std::make_shared<Answer> (std::move (done)))
        {
            auto& look = options.near != nullptr ? options.near->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();

            // Return confirms, Escape cancels; the box sits over the component it is about.
            window.reset (look.createAlertWindow (options.title, options.message, options.confirmText, options.cancelText, {},
                                                  juce::MessageBoxIconType::WarningIcon, 2, options.near));
            window->setLookAndFeel (&look);
            window->enterModalState (true, juce::ModalCallbackFunction::create ([pending = answer] (int result)
            {
                // Empty once the question has been taken away.
                if (auto given = std::exchange (*pending, nullptr))
                    given (result == 1);
            }), false);
        }

        ~AlertQuestion() override
        {
            *answer = nullptr;
            window.reset();
        }

    private:
        std::shared_ptr<Answer> answer;
        std::unique_ptr<juce::AlertWindow> window;
    };
}

std::unique_ptr<Question> Question::ask (const Options& options, Answer done)
{
    if (auto& open = systemServices().ask)
        if (auto question = open (options, std::move (done)))
            return question;

    // Only a test double can fail to ask; the caller always gets an object to hold, and the
    // question stays unanswered.
    class Unasked : public Question {};
    return std::make_unique<Unasked>();
}

std::unique_ptr<Question> Question::askNatively (const Options& options, Answer done)
{
    return std::make_unique<AlertQuestion> (options, std::move (done));
}

} // namespace platform
