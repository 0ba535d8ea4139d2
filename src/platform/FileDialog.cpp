/*
 * Opens a file open or save dialog and reports the chosen files through a callback. launch first
 * asks the system services' openFileDialog hook for a dialog and falls back to an empty one, so
 * the caller always receives an object to own. launchNative builds a dialog from a JUCE
 * FileChooser, with flags derived from the mode and options, and runs it asynchronously.
 */
#include "FileDialog.h"

#include "SystemServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace platform
{

namespace
{
    class NativeFileDialog : public FileDialog
    {
    public:
        // The final true asks JUCE for the operating system's native dialog box.
        NativeFileDialog (const Options& options, Callback done)
            : chooser (options.title, options.start, options.patterns, true)
        {
            int flags = juce::FileBrowserComponent::canSelectFiles;

            // Overwrite warnings only apply when saving, and multiple selection only when opening.
            if (options.mode == Mode::save)
            {
                flags |= juce::FileBrowserComponent::saveMode;

                if (options.warnAboutOverwriting)
                    flags |= juce::FileBrowserComponent::warnAboutOverwriting;
            }
            else
            {
                flags |= juce::FileBrowserComponent::openMode;

                if (options.multipleFiles)
                    flags |= juce::FileBrowserComponent::canSelectMultipleItems;
            }

            // The callback is moved into the completion lambda and receives the chosen files; a
            // null callback just lets the dialog close.
            chooser.launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& finished)
            {
                if (done != nullptr)
                    done (finished.getResults());
            });
        }

    private:
        // Owned by this object, so the dialog's lifetime is tied to the FileDialog the caller
        // holds.
        juce::FileChooser chooser;
    };
}

std::unique_ptr<FileDialog> FileDialog::launch (const Options& options, Callback done)
{
    // The dialog comes from the openFileDialog hook when one is set and returns a dialog;
    // otherwise the fallback below is used.
    if (auto& open = systemServices().openFileDialog)
        if (auto dialog = open (options, std::move (done)))
            return dialog;

    // Only a test double can fail to give a dialog; the caller always gets an object to hold.
    class Closed : public FileDialog {};
    return std::make_unique<Closed>();
}

std::unique_ptr<FileDialog> FileDialog::launchNative (const Options& options, Callback done)
{
    // Builds the JUCE-based dialog directly, without consulting the system services hook.
    return std::make_unique<NativeFileDialog> (options, std::move (done));
}

} // namespace platform
