// The filter parameter dialogs as a person uses them: titles, values kept equal and read back,
// threshold spans, previews on the active frame only and the frame's own image put back.

#include "commands/tests/CommandsFixture.h"

#include "dialogs/NSAdjustEdgeEnhancement.h"
#include "dialogs/NSSelectRadius.h"
#include "dialogs/NSSelectRadiusAmountThreshold.h"
#include "dialogs/NSSelectRadiusThreshold.h"
#include "dialogs/NSSimpleMask.h"
#include "dialogs/NSSubtraction.h"

#include "image/MCImage.h"
#include "imageproc/CImageProc.h"
#include "ui/common/HelpBook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

#include <memory>

using namespace commands_test;

namespace
{
std::vector<uint8_t> PixelsOf(MCImage* image)
{
    // The cast comes first so that the multiplication runs in size_t. Bits per pixel become whole
    // bytes by integer division, so a 16-bit image counts 2 bytes for each pixel.
    const size_t size = size_t(image->GetWidth()) * image->GetHeight() * (image->GetImageBitCount() / 8);
    // The bytes are copied, so a snapshot taken before a preview can still be compared after the
    // image has changed.
    return std::vector<uint8_t>(image->GetImageBits(), image->GetImageBits() + size);
}

// Replaces the field's text by typing over it, as a person would.
void TypeInto(QLineEdit* field, const QString& text)
{
    // With the whole text selected, the first typed character overwrites it; without this the new
    // characters would be added to the old text.
    field->selectAll();
    // The first key replaces the selection; only an empty text needs the delete key.
    if (text.isEmpty())
    {
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(field, &erase);
    }
    for (QChar ch : text)
    {
        // The key code is 0 because the line edit takes the character from the event's text.
        // sendEvent delivers the key at once, so the dialog has reacted to it before the next one
        // goes out.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &key);
    }
}

class FilterDialogs : public CommandsTest
{
protected:
    // Opens a new file with the given number of frames and returns its series, or null when
    // opening fails, so callers assert on the result. The counter gives each file of a test its
    // own name: dialogs0, then dialogs1.
    CDicomSeries* OpenFrames(int frames)
    {
        return Open(MakeFrames(m_dir, "dialogs" + std::to_string(m_nFiles++), frames)) ? series() : nullptr;
    }
    int m_nFiles = 0;
};
} // namespace

// The type is set before window() is called, and the title is read from the window that call
// returns.
TEST_F(FilterDialogs, TitlesFollowTheType)
{
    const struct
    {
        int type;
        const char* title;
    } radius[] = {{0, "Smoothing"}, {1, "Min Mask"}, {2, "Max Mask"}, {3, "Median Mask"}},
      threshold[] = {{0, "Local Averaging"}, {1, "Dust And Scratches"}};
    for (const auto& c : radius)
    {
        NSSelectRadius dialog;
        dialog.setType(c.type);
        EXPECT_EQ(dialog.window()->windowTitle().toStdString(), c.title);
    }
    for (const auto& c : threshold)
    {
        NSSelectRadiusThreshold dialog;
        dialog.setType(c.type);
        EXPECT_EQ(dialog.window()->windowTitle().toStdString(), c.title);
    }
}

// Each group is driven from a different control (stepper, slider, text), and the other controls
// are then compared with it.
TEST_F(FilterDialogs, SliderStepperAndTextStayEqualAndTheSliderIsReadBack)
{
    NSSelectRadiusAmountThreshold dialog;
    dialog.window();
    dialog.radius.stepper->setValue(4);
    EXPECT_EQ(dialog.radius.slider->value(), 4);
    EXPECT_EQ(dialog.radius.text->text().toStdString(), "4");
    dialog.amount.slider->setValue(120);
    EXPECT_EQ(dialog.amount.stepper->value(), 120);
    EXPECT_EQ(dialog.amount.text->text().toStdString(), "120");
    TypeInto(dialog.threshold.text, "7");
    // Key presses alone do not finish the edit, since no Return is sent and the focus does not
    // move. The signal is therefore emitted by hand before the slider is checked.
    emit dialog.threshold.text->editingFinished();
    EXPECT_EQ(dialog.threshold.slider->value(), 7);
    EXPECT_EQ(dialog.getRadius(), 4);
    EXPECT_EQ(dialog.getAmount(), 120);
    EXPECT_EQ(dialog.getThreshold(), 7);

    NSAdjustEdgeEnhancement edge;
    edge.window();
    edge.amount.stepper->setValue(33);
    EXPECT_EQ(edge.getAmount(), 33);
}

TEST_F(FilterDialogs, ThresholdSpansTheImageRange)
{
    // A signed 16-bit image from -1024 to 3071.
    std::vector<int> values(16 * 16, 0);
    // Two pixels set the extremes and the rest stay 0, so the range is 3071 - (-1024) = 4095.
    values[0] = -1024;
    values[1] = 3071;
    ASSERT_NE(Open(MakeDicom(m_dir, "span", GreyLines(16, 16, 16, 16, 1), Words(values))), nullptr);
    // The limits and starting values expected below are worked out from this range, so the test
    // stops here if the image was read differently.
    ASSERT_EQ(series()->GetImage()->GetMaxValue() - series()->GetImage()->GetMinValue(), 4095);
    const struct
    {
        int type;
        int start;
    } cases[] = {{0, 2047}, {1, 0}};
    for (const auto& c : cases)
    {
        NSSelectRadiusThreshold dialog;
        dialog.setType(c.type);
        // The series is given before window() is called, and the limits are read only after both.
        dialog.setSeries(series());
        dialog.window();
        EXPECT_EQ(dialog.threshold.slider->maximum(), 4095) << c.type;
        EXPECT_EQ(dialog.threshold.stepper->maximum(), 4095) << c.type;
        EXPECT_EQ(dialog.getThreshold(), c.start) << c.type;
    }
    NSSelectRadiusAmountThreshold unsharp;
    unsharp.setSeries(series());
    unsharp.window();
    EXPECT_EQ(unsharp.threshold.maximum(), 4095);
    EXPECT_EQ(unsharp.getThreshold(), 2047);
}

// Runs the dialog twice, closed by Escape and then by OK. Both must leave the active frame with
// its own image, so OK only reports the choice and keeps the radius readable.
TEST_F(FilterDialogs, PreviewsStartFromTheUnfilteredImageAndCloseBringsItBack)
{
    CDicomSeries* s = OpenFrames(3);
    ASSERT_NE(s, nullptr);
    s->SetActiveFrame(1);
    MCImage* own = s->GetImage();
    const std::vector<uint8_t> original = PixelsOf(own);
    // Frame 0 is not the active one; its pixels are kept to show that a preview on frame 1 leaves
    // it alone.
    const std::vector<uint8_t> other = PixelsOf(s->GetFrame(0)->GetImage());
    MCImage copy(own);
    // The expected picture is one blur of radius 3 on a copy of the unfiltered frame. A second
    // preview built on the result of the first would have been blurred by 1 and then by 3, and is
    // meant to fail this comparison.
    std::unique_ptr<MCImage> expected(CImageProc(&copy).Blur(3));
    for (bool ok : {false, true})
    {
        // The answer is registered before runModal(), which does not return until the dialog is
        // closed. The lambda does its clicking while the dialog is open.
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                // A cast to a reference throws if another kind of window turns up, so the script
                // cannot go on with the wrong dialog.
                auto& dialog = dynamic_cast<NSSelectRadius&>(controller);
                dialog.radius.setValue(1);
                dialog.buttonPreviewControl->click();
                dialog.radius.setValue(3);
                dialog.buttonPreviewControl->click();
                EXPECT_TRUE(dialog.hasPreview());
                EXPECT_EQ(PixelsOf(s->GetImage()), PixelsOf(expected.get()));
                EXPECT_EQ(PixelsOf(s->GetFrame(0)->GetImage()), other);
                ok ? controller.PressOK() : controller.PressEscape();
            });
        NSSelectRadius dialog;
        dialog.setSeries(s);
        EXPECT_EQ(dialog.runModal(), ok ? 1 : 0);
        EXPECT_FALSE(dialog.hasPreview());
        // The pointer is compared as well as the pixels: the frame must hold the same image object
        // again, not an equal copy.
        EXPECT_EQ(s->GetImage(), own);
        EXPECT_EQ(PixelsOf(s->GetImage()), original);
        EXPECT_EQ(dialog.getRadius(), 3);
    }
}

TEST_F(FilterDialogs, WithoutASeriesPreviewDoesNothing)
{
    NSSelectRadiusThreshold dialog;
    dialog.window();
    const int maximum = dialog.threshold.maximum();
    // With no series there is no image to filter, so the click must leave both the preview state
    // and the threshold limit as they were.
    dialog.buttonPreviewControl->click();
    EXPECT_FALSE(dialog.hasPreview());
    EXPECT_EQ(dialog.threshold.maximum(), maximum);
}

TEST_F(FilterDialogs, SubtractionValuesAreTheTextFields)
{
    CDicomSeries* s = OpenFrames(4);
    ASSERT_NE(s, nullptr);
    NSSubtraction dialog;
    dialog.setSeries(s);
    dialog.window();
    // Frames are numbered from 0, so four frames give a highest mask index of 3.
    EXPECT_EQ(dialog.stepperMaskImage->maximum(), 3);
    dialog.stepperMaskImage->setValue(2);
    dialog.stepperOffsetX->setValue(-3);
    EXPECT_EQ(dialog.textFieldMaskImage->text().toStdString(), "2");
    // No editingFinished is emitted here: the getter must return the typed 5 straight from the
    // text field.
    TypeInto(dialog.textFieldOffsetY, "5");
    EXPECT_EQ(dialog.getMaskImage(), 2);
    EXPECT_EQ(dialog.getOffsetX(), -3);
    EXPECT_EQ(dialog.getOffsetY(), 5);
    EXPECT_EQ(dialog.getInvert(), 0);
    dialog.checkInvert->click();
    EXPECT_EQ(dialog.getInvert(), 1);
    // A mask index that names no frame gives no preview.
    TypeInto(dialog.textFieldMaskImage, "9");
    // The field accepts the typed 9 although the stepper ends at 3, so the preview has to cope
    // with an index outside the series.
    dialog.buttonPreviewControl->click();
    EXPECT_FALSE(dialog.hasPreview());
}

TEST_F(FilterDialogs, HelpOpensTheAnchorGivenOrBuiltIn)
{
    std::vector<std::string> opened;
    // The opener records anchors in place of showing help. It holds a reference to the local
    // vector, so it must be removed before this test returns.
    HelpBook::SetOpener([&](const std::string& anchor) { opened.push_back(anchor); });
    NSSelectRadius radius;
    radius.setHelpAnchor("filter_min_mask");
    NSAdjustEdgeEnhancement edge;
    NSSubtraction subtraction;
    NSSimpleMask mask;
    // The list type is spelled out because the four pointers have different types, from which no
    // common element type could be deduced. The loop order is also the order of the anchors
    // expected below.
    for (NSFilterDialog* dialog : std::initializer_list<NSFilterDialog*>{&radius, &edge, &subtraction, &mask})
    {
        dialog->window();
        dialog->buttonHelpControl->click();
    }
    HelpBook::SetOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"filter_min_mask", "filter_adjust_edge_enhancement",
                                                "filter_subtraction", "filter_simple_mask"}));
}

namespace
{
// The cells that are enabled, as a 7 x 7 picture ('1' enabled and showing 1, '0' disabled and 0).
std::string Cells(const NSSimpleMask& dialog)
{
    std::string picture;
    for (int row = 0; row < 7; ++row)
    {
        for (int column = 0; column < 7; ++column)
        {
            QLineEdit* cell = dialog.cell(row, column);
            // An enabled cell gives 'E' when it shows 1 and 'e' for other text; a disabled cell
            // gives '.' when it shows 0 and '?' for other text. A wrong value thus shows up in the
            // picture as well as a wrong state.
            picture += cell->isEnabled() ? (cell->text() == "1" ? 'E' : 'e') : (cell->text() == "0" ? '.' : '?');
        }
        picture += '\n';
    }
    return picture;
}
} // namespace

// The divider equals the number of ones in the box: 4, 9, 25 or 49. The 2 x 2 box cannot be
// centred in the grid and takes rows and columns 2 and 3.
TEST_F(FilterDialogs, SimpleMaskSizesResetToABoxOfOnes)
{
    NSSimpleMask dialog;
    dialog.window();
    const std::string box3 = ".......\n.......\n..EEE..\n..EEE..\n..EEE..\n.......\n.......\n";
    EXPECT_EQ(dialog.comboSize->currentIndex(), 1);
    EXPECT_EQ(Cells(dialog), box3);
    EXPECT_EQ(dialog.textFieldDivider->text().toStdString(), "9");
    const struct
    {
        int index;
        const char* picture;
        const char* divider;
    } sizes[] = {
        {2, ".......\n.EEEEE.\n.EEEEE.\n.EEEEE.\n.EEEEE.\n.EEEEE.\n.......\n", "25"},
        {0, ".......\n.......\n..EE...\n..EE...\n.......\n.......\n.......\n", "4"},
        {3, "EEEEEEE\nEEEEEEE\nEEEEEEE\nEEEEEEE\nEEEEEEE\nEEEEEEE\nEEEEEEE\n", "49"},
        {1, box3.c_str(), "9"},
    };
    // The order 2, 0, 3, 1 changes the index at every step, beginning from 1, and both grows and
    // shrinks the box. Shrinking shows that cells left outside go back to 0 and are disabled.
    for (const auto& c : sizes)
    {
        dialog.comboSize->setCurrentIndex(c.index);
        EXPECT_EQ(Cells(dialog), c.picture) << c.index;
        EXPECT_EQ(dialog.textFieldDivider->text().toStdString(), c.divider) << c.index;
    }
}

// The divider is the absolute value of the sum of the weights, and 1 when that sum is 0: -8 + 8 =
// 0 gives 1, and five times -1 gives 5.
TEST_F(FilterDialogs, SimpleMaskDividerFollowsTheWeights)
{
    const struct
    {
        const char* what;
        int weights[3][3];
        const char* divider;
    } cases[] = {
        {"sum 0", {{-1, -1, -1}, {-1, 8, -1}, {-1, -1, -1}}, "1"},
        {"sum -5", {{-1, -1, -1}, {-1, 0, 0}, {0, 0, -1}}, "5"},
        {"sum 12", {{1, 2, 1}, {2, 0, 2}, {1, 2, 1}}, "12"},
    };
    for (const auto& c : cases)
    {
        NSSimpleMask dialog;
        dialog.window();
        // The default 3 x 3 box begins at row 2, column 2 of the grid, hence the offset of 2. The
        // divider is checked only after the ninth weight is in.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                TypeInto(dialog.cell(row + 2, column + 2), QString::number(c.weights[row][column]));
        EXPECT_EQ(dialog.textFieldDivider->text().toStdString(), c.divider) << c.what;
    }
    NSSimpleMask dialog;
    dialog.window();
    // A typed 0 is replaced by 1, so the field does not keep a divisor of zero.
    TypeInto(dialog.textFieldDivider, "0");
    EXPECT_EQ(dialog.textFieldDivider->text().toStdString(), "1");
}

TEST_F(FilterDialogs, AnEmptyCellDisablesOkAndPreview)
{
    NSSimpleMask dialog;
    dialog.window();
    QLineEdit* disabledCell = dialog.cell(0, 0);
    // A disabled widget ignores key events, so the cell is enabled just long enough to be emptied.
    disabledCell->setEnabled(true); // a person cannot type there; the rule holds for it too
    TypeInto(disabledCell, "");
    disabledCell->setEnabled(false);
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    EXPECT_FALSE(dialog.buttonPreviewControl->isEnabled());
    TypeInto(dialog.cell(3, 3), "");
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // Two cells are empty by now, one inside the box and one outside. The buttons can come back
    // only if the reset fills both.
    dialog.onButtonResetArray();
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_TRUE(dialog.buttonPreviewControl->isEnabled());
}

TEST_F(FilterDialogs, SimpleMaskHandsOverAllFortyNineWeights)
{
    CDicomSeries* s = OpenFrames(1);
    ASSERT_NE(s, nullptr);
    NSSimpleMask dialog;
    dialog.setSeries(s);
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& mask = dynamic_cast<NSSimpleMask&>(controller);
            TypeInto(mask.cell(2, 3), "-2"); // row 3, column 4 of the grid
            TypeInto(mask.textFieldOffset, "10");
            controller.PressOK();
        });
    ASSERT_EQ(dialog.runModal(), 1);
    // The mask list is read after the dialog has closed with OK.
    const tagMASKLIST& list = dialog.clMaskList;
    EXPECT_EQ(list.nMaskSize, 1);
    EXPECT_EQ(list.nMaskNum, 1);
    EXPECT_EQ(list.nApplyMode, 0);
    EXPECT_EQ(list.nUseThreshold, 0);
    EXPECT_EQ(list.nThreshold, 0);
    // The checks below read through this pointer, so the test must stop here if it is null.
    ASSERT_NE(list.Mask, nullptr);
    // Eight ones and the typed -2 add up to 6, and the divider follows that sum.
    EXPECT_EQ(list.nDivider[0], 6);
    EXPECT_EQ(list.nOffset[0], 10);
    int sum = 0, nonZero = 0;
    for (int column = 0; column < 7; ++column)
        for (int row = 0; row < 7; ++row)
        {
            sum += list.Mask[0][column][row];
            nonZero += list.Mask[0][column][row] != 0 ? 1 : 0;
            // The 3 x 3 box covers indices 2 to 4 both ways; the other 40 weights must be handed
            // over as 0.
            const bool inside = row >= 2 && row <= 4 && column >= 2 && column <= 4;
            if (!inside)
            {
                EXPECT_EQ(list.Mask[0][column][row], 0) << row << "," << column;
            }
        }
    EXPECT_EQ(nonZero, 9);
    EXPECT_EQ(sum, 6);
    // The filter reads [column][row]: the typed cell lies in column 3, row 2 (from 0).
    EXPECT_EQ(list.Mask[0][3][2], -2);
}
