// The single-file editor as a person uses it: a file picked through the panel, elements
// edited, inserted and deleted in the table, Save under a name of the person's choice, and
// what DCMTK reads in the written file.

#include "FileEditorTestSupport.h"

#include "ui/dialogs/NSDicomFileEditor.h"
#include "ui/editors/NSFrameHEXViewer.h"
#include "ui/editors/NSInsertTag.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPushButton>

#include <csignal>
#include <fstream>
#include <sys/resource.h>

// LeakSanitizer looks this function up by its C name at run time, hence extern "C". It returns
// suppression lines, here one that leaves out leaks whose call stack passes through
// libfontconfig.so. In a build without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

using namespace file_editors_test;

namespace
{
// Writes in.dcm, a 2 x 2 image of 8-bit pixels with a birth date, a body part and an instance
// number for the tests to edit or delete. Opening it is left to the test, since the way in
// differs: the file panel, setDicomFile, openFile or the list of recent files.
class NSDicomFileEditorTest : public FileEditorTest
{
protected:
    void SetUp() override
    {
        FileEditorTest::SetUp();
        // The pixels 1, 2, 3, 4 come back from dcmdump as the little-endian words 0201\0403, which
        // tests below look for to see that the image was carried over unchanged.
        path = MakeDicom(dir, "in",
                         "(0010,0030) DA [19700101]\n(0018,0015) CS [HEAD]\n(0020,0013) IS [7]\n" +
                             dicomfile_test::GreyLines(2, 2, 8, 8, 0),
                         {1, 2, 3, 4});
    }

    std::string path;
};

// The script answers the dialogs in the order the lambda brings them up: the file panel, the value
// editor for NEWID, the deletion's question, the insert dialog and the value editor that follows
// it, the Save panel, the value editor for CHEST, the cancelled panel and the question OK asks.
// Moving a click in the lambda means moving its answer too.
TEST_F(NSDicomFileEditorTest, EditsInsertionsAndDeletionsReachTheSavedFileAndDcmdumpReadsThem)
{
    const std::string out = dir.File("out.dcm");
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_FALSE(editor.buttonInsertTag->isEnabled());
            editor.OnButtonSelectFile();
            Select(editor, {{0x0010, 0x0020}});
            editor.buttonEditTag->click();
            Select(editor, {{0x0010, 0x0030}});
            editor.buttonDeleteTag->click();
            editor.buttonInsertTag->click();
            EXPECT_TRUE(editor.buttonSave->isEnabled());
            editor.buttonSave->click();
            EXPECT_FALSE(editor.buttonSave->isEnabled());
            // A second Save suggests the file's own name; this one is cancelled.
            Select(editor, {{0x0018, 0x0015}});
            editor.buttonEditTag->click();
            editor.buttonSave->click();
            // CHEST is still unsaved because the panel was cancelled, so OK asks whether to save.
            // NO lets the window close with 1 and drops the change.
            editor.PressOK();
        });
    Script().AnswerPanel({path});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "NEWID"); });
    Script().AnswerAlert(1000); // "Are you sure?" YES
    Script().AnswerWindow([](PlatformWindowController& window) { InsertElement(window, "0010", "1010"); });
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "045Y"); });
    Script().AnswerPanel({out});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "CHEST"); });
    Script().CancelPanel();
    Script().AnswerAlert(1001); // "Do you wish to save the modified file?" NO
    EXPECT_EQ(editor.runModal(), 1);

    // Panel 0 picked the file, panel 1 is the first Save and panel 2 the cancelled one. The count
    // is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(Script().Panels().size(), 3u);
    EXPECT_EQ(Script().Panels()[1].nameField, "copy of in.dcm");
    EXPECT_EQ(Script().Panels()[1].allowedTypes, std::vector<std::string>({"dcm"}));
    EXPECT_EQ(Script().Panels()[1].directory, dir.Path() + "/");
    EXPECT_EQ(Script().Panels()[2].nameField, "in.dcm");
    EXPECT_EQ(Script().Alerts().back().message, "Do you wish to save the modified file?");
    EXPECT_EQ(UserDefaults::GetStringArray("DICOM File Editor Files"), std::vector<std::string>({path}));

    const std::string dump = DumpText(dir, out);
    EXPECT_TRUE(Contains(dump, "(0010,0020) LO [NEWID]")) << dump;
    EXPECT_TRUE(Contains(dump, "(0010,1010) AS [045Y]")) << dump;
    EXPECT_FALSE(Contains(dump, "(0010,0030)")) << dump;
    // The edit after the Save was dropped by NO.
    EXPECT_TRUE(Contains(dump, "(0018,0015) CS [HEAD]")) << dump;
    EXPECT_TRUE(Contains(dump, "(7fe0,0010) OW 0201\\0403")) << dump;
    // The file that was opened is untouched.
    EXPECT_TRUE(Contains(DumpText(dir, path), "(0010,0020) LO [ID1]"));
}

// YES to the question asked by OK saves but does not close: the window is noted as still visible,
// and a second OK, with nothing left to save, ends the run.
TEST_F(NSDicomFileEditorTest, OkWithUnsavedChangesAskedYesSavesAndKeepsTheWindowOpen)
{
    const std::string out = dir.File("saved.dcm");
    // The test does not delete this object after giving it to setDicomFile, unlike the DICOMDIR
    // tests, where the data set belongs to the fixture.
    auto* file = new CDicomFile;
    ASSERT_TRUE(file->ReadFile(CStringA(path.c_str()), false));
    NSDicomFileEditor editor;
    editor.setDicomFile(file);
    bool bOpenAfterYes = false;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Both rows go with one Delete and one confirmation, so the second alert answered is
            // the save question.
            Select(editor, {{0x0018, 0x0015}, {0x0020, 0x0013}});
            editor.buttonDeleteTag->click();
            window.PressOK();
            bOpenAfterYes = window.window()->isVisible();
            window.PressOK();
        });
    Script().AnswerAlert(1000);
    Script().AnswerAlert(1000); // save before closing
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_TRUE(bOpenAfterYes);
    EXPECT_EQ(Notice(), "The file has been saved successfully");
    const std::string dump = DumpText(dir, out);
    EXPECT_FALSE(Contains(dump, "(0018,0015)")) << dump;
    EXPECT_FALSE(Contains(dump, "(0020,0013)")) << dump;
    EXPECT_TRUE(Contains(dump, "(0010,0030) DA [19700101]")) << dump;
}

TEST_F(NSDicomFileEditorTest, AValueTooLongForItsVRIsRefusedAndTheOldValueKept)
{
    struct Case
    {
        unsigned short group;
        unsigned short element;
        const char* typed;
        bool bRefused;
        const char* dumped;
    };
    // A code string (CS) holds at most 16 characters and an integer string (IS) at most 12. So 26
    // letters are refused and 16, A to P, pass; 13 digits are refused. The third row has 27
    // characters in all, but the backslash splits it into values of 16 and 10.
    const Case cases[] = {
        {0x0018, 0x0015, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", true, "(0018,0015) CS [HEAD]"},
        {0x0018, 0x0015, "ABCDEFGHIJKLMNOP", false, "(0018,0015) CS [ABCDEFGHIJKLMNOP]"},
        // Each of several values has the limit of its own.
        {0x0018, 0x0015, "ABCDEFGHIJKLMNOP\\QRSTUVWXYZ", false, "(0018,0015) CS [ABCDEFGHIJKLMNOP\\QRSTUVWXYZ]"},
        {0x0020, 0x0013, "1234567890123", true, "(0020,0013) IS [7]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const std::string out = dir.File("long.dcm");
        NSDicomFileEditor editor;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                ASSERT_TRUE(editor.openFile(path));
                Select(editor, {{c.group, c.element}});
                editor.buttonEditTag->click();
                EXPECT_EQ(editor.edited(), !c.bRefused);
                // Save writes the working copy even when it has no changes.
                editor.onButtonSave();
                window.PressOK();
            });
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                TypeValue(window, c.typed);
                // A refused value leaves the value editor open, with the reason.
                if (window.isInModalRun())
                    window.PressCancel();
            });
        // The reason for a refusal comes as an alert while the value editor is open, so its answer
        // goes between that window's and the panel's.
        if (c.bRefused)
            Script().AnswerAlert(1000);
        Script().AnswerPanel({out});
        EXPECT_EQ(editor.runModal(), 1);
        if (c.bRefused)
        {
            EXPECT_NE(Script().Alerts().back().message.find("characters are allowed"), std::string::npos)
                << Script().Alerts().back().message;
        }
        const std::string dump = DumpText(dir, out);
        EXPECT_TRUE(Contains(dump, c.dumped)) << dump;
    }
}

// A failed read leaves the editor as if nothing had been picked: an empty table, Insert and Export
// disabled, and OK closing without a question. The stored setting is expected to have no value at
// all, rather than an empty list.
TEST_F(NSDicomFileEditorTest, AFileThatDoesNotReadIsReportedAndNotRemembered)
{
    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "not a DICOM file";
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            EXPECT_EQ(editor.tableHeader->count(), 0);
            EXPECT_FALSE(editor.buttonInsertTag->isEnabled());
            EXPECT_FALSE(editor.buttonExportToTextFile->isEnabled());
            window.PressOK();
        });
    Script().AnswerPanel({text});
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Script().Alerts().front().message, "The file could not be read!");
    EXPECT_TRUE(editor.recent().empty());
    EXPECT_FALSE(UserDefaults::GetStringArray("DICOM File Editor Files").has_value());
}

// Copies a value and two elements from one file, pastes the elements into another, adds a
// template, exports and saves. The panels come in the order wrong template, template, export,
// save; the DICOM files are chosen from the recent list and take no panel.
TEST_F(NSDicomFileEditorTest, ClipboardTemplateExportAndTheRecentList)
{
    const std::string other = MakeDicom(dir, "other", "(0010,0030) DA [19800101]\n", {});
    // t.txt serves twice: as dump2dcm's input for the real template and, being plain text, as the
    // file that Insert Template must refuse.
    std::ofstream(dir.File("t.txt")) << "(0008,0080) LO [Template Hospital]\n(0008,1010) SH [STATION9]\n";
    const std::string mdt = dir.File("t.mdt");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", "+te", dir.File("t.txt"), mdt}), 0);
    const std::string text = dir.File("export.txt");
    const std::string out = dir.File("merged.dcm");
    // Set before the editor is made, so that its list has the two entries when the window opens.
    UserDefaults::SetStringArray("DICOM File Editor Files", {path, other});
    NSDicomFileEditor editor;
    std::string copiedValue;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_EQ(editor.comboRecentFiles->count(), 2);
            editor.comboRecentFiles->setCurrentIndex(0);
            // Qt does not emit activated() when the index is set from code, so the handler is
            // called by hand.
            editor.onComboFileSelectionChanged();
            Select(editor, {{0x0010, 0x0010}});
            editor.buttonCopyValue->click();
            copiedValue = QGuiApplication::clipboard()->text().toStdString();
            Select(editor, {{0x0018, 0x0015}, {0x0020, 0x0013}});
            editor.buttonCopyTag->click();
            // The copied elements sit in a static of CDicomTag, not in the editor, which is how
            // they outlast the change to the other file.
            EXPECT_EQ(CDicomTag::g_vpTagCopy.size(), 2u);
            editor.comboRecentFiles->setCurrentIndex(1);
            editor.onComboFileSelectionChanged();
            EXPECT_FALSE(editor.edited());
            // rowOfTag answers a negative row for an element the table lacks. The second file has
            // no body part of its own, so finding the row after Paste shows that the paste put it
            // there.
            EXPECT_LT(editor.tableHeader->rowOfTag(0x0018, 0x0015), 0);
            editor.buttonPasteTag->click();
            EXPECT_GE(editor.tableHeader->rowOfTag(0x0018, 0x0015), 0);
            editor.buttonInsertTemplate->click(); // not a template
            editor.buttonInsertTemplate->click();
            editor.buttonExportToTextFile->click();
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerPanel({dir.File("t.txt")});
    Script().AnswerAlert(1000);
    Script().AnswerPanel({mdt});
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressOK(); }); // the template shown
    Script().AnswerPanel({text});
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(copiedValue, "Test^Patient");
    EXPECT_EQ(Script().Alerts().front().message, "The file is not a valid template.");
    EXPECT_EQ(Script().Panels()[0].allowedTypes, std::vector<std::string>({"mdt"}));
    EXPECT_EQ(Script().Panels()[2].nameField, "other.txt");
    // The export holds the unsaved template elements; the saved file holds them and the paste.
    EXPECT_TRUE(Contains(TextOf(text), "STATION9"));
    const std::string dump = DumpText(dir, out);
    EXPECT_TRUE(Contains(dump, "(0008,0080) LO [Template Hospital]")) << dump;
    EXPECT_TRUE(Contains(dump, "(0018,0015) CS [HEAD]")) << dump;
    EXPECT_TRUE(Contains(dump, "(0020,0013) IS [7]")) << dump;
    EXPECT_TRUE(Contains(dump, "(0010,0030) DA [19800101]")) << dump;
    // Choosing from the list adds nothing to it.
    EXPECT_EQ(UserDefaults::GetStringArray("DICOM File Editor Files"), std::vector<std::string>({path, other}));
}

// Both commands take the selected rows from the top and stop at (0028,0002). Copy therefore holds
// (0010,0030) and (0018,0015), two elements, and Delete removes the same two. (0028,0101) lies
// after the stop and stays, with its value 8.
TEST_F(NSDicomFileEditorTest, DeleteAndCopyStopAtTheFirstSelectedRowThatMayNotGo)
{
    const std::string out = dir.File("stopped.dcm");
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(path));
            // Samples per Pixel may not be deleted; the rows after it are left as well.
            Select(editor, {{0x0010, 0x0030}, {0x0018, 0x0015}, {0x0028, 0x0002}, {0x0028, 0x0101}});
            editor.buttonCopyTag->click();
            ASSERT_EQ(CDicomTag::g_vpTagCopy.size(), 2u);
            EXPECT_EQ(CDicomTag::g_vpTagCopy[1]->GetElement(), 0x0015);
            editor.buttonDeleteTag->click();
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerAlert(1000);
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    const std::string dump = DumpText(dir, out);
    EXPECT_FALSE(Contains(dump, "(0010,0030)")) << dump;
    EXPECT_FALSE(Contains(dump, "(0018,0015)")) << dump;
    EXPECT_TRUE(Contains(dump, "(0028,0002) US 1")) << dump;
    EXPECT_TRUE(Contains(dump, "(0028,0101) US 8")) << dump;
}

TEST_F(NSDicomFileEditorTest, HoldingControlOpensThePlainEditorOfTheVR)
{
    const std::string out = dir.File("control.dcm");
    NSDicomFileEditor editor;
    bool bPlain = false;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(path));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            // The key event goes straight to the window, which keeps the state that decides what
            // Edit opens; keyState() is 1 until the release arrives.
            QCoreApplication::sendEvent(window.window(), &press);
            EXPECT_EQ(editor.keyState(), 1);
            Select(editor, {{0x0008, 0x0060}});
            editor.buttonEditTag->click();
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            QCoreApplication::sendEvent(window.window(), &release);
            EXPECT_EQ(editor.keyState(), 0);
            editor.buttonSave->click();
            window.PressOK();
        });
    // The modality would have its chooser; the plain code string editor comes instead.
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The cast tells which editor came up. Another one is cancelled, so the run still ends
            // and the failure shows at the check of bPlain below.
            bPlain = dynamic_cast<NSTagValueEditor*>(&window) != nullptr;
            if (bPlain)
                TypeValue(window, "XX");
            else
                window.PressCancel();
        });
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_TRUE(bPlain);
    EXPECT_TRUE(Contains(DumpText(dir, out), "(0008,0060) CS [XX]"));
}

TEST_F(NSDicomFileEditorTest, AWriteThatFailsKeepsTheOldFileAndTheChanges)
{
    const std::string out = dir.File("kept.dcm");
    std::ofstream(out) << "the old content";
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(path));
            Select(editor, {{0x0020, 0x0013}});
            editor.buttonDeleteTag->click();
            {
                // A limit of 64 bytes cannot fit even the 128-byte preamble of a DICOM file, so
                // the write is bound to fail. The inner block ends the limit before the second
                // Save.
                FileSizeLimit limit(64);
                editor.buttonSave->click();
            }
            // The 15 bytes written before must still be there, so a Save may not empty the target
            // before it knows that the new content can be written.
            const std::vector<unsigned char> kept = ReadBytes(out);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old content");
            EXPECT_TRUE(editor.edited());
            EXPECT_TRUE(editor.buttonSave->isEnabled());
            // A later Save merges the working copy again and writes it whole.
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerAlert(1000);
    // The failed Save does not settle the name: the next one asks with a panel again, so out is
    // answered twice, with the failure's alert in between. Alert 0 is the deletion's question,
    // which makes the failure Alerts()[1].
    Script().AnswerPanel({out});
    Script().AnswerAlert(1000); // the failure
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Script().Alerts()[1].style, AlertStyle::Warning);
    const std::string dump = DumpText(dir, out);
    EXPECT_FALSE(Contains(dump, "(0020,0013)")) << dump;
    EXPECT_TRUE(Contains(dump, "(7fe0,0010) OW 0201\\0403")) << dump;
}

// An 8 x 8 grey image of the frames given, made by dump2dcm.
std::string Image8(const TempDir& dir, const std::string& name, int frames)
{
    std::vector<unsigned char> pixels(static_cast<size_t>(64 * frames));
    // Values step by 3 and wrap at 256: pixel 85 is 255 and pixel 86 is 2. A second frame starts
    // at 192 and a third at 128, so the frames differ from one another.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 3);
    return MakeDicom(dir, name, dicomfile_test::GreyLines(8, 8, 8, 8, 0, "MONOCHROME2", frames), pixels, "OB");
}

// Insert of an element the file holds is an edit under Edit's rules: the image's size and
// pixel description are refused with the reason, never written over pixels that did not change.
TEST_F(NSDicomFileEditorTest, InsertOfAnImageElementThatExistsIsRefused)
{
    const std::string image = Image8(dir, "image", 1);
    // Rows, Columns, Photometric Interpretation, Bits Stored and Bits Allocated, as the hex digits
    // a person types. Each must be refused by itself, so each gets a new editor.
    for (const auto& [group, element] : std::initializer_list<std::pair<const char*, const char*>>{
             {"0028", "0010"}, {"0028", "0011"}, {"0028", "0004"}, {"0028", "0101"}, {"0028", "0100"}})
    {
        SCOPED_TRACE(element);
        NSDicomFileEditor editor;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                ASSERT_TRUE(editor.openFile(image));
                editor.buttonInsertTag->click();
                EXPECT_FALSE(editor.edited());
                EXPECT_EQ(editor.editedFile()->m_nRows, 8u);
                window.PressOK();
            });
        Script().AnswerWindow([&](PlatformWindowController& window) { InsertElement(window, group, element); });
        // The refusal comes right after the insert dialog, before a value editor could open, so
        // one window and one alert are scripted. With nothing changed, OK asks no question.
        Script().AnswerAlert(1000);
        EXPECT_EQ(editor.runModal(), 1);
        EXPECT_EQ(Script().Alerts().back().message,
                  "This element describes the stored pixel data and cannot be changed here.");
    }
}

// Paste and Insert Template take Edit's guard: what describes the stored pixels (Rows,
// Columns, Planar Configuration) is not added over them and the person is told which elements
// were left out; the rest is added. dcmdump reads the saved file with the image's own values.
TEST_F(NSDicomFileEditorTest, PasteAndTemplateLeaveThePixelDescriptionAlone)
{
    const std::string image = Image8(dir, "image", 1);
    // This file has no pixel data, so its Planar Configuration and its 4 rows describe nothing
    // stored. Copying from it is allowed; the guard acts on Paste, for the file that receives the
    // elements.
    const std::string other =
        MakeDicom(dir, "other", "(0008,0080) LO [Other Hospital]\n(0028,0006) US 1\n(0028,0010) US 4\n", {});
    std::ofstream(dir.File("t.txt")) << "(0008,1010) SH [STATION9]\n(0028,0010) US 4\n(0028,0011) US 4\n";
    const std::string mdt = dir.File("t.mdt");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", "+te", dir.File("t.txt"), mdt}), 0);
    const std::string out = dir.File("saved.dcm");
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(other));
            Select(editor, {{0x0008, 0x0080}, {0x0028, 0x0006}});
            editor.buttonCopyTag->click();
            ASSERT_EQ(CDicomTag::g_vpTagCopy.size(), 2u);
            ASSERT_TRUE(editor.openFile(image));
            editor.buttonPasteTag->click();
            editor.buttonInsertTemplate->click();
            EXPECT_TRUE(editor.edited());
            EXPECT_EQ(editor.editedFile()->GetTag(0x0028, 0x0006), nullptr);
            editor.buttonSave->click();
            window.PressOK();
        });
    AnswerPasteThenTemplate(Script(), mdt);
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    // One notice for Paste and one for the template. The paste adds the institution and leaves out
    // (0028,0006); the template adds the station name and leaves out Rows and Columns, so the
    // saved image keeps 8 and 8 rather than 4 and 4.
    ASSERT_EQ(Script().Alerts().size(), 2u);
    EXPECT_EQ(Script().Alerts()[0].message, LeftOutNotice("\n(0028,0006)"));
    EXPECT_EQ(Script().Alerts()[1].message, LeftOutNotice("\n(0028,0010)\n(0028,0011)"));
    const std::string dump = DumpText(dir, out);
    for (const char* kept :
         {"(0008,0080) LO [Other Hospital]", "(0008,1010) SH [STATION9]", "(0028,0010) US 8", "(0028,0011) US 8"})
        EXPECT_TRUE(Contains(dump, kept)) << kept << "\n" << dump;
    EXPECT_FALSE(Contains(dump, "(0028,0006)")) << dump;
    EXPECT_EQ(PixelBytes(dump), PixelBytes(DumpText(dir, image)));
}

// A transfer syntax chosen through Insert re-encodes the pixel data on Save: DCMTK decodes
// the written file to the pixels of the source.
TEST_F(NSDicomFileEditorTest, InsertedTransferSyntaxReencodesThePixelDataOnSave)
{
    const std::string image = Image8(dir, "image", 1);
    const std::string out = dir.File("rle.dcm");
    NSDicomFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(image));
            editor.buttonInsertTag->click();
            EXPECT_TRUE(editor.edited());
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerWindow([](PlatformWindowController& window) { InsertElement(window, "0002", "0010"); });
    // For (0002,0010) the second dialog is the syntax chooser, not a text editor; the UID is that
    // of RLE Lossless.
    Script().AnswerWindow([](PlatformWindowController& window) { ChooseSyntax(window, "1.2.840.10008.1.2.5"); });
    Script().AnswerPanel({out});
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_TRUE(Contains(DumpText(dir, out), "(0002,0010) UI =RLELossless")) << DumpText(dir, out);
    const std::string decoded = dir.File("decoded.dcm");
    // dcmdrle undoes the compression, so the comparison rests on DCMTK's decoder and not on the
    // program's own.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDRLE, out, decoded}), 0);
    const std::vector<unsigned char> pixels = PixelBytes(DumpText(dir, image));
    // PixelBytes returns nothing for a dump without Pixel Data, and two empty vectors would
    // compare equal.
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(PixelBytes(DumpText(dir, decoded)), pixels);
}

// Edit on Pixel Data opens the frame viewer over the file's own frames.
TEST_F(NSDicomFileEditorTest, EditOnPixelDataShowsEveryFrame)
{
    const std::string image = Image8(dir, "frames", 3);
    NSDicomFileEditor editor;
    // Stays -1 if the viewer does not open, which the check at the end tells apart from a viewer
    // that lists no frames.
    int listed = -1;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            ASSERT_TRUE(editor.openFile(image));
            Select(editor, {{0x7FE0, 0x0010}});
            editor.buttonEditTag->click();
            EXPECT_FALSE(editor.edited());
            window.PressOK();
        });
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // A cast to a reference throws std::bad_cast if a different window opened, where a
            // pointer cast would give null.
            listed = dynamic_cast<NSFrameHEXViewer&>(window).comboFrame->count();
            window.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(listed, 3);
}
} // namespace
