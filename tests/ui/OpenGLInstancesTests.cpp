// Several instances' windows in one process, opened and closed in every order while their
// hosts play audio, automate every parameter and save and restore the state on threads of
// their own, as a DAW with two Quarnas does. Whatever renderer the process is told of, and
// whenever a window closes (before its context is up, while its first frame is under way, or
// long after), the process carries on. Under Xvfb OpenGL is Mesa's llvmpipe: a context torn
// down while JUCE's render thread still held it once took the process down at that thread's
// next switch to another instance's context. A run counts open-and-close cycles; it passes
// only if none of them crashes.

#include "EditorFixture.h"
#include "framework/ui/OpenGLRendererCheck.h"
#include "framework/ui/OpenGLSupport.h"
#include "support/HostThreads.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using quarna::test::openEditor;

    const juce::String cardName ("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)");

    /** What the process is told of its renderer before each window opens. */
    enum class Renderer
    {
        asProbed,    // what the process learnt itself (under Xvfb llvmpipe: no window attaches a context)
        unknown,     // nothing: each window's own context finds llvmpipe and leaves again
        graphicsCard // a graphics card: each window keeps its context (llvmpipe really draws it)
    };

    const char* nameOf (Renderer renderer)
    {
        switch (renderer)
        {
            case Renderer::asProbed:     return "AsProbed";
            case Renderer::unknown:      return "RendererUnknown";
            case Renderer::graphicsCard: return "GraphicsCard";
        }

        return "Other";
    }

    std::string testNameOf (const ::testing::TestParamInfo<Renderer>& info) { return nameOf (info.param); }

    void PrintTo (Renderer renderer, std::ostream* os) { *os << nameOf (renderer); }

    /** A host saving and restoring the state of every instance, on a thread of its own. */
    class StateTraffic
    {
    public:
        explicit StateTraffic (std::vector<QuarnaAudioProcessor*> toSave) : processors (std::move (toSave))
        {
            thread = std::thread ([this]
            {
                while (running.load())
                {
                    for (auto* processor : processors)
                    {
                        juce::MemoryBlock saved;
                        processor->getStateInformation (saved);
                        processor->setStateInformation (saved.getData(), (int) saved.getSize());
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (7));
                }
            });
        }

        ~StateTraffic()
        {
            running = false;
            thread.join();
        }

    private:
        std::vector<QuarnaAudioProcessor*> processors;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    /** The window kit with content that costs next to nothing to paint, for runs in which
        llvmpipe draws every frame. */
    class PlainWindow : public lkv::ScalableEditor
    {
    public:
        PlainWindow (juce::AudioProcessor& p, lkv::LiveState& liveState) : lkv::ScalableEditor (p, liveState)
        {
            enableScaling();
        }

        ~PlainWindow() override { detachOpenGL(); }

        void paintContent (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkslategrey);
            g.setColour (juce::Colours::white);
            g.fillRect (40, 40, 200, 100);
        }
    };

    /** Which window each instance opens. */
    enum class Window
    {
        product, // the product's editor, as the host gets it from createEditor
        plain    // the window kit alone
    };

    /** Instances with their hosts' threads running, and a window for each that a script opens
        and closes on the message thread. */
    class Instances
    {
    public:
        Instances (int count, Renderer r, Window w = Window::product)
            : renderer (r), windowKind (w), probedName (lkv::getOpenGLRendererName())
        {
            std::vector<QuarnaAudioProcessor*> all;

            for (int i = 0; i < count; ++i)
            {
                processors.push_back (std::make_unique<QuarnaAudioProcessor>());
                hosts.push_back (std::make_unique<quarna::test::HostThreads> (*processors.back()));
                all.push_back (processors.back().get());
            }

            stateTraffic = std::make_unique<StateTraffic> (all);
            windows.resize ((size_t) count);
        }

        ~Instances()
        {
            for (auto& window : windows)
                window.reset();

            for (auto& host : hosts)
                host->stop();

            stateTraffic.reset();
            quarna::test::drainMessages();
            lkv::setOpenGLRendererName (probedName);
        }

        /** Runs the script: a letter opens the window of that instance ('a' the first), the same
            letter in capitals closes it; '.' runs the message loop for a few milliseconds, ':'
            for some more, and '~' until every open window has settled on its renderer. Between
            two letters nothing is delivered: the second follows the first at once. */
        void run (const char* script)
        {
            for (const char* c = script; *c != 0; ++c)
            {
                if (*c >= 'a' && *c <= 'z')
                    open (*c - 'a');
                else if (*c >= 'A' && *c <= 'Z')
                    close (*c - 'A');
                else if (*c == '.')
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
                else if (*c == ':')
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (15);
                else if (*c == '~')
                    settle();
            }
        }

        /** Runs the message loop until every open window renders where it should, however long
            that takes (a context coming up under a sanitizer or on a busy machine takes seconds):
            a window that never gets there holds the test until its timeout. */
        void settle()
        {
            while (! allSettled())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        void open (int i)
        {
            auto& window = windows[(size_t) i];

            if (window != nullptr)
                return;

            if (renderer == Renderer::unknown)
                lkv::setOpenGLRendererName ({});
            else if (renderer == Renderer::graphicsCard)
                lkv::setOpenGLRendererName (cardName);

            auto& processor = *processors[(size_t) i];

            if (windowKind == Window::product)
                window = openEditor (processor);
            else
                window = std::make_unique<PlainWindow> (processor, processor.getLiveState());

            ASSERT_NE (window, nullptr);

            if (renderer == Renderer::graphicsCard)
                window->openGLRendererCheck.readRendererName = [] { return cardName; };

            // Where the process knows a software rasteriser would draw, the window never
            // brings up a context.
            if (isSoftwareRasteriser (lkv::getOpenGLRendererName()))
            {
                EXPECT_FALSE (window->isOpenGLAttached());
            }

            // The smallest size keeps each paint cheap while the automation redraws everything.
            window->setScale (lkv::ScalableEditor::minScale);
            window->setTopLeftPosition (40 + 90 * i, 40 + 60 * i);
            window->addToDesktop (0);
            window->setVisible (true);
        }

        void close (int i)
        {
            auto& window = windows[(size_t) i];

            if (window == nullptr)
                return;

            window.reset();
            ++cycles;
        }

        const Renderer renderer;
        const Window windowKind;
        int cycles = 0;
        std::vector<std::unique_ptr<lkv::ScalableEditor>> windows;

    private:
        bool allSettled() const
        {
            for (const auto& window : windows)
            {
                if (window == nullptr)
                    continue;

                const auto& check = window->openGLRendererCheck;

                // A window without a context paints through the software renderer: settled.
                if (! window->isOpenGLAttached())
                    continue;

                if (check.getReportCount() == 0)
                    return false;

                if (isSoftwareRasteriser (check.getRendererName()))
                    return false; // about to leave its context
            }

            return true;
        }

        static bool isSoftwareRasteriser (const juce::String& name) { return lkv::isSoftwareRasteriser (name); }

        std::vector<std::unique_ptr<QuarnaAudioProcessor>> processors;
        std::vector<std::unique_ptr<quarna::test::HostThreads>> hosts;
        std::unique_ptr<StateTraffic> stateTraffic;
        juce::String probedName;
    };

    /** The orders two instances' windows open and close in. Each closes what it opens: the
        windows go before their contexts are up, while the first frames are under way, and
        once settled. */
    const struct
    {
        const char* order;
        const char* script;
    } twoInstanceOrders[] = {
        { "A opens, B opens, A closes, B closes", "a.b~A.B." },
        { "A opens, B opens, B closes, A closes", "a:b~B:A:" },
        { "both open at once and close at once, settled", "ab~AB." },
        { "both open at once and close at once, at once", "ab.AB." },
        { "both open at once and close at once, a little later", "ab:AB:" },
        { "A opens and closes while B opens and closes", "a.b.A.B.a:A:b.B." },
        { "B opens and closes again and again over A", "a~b.Bb:Bb~Bb.B.A." },
    };

    /** Runs every order the given number of times; returns the windows closed. */
    int runEveryOrder (Instances& instances, int rounds)
    {
        int closes = 0;

        for (const auto& o : twoInstanceOrders)
        {
            SCOPED_TRACE (o.order);

            for (int round = 0; round < rounds; ++round)
            {
                instances.run (o.script);

                for (const auto& window : instances.windows)
                    EXPECT_EQ (window, nullptr) << "every script closes what it opens";
            }

            for (const char* c = o.script; *c != 0; ++c)
                closes += (*c >= 'A' && *c <= 'Z') ? rounds : 0;
        }

        return closes;
    }

    /** A window opened after the storm still comes up and settles on its renderer (one that
        never did would hold the test until its timeout). */
    void expectANewWindowSettles (Instances& instances)
    {
        instances.run ("a");
        instances.settle();
        instances.run ("A");
    }

    struct ManyWindows : public ::testing::TestWithParam<Renderer>
    {
        void SetUp() override
        {
            if (! lkv::isOpenGLAvailable())
                GTEST_SKIP() << "this display offers no OpenGL";
        }
    };
}

TEST_P (ManyWindows, TwoInstancesOpenAndCloseInEveryOrder)
{
    Instances instances (2, GetParam());
    const int closes = runEveryOrder (instances, 2);
    expectANewWindowSettles (instances);

    EXPECT_EQ (instances.cycles, closes + 1);
    std::printf ("[ cycles   ] %d open-and-close cycles of 2 instances' windows\n", instances.cycles);
}

TEST_P (ManyWindows, ThreeInstancesOpenAndCloseAtRandom)
{
    Instances instances (3, GetParam());
    juce::Random random (41);
    const char pauses[] = { 0, '.', ':', '~' };
    int steps = 0;

    // Seeded, so a failing run can be replayed: each step opens or closes one window (which
    // one at random) and is followed by a pause of random length, often none.
    while (instances.cycles < 24)
    {
        const int i = random.nextInt (3);
        const char step[] = { (char) ((instances.windows[(size_t) i] == nullptr ? 'a' : 'A') + i),
                              pauses[random.nextInt (4)], 0 };
        instances.run (step);
        ++steps;
    }

    instances.run ("ABC");
    expectANewWindowSettles (instances);
    std::printf ("[ cycles   ] %d open-and-close cycles of 3 instances' windows in %d steps\n", instances.cycles, steps);
}

INSTANTIATE_TEST_SUITE_P (Renderers, ManyWindows, ::testing::Values (Renderer::asProbed, Renderer::unknown), testNameOf);

TEST (ManyOpenGLWindows, TwoInstancesKeepingTheirContextsOpenAndCloseInEveryOrder)
{
    if (! lkv::isOpenGLAvailable())
        GTEST_SKIP() << "this display offers no OpenGL";

    // Where a graphics card renders, every window keeps its context, so each open and close
    // brings up and tears down a context while the other instance's may be drawing. Here
    // llvmpipe draws them, so the windows hold little to paint.
    Instances instances (2, Renderer::graphicsCard, Window::plain);
    int closes = runEveryOrder (instances, 3);

    // B opens and closes within a few milliseconds, again and again, while A draws.
    instances.run ("a~");

    for (int round = 0; round < 30; ++round, ++closes)
        instances.run (round % 3 == 0 ? "bB." : (round % 3 == 1 ? "b.B" : "b:B."));

    instances.run ("A");
    expectANewWindowSettles (instances);

    for (const auto& window : instances.windows)
        EXPECT_EQ (window, nullptr);

    EXPECT_EQ (instances.cycles, closes + 2);
    std::printf ("[ cycles   ] %d open-and-close cycles of 2 instances' windows, each with its context\n", instances.cycles);
}
