// Where the editor's window renders: through OpenGL where a graphics card draws, through
// JUCE's software renderer where a software rasteriser would (as under Xvfb, where Mesa's
// llvmpipe renders); that the process learns which once, without a window, and that opening
// and closing the window never leaves the render thread behind.

#include "EditorFixture.h"
#include "framework/ui/OpenGLRendererCheck.h"
#include "framework/ui/OpenGLSupport.h"
#include "framework/ui/ScalableEditor.h"
#include "support/BareProcessor.h"
#include "support/HostThreads.h"
#include "support/MessagePump.h"
#include "support/PretendRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    using quarna::test::openEditor;
    using quarna::test::PretendRenderer;

    const juce::String graphicsCard ("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)");

    /** The window kit with content that counts on which thread it is painted. */
    class PaintCountingEditor : public lkv::ScalableEditor
    {
    public:
        PaintCountingEditor (juce::AudioProcessor& p, lkv::LiveState& liveState) : lkv::ScalableEditor (p, liveState) {}
        ~PaintCountingEditor() override { detachOpenGL(); }

        void paintContent (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkslategrey);

            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++messageThreadPaints;
            else
                ++renderThreadPaints;
        }

        std::atomic<int> messageThreadPaints { 0 }, renderThreadPaints { 0 };
    };

    /** Runs the message loop until the condition holds, for at most about 30 s (a context
        coming up under a sanitizer takes seconds); returns the condition. */
    template <typename Condition>
    bool pumpUntil (Condition&& condition)
    {
        for (int i = 0; i < 3000 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return condition();
    }

    void show (juce::Component& window)
    {
        window.addToDesktop (0);
        window.setVisible (true);
    }

    bool hasReported (const lkv::ScalableEditor& editor, int reports = 1)
    {
        return editor.openGLRendererCheck.getReportCount() >= reports;
    }

    struct OpenGLWindow : public ::testing::Test
    {
        void SetUp() override
        {
            if (! lkv::isOpenGLAvailable())
                GTEST_SKIP() << "this display offers no OpenGL";
        }

        std::unique_ptr<PaintCountingEditor> makeEditor()
        {
            auto editor = std::make_unique<PaintCountingEditor> (processor, liveState);
            editor->enableScaling();
            return editor;
        }

        /** Repaints the window and waits until the content was painted on the given side. */
        static bool repaintsOn (PaintCountingEditor& editor, std::atomic<int> PaintCountingEditor::* side)
        {
            const int before = (editor.*side).load();
            editor.repaint();

            return pumpUntil ([&]
            {
                if (auto* peer = editor.getPeer())
                    peer->performAnyPendingRepaintsNow();

                return (editor.*side).load() > before;
            });
        }

        quarna::test::BareProcessor processor;
        juce::ValueTree state { "QuarnaState" };
        lkv::LiveState liveState { state };
    };
}

TEST (OpenGLRenderer, SoftwareRasterisersAreToldFromGraphicsCards)
{
    const struct
    {
        const char* renderer;
        bool software;
    } cases[] = {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Mesa swrast", true },
        { "Software Rasterizer", true },
        { "LLVMPIPE (LLVM 11.0.1, 128 BITS)", true },
        { "zink Vulkan 1.3(llvmpipe (LLVM 15.0.7, 256 bits) (MESA_LLVMPIPE))", true },
        { "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true },
        { "GDI Generic", true },
        { "D3D12 (Microsoft Basic Render Driver)", true },
        { "Apple Software Renderer", true },
        { "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "NVIDIA GeForce RTX 3060/PCIe/SSE2", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "SVGA3D; build: RELEASE; LLVM;", false },
        { "virgl (AMD Radeon RX 6600)", false },
        { "D3D12 (NVIDIA GeForce RTX 3060)", false },
        { "Apple M1", false },
        { "ANGLE (Intel, Intel(R) UHD Graphics 630 Direct3D11 vs_5_0 ps_5_0, D3D11)", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lkv::isSoftwareRasteriser (c.renderer), c.software) << "\"" << c.renderer << "\"";
}

TEST_F (OpenGLWindow, TheProcessKnowsItsRendererBeforeAnyWindowBringsUpAContext)
{
    // Asked off-screen when the first window was made (the fixture's isOpenGLAvailable).
    const auto renderer = lkv::getOpenGLRendererName();
    ASSERT_TRUE (renderer.isNotEmpty()) << "this display's GLX offers no off-screen buffer";
    EXPECT_EQ (lkv::probeOpenGLRendererName(), renderer) << "asked again, the display says the same";

    auto editor = makeEditor();
    show (*editor);
    quarna::test::drainMessages();

    if (! lkv::isSoftwareRasteriser (renderer))
    {
        EXPECT_TRUE (editor->isOpenGLAttached()) << "a graphics card renders this display: " << renderer;
        return;
    }

    // A software rasteriser would draw: the window never attaches a context, so no render
    // thread starts for it and it paints on the message thread from the first frame on.
    EXPECT_FALSE (editor->isOpenGLAttached());
    EXPECT_EQ (editor->getCachedComponentImage(), nullptr);
    EXPECT_EQ (editor->openGLRendererCheck.getReportCount(), 0);
    EXPECT_TRUE (repaintsOn (*editor, &PaintCountingEditor::messageThreadPaints));
    EXPECT_EQ (editor->renderThreadPaints.load(), 0);
}

TEST_F (OpenGLWindow, ASoftwareRasteriserHandsTheWindowToTheSoftwareRendererAndTellsLaterWindows)
{
    // Where the process could not learn its renderer, the window's own context tells.
    const PretendRenderer unknown ({});
    auto editor = makeEditor();
    ASSERT_TRUE (editor->isOpenGLAttached());

    show (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return hasReported (*editor); })) << "the context never came up";

    const auto& check = editor->openGLRendererCheck;

    if (! lkv::isSoftwareRasteriser (check.getRendererName()))
        GTEST_SKIP() << "a graphics card renders this display: " << check.getRendererName();

    EXPECT_TRUE (check.hasFallenBackToSoftware());
    EXPECT_FALSE (editor->isOpenGLAttached());
    EXPECT_EQ (juce::OpenGLContext::getContextAttachedTo (*editor), nullptr);
    EXPECT_EQ (editor->getCachedComponentImage(), nullptr);

    // From now on the window is painted on the message thread, by the software renderer.
    const int renderThreadPaints = editor->renderThreadPaints.load();
    EXPECT_TRUE (repaintsOn (*editor, &PaintCountingEditor::messageThreadPaints));
    EXPECT_EQ (editor->renderThreadPaints.load(), renderThreadPaints);

    // Hidden and shown again, the window stays with the software renderer.
    editor->setVisible (false);
    editor->setVisible (true);
    quarna::test::drainMessages();
    EXPECT_FALSE (editor->isOpenGLAttached());
    EXPECT_EQ (check.getReportCount(), 1);

    // The process now knows, and the next window does not bring up a context at all.
    EXPECT_EQ (lkv::getOpenGLRendererName(), check.getRendererName());
    auto next = makeEditor();
    EXPECT_FALSE (next->isOpenGLAttached());
    show (*next);
    quarna::test::drainMessages();
    EXPECT_EQ (next->getCachedComponentImage(), nullptr);
}

TEST_F (OpenGLWindow, AGraphicsCardKeepsOpenGL)
{
    const auto& card = graphicsCard;
    const PretendRenderer pretend (card);
    auto editor = makeEditor();
    ASSERT_TRUE (editor->isOpenGLAttached());
    editor->openGLRendererCheck.readRendererName = [card] { return card; };

    show (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return hasReported (*editor); })) << "the context never came up";

    EXPECT_EQ (editor->openGLRendererCheck.getRendererName(), card);
    EXPECT_FALSE (editor->openGLRendererCheck.hasFallenBackToSoftware());
    EXPECT_TRUE (editor->isOpenGLAttached());
    EXPECT_EQ (juce::OpenGLContext::getContextAttachedTo (*editor), &editor->openGLContext);

    // The render thread goes on painting the window.
    EXPECT_TRUE (repaintsOn (*editor, &PaintCountingEditor::renderThreadPaints));

    // Hidden and shown again, a new context comes up and reports once more.
    editor->setVisible (false);
    editor->setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return hasReported (*editor, 2); }));
    EXPECT_TRUE (editor->isOpenGLAttached());
}

TEST_F (OpenGLWindow, AReportOnItsWayWhenTheWindowClosesIsDropped)
{
    // The render thread is held inside the report while the window closes: closing waits for
    // it to leave, and the report it then posts finds no window.
    const PretendRenderer unknown ({});
    juce::WaitableEvent reading, answer;
    std::atomic<bool> answered { false };
    auto editor = makeEditor();
    editor->openGLRendererCheck.readRendererName = [&]
    {
        reading.signal();
        answered = answer.wait (20000);
        return juce::String ("llvmpipe (LLVM 15.0.6, 256 bits)");
    };

    show (*editor);
    ASSERT_TRUE (reading.wait (30000)) << "the context never came up";

    std::thread answering ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        answer.signal();
    });

    editor.reset();
    answering.join();
    quarna::test::drainMessages();
    EXPECT_TRUE (answered.load());

    // The render thread is free: the next window's context comes up and reports.
    auto next = makeEditor();
    show (*next);
    EXPECT_TRUE (pumpUntil ([&] { return hasReported (*next); }));
}

TEST (OpenGLRenderer, TheEditorSurvivesOpeningAndClosingQuicklyWhileAudioAndAutomationRun)
{
    if (! lkv::isOpenGLAvailable())
        GTEST_SKIP() << "this display offers no OpenGL";

    QuarnaAudioProcessor processor;
    quarna::test::HostThreads host (processor);

    // Every window has to learn its renderer from its own context: the process is made to
    // forget what the last one told it.
    const PretendRenderer unknown ({});

    // Each window closes at another moment: at once (its context may still be coming up on
    // the render thread), after a few milliseconds of messages, or once its report has been
    // handled (then resized first).
    enum { atOnce = -1, whenReported = -2 };
    const int openFor[] = { atOnce, 0, 2, 10, whenReported };

    for (int round = 0; round < 20; ++round)
    {
        lkv::setOpenGLRendererName ({});
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        show (*editor);
        const int milliseconds = openFor[round % 5];

        if (milliseconds == whenReported)
        {
            ASSERT_TRUE (pumpUntil ([&] { return hasReported (*editor); })) << "round " << round;
            editor->setScale (1.5f);
        }
        else if (milliseconds >= 0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }

        if (hasReported (*editor))
        {
            EXPECT_EQ (editor->isOpenGLAttached(), ! lkv::isSoftwareRasteriser (editor->openGLRendererCheck.getRendererName()));
        }

        editor.reset();
    }

    host.stop();
    quarna::test::drainMessages();

    // A window opened after the storm still comes up and settles on its renderer.
    lkv::setOpenGLRendererName ({});
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    show (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return hasReported (*editor); }));
    EXPECT_EQ (editor->isOpenGLAttached(), ! lkv::isSoftwareRasteriser (editor->openGLRendererCheck.getRendererName()));
}
