// Edit and View commands run through the delegate on series written at test time.

#include "CommandsFixture.h"

#include "commands/EditViewCommands.h"
#include "views/NSViewSeries.h"
#include "PlatformImageQt.h"
#include "series/CAnnotation.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSUserOptions.h"

#include <QCheckBox>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace commands_test;

// Each command negates its own switch and gives the result to both. With processing on and
// selection off, the processing command leaves both off, while the selection command leaves both
// on.
TEST_F(CommandsTest, RangeSwitchesEndEqualAndInverted)
{
    // Stored defaults that differ: one toggle of either leaves both equal.
    const struct
    {
        const char* action;
        bool processing, selection, expected;
    } cases[] = {
        {"onMenuEditApplyToFrameRangeProcessingActions:", true, false, false},
        {"onMenuEditApplyToFrameRangeProcessingActions:", false, false, true},
        {"onMenuEditApplyToFrameRangeSelectionActions:", true, false, true},
        {"onMenuEditApplyToFrameRangeSelectionActions:", true, true, false},
    };
    for (const auto& c : cases)
    {
        SetApplyProcessingToRange(c.processing);
        SetApplySelectionToRange(c.selection);
        ASSERT_TRUE(Perform(c.action));
        EXPECT_EQ(GetApplyProcessingToRange(), c.expected) << c.action << c.processing << c.selection;
        EXPECT_EQ(GetApplySelectionToRange(), c.expected) << c.action << c.processing << c.selection;
    }
    SetApplyAnnotationsToRange(false);
    ASSERT_TRUE(Perform("onMenuEditApplyToFrameRangeAnnotationActions:"));
    EXPECT_TRUE(GetApplyAnnotationsToRange());
    QAction* item = m_delegate->mainMenu()->ItemWithTag(2043);
    // Validation is what updates the item's check mark, so it has to run before isChecked is read.
    EXPECT_TRUE(m_delegate->validateMenuItem(item));
    EXPECT_TRUE(item->isChecked());
    // The switches are set back to off so that they don't carry over into later tests.
    SetApplyAnnotationsToRange(false);
    SetApplyProcessingToRange(false);
    SetApplySelectionToRange(false);
}

// The name, ID and date labels are written even when their value is missing, but the description
// line only when there is one. Dates are split with dots, so 19700101 becomes 1970.01.01. The
// series description wins over the study description, and the percent sign in "Head 100%" must
// come through unchanged.
TEST_F(CommandsTest, CopyPatientDataWritesTheLines)
{
    const struct
    {
        const char* lines;
        const char* expected;
    } cases[] = {
        {"(0010,0030) DA [19700101]\n(0008,0020) DA [20240102]\n",
         "Patient's name:Test^Patient\t\r\nPatient ID:\tID1\r\nBirth Date:\t1970.01.01\r\nStudy Date:\t2024.01.02\r\n"},
        {"(0008,0020) DA [20240102]\n(0008,1030) LO [Head 100%]\n",
         "Patient's name:Test^Patient\t\r\nPatient ID:\tID1\r\nBirth Date:\t\r\nStudy Date:\t2024.01.02\r\n"
         "Description:\tHead 100%"},
        {"(0008,1030) LO [Study]\n(0008,103e) LO [Series]\n",
         "Patient's name:Test^Patient\t\r\nPatient ID:\tID1\r\nBirth Date:\t\r\nStudy Date:\t\r\nDescription:\tSeries"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // The counter gives each case its own file name, p0 to p2.
        ASSERT_NE(Open(MakeFrames(m_dir, "p" + std::to_string(n++), 1, c.lines)), nullptr);
        ASSERT_TRUE(Perform("onMenuEditCopyPatientData:"));
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.expected);
    }
    // Empty Pasteboard leaves nothing to paste and disables itself.
    EXPECT_TRUE(Enabled(2170));
    // The clipboard still holds the last case's text, which is why the item was enabled just
    // before.
    ASSERT_TRUE(Perform("onMenuEditEmptyPasteboard:"));
    EXPECT_FALSE(Enabled(2170));
}

// Follows the clipboard through a plain copy, an annotated copy with all layers off, one with all
// on and a cancelled one. The first two must both equal the display image of the frame shown.
TEST_F(CommandsTest, CopyImageIsTheShownFrame)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "img", 3)), nullptr);
    // Moves from frame 0 to frame 1, the frame that the copies are compared with.
    ASSERT_TRUE(Perform("onMenuImageViewNextImage:"));
    ASSERT_TRUE(Perform("onMenuEditCopyImage:"));
    // Both images are converted to one format, because QImage's comparison should depend on the
    // pixels and not on how each image happens to be stored.
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    const QImage model = ToQImage(*series()->GetFrame(1)->GetUIImage()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.size(), model.size());
    EXPECT_EQ(copied, model);
    // The annotated copy with every layer off is the frame as shown; the views' switch stays.
    const auto choose = [this](bool bOn)
    {
        // Each call queues an answer for one window, so choose has to be called again before every
        // annotated copy.
        m_script.AnswerWindow(
            [bOn](PlatformWindowController& window)
            {
                auto& choice = static_cast<NSSelectAnnotations&>(window);
                for (QCheckBox* box : {choice.checkAnnotations, choice.checkTextsAndArrows, choice.checkMeasurements,
                                       choice.checkROIs, choice.checkKeptSelections, choice.checkOverlays})
                    box->setChecked(bOn);
                window.PressOK();
            });
    };
    choose(false);
    ASSERT_TRUE(Perform("onMenuEditCopyAnnotatedImage:"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), model);
    // Unchecking overlays in the dialog applies to the copy only; the global view switch must
    // still be on.
    EXPECT_TRUE(bViewOverlays);
    // With the corner annotations on, their texts are burnt in.
    choose(true);
    ASSERT_TRUE(Perform("onMenuEditCopyAnnotatedImage:"));
    const QImage annotated = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(annotated.size(), model.size());
    // The size stays the same, so the difference has to come from what was drawn into the image.
    EXPECT_NE(annotated, model);
    // Cancel leaves the pasteboard as it was.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuEditCopyAnnotatedImage:"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), annotated);
}

// The range is 3 to 5 and the range option is off, so deletion must reach every frame. The
// annotations lie both inside the range (two on frame 4) and outside it (frames 0 and 7).
TEST_F(CommandsTest, DeleteAllAnnotationsKeepsRangeAndOption)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "ann", 8)), nullptr);
    CDicomSeries* s = series();
    s->SetFrameRangeFrom(3);
    s->SetFrameRangeTo(5);
    SetApplyAnnotationsToRange(false);
    unsigned id = 10;
    for (unsigned long frame : {0UL, 4UL, 4UL, 7UL})
    {
        CAnnotation text(_MANNOTATION::TEXT);
        text.SetText("t");
        // Gives the four annotations the distinct IDs 10 to 13, including the two that share a
        // frame.
        text.SetID(id++);
        s->InsertTextAnnotation(s->GetFrame(frame), text);
    }
    EXPECT_TRUE(Enabled(2091));
    ASSERT_TRUE(Perform("onMenuDeleteAllAnnotations:"));
    for (unsigned long i = 0; i < 8; ++i)
        EXPECT_EQ(s->GetAnnotationCount(i), 0u) << i;
    // Deleting on all frames must not be done by widening the user's range or switching the option
    // and leaving it so.
    EXPECT_EQ(s->GetFrameRangeFrom(), 3u);
    EXPECT_EQ(s->GetFrameRangeTo(), 5u);
    EXPECT_FALSE(GetApplyAnnotationsToRange());
    EXPECT_FALSE(Enabled(2091));
}

// Checks the text directly, without a window, and then that the menu command opens one.
TEST_F(CommandsTest, FileInformationListsEveryFrame)
{
    const std::string path = MakeFrames(m_dir, "three", 3);
    ASSERT_NE(Open(path), nullptr);
    const std::string text = EditViewCommands::fileInformationText(series());
    // Frames are numbered from 0, so three frames give Frame 0 to Frame 2 and "Frame 3" must not
    // appear. All three name the same file.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(text.find("\r\nFrame " + std::to_string(i) + "\r\nFile Name:    three.dcm\r\n"), std::string::npos)
            << text;
    EXPECT_EQ(text.find("Frame 3"), std::string::npos);
    EXPECT_NE(text.find("File Path:    " + m_dir.File("")), std::string::npos) << text;
    EXPECT_NE(text.find("KB\r\n\r\nCreated:    "), std::string::npos);
    EXPECT_NE(text.find("Permissions:    Read-Write\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(59, '=') + "\r\n"), std::string::npos);
    // The window shows it and closes with OK.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
    ASSERT_TRUE(Perform("onMenuViewFileInformation:"));
    // An empty queue proves that the window really opened and took its answer.
    EXPECT_EQ(m_script.Remaining(), 0u);
}

// Runs the View menu's switches and checks that the delegate, the global flags, the menu's check
// marks and the series view agree.
TEST_F(CommandsTest, ViewSwitchesRulersGridAndOverlays)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "sw", 2)), nullptr);
    ASSERT_TRUE(Perform("onMenuViewShowRulers:"));
    EXPECT_TRUE(m_delegate->getShowHorizontalRuler());
    EXPECT_TRUE(m_delegate->getShowVerticalRuler());
    QAction* rulers = m_delegate->mainMenu()->ItemWithTag(3160);
    m_delegate->validateMenuItem(rulers);
    EXPECT_TRUE(rulers->isChecked());
    ASSERT_TRUE(Perform("onMenuViewShowGrid:"));
    EXPECT_TRUE(m_delegate->getShowGrid());

    const struct
    {
        const char* action;
        bool* flag;
    } switches[] = {
        {"onMenuViewAnnotations:", &bViewAnnotations},       {"onMenuViewTextsAndArrows:", &bViewTextAndArrows},
        {"onMenuViewMeasurements:", &bViewMeasurements},     {"onMenuViewSelections:", &bViewSelections},
        {"onMenuViewKeptSelections:", &bViewKeptSelections}, {"onMenuViewRegionsOfInterest:", &bViewRegionsOfInterest}};
    for (const auto& each : switches)
    {
        // The starting value is read, not assumed, and the second command brings it back, so the
        // flags are left as they were found.
        const bool bBefore = *each.flag;
        ASSERT_TRUE(Perform(each.action));
        EXPECT_EQ(*each.flag, !bBefore) << each.action;
        ASSERT_TRUE(Perform(each.action));
        EXPECT_EQ(*each.flag, bBefore) << each.action;
    }
    // Overlays are part of the display images: they are dropped and made again.
    ASSERT_TRUE(series()->GetFrame(0)->HasUIImage());
    ASSERT_TRUE(Perform("onMenuViewOverlays:"));
    EXPECT_FALSE(bViewOverlays);
    // Switching overlays off must drop the display images of the whole series, not just refresh
    // the frame on screen.
    EXPECT_FALSE(series()->GetFrame(1)->HasUIImage());
    ASSERT_TRUE(Perform("onMenuViewOverlays:"));
    EXPECT_TRUE(bViewOverlays);

    // The series view follows the View menu's switches.
    NSViewSeries* pSeriesView = m_delegate->getSeriesView();
    ASSERT_NE(pSeriesView, nullptr);
    ASSERT_TRUE(Perform("onMenuViewSyncronizedSeriesFrames:"));
    // The setting is held both in ViewSwitches and in the series view, so both are checked after
    // each command.
    EXPECT_TRUE(ViewSwitches::synchronizedSeriesFrames);
    EXPECT_TRUE(pSeriesView->getSynchronizedSeriesFrames());
    ASSERT_TRUE(Perform("onMenuViewSyncronizedSeriesFrames:"));
    EXPECT_FALSE(ViewSwitches::synchronizedSeriesFrames);
    EXPECT_FALSE(pSeriesView->getSynchronizedSeriesFrames());
    // The cross-reference setting may start either way; after two commands it has to be back at
    // this value.
    const bool bCross = pSeriesView->getDrawCrossReferenceLines();
    ASSERT_TRUE(Perform("onMenuViewCrossReferenceLines:"));
    EXPECT_EQ(pSeriesView->getDrawCrossReferenceLines(), ViewSwitches::drawCrossReferenceLines);
    ASSERT_TRUE(Perform("onMenuViewCrossReferenceLines:"));
    EXPECT_EQ(pSeriesView->getDrawCrossReferenceLines(), bCross);
}

// Writes a PDF held in a DICOM element to a temporary file and checks its path, contents and
// permissions. TMPDIR points at the test's folder meanwhile, which makes the full path
// predictable.
TEST_F(CommandsTest, EncapsulatedPdfIsWrittenWholeWithASafeName)
{
    ::setenv("TMPDIR", m_dir.File("").c_str(), 1);
    const std::string pdf = "%PDF-1.4 test";
    // The equals sign makes the DICOM builder read the element's value from doc.bin, so that file
    // has to be written before MakeDicom is called below.
    std::string lines = "(0042,0011) OB =" + m_dir.File("doc.bin") + "\n";
    WriteBytes(m_dir.File("doc.bin"), std::vector<unsigned char>(pdf.begin(), pdf.end()));
    CDicomFile file(CStringA(MakeDicom(m_dir, "pdf", lines, {}).c_str()));
    const std::string path = EditViewCommands::writeEncapsulatedPdf(&file);
    ::unsetenv("TMPDIR");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, m_dir.File("~1.2.3.4.5.6.7.pdf"));
    const std::vector<unsigned char> written = ReadBytes(path);
    // The element's even-length value, padding byte included.
    ASSERT_GE(written.size(), pdf.size());
    // The text has 13 bytes, and DICOM pads values to an even length, so 14 may be written. Only
    // the first 13 are compared.
    EXPECT_EQ(std::string(written.begin(), written.begin() + static_cast<long>(pdf.size())), pdf);
    // Not world-writable.
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWOTH, 0u);
}
