// The annotation windows run through the scripting seam: fields filled, then closed each way a
// person closes them.

#include "PlatformColorPanel.h"
#include "PlatformFontPanel.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "series/CDicomSeries.h"
#include "tests/WidgetTest.h"
#include "ui/common/NSAddAnnotation.h"
#include "ui/common/NSAnnotationProperties.h"
#include "ui/common/NSButtonColor.h"
#include "ui/common/NSSelectAnnotations.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using dicomfile_test::GreyLines;
using dicomfile_test::MakeDicom;
using dicomfile_test::TempDir;

namespace
{

using Gesture = std::function<void(PlatformWindowController&)>;

// One way to close a window: a label for failure messages, the gesture itself, and the code
// runModal must answer after it.
struct Closing
{
    const char* name;
    Gesture gesture;
    int code;
};

// These gestures all answer 0. Tests that compare them with OK copy the array into a vector and
// append an entry with code 1.
const Closing kCancelGestures[] = {
    {"Cancel", [](PlatformWindowController& w) { w.PressCancel(); }, 0},
    {"Esc", [](PlatformWindowController& w) { w.PressEscape(); }, 0},
    {"close box", [](PlatformWindowController& w) { w.PressCloseBox(); }, 0},
};

// "Αθήνα" in ISO 8859-7 and in UTF-8.
const char kAthensGreek[] = "\xc1\xe8\xde\xed\xe1";
// Widget text is compared through toStdString, which gives UTF-8, so this literal needs the source
// file to be read as UTF-8.
const char kAthensUtf8[] = "Αθήνα";

// A series of one 8 x 6 file with the frames and header lines; the series owns the file.
std::unique_ptr<CDicomSeries> MakeSeries(const TempDir& dir, const std::string& name, int frames,
                                         const std::string& lines = "")
{
    // One byte per pixel, all of value 7: three frames take 8 * 6 * 3 = 144 bytes. The extra
    // header lines go after the ones GreyLines makes.
    const std::string path = MakeDicom(dir, name, GreyLines(6, 8, 8, 8, 0, "MONOCHROME2", frames) + lines,
                                       std::vector<unsigned char>(static_cast<size_t>(8 * 6 * frames), 7), "OB");
    auto* file = new CDicomFile();
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(file->ReadFile(path.c_str(), true)) << path;
    return std::make_unique<CDicomSeries>(file, nullptr);
}

// The text is passed on as plain bytes without conversion, so a test can hand in text already
// encoded in its series' character set.
CAnnotation TextAnnotation(const char* text, const char* font, _MRGBQUAD color)
{
    CAnnotation annotation(_MANNOTATION::TEXT);
    annotation.SetFont(font, false, false, 0.0, 12, color, 400);
    annotation.SetText(text);
    return annotation;
}

// Returns an empty string when the machine lists no families; the tests assert on that before they
// use the name.
std::string FirstFamily()
{
    const std::vector<std::string> families = PlatformFontPanel::AvailableFamilies();
    return families.empty() ? std::string() : families.front();
}

// Gives each test the same starting state: SetUp turns all the layer flags on, and TearDown
// removes the static hooks and hides the shared colour panel.
class AnnotationWindowsTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The flags are global, so without this a test that stores them would change what the next
        // one starts from.
        std::fill(std::begin(g_arSelectAnnotations), std::end(g_arSelectAnnotations), true);
    }
    void TearDown() override
    {
        // Both hooks are static, and some tests install lambdas that capture their locals by
        // reference. Left in place, such a hook would point at variables that are gone.
        NSAddAnnotation::setTagPicker(nullptr);
        NSAddAnnotation::setHelpOpener(nullptr);
        PlatformColorPanel::Hide();
        WidgetTest::TearDown();
    }
};

} // namespace

// The boxes show the flags; OK stores them, every other way out leaves them as they were.
TEST_F(AnnotationWindowsTest, SelectAnnotationsStoresTheLayersOnlyOnOK)
{
    // OK goes last on purpose: the window opened after the loop expects the flags that OK stored.
    std::vector<Closing> closings(std::begin(kCancelGestures), std::end(kCancelGestures));
    closings.push_back({"OK", [](PlatformWindowController& w) { w.PressOK(); }, 1});
    for (const Closing& c : closings)
    {
        // Mixed values can reveal a box tied to the wrong flag: texts and arrows and kept
        // selections start off, the other four on.
        const bool start[6] = {true, false, true, true, false, true};
        std::copy(std::begin(start), std::end(start), g_arSelectAnnotations);
        NSSelectAnnotations window;
        // The script is registered before runModal, because runModal returns only once the window
        // is closed, and it is the script that closes it.
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                // The order of this array does not matter, as it is only used to flip each box
                // once.
                QCheckBox* boxes[6] = {window.checkAnnotations,    window.checkROIs,           window.checkMeasurements,
                                       window.checkTextsAndArrows, window.checkKeptSelections, window.checkOverlays};
                // Shown as loaded, in the flags' order.
                EXPECT_TRUE(window.checkAnnotations->isChecked()) << c.name;
                EXPECT_FALSE(window.checkTextsAndArrows->isChecked()) << c.name;
                EXPECT_FALSE(window.checkKeptSelections->isChecked()) << c.name;
                for (QCheckBox* box : boxes)
                    box->setChecked(!box->isChecked());
                c.gesture(window);
            });
        EXPECT_EQ(window.runModal(), c.code) << c.name;
        // Every box was flipped, so after OK each flag is the opposite of its start: annotations
        // goes from true to false, texts and arrows from false to true. After the other gestures
        // the start values must still be there.
        const bool changed = c.code == 1;
        EXPECT_EQ(NSSelectAnnotations::getDrawAnnotations(), !changed) << c.name;
        EXPECT_EQ(NSSelectAnnotations::getDrawTextsAndArrows(), changed) << c.name;
        EXPECT_EQ(NSSelectAnnotations::getDrawMeasurements(), !changed) << c.name;
        EXPECT_EQ(NSSelectAnnotations::getDrawROIs(), !changed) << c.name;
        EXPECT_EQ(NSSelectAnnotations::getDrawKeptSelections(), changed) << c.name;
        EXPECT_EQ(NSSelectAnnotations::getDrawOverlays(), !changed) << c.name;
    }
    // A new window shows what the last OK stored.
    NSSelectAnnotations again;
    Script().AnswerWindow([](PlatformWindowController& w) { w.PressCancel(); });
    EXPECT_EQ(again.runModal(), 0);
    // The boxes can still be read after the run, since closing the window does not delete its
    // widgets while the object lives.
    EXPECT_FALSE(again.checkAnnotations->isChecked());
    EXPECT_TRUE(again.checkTextsAndArrows->isChecked());
}

// Which series enable the apply-to-all-frames box and the From Header button.
TEST_F(AnnotationWindowsTest, SeriesDecidesTheSeriesControls)
{
    TempDir dir;
    auto single = MakeSeries(dir, "single", 1);
    auto multi = MakeSeries(dir, "multi", 3);
    CDicomSeries empty; // not made of DICOM files
    // A picker has to be installed, or From Header would stay off for every series. This one is
    // never called, as the test does not click the button.
    NSAddAnnotation::setTagPicker([](CDicomFile*, CDicomTag*&) { return 0; });
    const struct
    {
        const char* name;
        CDicomSeries* series;
        bool applyEnabled;
        bool headerEnabled;
    } cases[] = {
        {"no series", nullptr, false, false},
        {"not DICOM", &empty, false, false},
        {"one frame", single.get(), false, true},
        {"three frames", multi.get(), true, true},
    };
    for (const auto& c : cases)
    {
        CAnnotation annotation = TextAnnotation("Lesion", "Sans", _MRGBQUAD{0, 0, 255, 0});
        NSAddAnnotation window;
        window.setDicomSeries(c.series);
        window.setAnnotation(&annotation);
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                EXPECT_EQ(window.checkBoxApplyToAllFrames->isEnabled(), c.applyEnabled) << c.name;
                EXPECT_EQ(window.buttonFromHeader->isEnabled(), c.headerEnabled) << c.name;
                EXPECT_EQ(window.textFieldAnnotationText->text().toStdString(), "Lesion") << c.name;
                // setChecked also ticks a disabled box. getApplyToAllFrames must still answer
                // false for the first three cases, so the tick alone does not decide it.
                window.checkBoxApplyToAllFrames->setChecked(true);
                window.PressOK();
            });
        EXPECT_EQ(window.runModal(), 1) << c.name;
        EXPECT_EQ(window.getApplyToAllFrames(), c.applyEnabled) << c.name;
        EXPECT_STREQ(window.getAnnotation().GetText(), "Lesion") << c.name;
        const CRect parent = window.getAnnotation().GetParentRect();
        // With an image, the annotation's parent rectangle takes the image's size, 8 wide and 6
        // high. Without a series or an image it stays 0 by 0.
        const bool hasImage = c.series != nullptr && c.series->GetImage() != nullptr;
        EXPECT_EQ(parent.Width(), hasImage ? 8 : 0) << c.name;
        EXPECT_EQ(parent.Height(), hasImage ? 6 : 0) << c.name;
    }
}

// A Greek header: the stored text shows decoded, and the typed text is stored in ISO 8859-7.
TEST_F(AnnotationWindowsTest, GreekTextRoundTripsInTheSeriesCharacterSet)
{
    TempDir dir;
    // Element (0008,0005) names the character set, and ISO_IR 126 is DICOM's term for ISO 8859-7.
    // The window has to decode and encode by it.
    auto greek = MakeSeries(dir, "greek", 1, "(0008,0005) CS [ISO_IR 126]\n");
    CAnnotation annotation = TextAnnotation(kAthensGreek, "Sans", _MRGBQUAD{});
    NSAddAnnotation window;
    window.setDicomSeries(greek.get());
    window.setAnnotation(&annotation);
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_EQ(window.textFieldAnnotationText->text().toStdString(), kAthensUtf8);
            window.textFieldAnnotationText->setText(QString::fromUtf8("Αθήνα 2"));
            window.PressOK();
        });
    ASSERT_EQ(window.runModal(), 1);
    // The five Greek letters go back to one byte each, and the added " 2" is ASCII, which has the
    // same bytes in both encodings.
    EXPECT_STREQ(window.getAnnotation().GetText(), (std::string(kAthensGreek) + " 2").c_str());
    EXPECT_STREQ(annotation.GetText(), kAthensGreek); // the caller's annotation is a copy
}

// Text the character set cannot hold is not stored as an empty text: a warning, and the window
// stays up for the person to change it.
TEST_F(AnnotationWindowsTest, TextTheCharacterSetCannotHoldKeepsTheWindowUp)
{
    NSAddAnnotation window; // no series: the default repertoire
    CAnnotation annotation = TextAnnotation("old", "Sans", _MRGBQUAD{});
    window.setAnnotation(&annotation);
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            // The first OK is refused, so the script goes on in the same window: it checks that
            // the window is still visible, types plain ASCII and presses OK again.
            window.textFieldAnnotationText->setText(QString::fromUtf8(kAthensUtf8));
            window.PressOK();
            EXPECT_TRUE(window.window()->isVisible());
            window.textFieldAnnotationText->setText("Athens");
            window.PressOK();
        });
    // The alert's answer is also registered before the run, because the warning comes up during
    // the first PressOK inside it.
    Script().AnswerAlert(1000);
    EXPECT_EQ(window.runModal(), 1);
    // Exactly one alert means the first text was warned about and the second was accepted without
    // a warning.
    ASSERT_EQ(Script().Alerts().size(), 1u);
    EXPECT_STREQ(window.getAnnotation().GetText(), "Athens");
}

// The element picker is a seam: a script answers it with a close code and an element.
TEST_F(AnnotationWindowsTest, FromHeaderShowsThePickedElementsValue)
{
    TempDir dir;
    auto greek = MakeSeries(dir, "picked", 1,
                            std::string("(0008,0005) CS [ISO_IR 126]\n(0008,1030) LO [") + kAthensGreek + "]\n");
    // The series keeps ownership; the pointer is only used to find the element and to compare with
    // the file the picker is given.
    CDicomFile* file = greek->GetDicomFile();
    ASSERT_NE(file, nullptr);
    CDicomTag* description = file->GetTag(0x0008, 0x1030);
    ASSERT_NE(description, nullptr);
    // The text is replaced only when the picker answers 1 and also gives an element. Either one
    // without the other leaves "typed" in the field.
    const struct
    {
        const char* name;
        int code;
        CDicomTag* tag;
        std::string shown;
    } cases[] = {
        {"picked", 1, description, kAthensUtf8},
        {"cancelled", 0, description, "typed"},
        {"nothing picked", 1, nullptr, "typed"},
    };
    for (const auto& c : cases)
    {
        std::vector<CDicomFile*> asked;
        NSAddAnnotation::setTagPicker(
            [&](CDicomFile* f, CDicomTag*& selected)
            {
                // Recording the file lets the check after the run prove two things at once: the
                // click asked the picker exactly once, and with the series' own file.
                asked.push_back(f);
                selected = c.tag;
                return c.code;
            });
        NSAddAnnotation window;
        window.setDicomSeries(greek.get());
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                window.textFieldAnnotationText->setText("typed");
                window.buttonFromHeader->click();
                EXPECT_EQ(window.textFieldAnnotationText->text().toStdString(), c.shown) << c.name;
                window.PressOK();
            });
        EXPECT_EQ(window.runModal(), 1) << c.name;
        EXPECT_EQ(asked, std::vector<CDicomFile*>{file}) << c.name;
        // The value becomes plain text, not a link with the element.
        EXPECT_FALSE(window.getAnnotation().IsConnectedWithTag()) << c.name;
    }

    // Without the picker the button stays off and says why.
    NSAddAnnotation::setTagPicker(nullptr);
    NSAddAnnotation window;
    // The series is a DICOM one, so the missing picker is the only reason left for the button to
    // be off.
    window.setDicomSeries(greek.get());
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_FALSE(window.buttonFromHeader->isEnabled());
            EXPECT_EQ(window.buttonFromHeader->toolTip(), "The element picker is not available.");
            window.PressCancel();
        });
    EXPECT_EQ(window.runModal(), 0);
}

// Colour well and annotation colour convert both ways, rounding to bytes.
TEST_F(AnnotationWindowsTest, ColourConversions)
{
    // The cases use different values per channel, so swapping red and blue, which the two types
    // hold in opposite order, would fail.
    const struct
    {
        _MRGBQUAD annotation; // blue, green, red, reserved
        double red, green, blue;
    } cases[] = {
        {{0, 0, 255, 0}, 1.0, 0.0, 0.0},
        {{255, 128, 0, 9}, 0.0, 128 / 255.0, 1.0},
        {{1, 2, 3, 0}, 3 / 255.0, 2 / 255.0, 1 / 255.0},
    };
    for (const auto& c : cases)
    {
        const PlatformColor well = NSAnnotationProperties::WellColor(c.annotation);
        EXPECT_DOUBLE_EQ(well.Red(), c.red);
        EXPECT_DOUBLE_EQ(well.Green(), c.green);
        EXPECT_DOUBLE_EQ(well.Blue(), c.blue);
        EXPECT_DOUBLE_EQ(well.Alpha(), 1.0);
        const _MRGBQUAD back = NSAnnotationProperties::AnnotationColor(well);
        // The mask leaves out the reserved byte, which a colour well does not carry: the 9 of the
        // second case comes back as 0.
        EXPECT_EQ(back.ToUInt(), c.annotation.ToUInt() & 0xFFFFFFu);
    }
    // Halves round up, just below stays down.
    const _MRGBQUAD rounded = NSAnnotationProperties::AnnotationColor(PlatformColor::FromRgb(0.5, 0.2, 0.999));
    // 0.5 * 255 is 127.5 and gives 128, 0.2 * 255 is 51, and 0.999 * 255 is 254.745 and gives 255.
    // Cutting off the fraction would give 127 and 254 for the first and last.
    EXPECT_EQ(rounded.rgbRed, 128);
    EXPECT_EQ(rounded.rgbGreen, 51);
    EXPECT_EQ(rounded.rgbBlue, 255);
}

// Font and colour picked in the properties window come back on OK; every other way out gives
// close code 0, and the caller's annotation is never touched.
TEST_F(AnnotationWindowsTest, PropertiesEditFontAndColour)
{
    const std::string family = FirstFamily();
    // With no installed family there is nothing to choose in the popup, so the test stops here.
    ASSERT_FALSE(family.empty());
    std::vector<Closing> closings(std::begin(kCancelGestures), std::end(kCancelGestures));
    closings.push_back({"OK", [](PlatformWindowController& w) { w.PressOK(); }, 1});
    for (const Closing& c : closings)
    {
        CAnnotation distance(_MANNOTATION::DISTANCE);
        // The unknown family leaves the popup without a selection, and later tells the caller's
        // untouched annotation from the edited copy.
        distance.SetFont("No Such Family", false, false, 0.0, 10, _MRGBQUAD{0, 255, 0, 0}, 400);
        NSAnnotationProperties window;
        window.setAnnotation(&distance);
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                QComboBox* popup = window.popupFontList;
                EXPECT_EQ(popup->currentIndex(), -1) << "no item of that title";
                ASSERT_GT(popup->count(), 0);
                // Comparing each item with the one before it, ignoring case, is enough to show
                // that the whole list is sorted; equal neighbours pass.
                for (int i = 1; i < popup->count(); ++i)
                    EXPECT_LE(popup->itemText(i - 1).compare(popup->itemText(i), Qt::CaseInsensitive), 0);
                // The annotation colour lists blue, green, red, so {0, 255, 0, 0} is pure green.
                EXPECT_EQ(window.colorWell->getColor(), PlatformColor::FromRgb(0, 1, 0));
                popup->setCurrentIndex(popup->findText(QString::fromStdString(family)));
                // The person clicks the well and picks in the shared panel.
                window.colorWell->click();
                EXPECT_TRUE(PlatformColorPanel::IsVisible());
                QColorDialog* panel = nullptr;
                // The shared panel is looked up among the application's top-level widgets. The
                // visibility test skips a colour dialog that exists but is hidden.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible())
                        panel = d;
                ASSERT_NE(panel, nullptr);
                // The pick is made on the panel, not on the well, so the colour read after OK
                // shows that the well follows the panel.
                panel->setCurrentColor(QColor(10, 20, 30));
                c.gesture(window);
                // Whichever way the window closes, it must take the shared panel down with it.
                EXPECT_FALSE(PlatformColorPanel::IsVisible()) << c.name;
            });
        EXPECT_EQ(window.runModal(), c.code) << c.name;
        EXPECT_EQ(distance.GetType(), _MANNOTATION::DISTANCE);
        EXPECT_STREQ(distance.GetFontName(), "No Such Family") << c.name;
        // Only OK promises an edited annotation; for the other gestures the close code and the
        // untouched original are what counts.
        if (c.code == 1)
        {
            const CAnnotation edited = window.getAnnotation();
            EXPECT_EQ(edited.GetType(), _MANNOTATION::DISTANCE);
            EXPECT_EQ(edited.GetFontName(), family);
            EXPECT_EQ(edited.GetColor().rgbRed, 10);
            EXPECT_EQ(edited.GetColor().rgbGreen, 20);
            EXPECT_EQ(edited.GetColor().rgbBlue, 30);
            // The size was not edited and must carry over from the original, as the type does.
            EXPECT_EQ(edited.GetFontSize(), 10);
        }
    }
}

// The font list selects the annotation's own family when the machine has it.
TEST_F(AnnotationWindowsTest, TheFontListSelectsTheAnnotationsFamily)
{
    const std::string family = FirstFamily();
    ASSERT_FALSE(family.empty());
    // The name comes from the machine's own list, so the popup is sure to have a matching item.
    CAnnotation annotation = TextAnnotation("x", family.c_str(), _MRGBQUAD{});
    NSAddAnnotation window;
    window.setAnnotation(&annotation);
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_EQ(window.popupFontList->currentText().toStdString(), family);
            window.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    // OK was pressed without touching the popup, so storing its selection must give the same
    // family back.
    EXPECT_EQ(window.getAnnotation().GetFontName(), family);
}

// Cancel, Esc and the close box of the add-text window answer 0, even after typing; the text
// typed is not stored.
TEST_F(AnnotationWindowsTest, AddTextClosedWithoutOKAnswersZero)
{
    for (const Closing& c : kCancelGestures)
    {
        CAnnotation annotation = TextAnnotation("kept", "Sans", _MRGBQUAD{});
        NSAddAnnotation window;
        window.setAnnotation(&annotation);
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                window.textFieldAnnotationText->setText("typed");
                c.gesture(window);
            });
        EXPECT_EQ(window.runModal(), c.code) << c.name;
        // getAnnotation still gives the text handed to setAnnotation: typing alone does not write
        // to the window's copy.
        EXPECT_STREQ(window.getAnnotation().GetText(), "kept") << c.name;
    }
}

// Help opens the text tool's anchor through the application's help window; without one the
// button is off.
TEST_F(AnnotationWindowsTest, HelpOpensTheTextToolsAnchor)
{
    std::vector<std::string> opened;
    NSAddAnnotation::setHelpOpener([&](const std::string& anchor) { opened.push_back(anchor); });
    // Neither a series nor an annotation is set, so this also shows that the window loads and
    // closes without them.
    NSAddAnnotation window;
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            window.buttonHelp->click();
            window.PressCancel();
        });
    EXPECT_EQ(window.runModal(), 0);
    // Comparing the whole list checks the anchor and also that one click opens help only once.
    EXPECT_EQ(opened, std::vector<std::string>{"tools_annotation_text"});

    // Cleared before the second window is made, so that window loads with no opener. The lambda
    // also refers to the local list above and must not outlive it.
    NSAddAnnotation::setHelpOpener(nullptr);
    NSAddAnnotation without;
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_FALSE(without.buttonHelp->isEnabled());
            without.PressCancel();
        });
    EXPECT_EQ(without.runModal(), 0);
}
