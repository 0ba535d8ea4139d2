#include "HostEditorSnapshots.h"

#include "platform/SafeFiles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace
{
    /** The centres of the tab names in the editor's 720 x 530 design area. The
        tabs are their text plus a 32-pixel margin, from x 6 in the row y 172..211;
        these points lie well inside each. */
    struct TabTarget
    {
        const char* name;
        juce::Point<float> designCentre;
    };

    const TabTarget tabs[] = {
        { "shape", { 40.0f, 191.0f } },
        { "eq", { 99.0f, 191.0f } },
        { "motion", { 192.0f, 191.0f } },
        { "ducking", { 303.0f, 191.0f } },
    };

    struct XConnection
    {
        ::Display* x = XOpenDisplay (nullptr);
        ~XConnection() { if (x != nullptr) XCloseDisplay (x); }
    };

    /** Reports X errors and carries on, as hosts do: a bare X server without a
        window manager answers some window properties with errors, and Xlib's
        default handler would end the process. */
    int reportXError (::Display*, XErrorEvent* event)
    {
        std::cerr << "X error " << (int) event->error_code << " (request " << (int) event->request_code << ") ignored\n";
        return 0;
    }

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** A user's click: the pointer moves there, rests, presses and lets go. */
    void click (::Display* display, juce::Point<int> screen)
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        XFlush (display);
        pump (150);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        pump (60);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    /** What the screen shows in the area, as the X server composed it. */
    juce::Image grab (::Display* display, juce::Rectangle<int> area)
    {
        auto* xImage = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                  (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (xImage == nullptr)
            return {};

        const int rs = shiftOf (xImage->red_mask), gs = shiftOf (xImage->green_mask), bs = shiftOf (xImage->blue_mask);
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        {
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto p = XGetPixel (xImage, x, y);
                    data.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p & xImage->red_mask) >> rs),
                                                             (juce::uint8) ((p & xImage->green_mask) >> gs),
                                                             (juce::uint8) ((p & xImage->blue_mask) >> bs)));
                }
            }
        }

        XDestroyImage (xImage);
        return image;
    }

    /** Whether the two images have the same pixels in the rows from firstRow down. */
    bool sameImage (const juce::Image& a, const juce::Image& b, int firstRow = 0)
    {
        if (! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = juce::jmax (0, firstRow); y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;

        return true;
    }

    /** Prints the windows nested in the window, depth first, one line each: "window",
        the nesting depth (1 for a child), the size and whether it is mapped. */
    void printNestedWindows (::Display* display, Window window, int depth = 1)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, children[i], &attributes) != 0)
                std::cout << "window\t" << depth << "\t" << attributes.width << "x" << attributes.height
                          << "\t" << (attributes.map_state == IsViewable ? "shown" : "hidden") << "\n";

            printNestedWindows (display, children[i], depth + 1);
        }

        if (children != nullptr)
            XFree (children);
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        juce::MemoryOutputStream png;
        return juce::PNGImageFormat().writeImageToStream (image, png)
            && platform::writeOutputFile (file, png.getData(), png.getDataSize());
    }

    /** The plug-in's editor in a window at the top left of the display, shown and given a
        second to settle, as a host's window is; nullptr, with a message, when it has none. */
    std::unique_ptr<juce::AudioProcessorEditor> showEditor (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

        if (editor == nullptr)
        {
            std::cerr << "the plug-in has no editor\n";
            return nullptr;
        }

        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (1000);
        return editor;
    }

    void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        editor->removeFromDesktop();
        editor.reset();
        pump (50);
    }
}

juce::String findEditorDisplayProblem (const juce::String& mode)
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return mode + " needs an X display and DISPLAY is not set: run quarna_host under xvfb-run -a";

    if (XConnection display; display.x == nullptr)
        return mode + " needs an X display and the display " + juce::String (name) + " can't be opened: run quarna_host under xvfb-run -a";

    return {};
}

bool writeHostEditorSnapshots (juce::AudioPluginInstance& plugin, const juce::File& folder)
{
    XConnection display;

    if (display.x == nullptr)
    {
        std::cerr << "no X display for the editor (run under xvfb-run)\n";
        return false;
    }

    XSetErrorHandler (reportXError);

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display.x, &eventBase, &errorBase, &major, &minor))
    {
        std::cerr << "the X display has no XTest extension\n";
        return false;
    }

    if (! folder.createDirectory())
    {
        std::cerr << "could not create " << folder.getFullPathName() << "\n";
        return false;
    }

    auto editor = showEditor (plugin);

    if (editor == nullptr)
        return false;

    const auto bounds = editor->getScreenBounds();
    std::cout << "editor\t" << bounds.getWidth() << "\t" << bounds.getHeight() << "\n";

    bool ok = bounds.getWidth() > 0 && bounds.getHeight() > 0;
    const float scale = (float) bounds.getWidth() / 720.0f;
    juce::Image previous;
    const int tabAreaTop = juce::roundToInt (212.0f * scale); // below the tab row

    for (const auto& tab : tabs)
    {
        if (! ok)
            break;

        // On a busy machine the click can still be on its way and the window still
        // painting: after the first tab (already shown before its click) wait for the
        // tab's area to change, then take it once two grabs agree; five seconds at most.
        // A click the X server dropped under load is made again, as a user would, up to
        // three times.
        juce::Image image;
        bool changedFromLastTab = false;

        for (int clickAttempt = 0; clickAttempt < 3 && ! changedFromLastTab; ++clickAttempt)
        {
            click (display.x, bounds.getPosition() + (tab.designCentre * scale).roundToInt());
            pump (500);
            image = grab (display.x, bounds);

            for (int attempt = 0; attempt < 20 && image.isValid(); ++attempt)
            {
                pump (250);
                auto next = grab (display.x, bounds);
                changedFromLastTab = ! previous.isValid() || ! sameImage (next, previous, tabAreaTop);

                if (changedFromLastTab && sameImage (image, next))
                    break;

                image = next;
            }

            if (! image.isValid())
                break;
        }

        previous = image;
        const auto file = folder.getChildFile (juce::String ("host_editor_") + tab.name + ".png");

        if (! image.isValid() || ! writePng (image, file))
        {
            std::cerr << "could not take or write " << file.getFullPathName() << "\n";
            ok = false;
            break;
        }

        std::cout << "snapshot\t" << tab.name << "\t" << file.getFullPathName() << "\n";
    }

    // The windows in the editor's window once it has settled: a plug-in that renders
    // through OpenGL has the context's window inside its own.
    printNestedWindows (display.x, (Window) (juce::pointer_sized_uint) editor->getWindowHandle());
    closeEditor (editor);
    return ok;
}

bool printHostEditorSize (juce::AudioPluginInstance& plugin)
{
    XConnection display;

    if (display.x == nullptr)
    {
        std::cerr << "no X display for the editor (run under xvfb-run)\n";
        return false;
    }

    XSetErrorHandler (reportXError);

    auto editor = showEditor (plugin);

    if (editor == nullptr)
        return false;

    std::cout << "editor\t" << editor->getWidth() << "\t" << editor->getHeight() << "\n";

    closeEditor (editor);
    return true;
}
