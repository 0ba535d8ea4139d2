#pragma once

#include "FileDialog.h"
#include "Question.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace platform
{

/** The services of the desktop that the interface reaches for: the clipboard, the file
    manager, file choosers, questions to the user and a clock. Each is a replaceable
    function, so that tests put doubles in their place and never touch the user's clipboard,
    open a dialog or launch a program. Message thread only. */
struct SystemServices
{
    std::function<void (const juce::String&)> copyToClipboard;
    std::function<juce::String()> readClipboard;

    /** Opens a folder in the system's file manager; false when it could not be asked to. */
    std::function<bool (const juce::File& folder)> showFolder;

    std::function<std::unique_ptr<FileDialog> (const FileDialog::Options&, FileDialog::Callback)> openFileDialog;

    std::function<std::unique_ptr<Question> (const Question::Options&, Question::Answer)> ask;

    /** Milliseconds on a monotonic clock. */
    std::function<double()> milliseconds;

    /** The real services of this platform. */
    static SystemServices native();
};

/** The services this process uses; they start as SystemServices::native(). */
SystemServices& systemServices();

void copyToClipboard (const juce::String& text);
juce::String readClipboard();
bool showFolderInFileManager (const juce::File& folder);
double millisecondsNow();

/** Asks the desktop's file manager to open the folder (xdg-open on Linux). The program is
    started directly, without a shell, and detached, so that it outlives nothing of ours and
    leaves no process behind to be reaped. False when the folder does not exist or no
    program could be started. */
bool openFolderNatively (const juce::File& folder);

} // namespace platform
