// The commands that ask in a dialog, each dialog answered through the scripting seam with
// the gestures a person makes (typing, choosing, clicking), checked on the series model and,
// for stored values, by dcmdump.

#include "CommandsFixture.h"

#include "commands/Cine.h"
#include "commands/DialogCommands.h"
#include "dialogs/NSMovieOptions.h"
#include "dialogs/NSSetFrameRange.h"
#include "dialogs/NSViewUSRegionDetails.h"

#include "PlatformColorPanel.h"
#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/NSPixelSpacing.h"
#include "ui/dialogs/NSSelectFrame.h"
#include "ui/dialogs/NSShowHideFrames.h"
#include "ui/dialogs/TableShowHideFrames.h"
#include "ui/editors/NSCanvasSize.h"
#include "ui/editors/NSTagImageSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>

using namespace commands_test;

namespace
{
// Replaces the field's text key by key, as a person types it.
void Type(QLineEdit* field, const QString& text)
{
    // The keys are sent as events rather than through setText, because QLineEdit emits textEdited
    // only for user edits, and a dialog that listens for it would not react to setText. Ctrl+A
    // selects the old text and Backspace removes it, so an empty text leaves the field cleared.
    field->setFocus();
    QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QCoreApplication::sendEvent(field, &all);
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &erase);
    for (QChar c : text)
    {
        // For digits and the decimal point Qt's key codes equal the character codes, so the
        // character serves as both key and text. Each key is its own edit: typing 256 passes
        // through 2 and 25, and the dialog recomputes on the way.
        QKeyEvent key(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &key);
    }
}

// Reads one 16-bit sample straight from the image memory. Nothing checks the range, so callers
// check the image's size first or stay within a size they know.
uint16_t Pixel(MCImage* image, unsigned x, unsigned y)
{
    const auto* bits = reinterpret_cast<const uint16_t*>(image->GetImageBits());
    // The line width is taken in bytes and halved to count samples, so padding at the end of a
    // line is stepped over. With 32-byte lines, pixel (5, 9) is sample 9 * 16 + 5 = 149.
    return bits[static_cast<size_t>(y) * (image->GetLineWidth() / 2) + x];
}

// Collects the entries in display order, so that one comparison checks the texts, their order and
// their number.
std::vector<std::string> Items(const QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Three regions that tile the 16 x 16 image: top left (0,0)-(7,7), top right (8,0)-(15,7) and the
// lower half (0,8)-(15,15). Format, data type, units and deltas differ from item to item, so a
// dialog that shows the wrong region is noticed.
const char* kThreeRegions = "(0018,6011) SQ (Sequence with undefined length)\n"
                            "(fffe,e000) na (Item with undefined length)\n"
                            "(0018,6012) US 1\n(0018,6014) US 1\n(0018,6018) UL 0\n(0018,601a) UL 0\n"
                            "(0018,601c) UL 7\n(0018,601e) UL 7\n(0018,6024) US 3\n(0018,6026) US 3\n"
                            "(0018,602c) FD 0.01\n(0018,602e) FD 0.02\n"
                            "(fffe,e00d) na (ItemDelimitationItem)\n"
                            "(fffe,e000) na (Item with undefined length)\n"
                            "(0018,6012) US 2\n(0018,6014) US 2\n(0018,6018) UL 8\n(0018,601a) UL 0\n"
                            "(0018,601c) UL 15\n(0018,601e) UL 7\n(0018,6024) US 4\n(0018,6026) US 7\n"
                            "(0018,602c) FD 0.5\n(0018,602e) FD 2.5\n"
                            "(fffe,e00d) na (ItemDelimitationItem)\n"
                            "(fffe,e000) na (Item with undefined length)\n"
                            "(0018,6012) US 3\n(0018,6014) US 3\n(0018,6018) UL 0\n(0018,601a) UL 8\n"
                            "(0018,601c) UL 15\n(0018,601e) UL 15\n(0018,6024) US 5\n(0018,6026) US 3\n"
                            "(0018,602c) FD 1\n(0018,602e) FD 3\n"
                            "(fffe,e00d) na (ItemDelimitationItem)\n"
                            "(fffe,e0dd) na (SequenceDelimitationItem)\n";
} // namespace

using DialogCommandsTest = CommandsTest;

// Checks that the two combo boxes can never be left with the first frame after the last, that OK
// stores the pair in the series and that Cancel stores nothing.
TEST_F(DialogCommandsTest, FrameRangeKeepsItsOrderAndIsSetOnOK)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "range", 10)), nullptr);
    // A range other than the full one, so that the dialog must read it from the series to open at
    // 4 and 5.
    series()->SetFrameRangeFrom(4);
    series()->SetFrameRangeTo(5);
    // The answer is registered before the command is performed, because the command runs the
    // dialog and returns only once it has closed. The other tests keep the same order.
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            // The cast is to a reference, so if another kind of window opens it throws
            // std::bad_cast instead of going on with a null pointer.
            auto& dialog = dynamic_cast<NSSetFrameRange&>(window);
            const std::vector<std::string> expected = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
            EXPECT_EQ(Items(dialog.comboFromFrame), expected);
            EXPECT_EQ(Items(dialog.comboToFrame), expected);
            EXPECT_EQ(dialog.comboFromFrame->currentIndex(), 4);
            EXPECT_EQ(dialog.comboToFrame->currentIndex(), 5);
            dialog.comboFromFrame->setCurrentIndex(7); // past the last frame: the last follows
            EXPECT_EQ(dialog.comboToFrame->currentIndex(), 7);
            dialog.comboToFrame->setCurrentIndex(2); // before the first: the first follows
            EXPECT_EQ(dialog.comboFromFrame->currentIndex(), 2);
            // The first frame was pulled down to 2 by the step before, and 6 lies after it, so
            // nothing else moves and OK stores 2 to 6.
            dialog.comboToFrame->setCurrentIndex(6);
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuEditSetFrameRange:"));
    EXPECT_EQ(series()->GetFrameRangeFrom(), 2u);
    EXPECT_EQ(series()->GetFrameRangeTo(), 6u);

    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            // Choosing 9 as the first frame lies past the stored last frame 6, so both boxes have
            // changed by the time Cancel is pressed; the series must still say 2 to 6.
            dynamic_cast<NSSetFrameRange&>(window).comboFromFrame->setCurrentIndex(9);
            window.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuEditSetFrameRange:"));
    EXPECT_EQ(series()->GetFrameRangeFrom(), 2u);
    EXPECT_EQ(series()->GetFrameRangeTo(), 6u);
}

// Types one value into one of the four linked fields for each case and checks the three others,
// the height stepper and the size that the dialog returns.
TEST_F(DialogCommandsTest, SizeArithmeticFollowsTheTypedValue)
{
    // The order must match the fields array in the answer below, because the enumerator is used as
    // its index.
    enum Field
    {
        NewWidth,
        WidthProp,
        NewHeight,
        HeightProp
    };
    // With proportions constrained, 33 % of 512 x 256 gives 168.96 and 84.48, rounded to 169 and
    // 84. Unconstrained, only the typed side changes: width 256 leaves the height at 256, so the
    // percentages part into 50 and 100.
    const struct
    {
        uint64_t width, height;
        bool constrained;
        Field field;
        const char* typed;
        uint64_t newWidth, newHeight, widthProp, heightProp;
    } cases[] = {
        {512, 256, true, NewWidth, "256", 256, 128, 50, 50},
        {512, 256, true, WidthProp, "33", 169, 84, 33, 33},
        // The other side comes from the exact ratio: 667, not the 670 of 67 %.
        {3, 1000, true, NewWidth, "2", 2, 667, 67, 67},
        {512, 256, false, NewWidth, "256", 256, 256, 50, 100},
        {512, 256, true, NewHeight, "64", 128, 64, 25, 25},
        {512, 256, false, HeightProp, "200", 512, 512, 100, 200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.typed) + " into field " + std::to_string(c.field));
        // A new dialog for each case, so no typed value or ratio carries over from the one before.
        NSTagImageSize dialog;
        dialog.setImageWidth(c.width, c.height, 2);
        // The case is captured by reference, which holds because runModal runs the answer within
        // the same pass of the loop.
        m_script.AnswerWindow(
            [&c](PlatformWindowController& window)
            {
                auto& d = dynamic_cast<NSTagImageSize&>(window);
                // The box is set before typing, since the linked fields are worked out while the
                // keys arrive.
                d.checkBoxConstrainProportions->setChecked(c.constrained);
                QLineEdit* fields[] = {d.textFieldNewWidth, d.textFieldWidthProp, d.textFieldNewHeight,
                                       d.textFieldHeightProp};
                Type(fields[c.field], c.typed);
                EXPECT_EQ(d.textFieldNewWidth->text().toULongLong(), c.newWidth);
                EXPECT_EQ(d.textFieldNewHeight->text().toULongLong(), c.newHeight);
                EXPECT_EQ(d.textFieldWidthProp->text().toULongLong(), c.widthProp);
                EXPECT_EQ(d.textFieldHeightProp->text().toULongLong(), c.heightProp);
                // The stepper has to follow the field even when the height was computed and not
                // typed; otherwise its next click would start from an old number.
                EXPECT_EQ(static_cast<uint64_t>(d.stepperNewHeight->value()), c.newHeight);
                window.PressOK();
            });
        // runModal returns 1 for OK and 0 for Cancel. The new size is read from the dialog object
        // after its window has closed.
        ASSERT_EQ(dialog.runModal(), 1);
        EXPECT_EQ(dialog.getNewWidth(), c.newWidth);
        EXPECT_EQ(dialog.getNewHeight(), c.newHeight);
    }
}

// Covers when OK can be pressed, which values stay fixed while typing, and which choices outlive
// the dialog, for the image size and the canvas size.
TEST_F(DialogCommandsTest, SizeDialogsKeepOKForUsableSizesAndTheirChoices)
{
    NSTagImageSize imageSize;
    imageSize.setImageWidth(512, 512, 2);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSTagImageSize&>(window);
            // The third argument of setImageWidth counts as bytes per pixel: 512 * 512 * 2 =
            // 524288 bytes, shown as 524.29 KB with 1000 bytes to the KB.
            EXPECT_EQ(d.boxCurrentSize->title().toStdString(), "Current Size: 524.29 KB");
            EXPECT_EQ(d.boxNewSize->title().toStdString(), "New Size: 524.29 KB");
            EXPECT_EQ(d.getMethod(), 1); // bilinear without a stored choice
            // Good and bad entries alternate, so the button must be judged again after each edit:
            // 5 enables it after 0 had disabled it, and 300 does so after 70000.
            const struct
            {
                const char* typed;
                bool ok;
            } steps[] = {{"", false}, {"0", false}, {"5", true}, {"70000", false}, {"300", true}};
            for (const auto& step : steps)
            {
                Type(d.textFieldNewWidth, step.typed);
                EXPECT_EQ(d.buttonOK->isEnabled(), step.ok) << "'" << step.typed << "'";
            }
            // The titles tell the size at opening.
            EXPECT_EQ(d.boxNewSize->title().toStdString(), "New Size: 524.29 KB");
            // A stepper click rewrites its own field.
            d.stepperNewHeight->stepUp();
            EXPECT_EQ(d.textFieldNewHeight->text().toStdString(), std::to_string(d.stepperNewHeight->value()));
            // The entry at index 2 is expected in the user defaults as 3, one more than its index.
            // A missing setting would read as 0 in the check below and fail it.
            d.comboResampleMethod->setCurrentIndex(2);
            window.PressCancel();
        });
    EXPECT_EQ(imageSize.runModal(), 0);
    // Cancel still keeps the method.
    EXPECT_EQ(UserDefaults::GetInteger(NSTagImageSize::kResampleMethodKey).value_or(0), 3);

    NSCanvasSize canvas;
    canvas.setImageWidth(16, 16, 2);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSCanvasSize&>(window);
            // Positions count row by row through a 3 x 3 grid, row * 3 + column, so the centre is
            // 1 * 3 + 1 = 4 and the top right is 0 * 3 + 2 = 2.
            EXPECT_EQ(d.getPosition(), 4);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(d.buttonPosition[static_cast<size_t>(i)]->isChecked(), i == 4) << i;
            d.buttonPosition[2]->click(); // top right
            // The buttons and the combo box show the same choice: a click on a button moves the
            // combo box and releases the button that was down.
            EXPECT_EQ(d.comboPosition->currentIndex(), 2);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(d.buttonPosition[static_cast<size_t>(i)]->isChecked(), i == 2) << i;
            window.PressOK();
        });
    EXPECT_EQ(canvas.runModal(), 1);
    EXPECT_EQ(canvas.getPosition(), 2);
}

// Runs the command twice on one series, first cancelled and then confirmed, so the second part
// starts from frames that the first has proved unchanged.
TEST_F(DialogCommandsTest, ImageSizeResamplesEveryFrameAndCancelKeepsThem)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "resize", 3)), nullptr);
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuImageImageSize:"));
    for (unsigned long f = 0; f < 3; ++f)
    {
        EXPECT_EQ(series()->GetFrame(f)->GetImage()->GetWidth(), 16u);
        // The sample at (5, 9) is ((1 + 2 + f) % 8) * 100 + 50, that is 350, 450 and 550 for the
        // three frames, so a frame that was swapped or overwritten shows.
        EXPECT_EQ(Pixel(series()->GetFrame(f)->GetImage(), 5, 9), SampleValue(5, 9, static_cast<int>(f)));
    }

    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSTagImageSize&>(window);
            d.checkBoxConstrainProportions->setChecked(true);
            d.comboResampleMethod->setCurrentIndex(0); // nearest neighbour keeps the values
            // Only the width percentage is typed; the constrained proportions must bring the
            // height to 200 % too, which turns 16 x 16 into 32 x 32.
            Type(d.textFieldWidthProp, "200");
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuImageImageSize:"));
    for (unsigned long f = 0; f < 3; ++f)
    {
        // A block of 4 x 4 equal pixels becomes 8 x 8, and halving the coordinates leads back to
        // the source: (5, 10) comes from (2, 5), which is 150 in frame 0. The points chosen stay
        // off the block edges, where rounding could pick a neighbour.
        MCImage* image = series()->GetFrame(f)->GetImage();
        ASSERT_EQ(image->GetWidth(), 32u);
        ASSERT_EQ(image->GetHeight(), 32u);
        // The middle of each doubled 4 x 4 block keeps the block's value.
        for (unsigned y : {2u, 10u, 27u})
            for (unsigned x : {5u, 18u, 30u})
                EXPECT_EQ(Pixel(image, x, y),
                          SampleValue(static_cast<int>(x / 2), static_cast<int>(y / 2), static_cast<int>(f)))
                    << f << " " << x << "," << y;
    }
}

// Enlarges the canvas from 16 to 24 with the image held at the top left, the centre and the bottom
// right, and looks for the old pixels at the shifted place.
TEST_F(DialogCommandsTest, CanvasSizeKeepsTheImageAtTheAnchor)
{
    // The canvas gains 24 - 16 = 8 pixels each way. Anchor 0 puts them all to the right and below,
    // so the offset is 0; anchor 4 splits them into 4 and 4; anchor 8 puts them all to the left
    // and above.
    const struct
    {
        int anchor;
        unsigned offset; // where the old image starts on the 24 x 24 canvas, in both directions
    } cases[] = {{0, 0}, {4, 4}, {8, 8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.anchor);
        // Each anchor gets a file of its own name, so it starts from an unchanged 16 x 16 series
        // and not from the canvas of the case before.
        ASSERT_NE(Open(MakeFrames(m_dir, "canvas" + std::to_string(c.anchor), 2)), nullptr);
        m_script.AnswerWindow(
            [&c](PlatformWindowController& window)
            {
                auto& d = dynamic_cast<NSCanvasSize&>(window);
                d.buttonPosition[static_cast<size_t>(c.anchor)]->click();
                // The height is not typed, yet 24 is expected for it below, so the test also
                // relies on the dialog tying the two sides together when it opens.
                Type(d.textFieldNewWidth, "24");
                window.PressOK();
            });
        ASSERT_TRUE(Perform("onMenuImageCanvasSize:"));
        for (unsigned long f = 0; f < 2; ++f)
        {
            // The points (0, 15), (7, 8) and (15, 0) run from corner to corner of the old image.
            // With offset 4 the middle one is looked up at (11, 12). All three hold 350 in frame 0
            // and 450 in frame 1, so mixed-up frames are noticed.
            MCImage* image = series()->GetFrame(f)->GetImage();
            ASSERT_EQ(image->GetWidth(), 24u);
            ASSERT_EQ(image->GetHeight(), 24u);
            for (unsigned p : {0u, 7u, 15u})
                EXPECT_EQ(Pixel(image, p + c.offset, 15 - p + c.offset),
                          SampleValue(static_cast<int>(p), static_cast<int>(15 - p), static_cast<int>(f)));
        }
    }
}

// Opens a series made of two single-frame files and checks that one OK reaches both, by writing
// each out and dumping it.
TEST_F(DialogCommandsTest, PixelSpacingIsWrittenToEveryFile)
{
    std::filesystem::create_directories(m_dir.File("spacing"));
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i)
    {
        const std::string path = MakeFrames(m_dir, "spacing/f" + std::to_string(i), 1,
                                            "(0028,0030) DS [0.5\\0.5]\n(0018,0050) DS [2]\n(0020,0013) IS [" +
                                                std::to_string(i + 1) + "]\n");
        // Each file gets its own SOP Instance UID, so the two count as different images. The -nb
        // option stops dcmodify from leaving a backup copy in the folder that is opened next.
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(i), path}),
                  0);
        // The folder is opened as a whole, so the raw and text files used to build each image are
        // removed and only the DICOM files remain.
        std::filesystem::remove(m_dir.File("spacing/f" + std::to_string(i) + ".raw"));
        std::filesystem::remove(m_dir.File("spacing/f" + std::to_string(i) + ".txt"));
        files.push_back(path);
    }
    m_delegate->openAllSeriesOf(m_delegate->createDICOMDIRFromPath(m_dir.File("spacing")));
    ASSERT_NE(series(), nullptr);
    ASSERT_EQ(series()->GetDicomFileCount(), 2u);

    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSPixelSpacing&>(window);
            EXPECT_EQ(d.textFieldPixelSpacingX->text().toStdString(), "0.5");
            EXPECT_EQ(d.textFieldSliceThickness->text().toStdString(), "2");
            // The button is enabled only while a field differs from the header: typing 0.25
            // enables it, and the click that brings back 0.5 disables it again.
            EXPECT_FALSE(d.buttonFromHeader->isEnabled());
            Type(d.textFieldPixelSpacingX, "0.25");
            EXPECT_TRUE(d.buttonFromHeader->isEnabled());
            d.buttonFromHeader->click();
            EXPECT_EQ(d.textFieldPixelSpacingX->text().toStdString(), "0.5");
            EXPECT_FALSE(d.buttonFromHeader->isEnabled());
            // X, Y and thickness get three different numbers, so swapped values cannot pass
            // unnoticed in the dump.
            Type(d.textFieldPixelSpacingX, "0.25");
            Type(d.textFieldPixelSpacingY, "0.75");
            Type(d.textFieldSliceThickness, "1.5");
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuImagePixelSpacingSetup:"));
    for (unsigned long i = 0; i < 2; ++i)
    {
        const std::string out = m_dir.File("written" + std::to_string(i) + ".dcm");
        // WriteFile returns 1 on success. Each file of the series is written, not just the active
        // one, since the command must change both.
        ASSERT_EQ(series()->GetDicomFile(i)->WriteFile(CStringA(out.c_str())), 1) << i;
        const std::string dump = DumpText(m_dir, out);
        // Rows first: the vertical spacing leads the value.
        EXPECT_EQ(testsupport::DumpedValue(dump, "0028,0030"), "0.750000\\0.250000") << dump;
        EXPECT_EQ(testsupport::DumpedValue(dump, "0018,0050"), "1.500000") << dump;
    }

    // Zero is no spacing: nothing is stored.
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            Type(dynamic_cast<NSPixelSpacing&>(window).textFieldPixelSpacingX, "0");
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuImagePixelSpacingSetup:"));
    // Both start at 0, so the 0.25 expected below can only have come from the series, where the
    // zero typed for X must not have replaced it.
    double x = 0, y = 0;
    ASSERT_TRUE(series()->GetPixelSpacing(1, x, y));
    EXPECT_DOUBLE_EQ(x, 0.25);
}

TEST_F(DialogCommandsTest, PixelSpacingWritesOnlyWhatWasGiven)
{
    // No spacing and no thickness in the file: OK without a change invents none; a typed
    // spacing is written alone.
    const std::string path = MakeFrames(m_dir, "bare", 1);
    ASSERT_NE(Open(path), nullptr);
    // The order matters, because both cases work on the same open series: the untouched OK has to
    // come first, before the second case stores a spacing. A null typedX means that no key is
    // pressed.
    const struct
    {
        const char* typedX;
        bool spacingWritten;
    } cases[] = {{nullptr, false}, {"0.3", true}};
    for (const auto& c : cases)
    {
        m_script.AnswerWindow(
            [&c](PlatformWindowController& window)
            {
                auto& d = dynamic_cast<NSPixelSpacing&>(window);
                if (c.typedX != nullptr)
                    Type(d.textFieldPixelSpacingX, c.typedX);
                window.PressOK();
            });
        ASSERT_TRUE(Perform("onMenuImagePixelSpacingSetup:"));
        const std::string out = m_dir.File(std::string("bare-") + (c.typedX ? "typed" : "same") + ".dcm");
        ASSERT_EQ(series()->GetDicomFile()->WriteFile(CStringA(out.c_str())), 1);
        const std::string dump = DumpText(m_dir, out);
        EXPECT_EQ(dump.find("(0028,0030)") != std::string::npos, c.spacingWritten) << dump;
        // The thickness must stay absent in both cases, also when a spacing is typed, since it was
        // never given.
        EXPECT_EQ(dump.find("(0018,0050)"), std::string::npos) << dump;
    }
}

// Walks through hiding, the refusal to hide the last visible frame, the preview and Cancel, and
// checks the series after each closing of the dialog.
TEST_F(DialogCommandsTest, ShowHideFramesHidesKeepsOneAndCancelRestores)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "hide", 3)), nullptr);
    // The active frame is one that goes: afterwards the first frame is the active one.
    ASSERT_TRUE(Perform("onMenuImageViewLastImage:"));
    std::vector<std::string> opened;
    // The opener records the help anchor instead of opening help. It holds a reference to a local
    // vector, so it has to be reset before this test ends.
    HelpBook::SetOpener([&opened](const std::string& anchor) { opened.push_back(anchor); });
    // Packs the first letter of each row's status into one string, V for visible and H for hidden,
    // so HHV means that only the last of three frames still shows.
    auto status = [](NSShowHideFrames& d)
    {
        std::string text;
        for (long row = 0; row < d.tableShowHideFrames->numberOfRowsInTableView(); ++row)
            text += d.tableShowHideFrames->objectValue("Status", row).toStdString()[0];
        return text;
    };
    // Hiding every frame is refused with the message; two of three go.
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSShowHideFrames&>(window);
            EXPECT_EQ(d.selectedRows(), std::vector<long>{0});
            EXPECT_FALSE(d.previewImage().IsNull());
            d.selectRows({0, 1, 2});
            // The alert's answer must be waiting before the click, because the click raises the
            // alert. An alert without an answer would hold up the test or count as a failure.
            m_script.AnswerAlert(1000);
            d.buttonHide->click();
            EXPECT_EQ(status(d), "VVV");
            d.selectRows({0, 1});
            d.buttonHide->click();
            EXPECT_EQ(status(d), "HHV");
            // Only frame 2 is still visible, so hiding this single row is refused just like hiding
            // all three at once.
            d.selectRows({2});
            m_script.AnswerAlert(1000);
            d.buttonHide->click();
            EXPECT_EQ(status(d), "HHV");
            // A hidden frame previews its own image; no selection, no preview.
            d.selectRows({0});
            EXPECT_FALSE(d.previewImage().IsNull());
            d.selectRows({});
            EXPECT_TRUE(d.previewImage().IsNull());
            // Frames are numbered from 0, so row 1 reads 1. A column name that the table does not
            // know gives an empty text.
            EXPECT_EQ(d.tableShowHideFrames->objectValue("Frame", 1).toStdString(), "1");
            EXPECT_EQ(d.tableShowHideFrames->objectValue("Other", 1).toStdString(), "");
            d.onButtonHelp();
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuImageShowHideFrames:"));
    // One alert came from hiding all three frames and one from hiding the last visible one; hiding
    // the first two raised none.
    ASSERT_EQ(m_script.Alerts().size(), 2u);
    EXPECT_EQ(m_script.Alerts()[0].message, NSShowHideFrames::kKeepOneVisible);
    EXPECT_EQ(opened, std::vector<std::string>{"image_show_hide_frames"});
    HelpBook::SetOpener(nullptr);
    // Hidden frames leave the series' count, so old frame 2 is now frame 0 and active. Its first
    // pixel, 2 * 100 + 50 = 250, proves which frame stayed.
    EXPECT_EQ(series()->GetFrameCount(), 1u);
    EXPECT_EQ(series()->GetActiveFrame(), 0);
    EXPECT_EQ(Pixel(series()->GetImage(), 0, 0), SampleValue(0, 0, 2));

    // Show all, then Cancel: the two stay hidden. The close box counts as Cancel too.
    for (bool bCloseBox : {false, true})
    {
        m_script.AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // The dialog still lists all three frames although the series counts one, so
                // hidden frames can be shown again. Show All changes the table at once, and
                // leaving without OK must take that back.
                auto& d = dynamic_cast<NSShowHideFrames&>(window);
                EXPECT_EQ(status(d), "HHV");
                d.buttonShowAll->click();
                EXPECT_EQ(status(d), "VVV");
                bCloseBox ? window.PressCloseBox() : window.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuImageShowHideFrames:"));
        EXPECT_EQ(series()->GetFrameCount(), 1u) << bCloseBox;
    }
}

// Follows a frame time from the header through the dialog into the series, the player, the written
// file and undo and redo.
TEST_F(DialogCommandsTest, MovieOptionsConvertAndSetTheCineFrameTime)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "movie", 3, "(0018,1063) DS [66.7]\n")), nullptr);
    Cine& cine = *Cine::of(*m_delegate);
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSMovieOptions&>(window);
            EXPECT_EQ(d.textFieldFrameTime->text().toStdString(), "66.7");
            // Rate and time convert by 1000 / value, here 1000 / 66.7. The opening shows the long
            // form, while a typed value gives its partner in two decimals, 14.99.
            EXPECT_EQ(d.textFieldFramesPerSecond->text().toStdString(), "14.992503748");
            EXPECT_FALSE(d.buttonOriginalValue->isEnabled());
            EXPECT_FALSE(d.textFieldFramesPerSecond->isEnabled());
            Type(d.textFieldFrameTime, "66.7");
            EXPECT_EQ(d.textFieldFramesPerSecond->text().toStdString(), "14.99");
            EXPECT_FALSE(d.buttonOriginalValue->isEnabled());
            // The combo box decides which of the two fields takes input; the other is disabled and
            // only shows the converted value.
            d.comboFrameTime->setCurrentIndex(1);
            EXPECT_TRUE(d.textFieldFramesPerSecond->isEnabled());
            EXPECT_FALSE(d.textFieldFrameTime->isEnabled());
            Type(d.textFieldFramesPerSecond, "25");
            EXPECT_EQ(d.textFieldFrameTime->text().toStdString(), "40");
            EXPECT_TRUE(d.buttonOriginalValue->isEnabled());
            d.buttonOriginalValue->click();
            EXPECT_EQ(d.textFieldFrameTime->text().toStdString(), "66.7");
            // 1000 / 30 gives 33.33 in two decimals, and that rounded number is the one kept when
            // the field is emptied and stored on OK.
            Type(d.textFieldFramesPerSecond, "30");
            Type(d.textFieldFramesPerSecond, ""); // empty: the other field shows 0, the value stays
            EXPECT_EQ(d.textFieldFrameTime->text().toStdString(), "0");
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuMovieOptions:"));
    EXPECT_DOUBLE_EQ(series()->GetDicomFile()->m_dFrameTime, 33.33);
    // The file holds milliseconds and the player uses seconds, so 33.33 becomes 0.03333.
    EXPECT_NEAR(Cine::intervalOf(series(), false), 0.03333, 1e-9);
    // The one file's element is rewritten and the step can be undone.
    const std::string out = m_dir.File("movie-out.dcm");
    ASSERT_EQ(series()->GetDicomFile()->WriteFile(CStringA(out.c_str())), 1);
    EXPECT_NE(DumpText(m_dir, out).find("(0018,1063) DS [33.33]"), std::string::npos);
    EXPECT_TRUE(series()->CanUndo());
    // The step keeps the element's old value, no header: of the three frames' undo lists, a few
    // elements in all, where one whole header holds every element of the file.
    size_t nHeld = 0;
    for (unsigned long n = 0; n < series()->GetActualFrameCount(); ++n)
        nHeld += series()->GetActualFrame(n)->GetUndoHeaderHeld().nElements;
    EXPECT_GE(nHeld, 1u);
    EXPECT_LE(nHeld, 2u);
    // Makes the bound above meaningful: with more than ten elements in the file, a held copy of
    // the whole header could not stay within two.
    EXPECT_GT(series()->GetDicomFile()->GetTagCount(), 10u);
    ASSERT_TRUE(Perform("onMenuMoviePlay:"));
    EXPECT_NEAR(cine.interval(), 0.03333, 1e-9);
    // Playing is stopped before the undo steps, so no frame change runs while they are checked.
    cine.stop();
    // Undone, the file says its old frame time again; redone, the new one.
    for (const auto& [action, value] : {std::pair{"onMenuEditUndo:", "66.7"}, std::pair{"onMenuEditRedo:", "33.33"}})
    {
        ASSERT_TRUE(Perform(action));
        // The earlier output is deleted first, so the dump can only show what this step has
        // written.
        std::filesystem::remove(out);
        ASSERT_EQ(series()->GetDicomFile()->WriteFile(CStringA(out.c_str())), 1);
        EXPECT_NE(DumpText(m_dir, out).find(std::string("(0018,1063) DS [") + value + "]"), std::string::npos)
            << action;
    }

    // The shared colour panel left open elsewhere goes when the dialog closes.
    PlatformColorPanel::Show(PlatformColor::FromRgb(0, 1, 0), [](const PlatformColor&) {});
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            Type(dynamic_cast<NSMovieOptions&>(window).textFieldFrameTime, "10");
            window.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuMovieOptions:"));
    EXPECT_DOUBLE_EQ(series()->GetDicomFile()->m_dFrameTime, 33.33);
    EXPECT_FALSE(PlatformColorPanel::IsVisible());
}

// Opens a file with three regions, steps from the first to the second in the dialog and checks the
// shown values, the tool while it is open and the region left current.
TEST_F(DialogCommandsTest, RegionDetailsListTheRegionsAndChooseOne)
{
    const std::string path = MakeFrames(m_dir, "us", 1, kThreeRegions);
    // The fixture's writer keeps the first Modality it is given.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0060)=US", path}), 0);
    ASSERT_NE(Open(path), nullptr);
    ASSERT_EQ(series()->GetDicomFile()->GetUSRegionCount(), 3u);
    ASSERT_TRUE(Enabled(3150));
    NSTool::setTool(3);
    // Filled from inside the dialog, because the tool in use there is put back before the command
    // returns: 13 while the dialog is open, 3 before and after.
    int nToolInside = 0;
    m_script.AnswerWindow(
        [&nToolInside](PlatformWindowController& window)
        {
            auto& d = dynamic_cast<NSViewUSRegionDetails&>(window);
            nToolInside = NSTool::getTool();
            const std::vector<std::string> expected = {"1: Tissue", "2: Color Flow", "3: PW Spectral Doppler"};
            EXPECT_EQ(Items(d.comboRegion), expected);
            EXPECT_EQ(d.comboRegion->currentIndex(), 0);
            EXPECT_EQ(d.textFieldSpatialFormat->text().toStdString(), CUSRegion::SpatialFormat[1]);
            EXPECT_EQ(d.textFieldPhysicalUnitsX->text().toStdString(), "cm");
            EXPECT_EQ(d.textFieldPhysicalDeltaX->text().toStdString(), "0.010000");
            EXPECT_EQ(d.textFieldPhysicalDeltaY->text().toStdString(), "0.020000");
            // Choosing another region refreshes the fields at once. The second item has units 4
            // and 7, and the 7 appears as cm/sec for Y.
            d.comboRegion->setCurrentIndex(1);
            EXPECT_EQ(d.textFieldSpatialFormat->text().toStdString(), CUSRegion::SpatialFormat[2]);
            EXPECT_EQ(d.textFieldPhysicalUnitsY->text().toStdString(), "cm/sec");
            EXPECT_EQ(d.textFieldPhysicalDeltaY->text().toStdString(), "2.500000");
            window.PressCloseBox();
        });
    ASSERT_TRUE(Perform("onMenuRegionViewUSRegionDetails:"));
    EXPECT_EQ(nToolInside, 13);
    EXPECT_EQ(NSTool::getTool(), 3);
    // The choice takes effect when it is made, so closing by the close box keeps it. The index
    // counts from 0, so the second region is 1.
    EXPECT_EQ(series()->GetDicomFile()->GetCurrentUSRegion(), 1u);
}

// Compares the state of the menu items for a series of one frame and one of three. Three tags need
// more than one frame, and 3150 stays disabled because these files carry no ultrasound regions.
TEST_F(DialogCommandsTest, CommandsAreEnabledByTheirTags)
{
    const struct
    {
        int tag;
        bool oneFrame, threeFrames;
    } cases[] = {{2030, false, true}, {5030, true, true},  {5031, true, true},  {5220, false, true},
                 {5230, true, true},  {7070, false, true}, {3150, false, false}};
    for (int frames : {1, 3})
    {
        // Opening the file makes it the active series, which is what the menu check looks at, so
        // it has to come before the table is gone through.
        ASSERT_NE(Open(MakeFrames(m_dir, "valid" + std::to_string(frames), frames)), nullptr);
        for (const auto& c : cases)
            EXPECT_EQ(Enabled(c.tag), frames == 1 ? c.oneFrame : c.threeFrames) << c.tag << " " << frames;
    }
}

// The active-frame button opens the frame chooser on the active series; OK with a frame makes
// it active and moves the slider, Cancel changes nothing.
TEST_F(DialogCommandsTest, ActiveFrameButtonChoosesTheFrame)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "choose", 6)), nullptr);
    NSMainWindow* window = m_delegate->getMainWindow();
    m_script.AnswerWindow(
        [](PlatformWindowController& chooser)
        {
            auto& dialog = dynamic_cast<NSSelectFrame&>(chooser);
            EXPECT_EQ(dialog.comboFrames->count(), 6);
            // The list counts from 0, so index 4 is the fifth of six frames, and the slider and
            // the button text use the same number.
            dialog.comboFrames->setCurrentIndex(4);
            chooser.PressOK();
        });
    window->buttonActiveFrame->click();
    EXPECT_EQ(series()->GetActiveFrame(), 4);
    EXPECT_EQ(window->sliderFrame->value(), 4);
    EXPECT_EQ(window->buttonActiveFrame->text(), "Active Frame: 4");

    m_script.AnswerWindow(
        [](PlatformWindowController& chooser)
        {
            dynamic_cast<NSSelectFrame&>(chooser).comboFrames->setCurrentIndex(1);
            chooser.PressCancel();
        });
    window->buttonActiveFrame->click();
    // Frame 1 was selected before Cancel, so a chooser that applied its choice at once would be
    // caught here.
    EXPECT_EQ(series()->GetActiveFrame(), 4);
}

// The VOI LUT box is usable only for a series whose every frame has a VOI LUT; clicking it
// switches the display of every frame of the series.
TEST_F(DialogCommandsTest, VoiLutBoxSwitchesTheSeriesDisplay)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "plain", 2)), nullptr);
    NSMainWindow* window = m_delegate->getMainWindow();
    EXPECT_FALSE(window->buttonEnableLUT->isEnabled());
    EXPECT_FALSE(window->buttonEnableLUT->isChecked());

    // The descriptor states 4 entries, a first mapped value of 0 and 16-bit output; the data
    // element therefore holds four numbers.
    const std::string lut = "(0028,3010) SQ (Sequence with undefined length)\n"
                            "(fffe,e000) na (Item with undefined length)\n(0028,3002) US 4\\0\\16\n"
                            "(0028,3006) US 0\\100\\200\\300\n(fffe,e00d) na (ItemDelimitationItem)\n"
                            "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    // The new series becomes the active one in the same window, so the box that was disabled for
    // the plain series must update without a new window.
    ASSERT_NE(Open(MakeFrames(m_dir, "lut", 2, lut)), nullptr);
    ASSERT_TRUE(series()->HasVOILUT());
    // Opening switches it on when every frame has one.
    EXPECT_TRUE(window->buttonEnableLUT->isEnabled());
    EXPECT_TRUE(window->buttonEnableLUT->isChecked());
    EXPECT_TRUE(series()->IsVOILUTEnabled());

    window->buttonEnableLUT->click();
    EXPECT_FALSE(series()->IsVOILUTEnabled());
    EXPECT_FALSE(window->buttonEnableLUT->isChecked());
    // Looks at a frame itself and not only at the series' flag, since the switch has to reach the
    // frames. The check after the second click takes the other frame.
    EXPECT_FALSE(series()->GetFrame(0)->GetEnableVOILUT());
    window->buttonEnableLUT->click();
    EXPECT_TRUE(series()->IsVOILUTEnabled());
    EXPECT_TRUE(window->buttonEnableLUT->isChecked());
    EXPECT_TRUE(series()->GetFrame(1)->GetEnableVOILUT());
}
