#pragma once

// In-memory stand-ins for the desktop services (clipboard, file manager, file choosers,
// questions to the user, clock),
// installed while the object lives. The test main installs one for every run, so that no test
// touches the real clipboard, opens a dialog or launches a program; a test that wants to look
// at what happened, or answer a chooser or a question, makes its own.

#include "platform/SystemServices.h"

#include <memory>
#include <vector>

namespace quarna::test
{
class FakeSystem
{
public:
    /** One question the code asked, waiting for the test to answer it. */
    struct PendingQuestion
    {
        platform::Question::Options options;
        platform::Question::Answer answer;
        bool open = true; // false once answered or taken away by its owner
    };

    /** One chooser the code opened, waiting for the test to answer it. */
    struct Dialog
    {
        platform::FileDialog::Options options;
        platform::FileDialog::Callback callback;
        bool open = true; // false once answered or abandoned by its owner
    };

    FakeSystem() : previous (platform::systemServices())
    {
        auto& s = platform::systemServices();
        s.copyToClipboard = [this] (const juce::String& text) { clipboard = text; ++copies; };
        s.readClipboard = [this] { return clipboard; };
        s.showFolder = [this] (const juce::File& folder)
        {
            shownFolders.add (folder);
            return true;
        };
        s.openFileDialog = [this] (const platform::FileDialog::Options& options, platform::FileDialog::Callback done)
        {
            auto dialog = std::make_shared<Dialog>();
            dialog->options = options;
            dialog->callback = std::move (done);
            dialogs.push_back (dialog);
            return std::unique_ptr<platform::FileDialog> (new Handle (dialog));
        };
        s.ask = [this] (const platform::Question::Options& options, platform::Question::Answer answer)
        {
            auto question = std::make_shared<PendingQuestion>();
            question->options = options;
            question->answer = std::move (answer);
            questions.push_back (question);
            return std::unique_ptr<platform::Question> (new QuestionHandle (question));
        };
        s.milliseconds = [this] { return now; };
    }

    ~FakeSystem() { platform::systemServices() = previous; }

    /** The chooser opened last, or null. */
    Dialog* lastDialog() const { return dialogs.empty() ? nullptr : dialogs.back().get(); }

    /** Answers the last chooser as the user would: with files, or cancelled (no files). Does
        nothing when its owner has abandoned it. */
    void answerLastDialog (const juce::Array<juce::File>& files)
    {
        if (dialogs.empty() || ! dialogs.back()->open)
            return;

        auto dialog = dialogs.back();
        dialog->open = false;
        auto callback = dialog->callback;

        if (callback != nullptr)
            callback (files);
    }

    /** Answers the oldest question still open, as the user would; false when none is open
        (never asked, answered, or taken away by its owner). */
    bool answerQuestion (bool confirmed)
    {
        for (auto& question : questions)
        {
            if (! question->open)
                continue;

            question->open = false;
            auto answer = question->answer;

            if (answer != nullptr)
                answer (confirmed);

            return true;
        }

        return false;
    }

    void advance (double milliseconds) { now += milliseconds; }

    juce::String clipboard;
    int copies = 0;
    juce::Array<juce::File> shownFolders;
    std::vector<std::shared_ptr<Dialog>> dialogs;
    std::vector<std::shared_ptr<PendingQuestion>> questions;
    double now = 1000000.0;

private:
    struct Handle : public platform::FileDialog
    {
        explicit Handle (std::shared_ptr<Dialog> d) : dialog (std::move (d)) {}
        ~Handle() override { dialog->open = false; }
        std::shared_ptr<Dialog> dialog;
    };

    struct QuestionHandle : public platform::Question
    {
        explicit QuestionHandle (std::shared_ptr<PendingQuestion> q) : question (std::move (q)) {}
        ~QuestionHandle() override { question->open = false; }
        std::shared_ptr<PendingQuestion> question;
    };

    platform::SystemServices previous;

    FakeSystem (const FakeSystem&) = delete;
    FakeSystem& operator= (const FakeSystem&) = delete;
};
} // namespace quarna::test
