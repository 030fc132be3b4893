// The Filter menu through the delegate, checked on the series model: which frames change, the
// selection, the dialogs' previews, undo, and Cancel of the progress window.

#include "CommandsFixture.h"
#include "shell/tests/ServeEvents.h"

#include "commands/FilterCommands.h"
#include "dialogs/NSSelectRadius.h"
#include "dialogs/NSSimpleMask.h"
#include "dialogs/NSSubtraction.h"

#include "PlatformImageQt.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>

using namespace commands_test;

namespace
{
using Pixels = std::vector<uint8_t>;

// Copies the raw bytes, so a snapshot keeps its values when a filter later rewrites the image. An
// image that is null or has no bits gives an empty vector, and two such results compare as equal.
Pixels PixelsOf(MCImage* image)
{
    if (image == nullptr || image->GetImageBits() == nullptr)
        return {};
    // Bytes per pixel is the bit count divided by 8, and rows are taken as following each other
    // without padding: 16 by 16 at 16 bits gives 512 bytes.
    const size_t size = size_t(image->GetWidth()) * image->GetHeight() * (image->GetImageBitCount() / 8);
    const uint8_t* bits = image->GetImageBits();
    return Pixels(bits, bits + size);
}

// Position in the result is the zero-based frame index, which is what lets Changed report frame
// numbers.
std::vector<Pixels> AllPixels(CDicomSeries* s)
{
    std::vector<Pixels> frames;
    for (unsigned long i = 0; i < s->GetFrameCount(); ++i)
        frames.push_back(PixelsOf(s->GetFrame(i)->GetImage()));
    return frames;
}

// The indexes of the frames whose pixels differ from before.
std::vector<unsigned long> Changed(const std::vector<Pixels>& before, const std::vector<Pixels>& after)
{
    std::vector<unsigned long> changed;
    // Stops at the end of the shorter list, so a frame that was added or lost does not count as a
    // change.
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(static_cast<unsigned long>(i));
    return changed;
}

// Both ends are included: Span(5, 9) gives 5, 6, 7, 8, 9. A from above to gives an empty list.
std::vector<unsigned long> Span(unsigned long from, unsigned long to)
{
    std::vector<unsigned long> frames;
    for (unsigned long i = from; i <= to; ++i)
        frames.push_back(i);
    return frames;
}

// How many sampled pixels of tile 0 of the frames view differ from the frame's display image
// (-1 when the tile shows no image).
int TileDifference(NSViewFrames& view, CDicomFrame* frame)
{
    QRect dest, source;
    // The -1 keeps a tile without an image apart from a perfect match, so a check for 0
    // differences fails instead of passing on an empty tile.
    if (!view.imageRectsOfTile(0, dest, source) || frame == nullptr || frame->GetUIImage() == nullptr)
        return -1;
    // Both sides go to the same 32-bit format, so the comparison below is between colours and not
    // between storage formats.
    const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage model = ToQImage(*frame->GetUIImage()).convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int by = 1; by < model.height(); by += 2)
        for (int bx = 1; bx < model.width(); bx += 2)
        {
            // Takes the middle of the area that image pixel bx covers in the tile, away from the
            // borders with its neighbours. With a 16 pixel wide image drawn 160 wide from x = 0,
            // bx = 1 gives 3 * 160 / 32 = 15, the middle of 10 to 19. This holds while the whole
            // image is drawn into dest.
            const int sx = dest.x() + (2 * bx + 1) * dest.width() / (2 * model.width());
            const int sy = dest.y() + (2 * by + 1) * dest.height() / (2 * model.height());
            differing += grab.pixel(sx, sy) != model.pixel(bx, by) ? 1 : 0;
        }
    return differing;
}

class FilterCommands : public CommandsTest
{
protected:
    // Runs after a failed ASSERT too. The observer is set on the class and may hold references to
    // a test's locals, so it has to be gone before the next test starts a long operation.
    void TearDown() override
    {
        SetApplyProcessingToRange(false);
        LongSeriesOperation::setObserver({});
        CommandsTest::TearDown();
    }

    // A series of frames (distinct patterns) with the range option, range and active frame set.
    CDicomSeries* Series(int frames, bool range, unsigned long from, unsigned long to, unsigned long active)
    {
        // The counter gives each series opened within one test its own file name: filter0, filter1
        // and so on. A failed open comes back as nullptr, which the callers turn into a fatal
        // failure, since ASSERT cannot be used in a function that returns a value.
        if (Open(MakeFrames(m_dir, "filter" + std::to_string(m_nFiles++), frames)) == nullptr)
            return nullptr;
        CDicomSeries* s = series();
        SetApplyProcessingToRange(range);
        s->SetFrameRangeFrom(from);
        s->SetFrameRangeTo(to);
        s->SetActiveFrame(active);
        return s;
    }

    int m_nFiles = 0;
};
} // namespace

// With the option on, the range is filtered only when the active frame lies within it, ends
// included; with the active frame outside, no frame changes, not even the active one. With the
// option off, or with a single frame, the active frame alone is filtered.
TEST_F(FilterCommands, TheFramesConcernedFollowTheRangeOption)
{
    const struct
    {
        const char* what;
        int frames;
        bool range;
        unsigned long from, to, active;
        std::vector<unsigned long> changed;
    } cases[] = {
        {"active frame inside the range", 20, true, 5, 9, 7, Span(5, 9)},
        {"active frame at the range's end", 20, true, 5, 9, 9, Span(5, 9)},
        {"active frame after the range", 20, true, 5, 9, 12, {}},
        {"active frame before the range", 20, true, 5, 9, 4, {}},
        {"option off", 20, false, 5, 9, 12, {12}},
        {"single frame ignores the range", 1, true, 0, 0, 0, {0}},
    };
    for (const auto& c : cases)
    {
        CDicomSeries* s = Series(c.frames, c.range, c.from, c.to, c.active);
        ASSERT_NE(s, nullptr) << c.what;
        const std::vector<Pixels> before = AllPixels(s);
        // Perform has to return true for the rows that expect no change as well, so its result
        // says nothing about whether pixels were altered.
        ASSERT_TRUE(Perform("onMenuFilterBlur:")) << c.what;
        EXPECT_EQ(Changed(before, AllPixels(s)), c.changed) << c.what;
        // Nothing filtered, nothing to undo; no alert either (the script would fail on one).
        EXPECT_EQ(s->CanUndo(), !c.changed.empty()) << c.what;
    }
}

// The five frames of the range must form one undo step: after a single undo all are back and
// nothing is left to undo. A step per frame would fail both checks.
TEST_F(FilterCommands, OneUndoRestoresTheWholeRange)
{
    CDicomSeries* s = Series(20, true, 5, 9, 7);
    ASSERT_NE(s, nullptr);
    const std::vector<Pixels> before = AllPixels(s);
    ASSERT_TRUE(Perform("onMenuFilterEdgeDetectionSobel:"));
    ASSERT_EQ(Changed(before, AllPixels(s)), Span(5, 9));
    ASSERT_TRUE(Perform("onMenuEditUndo:"));
    EXPECT_TRUE(Changed(before, AllPixels(s)).empty());
    EXPECT_FALSE(s->CanUndo());
}

TEST_F(FilterCommands, ASelectionLimitsTheChange)
{
    CDicomSeries* s = Series(1, false, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    CRect rect(4, 4, 9, 9);
    s->GetFrame()->GetRegion()->NewRegion(rect);
    // The region is asked about each pixel below instead of comparing with the rectangle's
    // numbers, so the test does not depend on whether the right and bottom edges belong to the
    // selection.
    MCRegion* region = s->GetFrame()->GetRegion();
    const Pixels before = PixelsOf(s->GetImage());
    ASSERT_TRUE(Perform("onMenuFilterEdgeEnhancementLaplacian:"));
    const Pixels after = PixelsOf(s->GetImage());
    ASSERT_EQ(before.size(), after.size());
    int inside = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Two bytes per pixel and 16 pixels per row: x = 4, y = 4 starts at byte (64 + 4) * 2
            // = 136.
            const size_t at = size_t(y * 16 + x) * 2;
            const bool same = before[at] == after[at] && before[at + 1] == after[at + 1];
            if (!region->IsInsideRegion(x, y))
                EXPECT_TRUE(same) << x << "," << y;
            else
                inside += same ? 0 : 1;
        }
    // One altered pixel inside is enough, because a filter may well leave some values as they
    // were. Without this check a filter that did nothing would pass.
    EXPECT_GT(inside, 0);
}

TEST_F(FilterCommands, CancelAfterPreviewChangesNothing)
{
    CDicomSeries* s = Series(3, true, 0, 2, 1);
    ASSERT_NE(s, nullptr);
    const std::vector<Pixels> before = AllPixels(s);
    // Kept to compare addresses after Cancel: the frame must hold the very same image object
    // again, not a copy with equal pixels.
    MCImage* own = s->GetImage();
    std::vector<Pixels> previewed;
    // The answer is registered before Perform, since the dialog opens and closes while the command
    // runs. The lambda may therefore refer to the locals of this test.
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            // A cast to a reference throws when another kind of dialog opens, so the answer cannot
            // go to the wrong window unnoticed.
            auto& dialog = dynamic_cast<NSSelectRadius&>(controller);
            EXPECT_EQ(dialog.window()->windowTitle().toStdString(), "Smoothing");
            EXPECT_EQ(dialog.helpAnchor(), "filter_smoothing");
            dialog.radius.setValue(3);
            dialog.buttonPreviewControl->click();
            // Read directly after the click, so the preview must already be in the model when
            // click() returns.
            previewed = AllPixels(s);
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuFilterSmoothing:"));
    // The preview showed on the active frame only.
    EXPECT_EQ(Changed(before, previewed), std::vector<unsigned long>{1});
    EXPECT_TRUE(Changed(before, AllPixels(s)).empty());
    EXPECT_EQ(s->GetImage(), own);
    EXPECT_FALSE(s->CanUndo());
}

// A median filter run on its own preview would generally smooth twice. The result of preview and
// OK is therefore compared with one run on the original pixels.
TEST_F(FilterCommands, OkAfterPreviewFiltersTheUnfilteredImagesOnce)
{
    CDicomSeries* s = Series(3, true, 0, 2, 1);
    ASSERT_NE(s, nullptr);
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSSelectRadius&>(controller);
            dialog.radius.setValue(2);
            dialog.buttonPreviewControl->click();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("OnMenuFilterMedianMask:"));
    const std::vector<Pixels> once = AllPixels(s);
    // The same filter on the original frames, once, gives the same images.
    ASSERT_TRUE(Perform("onMenuEditUndo:"));
    // Called on the series itself with the radius the dialog was given, 2, so no dialog or preview
    // takes part in the reference result.
    ASSERT_TRUE(s->FilterMedianMask(2));
    EXPECT_EQ(AllPixels(s), once);
}

TEST_F(FilterCommands, SubtractionOfTheActiveFrameFromItselfGivesAnEvenImage)
{
    CDicomSeries* s = Series(2, false, 0, 1, 1);
    ASSERT_NE(s, nullptr);
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSSubtraction&>(controller);
            // The same number as the active frame set above, so the frame is subtracted from
            // itself.
            dialog.stepperMaskImage->setValue(1);
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuFilterSubtraction:"));
    const Pixels after = PixelsOf(s->GetImage());
    ASSERT_FALSE(after.empty());
    // Each 16-bit pixel is compared with the first one, so i starts at 2. Only evenness is
    // required; which grey value a zero difference ends up at is left open.
    for (size_t i = 2; i < after.size(); i += 2)
        EXPECT_TRUE(after[i] == after[0] && after[i + 1] == after[1]) << i;
}

// Cancel is pressed on the first call of the observer. The command must then leave pixels, width,
// undo and redo untouched, and still work when it is run again.
TEST_F(FilterCommands, CancelOfTheProgressWindowLeavesTheSeriesAsItWas)
{
    const struct
    {
        const char* action;
        bool range;
    } cases[] = {
        {"onMenuFilterGaussianBlur:", true},
        {"onMenuFilterSharpen:", false},
        {"onMenuImageRotateLeft:", false},
        {"onMenuImageInvertIntensity:", true},
    };
    for (const auto& c : cases)
    {
        CDicomSeries* s = Series(6, c.range, 1, 4, 2);
        ASSERT_NE(s, nullptr) << c.action;
        const std::vector<Pixels> before = AllPixels(s);
        const int width = s->GetImage()->GetWidth();
        int turns = 0;
        bool cancelShown = false;
        LongSeriesOperation::setObserver(
            [&](NSWaitProgressCancel& progress)
            {
                // isHidden() tells whether the button itself was hidden, whatever the state of its
                // parent windows. The value kept is that of the last call.
                cancelShown = progress.buttonCancel != nullptr && !progress.buttonCancel->isHidden();
                if (turns++ == 0)
                    progress.PressCancel();
            });
        ASSERT_TRUE(Perform(c.action)) << c.action;
        // Cleared before the second run, which is meant to finish, and before the locals the
        // lambda refers to go out of scope at the end of this pass.
        LongSeriesOperation::setObserver({});
        EXPECT_GT(turns, 0) << c.action;
        EXPECT_TRUE(cancelShown) << c.action;
        EXPECT_TRUE(Changed(before, AllPixels(s)).empty()) << c.action;
        // The pixel bytes do not carry the image's shape, so a rotation left half done needs the
        // width as a further check.
        EXPECT_EQ(s->GetImage()->GetWidth(), width) << c.action;
        EXPECT_FALSE(s->CanUndo()) << c.action;
        // Taking back the finished frames through an ordinary undo would leave a redo step behind;
        // a cancelled command must not.
        EXPECT_FALSE(s->CanRedo()) << c.action;
        // The same command without Cancel changes the series.
        ASSERT_TRUE(Perform(c.action)) << c.action;
        EXPECT_FALSE(Changed(before, AllPixels(s)).empty()) << c.action;
    }
}

TEST_F(FilterCommands, TheMenuCarriesEveryFilterWithinTheFilterTags)
{
    const char* actions[] = {"onMenuFilterBlur:",
                             "onMenuFilterBlurMore:",
                             "onMenuFilterGaussianBlur:",
                             "onMenuFilterSmoothing:",
                             "onMenuFilterLocalAveraging:",
                             "onMenuFilterSharpen:",
                             "onMenuFilterSharpenMore:",
                             "onMenuFilterUnsharpMask:",
                             "onMenuFilterEnhanceFocus:",
                             "onMenuFilterEdgeDetectionLaplacian:",
                             "onMenuFilterEdgeDetectionLaplacianOfGaussian:",
                             "onMenuFilterEdgeDetectionPrewitt:",
                             "onMenuFilterEdgeDetectionSobel:",
                             "onMenuFilterEdgeDetectionKirsch:",
                             "onMenuFilterEdgeEnhancementLaplacian:",
                             "onMenuFilterEdgeEnhancementPrewitt:",
                             "onMenuFilterEdgeEnhancementSobel:",
                             "onMenuFilterEdgeEnhancementKirsch:",
                             "onMenuFilterAdjustEdgeEnhancement:",
                             "OnMenuFilterMinMask:",
                             "OnMenuFilterMedianMask:",
                             "OnMenuFilterMaxMask:",
                             "onMenuFilterDustAndScratches:",
                             "onMenuFilterSubtraction:",
                             "onMenuFilterSimpleMask:"};
    // This loop has to come before a series is opened, because it expects each item to be
    // disabled; the second loop expects the same items to be enabled.
    for (const char* action : actions)
    {
        QAction* item = m_delegate->mainMenu()->ItemWithAction(action);
        ASSERT_NE(item, nullptr) << action;
        const int tag = MainMenu::TagOf(item);
        EXPECT_TRUE(tag >= 6010 && tag <= 6100) << action;
        // No series: disabled, and run anyway it does nothing.
        EXPECT_FALSE(m_delegate->validateMenuItem(item)) << action;
    }
    ASSERT_NE(Series(1, false, 0, 0, 0), nullptr);
    for (const char* action : actions)
        EXPECT_TRUE(m_delegate->validateMenuItem(m_delegate->mainMenu()->ItemWithAction(action))) << action;
}

TEST_F(FilterCommands, TheViewShowsThePreviewAndThenTheFramesOwnImage)
{
    CDicomSeries* s = Series(1, false, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:")); // the viewer starts on the series tab
    NSViewFrames& view = *m_delegate->getFramesView();
    // The tiles are brought up to date through the event loop, so the first comparison waits until
    // they show their frames.
    ServeEventsUntil([&] { return view.tilesShowTheirFrames(); });
    ASSERT_EQ(TileDifference(view, s->GetFrame()), 0);
    // copy() gives the snapshot its own pixel buffer, so it cannot change along with the display
    // image when the preview is made.
    const QImage unfiltered = ToQImage(*s->GetFrame()->GetUIImage()).copy();
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSSelectRadius&>(controller);
            dialog.radius.setValue(3);
            dialog.buttonPreviewControl->click();
            // The tile shows the preview: the model's display image of the previewed frame.
            EXPECT_EQ(TileDifference(view, s->GetFrame()), 0);
            // Guards the check above: a preview that changed nothing would also make tile and
            // model agree.
            EXPECT_NE(ToQImage(*s->GetFrame()->GetUIImage()), unfiltered);
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("OnMenuFilterMaxMask:"));
    // Lets updates queued by closing the dialog take effect before the tile is compared again.
    QApplication::processEvents();
    EXPECT_EQ(TileDifference(view, s->GetFrame()), 0);
    EXPECT_EQ(ToQImage(*s->GetFrame()->GetUIImage()), unfiltered);
}

// Simple Mask at each size its list offers, with the box of ones the size starts with: the
// filtered image of a flat frame is the same flat image, and the filter did run (undo).
TEST_F(FilterCommands, SimpleMaskKeepsAFlatImageFlatAtEverySizeOffered)
{
    // All 256 pixels of the 16 by 16 frame hold 600, which is also the window centre. The mean of
    // equal values is that value, for instance 9 * 600 / 9 = 600, so a box of ones must return the
    // frame unchanged, borders included.
    const std::string path =
        MakeDicom(m_dir, "flat", GreyLines(16, 16, 16, 12, 0) + "(0028,1050) DS [600]\n(0028,1051) DS [800]\n",
                  Words(std::vector<int>(256, 600)));
    ASSERT_NE(Open(path), nullptr);
    CDicomSeries* s = series();
    const Pixels flat = PixelsOf(s->GetImage());
    int nSizes = 0;
    // The number of sizes is known only once the dialog is open, so the first pass runs regardless
    // and sets nSizes for the passes that follow.
    for (int size = 0; size == 0 || size < nSizes; ++size)
    {
        std::string offered;
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSSimpleMask&>(controller);
                nSizes = dialog.comboSize->count();
                dialog.comboSize->setCurrentIndex(size);
                offered = dialog.comboSize->currentText().toStdString();
                controller.PressOK();
            });
        ASSERT_TRUE(Perform("onMenuFilterSimpleMask:"));
        // Placed after Perform because the text of the size is filled in while the dialog is open.
        SCOPED_TRACE(offered);
        EXPECT_TRUE(s->CanUndo());
        EXPECT_EQ(PixelsOf(s->GetImage()), flat);
        // Each size starts again from the flat frame with no undo step left, so CanUndo in the
        // next pass speaks for that pass alone.
        ASSERT_TRUE(Perform("onMenuEditUndo:"));
    }
    EXPECT_EQ(nSizes, 4);
}
