#pragma once

#include <juce_core/juce_core.h>

/** The user's recycle bin. On Linux this is the freedesktop.org trash. */
namespace platform
{

/** The trash folder: $XDG_DATA_HOME/Trash when XDG_DATA_HOME is an absolute path, else
    ~/.local/share/Trash. It need not exist yet. */
juce::File trashFolder();

/** Moves a file or folder to the trash: the item goes to the trash's "files" folder (under
    a free name) and a ".trashinfo" record with its original path and the deletion time goes
    to "info", so that file managers can put it back. Missing trash folders are created.

    Returns false, leaving the item where it was, when anything fails, for example when the
    item lies on another file system than the trash. Nothing is ever deleted instead. */
bool moveToTrash (const juce::File& item);

} // namespace platform
