#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace platform
{

/** One open file chooser. The object keeps the chooser open; destroying it abandons the
    chooser, whose callback is then never called.

    Choosers are opened through launch(), which goes through the process's SystemServices, so
    that tests answer them without a dialog ever appearing on the screen.
*/
class FileDialog
{
public:
    enum class Mode
    {
        open,
        save
    };

    struct Options
    {
        juce::String title;
        juce::File start;      // the folder to start in, or a file to propose
        juce::String patterns; // "*.a;*.b"; empty for every file
        Mode mode = Mode::open;
        bool multipleFiles = false;        // open mode: several files may be chosen
        bool warnAboutOverwriting = false; // save mode: ask before replacing a file
    };

    /** Called once, on the message thread, with the chosen files; empty when the user
        cancelled. */
    using Callback = std::function<void (const juce::Array<juce::File>& chosen)>;

    virtual ~FileDialog() = default;

    /** Opens a chooser asynchronously. Never null. */
    static std::unique_ptr<FileDialog> launch (const Options&, Callback);

    /** The platform's native chooser (what launch() uses outside tests). */
    static std::unique_ptr<FileDialog> launchNative (const Options&, Callback);
};

} // namespace platform
