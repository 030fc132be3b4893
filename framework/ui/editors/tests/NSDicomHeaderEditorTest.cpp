/*
 * Runs the header editor, the sequence editor, the insert dialog and their tables on a small file
 * made for each test, and has dcmdump or dciodvfy judge many of the files written. Answers for
 * nested windows are queued on Script() from the outside in, in the order in which the windows
 * will open, before the blocking runModal or EditTag. The header editor changes a working copy,
 * and the data set takes the changes over on OK. Copied elements lie in the static
 * CDicomTag::g_vpTagCopy, which outlives the editors and links one to the next.
 */
#include "EditorTestSupport.h"

#include "UserDefaults.h"
#include "dicom/CDicom.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "dicom/CDicomTag7FE0.h"
#include "ui/editors/NSDicomHeaderEditor.h"
#include "ui/editors/NSFrameHEXViewer.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSInsertTag.h"
#include "ui/editors/NSTagDictionary.h"
#include "ui/editors/NSTagPN.h"
#include "ui/editors/NSTagSQEditor.h"
#include "ui/editors/NSTagValueEditors.h"
#include "ui/editors/NSUIDGenerator.h"
#include "ui/editors/TableEditHeader.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

using namespace editors_test;
using dicomfile_test::DumpText;
using dicomfile_test::MakeDicom;
using dicomfile_test::TempDir;

namespace
{
// Adds a Referenced Image Sequence of undefined length with one item holding the element.
void AddSequenceWithItem(CDicomFile& file, unsigned short g, unsigned short e, const char* value)
{
    // The sequence and the inner element are locals handed to AddTag by address, while the item
    // comes from new and passes to the sequence through InsertTag; it must not be deleted here.
    CDicomTag sequence(0x0008, 0x1140);
    // 0xFFFFFFFF is DICOM's mark for an undefined length: the end is found by a delimiter, so no
    // byte count has to be kept right while items are added.
    sequence.SetLongSize(0xFFFFFFFFu);
    auto* item = new CDicomTag(0xFFFE, 0xE000);
    item->SetLongSize(0xFFFFFFFFu);
    CDicomTag element(g, e, value);
    item->AddTag(&element);
    sequence.InsertTag(item);
    file.AddTag(&sequence);
}

// Gives the tests a fresh file on disk, its data set already read, and helpers to save it and to
// answer the insert dialog. Tests that need the untouched source again read it from path.
class HeaderEditorTest : public EditorTest
{
protected:
    // The data set is chosen for the tests below: a private creator in group 0009 for the private
    // filter, an empty (0008,1030) for the zero-length filter, and a 2 by 2 image of 8 bits whose
    // pixels must survive header edits. The base class is set up first.
    void SetUp() override
    {
        EditorTest::SetUp();
        path = MakeDicom(dir, "in",
                         "(0008,0020) DA [20240102]\n(0010,0030) DA [19700101]\n(0010,0040) CS [M]\n"
                         "(0009,0010) LO [PRIVATE]\n(0020,0013) IS [7]\n"
                         "(0008,1030) LO []\n" +
                             dicomfile_test::GreyLines(2, 2, 8, 8, 0),
                         {1, 2, 3, 4});
        // A failed read is fatal for the test here, since the tests work on this data set.
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
    }

    // Writes the file and answers dcmdump's text of it.
    std::string Saved()
    {
        // The name is fixed, so a second call overwrites the first file, and a test may read
        // out.dcm again after calling this.
        const std::string out = dir.File("out.dcm");
        EXPECT_EQ(file.WriteFile(CStringA(out.c_str())), 1);
        return DumpText(dir, out);
    }

    // Answers the insert dialog with a group and an element, typed.
    void AnswerInsert(const char* group, const char* element)
    {
        // The two pointers are captured by value, because the lambda runs later, inside the modal
        // run, when the parameters of this function are gone. The callers pass string literals,
        // which live on.
        Script().AnswerWindow(
            [group, element](PlatformWindowController& window)
            {
                auto& dialog = static_cast<NSInsertTag&>(window);
                Type(dialog.textFieldGroup, group);
                Type(dialog.textFieldElement, element);
                window.PressOK();
            });
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the path
    // and the data set that came from it.
    TempDir dir;
    std::string path;
    CDicomFile file;
};

// Selects the rows of the elements (the first one also scrolled to).
void Select(NSDicomHeaderEditor& editor, std::initializer_list<std::pair<unsigned short, unsigned short>> tags)
{
    // The old selection is dropped first, so that afterwards exactly the named elements are
    // selected.
    editor.tableView->clearSelection();
    for (const auto& [g, e] : tags)
    {
        // A row of -1 means that the table does not show the element. ASSERT leaves just this
        // helper: the test is marked as failed but goes on with the rows selected so far.
        const int row = editor.tableHeader->rowOfTag(g, e);
        ASSERT_GE(row, 0);
        // The Select flag adds to the selection instead of replacing it, which lets several
        // elements be gathered one by one; Rows widens the single cell of column 0 to its whole
        // row.
        editor.tableView->selectionModel()->select(editor.tableHeader->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Answers a value editor. The old text is selected before typing so that the new text replaces it
// instead of being added to it. The cast is unchecked, so this may be used only for windows
// derived from NSTagValueEditor.
void TypeValue(PlatformWindowController& window, const char* text)
{
    auto& editor = static_cast<NSTagValueEditor&>(window);
    editor.textFieldValue->selectAll();
    Type(editor.textFieldValue, text);
    window.PressOK();
}

// One session with an edit, a deletion and an insertion. All three must reach the file after a
// single OK, with the VR of the inserted (0010,1010) taken from the dictionary, and elements that
// were not touched must stay.
TEST_F(HeaderEditorTest, EditsInsertsAndDeletionsReachTheFileAndDcmdumpReadsThem)
{
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Each click blocks until its own windows are answered, so the value is stored before
            // the next selection is made.
            Select(editor, {{0x0010, 0x0020}});
            editor.buttonEditTag->click();
            Select(editor, {{0x0010, 0x0030}});
            editor.buttonDeleteTag->click();
            editor.buttonInsertTag->click();
            window.PressOK();
        });
    // The queue follows the clicks: the value editor of the edit, the question before the
    // deletion, the insert dialog, and last the value editor that opens for the new element.
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "NEWID"); });
    Script().AnswerAlert(1000); // YES
    AnswerInsert("0010", "1010");
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "045Y"); });
    // runModal answers 1 for OK and 0 for Cancel. The data set is looked at after this call, when
    // the working copy has been taken over.
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Script().Alerts().front().message, "Are you sure?");
    EXPECT_EQ(Script().Alerts().front().buttons, std::vector<std::string>({"YES", "NO"}));

    const std::string dump = Saved();
    EXPECT_NE(dump.find("(0010,0020) LO [NEWID]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,1010) AS [045Y]"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(0010,0030)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,0010) PN [Test^Patient]"), std::string::npos) << dump;
    // The working copy had no pixel data; the file keeps its own.
    EXPECT_NE(dump.find("(7fe0,0010)"), std::string::npos) << dump;
}

// Two rounds on the same data set: a deletion that is cancelled, then an OK with nothing done. In
// both the elements must still be there, while the answer of runModal differs.
TEST_F(HeaderEditorTest, CancelAfterChangesAndOkWithoutChangesLeaveTheFile)
{
    for (bool bCancel : {true, false})
    {
        NSDicomHeaderEditor editor;
        editor.setDicomFile(&file);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                if (bCancel)
                {
                    // Two rows are deleted with one click, which asks one question, so a single
                    // alert answer is queued for this round and none for the other.
                    Select(editor, {{0x0010, 0x0040}, {0x0020, 0x0013}});
                    editor.buttonDeleteTag->click();
                    window.PressCancel();
                }
                else
                    window.PressOK();
            });
        if (bCancel)
            Script().AnswerAlert(1000);
        EXPECT_EQ(editor.runModal(), bCancel ? 0 : 1);
        EXPECT_NE(file.GetTag(0x0010, 0x0040), nullptr);
        EXPECT_NE(file.GetTag(0x0020, 0x0013), nullptr);
    }
}

// Image elements such as Number of Frames (0028,0008) are protected from the buttons. A deletion
// over several rows works through them in order and ends at the first protected one.
TEST_F(HeaderEditorTest, DeleteAndCopyStopAtTheFirstProtectedElement)
{
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    // The starting values are the opposite of what is expected, so the test fails if the lambda
    // does not run.
    bool bEditOnProtected = true;
    bool bDeleteOnProtected = true;
    size_t nCopied = 99;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            Select(editor, {{0x0028, 0x0008}});
            bEditOnProtected = editor.buttonEditTag->isEnabled();
            bDeleteOnProtected = editor.buttonDeleteTag->isEnabled();
            editor.buttonCopyTag->click();
            // The clipboard is read right after the click; it must still be empty, because the one
            // selected element may not be copied.
            nCopied = CDicomTag::g_vpTagCopy.size();
            // Rows of (0020,0013), (0028,0008) and (0028,0010): only the first goes.
            Select(editor, {{0x0020, 0x0013}, {0x0028, 0x0008}, {0x0028, 0x0010}});
            editor.buttonDeleteTag->click();
            window.PressOK();
        });
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_FALSE(bEditOnProtected);
    EXPECT_FALSE(bDeleteOnProtected);
    EXPECT_EQ(nCopied, 0u);
    // (0020,0013) comes before the protected row and is gone; (0028,0008) stops the work, so it
    // and (0028,0010) behind it stay.
    EXPECT_EQ(file.GetTag(0x0020, 0x0013), nullptr);
    EXPECT_NE(file.GetTag(0x0028, 0x0008), nullptr);
    EXPECT_NE(file.GetTag(0x0028, 0x0010), nullptr);
}

// A person who copied an element and quits: the process ends with the element in the
// clipboard. The test runs itself again as that process, which copies through the editor and
// exits without emptying the clipboard; it must end as a clean exit (the sanitizer build
// reports a second free or a use after free as a failed exit).
TEST_F(HeaderEditorTest, QuittingWithCopiedElementsEndsCleanly)
{
    // This variable tells the two roles apart: set, the process is the one that copies and quits;
    // unset, it is the test that starts that process and judges it.
    const char* const kChild = "LUMORA_TEST_QUIT_WITH_CLIPBOARD";
    if (std::getenv(kChild) != nullptr)
    {
        NSDicomHeaderEditor editor;
        editor.setDicomFile(&file);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                Select(editor, {{0x0010, 0x0040}, {0x0020, 0x0013}});
                editor.buttonCopyTag->click();
                window.PressOK();
            });
        editor.runModal();
        // std::exit destroys the static objects, the clipboard among them, but not the locals on
        // the stack, so the editor and the data set are still alive while the clipboard goes down,
        // as when a program quits with open windows.
        std::fflush(nullptr);
        // Exit code 3 sets a copy that did not put two elements in the clipboard apart from a
        // crash at the end of the process.
        std::exit(CDicomTag::g_vpTagCopy.size() == 2 ? 0 : 3);
    }
    // The link /proc/self/exe names the running program on Linux, so the child is this same test
    // binary wherever it was built.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter is made from the names of the running test, so the child runs just this one, and
    // renaming the test needs no change here.
    const std::vector<std::string> args = {
        self, "--gtest_filter=" + std::string(testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
                  testing::UnitTest::GetInstance()->current_test_info()->name()};
    const char* saved = std::getenv("ASAN_OPTIONS");
    // The value is copied into a string because the pointer from getenv may no longer be good once
    // setenv has changed the variable. An existing value is extended with a colon: a=1 becomes
    // a=1:detect_leaks=0.
    const std::string savedOptions = saved != nullptr ? saved : "";
    // What the quitting process leaves allocated is not the question here.
    setenv("ASAN_OPTIONS", (savedOptions + (savedOptions.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    // The child inherits the variable. It is removed right after the run, since a later repetition
    // in this process would otherwise take the child's branch and exit.
    setenv(kChild, "1", 1);
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 300);
    unsetenv(kChild);
    if (saved != nullptr)
        setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    // Both signs are checked: the exit code, which also covers the child's own code 3, and the
    // sanitizer's name in the error output. Long output is cut to 4000 characters.
    EXPECT_EQ(result.exitCode, 0) << result.errors.substr(0, 4000);
    EXPECT_EQ(result.errors.find("AddressSanitizer"), std::string::npos) << result.errors.substr(0, 4000);
}

// Pasting an element whose tag is already present must overwrite it in place: the number of rows
// stays the same, and the clipboard keeps its element for another paste.
TEST_F(HeaderEditorTest, PasteReplacesAnElementThatExists)
{
    // The clipboard is filled by hand, with an element made by new, since the vector holds plain
    // pointers to heap elements.
    CDicomTag* clip = new CDicomTag(0x0010, 0x0020, "CLIP");
    CDicomTag::g_vpTagCopy.push_back(clip);
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    int rows = 0;
    int rowsAfter = 0;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            rows = editor.tableHeader->count();
            editor.buttonPasteTag->click();
            rowsAfter = editor.tableHeader->count();
            window.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(rowsAfter, rows);
    EXPECT_EQ(ValueOf(file, 0x0010, 0x0020), "CLIP");
    EXPECT_EQ(CDicomTag::g_vpTagCopy.size(), 1u);
}

// Text copied from a file of one character set and pasted, or inserted from a template, into a
// file of another is recoded into the target's set; text the target's set cannot hold is
// refused as typing it would be, and nothing is stored in its place.
TEST_F(HeaderEditorTest, PastedAndTemplateTextIsRecodedIntoTheFilesCharacterSet)
{
    const struct
    {
        const char* sourceSet;
        const char* sourceBytes;
        const char* targetSet;
        const char* stored; // null: refused
    } cases[] = {
        {"ISO_IR 100", "M\xFCller", "ISO_IR 192", "M\xC3\xBCller"},
        {"ISO_IR 192", "M\xC3\xBCller", "ISO_IR 100", "M\xFCller"},
        {"ISO_IR 126", "\xD9\xD3", "ISO_IR 100", nullptr},
    };
    // The three ways by which foreign text gets into a file. Together with the three cases this
    // makes nine passes, and SCOPED_TRACE names the pass in a failure.
    enum Road
    {
        Paste,
        PasteInSequence,
        Template
    };
    for (const auto& c : cases)
        for (const Road road : {Paste, PasteInSequence, Template})
        {
            SCOPED_TRACE(std::string(c.sourceSet) + " to " + c.targetSet + " by road " + std::to_string(road));
            CDicomFile source;
            AddText(source, 0x0008, 0x0005, c.sourceSet);
            AddText(source, 0x0008, 0x1030, c.sourceBytes);
            std::string mdt;
            if (road == Template)
            {
                // The template is built by dump2dcm from a text. The bytes of the value go in
                // exactly as the source set encodes them, so the stream is opened as binary.
                std::ofstream(dir.File("t.txt"), std::ios::binary)
                    << "(0008,0005) CS [" << c.sourceSet << "]\n(0008,1030) LO [" << c.sourceBytes << "]\n";
                mdt = dir.File("t.mdt");
                // With -F and +te the tool writes a bare data set without file meta information,
                // in explicit VR little endian.
                ASSERT_EQ(dicomfile_test::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", "+te", dir.File("t.txt"), mdt}),
                          0);
            }
            else
            {
                // Copying goes through a real editor rather than the vector, so that the element
                // arrives in the clipboard the way a person would put it there, from a data set
                // with its own character set. Cancel closes that editor without losing the copy.
                NSDicomHeaderEditor copier;
                copier.setDicomFile(&source);
                Script().AnswerWindow(
                    [&](PlatformWindowController& window)
                    {
                        Select(copier, {{0x0008, 0x1030}});
                        copier.buttonCopyTag->click();
                        window.PressCancel();
                    });
                copier.runModal();
                ASSERT_EQ(CDicomTag::g_vpTagCopy.size(), 1u);
            }
            CDicomFile target;
            // A fresh target is read in each pass, because the pass before has changed its
            // character set and maybe its text.
            ASSERT_TRUE(target.ReadFile(CStringA(path.c_str()), false));
            AddText(target, 0x0008, 0x0005, c.targetSet);
            // The source file has an empty (0008,1030). It is removed so that finding the element
            // later proves that it was added, and finding none proves that the refusal stored
            // nothing.
            target.RemoveTag(0x0008, 0x1030);
            if (road == PasteInSequence)
            {
                // The item carries no character set of its own, so the text pasted into it has to
                // follow the set of the file around it.
                AddSequenceWithItem(target, 0x0008, 0x1155, "1.2.3");
                Script().AnswerWindow(
                    [&](PlatformWindowController& window)
                    {
                        auto& sq = static_cast<NSTagSQEditor&>(window);
                        sq.buttonPasteTag->click();
                        window.PressOK();
                    });
                // An alert is answered only where a refusal is expected.
                if (c.stored == nullptr)
                    Script().AnswerAlert(1000);
                EditTag(&target, target.GetTag(0x0008, 0x1140), "", 0);
            }
            else
            {
                NSDicomHeaderEditor editor;
                editor.setDicomFile(&target);
                Script().AnswerWindow(
                    [&](PlatformWindowController& window)
                    {
                        if (road == Paste)
                            editor.buttonPasteTag->click();
                        else
                            editor.buttonInsertTemplate->click();
                        window.PressOK();
                    });
                // A template needs two answers more than a paste: the file panel and then the
                // preview window.
                if (road == Template)
                {
                    Script().AnswerPanel({mdt});
                    Script().AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
                }
                if (c.stored == nullptr)
                    Script().AnswerAlert(1000);
                editor.runModal();
            }
            // The alert list is checked for being empty first, because back() on an empty list
            // would be undefined.
            if (c.stored == nullptr)
            {
                ASSERT_FALSE(Script().Alerts().empty());
                EXPECT_EQ(Script().Alerts().back().message,
                          "The text cannot be written in the character set of the file.");
            }
            const std::string out = dir.File("pasted.dcm");
            ASSERT_EQ(target.WriteFile(CStringA(out.c_str())), 1);
            // The search runs over the whole listing, so it finds the text at the top level and,
            // for the road through the sequence, inside the item too.
            const std::string dump = DumpText(dir, out);
            EXPECT_NE(dump.find(std::string("(0008,0005) CS [") + c.targetSet + "]"), std::string::npos) << dump;
            if (c.stored != nullptr)
                EXPECT_NE(dump.find(std::string("(0008,1030) LO [") + c.stored + "]"), std::string::npos) << dump;
            else
                EXPECT_EQ(dump.find("(0008,1030)"), std::string::npos) << dump;
            // The vector holds plain pointers, so the elements are deleted before clear() forgets
            // them. The next pass then starts with an empty clipboard and its check for one copied
            // element stays meaningful.
            for (CDicomTag* tag : CDicomTag::g_vpTagCopy)
                delete tag;
            CDicomTag::g_vpTagCopy.clear();
        }
}

// Paste and Insert Template never put a new description over the stored pixels (Rows,
// Columns, Planar Configuration): those elements are left out and named, the rest is added.
TEST_F(HeaderEditorTest, PasteAndTemplateLeaveThePixelDescriptionAlone)
{
    // The clipboard gets one element that may be pasted and one that may not, to show that a
    // refused element does not hold up the others.
    CDicomTag::g_vpTagCopy.push_back(new CDicomTag(0x0008, 0x0080, "Other Hospital"));
    auto* planar = new CDicomTag(0x0028, 0x0006);
    // The two bytes are the value 1 in little-endian order, as a US element stores it. The file
    // has no Planar Configuration, so even adding one anew must be refused.
    const unsigned char one[2] = {1, 0};
    planar->SetVR(CStringA("US"));
    planar->SetData(one, 2);
    CDicomTag::g_vpTagCopy.push_back(planar);
    // The template says 4 rows and 4 columns while the stored image is 2 by 2; taking these over
    // would describe sixteen pixels where there are four.
    std::ofstream(dir.File("t.txt")) << "(0008,1010) SH [STATION9]\n(0028,0010) US 4\n(0028,0011) US 4\n";
    const std::string mdt = dir.File("t.mdt");
    ASSERT_EQ(dicomfile_test::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "-F", "+te", dir.File("t.txt"), mdt}), 0);
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.buttonPasteTag->click();
            editor.buttonInsertTemplate->click();
            window.PressOK();
        });
    AnswerPasteThenTemplate(Script(), mdt);
    EXPECT_EQ(editor.runModal(), 1);
    // Two notices are expected, one for the paste and one for the template, in the order of the
    // clicks. Each names just the elements left out by its own action.
    ASSERT_EQ(Script().Alerts().size(), 2u);
    EXPECT_EQ(Script().Alerts()[0].message, LeftOutNotice("\n(0028,0006)"));
    EXPECT_EQ(Script().Alerts()[1].message, LeftOutNotice("\n(0028,0010)\n(0028,0011)"));
    const std::string dump = Saved();
    for (const char* kept :
         {"(0008,0080) LO [Other Hospital]", "(0008,1010) SH [STATION9]", "(0028,0010) US 2", "(0028,0011) US 2"})
        EXPECT_NE(dump.find(kept), std::string::npos) << kept << "\n" << dump;
    // The file did not have this element before the paste, so it may not appear in the listing at
    // all.
    EXPECT_EQ(dump.find("(0028,0006)"), std::string::npos) << dump;
}

// Editing Modality while Control is held opens the plain code string editor in place of the
// chooser.
TEST_F(HeaderEditorTest, ControlKeySkipsTheModalityChooser)
{
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    std::string opened;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The key goes to the table view itself, and before the click, since the editor has to
            // know the state of the key when the edit begins.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            QCoreApplication::sendEvent(editor.tableView, &press);
            Select(editor, {{0x0008, 0x0060}});
            editor.buttonEditTag->click();
            window.PressOK();
        });
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The name of the layout is noted before the value is typed, because TypeValue presses
            // OK and ends the window.
            opened = window.layoutName();
            TypeValue(window, "CT");
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(opened, "NSTagCS");
    // The SOP class stays: the chooser did not run.
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.7");
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0008, 0x0060), "CT");
}

// An element the dictionary does not know is inserted with the VR the person typed: its editor
// is that VR's, and the file written holds the element with that VR, as dcmdump reads it.
TEST_F(HeaderEditorTest, InsertedElementUnknownToTheDictionaryTakesTheTypedVR)
{
    // The elements belong to the private block that (0009,0010) reserves in the fixture's file:
    // creator element 10 covers 1000 to 10FF. Each row gives the typed VR, the editor it must open
    // and the line dcmdump must print.
    const struct
    {
        const char* element;
        const char* vr;
        const char* editor;
        const char* typed;
        const char* dumped;
    } cases[] = {{"1010", "LO", "NSTagLO", "abc", "(0009,1010) LO [abc]"},
                 {"1011", "SH", "NSTagSH", "abc", "(0009,1011) SH [abc]"},
                 {"1012", "DS", "NSTagDS", "12.5", "(0009,1012) DS [12.5]"}};
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    std::vector<std::string> opened;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // All insertions happen in one session. Every click uses up one pair of the answers
            // queued below, the insert dialog and the value editor of its VR.
            for (size_t i = 0; i < std::size(cases); ++i)
                editor.buttonInsertTag->click();
            window.PressOK();
        });
    for (const auto& c : cases)
    {
        // The lambda runs after this loop has ended. It may hold c by reference because c stands
        // for an element of the array, which lives until the end of the test.
        Script().AnswerWindow(
            [&c](PlatformWindowController& window)
            {
                auto& dialog = static_cast<NSInsertTag&>(window);
                Type(dialog.textFieldGroup, "0009");
                Type(dialog.textFieldElement, c.element);
                Type(dialog.textFieldVR, c.vr);
                window.PressOK();
            });
        Script().AnswerWindow(
            [&opened, &c](PlatformWindowController& window)
            {
                opened.push_back(window.layoutName());
                TypeValue(window, c.typed);
            });
    }
    EXPECT_EQ(editor.runModal(), 1);
    const std::string dump = Saved();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // If fewer editors opened than expected, an empty name is compared instead of reading past
        // the end of the list.
        EXPECT_EQ(i < opened.size() ? opened[i] : "", cases[i].editor) << cases[i].vr;
        EXPECT_NE(dump.find(cases[i].dumped), std::string::npos) << cases[i].vr << "\n" << dump;
    }
}

// Inserts a sequence from nothing: five windows open inside each other or in turn from a single
// click, and the new item and its element must be in the file.
TEST_F(HeaderEditorTest, InsertedSequenceGetsItemsAndElementsThatDcmdumpReads)
{
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    std::string size;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.buttonInsertTag->click();
            // The click returns after all the nested windows have closed, so the row of the
            // sequence exists by now. An undefined length shows as 0xFFFFFFFF, not as a number of
            // bytes.
            size = editor.tableHeader->objectValueForTableColumn("Size", editor.tableHeader->rowOfTag(0x0008, 0x1140))
                       .toStdString();
            window.PressOK();
        });
    // The order is that of the nesting: the insert dialog names the sequence, the next window asks
    // for the kind of length, then comes the sequence editor, whose own insertion opens another
    // insert dialog and a value editor.
    AnswerInsert("0008", "1140");
    Script().AnswerWindow(
        [](PlatformWindowController& window)
        {
            static_cast<NSSQSizeType&>(window).radioUndefinedSize->click();
            window.PressOK();
        });
    // The sequence editor: a new item, and in it (0008,1150) and (0008,1155).
    Script().AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& sq = static_cast<NSTagSQEditor&>(window);
            // The item has to be made first: a new sequence is empty, and an element needs an item
            // to go into.
            sq.buttonInsertBlock->click();
            sq.buttonInsertTag->click();
            window.PressOK();
        });
    AnswerInsert("0008", "1155");
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "1.2.3.4"); });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(size, "0xFFFFFFFF");
    const std::string dump = Saved();
    EXPECT_NE(dump.find("(0008,1140) SQ (Sequence with undefined length"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0008,1155) UI [1.2.3.4]"), std::string::npos) << dump;
}

// Deleting a whole item takes effect in the list at once, while deleting an element inside an item
// is pending until OK and is dropped when another item is shown.
TEST_F(HeaderEditorTest, SequenceItemsAreDeletedAndElementDeletionsWaitForOk)
{
    // A sequence of three items, each holding one element.
    CDicomTag sequence(0x0008, 0x1140);
    sequence.SetLongSize(0xFFFFFFFFu);
    for (const char* uid : {"1.1", "1.2", "1.3"})
    {
        auto* item = new CDicomTag(0xFFFE, 0xE000);
        item->SetLongSize(0xFFFFFFFFu);
        CDicomTag ref(0x0008, 0x1155, uid);
        item->AddTag(&ref);
        CDicomTag cls(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.7");
        item->AddTag(&cls);
        sequence.InsertTag(item);
    }
    file.AddTag(&sequence);
    // The editor is opened directly on a copy of the sequence, without EditTag, so the outcome is
    // read from the copy and not from the data set.
    CDicomTag copy(*file.GetTag(0x0008, 0x1140));
    NSTagSQEditor editor;
    editor.setDicomTag(&copy, &file, "");
    QStringList before;
    QStringList after;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            for (int i = 0; i < editor.comboBlock->count(); ++i)
                before << editor.comboBlock->itemText(i);
            // Index 1 is the second item. After its deletion the rest is numbered anew, so the
            // list reads 1, 2 and not 1, 3.
            editor.comboBlock->setCurrentIndex(1);
            editor.buttonDeleteBlock->click();
            for (int i = 0; i < editor.comboBlock->count(); ++i)
                after << editor.comboBlock->itemText(i);
            // Removing an element and showing another item first drops the removal.
            editor.tableView->selectRow(editor.tableHeader->rowOfTag(0x0008, 0x1150));
            editor.buttonDeleteTag->click();
            // Going to another item and back is what discards the pending removal; both steps come
            // before OK, which would otherwise make it final.
            editor.comboBlock->setCurrentIndex(1);
            editor.comboBlock->setCurrentIndex(0);
            window.PressOK();
        });
    // Two questions are asked, one for the item and one for the element.
    Script().AnswerAlert(1000);
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(before, QStringList({"1", "2", "3"}));
    EXPECT_EQ(after, QStringList({"1", "2"}));
    // Two of the three items are left, and the first still has the (0008,1150) that each was
    // given.
    ASSERT_EQ(copy.GetSQTagCount(), 2u);
    EXPECT_NE(copy.GetSQTag(0)->GetSQTag(0x0008, 0x1150), nullptr);
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0008, 0x0060), "OT");
}

// Inside an item: Control skips the modality chooser, an item with its own character set is
// edited and shown in it, and a deletion of two selected rows removes exactly those two. The file written
// afterwards is read back by dcmdump.
TEST_F(HeaderEditorTest, ItemElementsAreEditedInTheItemsCharacterSetAndDeletedByRows)
{
    CDicomTag sequence(0x0008, 0x1115);
    sequence.SetLongSize(0xFFFFFFFFu);
    auto* item = new CDicomTag(0xFFFE, 0xE000);
    item->SetLongSize(0xFFFFFFFFu);
    for (const auto& [g, e, value] : std::initializer_list<std::tuple<unsigned short, unsigned short, const char*>>{
             {0x0008, 0x0005, "ISO_IR 192"},
             {0x0008, 0x0060, "OT"},
             {0x0010, 0x0010, "M\xC3\xBCller^John"},
             {0x0020, 0x0010, "S1"},
             {0x0020, 0x0011, "3"},
             {0x0020, 0x0013, "9"}})
    {
        CDicomTag element(g, e, value);
        item->AddTag(&element);
    }
    sequence.InsertTag(item);
    file.AddTag(&sequence);
    // The file's own character set is another one.
    AddText(file, 0x0008, 0x0005, "ISO_IR 100");

    // These carry what was seen inside the nested windows out to the expectations after EditTag.
    std::string withControl;
    QString shownName;
    QString editedName;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& sq = static_cast<NSTagSQEditor&>(window);
            // The row is looked up anew at each call, because an edit may rebuild the table.
            const auto nameCell = [&]
            { return sq.tableHeader->objectValueForTableColumn("Value", sq.tableHeader->rowOfTag(0x0010, 0x0010)); };
            shownName = nameCell();
            const auto select = [&](std::initializer_list<std::pair<unsigned short, unsigned short>> tags)
            {
                sq.tableView->clearSelection();
                for (const auto& [g, e] : tags)
                    sq.tableView->selectionModel()->select(sq.tableHeader->index(sq.tableHeader->rowOfTag(g, e), 0),
                                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
            };
            // Control is held for the first edit only. Its release is sent before the second, so
            // that the name opens in its usual editor.
            QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            QCoreApplication::sendEvent(sq.tableView, &control);
            select({{0x0008, 0x0060}});
            sq.buttonEditTag->click();
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            QCoreApplication::sendEvent(sq.tableView, &release);
            select({{0x0010, 0x0010}});
            sq.buttonEditTag->click();
            editedName = nameCell();
            // Both elements are selected before the one click. Removing the first shifts the rows
            // below it, so a deletion that used stale row numbers would take (0020,0013) instead
            // of (0020,0011).
            select({{0x0020, 0x0010}, {0x0020, 0x0011}});
            sq.buttonDeleteTag->click();
            window.PressOK();
        });
    // The first edit is cancelled after its layout has been noted, so Modality must still read OT
    // in the file.
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            withControl = window.layoutName();
            window.PressCancel();
        });
    Script().AnswerWindow(
        [](PlatformWindowController& window)
        {
            // Only the family name is replaced; the given name John is left alone and must come
            // back joined to the new one.
            auto& pn = static_cast<NSTagPN&>(window);
            pn.textFieldFamilyName->selectAll();
            Type(pn.textFieldFamilyName, QString::fromUtf8("Stra\u00dfe"));
            window.PressOK();
        });
    Script().AnswerAlert(1000); // YES
    EXPECT_TRUE(EditTag(&file, file.GetTag(0x0008, 0x1115), "", 0));
    EXPECT_EQ(withControl, "NSTagCS");
    // The table reads the item's values in the item's own character set.
    EXPECT_EQ(shownName, QString::fromUtf8("M\u00fcller^John"));
    EXPECT_EQ(editedName, QString::fromUtf8("Stra\u00dfe^John"));
    const std::string dump = Saved();
    // The literal is split in two because a hexadecimal escape takes in all the hex digits that
    // follow: the e of the name would otherwise become part of \x9F.
    EXPECT_NE(dump.find("(0010,0010) PN [Stra\xC3\x9F"
                        "e^John]"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("(0008,0060) CS [OT]"), std::string::npos) << dump;
    // The file's own (0020,0013) is 7, so a 9 can come only from the item.
    EXPECT_NE(dump.find("(0020,0013) IS [9]"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(0020,0010)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(0020,0011)"), std::string::npos) << dump;
}

// The header editor and the sequence editor check a typed value as its VR requires, with the
// one check of the value editors: a number out of range or a string too long is refused with
// the reason and nothing is stored; a value that fits is stored and the saved file is as clean
// for dcmdump and dciodvfy as the source.
TEST_F(HeaderEditorTest, EveryRoadChecksTheTypedValueByItsVR)
{
    // IS holds whole numbers up to 2147483647 in at most 12 characters. The second value is one
    // too large, and the third has 13 characters, so both must be refused.
    const struct
    {
        const char* typed;
        bool accepted;
    } values[] = {{"12", true}, {"2147483648", false}, {"1234567890123", false}};
    for (const bool bInSequence : {false, true})
        for (const auto& value : values)
        {
            SCOPED_TRACE(std::string(bInSequence ? "sequence editor: " : "header editor: ") + value.typed);
            CDicomFile edited;
            ASSERT_TRUE(edited.ReadFile(CStringA(path.c_str()), false));
            if (bInSequence)
            {
                AddSequenceWithItem(edited, 0x0020, 0x0013, "9");
                // Editing inside a sequence needs an outer window first, whose Edit button opens
                // the value editor. Without a sequence EditTag opens the value editor directly, so
                // nothing is queued here for that road.
                Script().AnswerWindow(
                    [&](PlatformWindowController& window)
                    {
                        auto& sq = static_cast<NSTagSQEditor&>(window);
                        sq.tableView->clearSelection();
                        sq.tableView->selectionModel()->select(
                            sq.tableHeader->index(sq.tableHeader->rowOfTag(0x0020, 0x0013), 0),
                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
                        sq.buttonEditTag->click();
                        window.PressOK();
                    });
            }
            Script().AnswerWindow(
                [&](PlatformWindowController& window)
                {
                    auto& editor = static_cast<NSTagValueEditor&>(window);
                    editor.textFieldValue->selectAll();
                    Type(editor.textFieldValue, value.typed);
                    window.PressOK();
                    // A refused value leaves the window open. Without this Cancel the modal run
                    // would not end and EditTag would not return.
                    if (window.isInModalRun())
                        window.PressCancel();
                });
            if (!value.accepted)
                Script().AnswerAlert(1000);
            // What dciodvfy says of the data set before the edit.
            const std::string before = dir.File("before.dcm");
            // The data set is written and checked before the edit too, so that complaints about
            // the small test file itself are not blamed on the typed value.
            ASSERT_EQ(edited.WriteFile(CStringA(before.c_str())), 1);
            const std::set<std::string> sourceErrors = dicomfile_test::VerifiedErrors(before);
            // Alerts pile up over the passes of the loop, so the test compares with the number
            // seen so far rather than with zero or one.
            const size_t nAlerts = Script().Alerts().size();
            CDicomTag* target = bInSequence ? edited.GetTag(0x0008, 0x1140) : edited.GetTag(0x0020, 0x0013);
            EditTag(&edited, target, "", 0);
            const std::string out = dir.File("checked.dcm");
            ASSERT_EQ(edited.WriteFile(CStringA(out.c_str())), 1);
            const std::string dump = DumpText(dir, out);
            // A refused value leaves the old one: 9 in the item, 7 at the top level. The two
            // differ so that a change at the wrong level would be noticed.
            const std::string expected = std::string("(0020,0013) IS [") +
                                         (value.accepted ? value.typed
                                          : bInSequence  ? "9"
                                                         : "7") +
                                         "]";
            EXPECT_NE(dump.find(expected), std::string::npos) << dump;
            if (value.accepted)
            {
                EXPECT_EQ(Script().Alerts().size(), nAlerts);
                // An accepted value may leave old complaints standing but may not add one: each
                // error of the new file has to be in the set taken before.
                for (const std::string& error : dicomfile_test::VerifiedErrors(out))
                    EXPECT_EQ(sourceErrors.count(error), 1u) << error;
            }
            else
            {
                ASSERT_EQ(Script().Alerts().size(), nAlerts + 1);
                EXPECT_NE(Script().Alerts().back().message.find("cannot be stored as IS"), std::string::npos)
                    << Script().Alerts().back().message;
            }
        }
}

// A sequence of defined length: OK without an item keeps the window open; an item inserted
// and filled keeps the sequence's length right, as dcmdump reads it from the file written.
TEST_F(HeaderEditorTest, DefinedLengthSequenceGetsAnItemAndKeepsItsLengthRight)
{
    // No size is set here, so this sequence has a defined length, and each change inside it must
    // be counted into the length of the sequence.
    CDicomTag sequence(0x0008, 0x1115);
    file.AddTag(&sequence);
    bool stillOpen = false;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& sq = static_cast<NSTagSQEditor&>(window);
            // The sequence is still empty at this point, so OK is refused and the window stays in
            // its modal run; the same window is then used to add an item.
            window.PressOK();
            stillOpen = window.isInModalRun();
            sq.buttonInsertBlock->click();
            sq.buttonInsertTag->click();
            window.PressOK();
        });
    AnswerInsert("0008", "1155");
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "1.2.3"); });
    EXPECT_TRUE(EditTag(&file, file.GetTag(0x0008, 0x1115), "", 0));
    EXPECT_TRUE(stillOpen);
    const std::string dump = Saved();
    // The item: 8 header bytes, (0008,1155) of 8 + 6 bytes, 8 delimiter bytes.
    EXPECT_NE(dump.find("(0008,1115) SQ (Sequence with explicit length #=1)"), std::string::npos) << dump;
    // The UID 1.2.3 has five characters and is padded to 6, so the length is 8 + (8 + 6) + 8 = 30.
    EXPECT_NE(dump.find("#  30, 1 ReferencedSeriesSequence"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0008,1155) UI [1.2.3]"), std::string::npos) << dump;
}

// Checks which rows each filter leaves, then which elements may be edited and how their cells are
// coloured. The settings take effect on the rows with reloadData, so it follows each change of a
// filter.
TEST_F(HeaderEditorTest, TableFiltersAndColours)
{
    TableEditHeader table;
    table.setHeader(&file);
    CDicomTag sequence(0x0008, 0x1140);
    sequence.SetLongSize(0xFFFFFFFFu);
    file.AddTag(&sequence);
    table.reloadData();
    // The unfiltered count is kept as the measure: hiding must make it smaller, and clearing all
    // filters must bring exactly this number back.
    const int all = table.count();
    table.setHideZeroLengthFields(true);
    table.reloadData();
    EXPECT_LT(table.count(), all);
    EXPECT_EQ(table.rowOfTag(0x0008, 0x1030), -1);
    // A sequence of undefined length has no items here, yet it is not treated as a field of zero
    // length and stays in the table.
    EXPECT_EQ(table.objectValueForTableColumn("Size", table.rowOfTag(0x0008, 0x1140)), "0xFFFFFFFF");
    table.setHidePrivateFields(true);
    table.reloadData();
    for (int row = 0; row < table.count(); ++row)
        EXPECT_EQ(table.tagAtRow(row)->GetGroup() & 1, 0);
    table.setHideZeroLengthFields(false);
    table.setHidePrivateFields(false);
    table.setHeaderContent(1);
    table.reloadData();
    for (int row = 0; row < table.count(); ++row)
        EXPECT_TRUE(table.tagAtRow(row)->IsPatientTag());
    table.setHeaderContent(0);
    table.reloadData();
    EXPECT_EQ(table.count(), all);
    // A date is shown with slashes for reading, although the element stores the eight digits
    // 20240102.
    EXPECT_EQ(table.objectValueForTableColumn("Value", table.rowOfTag(0x0008, 0x0020)), "2024/01/02");

    // The transfer syntax describes how the file itself is encoded and may not be edited: red text
    // on grey.
    const int syntaxRow = table.rowOfTag(0x0002, 0x0010);
    EXPECT_FALSE(table.isEditableTag(syntaxRow));
    EXPECT_EQ(table.data(table.index(syntaxRow, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(table.data(table.index(syntaxRow, 0), Qt::BackgroundRole).value<QColor>(),
              QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    // Rows may be edited at first, which its blue text shows. After setImageNonEditable it may
    // not, while Pixel Spacing (0028,0030) of the same group still may.
    const int rowsRow = table.rowOfTag(0x0028, 0x0010);
    EXPECT_TRUE(table.isEditableTag(rowsRow));
    EXPECT_EQ(table.data(table.index(rowsRow, 0), Qt::ForegroundRole).value<QColor>(), QColor::fromRgbF(0, 0, 0.8f));
    table.setImageNonEditable(true);
    EXPECT_FALSE(table.isEditableTag(rowsRow));
    EXPECT_TRUE(table.isEditableTag(0x0028, 0x0030));
}

// Cell colours by the editing rules of the row's element, in the light and the dark appearance.
TEST_F(HeaderEditorTest, TableColoursFollowTheEditingRulesInBothAppearances)
{
    const TempDir settings;
    // The appearance is read from the user defaults, so these are pointed to a file in a temporary
    // directory; the cases below would otherwise write into the settings of the person running the
    // tests.
    UserDefaults::SetFilePath(settings.File("settings.json"));
    TableEditHeader table;
    table.setHeader(&file);
    table.reloadData();
    const QColor darkBackground = QColor::fromRgbF(0.14f, 0.16f, 0.18f);
    const QColor white(Qt::white), black(Qt::black), red(Qt::red);
    // Each kind of element is tried in both appearances. The background of a locked cell is grey
    // in the light one, but in the dark one it is the same as elsewhere, so there the red text
    // alone marks it.
    const struct
    {
        bool dark;
        unsigned short g, e;
        int column;
        QColor background, text;
    } cases[] = {
        {false, 0x0002, 0x0010, 0, QColor::fromRgbF(0.9f, 0.9f, 0.9f), red}, // never editable
        {true, 0x0002, 0x0010, 0, darkBackground, red},
        {false, 0x0028, 0x0010, 0, white, QColor::fromRgbF(0, 0, 0.8f)}, // editable, not deletable
        {true, 0x0028, 0x0010, 0, darkBackground, QColor::fromRgbF(0.3f, 0.5f, 1.0f)},
        {false, 0x0010, 0x0040, 5, white, black}, // any other
        {true, 0x0010, 0x0040, 5, darkBackground, white},
    };
    for (const auto& c : cases)
    {
        // The table is not loaded again between the cases: the colours must follow the setting at
        // the moment a cell is asked for them.
        UserDefaults::SetString("AppleInterfaceStyle", c.dark ? "Dark" : "Light");
        const QModelIndex cell = table.index(table.rowOfTag(c.g, c.e), c.column);
        EXPECT_EQ(table.data(cell, Qt::BackgroundRole).value<QColor>(), c.background) << c.dark << c.e;
        EXPECT_EQ(table.data(cell, Qt::ForegroundRole).value<QColor>(), c.text) << c.dark << c.e;
    }
    UserDefaults::SetFilePath("");
}

TEST_F(HeaderEditorTest, InsertDialogFollowsTheDictionary)
{
    // What is typed, and how the dialog must stand afterwards. A known element closes the VR field
    // and allows OK; an unknown one opens it and allows OK only with a VR. Characters that are not
    // hex digits drop out, so 12x4 leaves 124 and g leaves nothing.
    const struct
    {
        const char* group;
        const char* element;
        const char* vr;
        const char* shownGroup;
        bool vrEnabled;
        bool okEnabled;
    } cases[] = {{"0010", "0010", "", "0010", false, true},    {"0009", "0010", "", "0009", true, false},
                 {"0009", "0010", "lo", "0009", true, true},   {"g", "", "", "", true, false},
                 {"12x4", "", "", "124", true, false},         {"0000", "9999", "", "0000", true, false},
                 {"001099", "0010", "", "001099", false, true}}; // the first four digits count
    for (const auto& c : cases)
    {
        NSInsertTag dialog;
        bool vrEnabled = false;
        bool okEnabled = false;
        std::string group;
        std::string vr;
        std::string description;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // Group and element are typed before the VR, because they decide whether the VR
                // field takes input.
                Type(dialog.textFieldGroup, c.group);
                Type(dialog.textFieldElement, c.element);
                Type(dialog.textFieldVR, c.vr);
                group = dialog.textFieldGroup->text().toStdString();
                vrEnabled = dialog.textFieldVR->isEnabled();
                okEnabled = dialog.buttonOK->isEnabled();
                vr = dialog.textFieldVR->text().toStdString();
                description = dialog.textFieldTagDescription->text().toStdString();
                window.PressOK();
                // In the cases where OK is not allowed, the press changes nothing and the dialog
                // has to be cancelled to end the modal run.
                if (window.isInModalRun())
                    window.PressCancel();
            });
        dialog.runModal();
        EXPECT_EQ(group, c.shownGroup) << c.group;
        EXPECT_EQ(vrEnabled, c.vrEnabled) << c.group << c.element;
        EXPECT_EQ(okEnabled, c.okEnabled) << c.group << c.element << c.vr;
        // The first four digits are compared so that the row with 001099 is held to the same
        // dictionary entry as 0010.
        if (std::string(c.element) == "0010" && std::string(c.group).substr(0, 4) == "0010")
        {
            EXPECT_EQ(vr, "PN");
            EXPECT_EQ(description, "Patient's Name");
        }
        if (std::string(c.vr) == "lo")
        {
            // The VR was typed in small letters and is answered in capitals, also after the dialog
            // has closed.
            EXPECT_EQ(dialog.vr().toStdString(), "LO");
        }
    }
}

// From List opens the dictionary browser on what the fields name; the entry picked there
// fills the fields as if typed, and Cancel in the browser leaves them as they were.
TEST_F(HeaderEditorTest, FromListPicksTheElementInTheDictionaryBrowser)
{
    // The first row accepts the preselected entry, the second finds one by its description, and
    // the third searches but cancels. Picked numbers are filled in without leading zeros, 8 and
    // 60, while Cancel leaves the typed 0008 and 0060.
    const struct
    {
        const char* group;
        const char* element;
        const char* search; // typed into the browser, then Find Next; null types nothing
        bool accept;
        const char* preselected; // the Element column of the browser's selection on opening
        const char* shownGroup;
        const char* shownElement;
        const char* vr;
    } cases[] = {{"0008", "0060", nullptr, true, "0x0060", "8", "60", "CS"},
                 {"", "", "patient's name", true, "", "10", "10", "PN"},
                 {"0008", "0060", "patient's name", false, "0x0060", "0008", "0060", "CS"}};
    for (const auto& c : cases)
    {
        NSInsertTag dialog;
        std::string preselected;
        std::string group;
        std::string element;
        std::string vr;
        bool okEnabled = false;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                Type(dialog.textFieldGroup, c.group);
                Type(dialog.textFieldElement, c.element);
                // The button is found by its label among the children of the window. The click
                // blocks while the browser is open, so the fields read below already hold its
                // result.
                for (QPushButton* button : window.window()->findChildren<QPushButton*>())
                    if (button->text() == "From List...")
                        button->click();
                group = dialog.textFieldGroup->text().toStdString();
                element = dialog.textFieldElement->text().toStdString();
                vr = dialog.textFieldVR->text().toStdString();
                okEnabled = dialog.buttonOK->isEnabled();
                window.PressCancel();
            });
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // The cast to a reference throws if another window than the browser opened, so a
                // wrong window cannot be used by mistake.
                auto& browser = dynamic_cast<NSTagDictionary&>(window);
                const int64_t row = browser.selectedRow();
                // A negative row stands for no selection, as when both fields were empty, and is
                // noted as an empty text.
                preselected = row < 0 ? "" : browser.tableTagDictionary->objectValue("Element", row).toStdString();
                if (c.search != nullptr)
                {
                    // The search text is in small letters while the dictionary says Patient's
                    // Name, so the search must not depend on case.
                    Type(browser.editDescription, c.search);
                    browser.buttonFindNextButton->click();
                }
                c.accept ? window.PressOK() : window.PressCancel();
            });
        dialog.runModal();
        EXPECT_EQ(preselected, c.preselected) << c.group;
        EXPECT_EQ(group, c.shownGroup) << c.group;
        EXPECT_EQ(element, c.shownElement) << c.group;
        EXPECT_EQ(vr, c.vr) << c.group;
        EXPECT_TRUE(okEnabled) << c.group;
    }
}

TEST_F(HeaderEditorTest, UIDGeneratorMakesNewUIDsUnderTheRoots)
{
    // The roots are static and shared by the whole process, so they are saved here and put back
    // right after the modal run, before the results are checked.
    const CStringA series = CDicom::m_strSeriesUIDRoot;
    const CStringA study = CDicom::m_strStudyUIDRoot;
    CDicom::m_strSeriesUIDRoot = "1.2.3.4";
    CDicom::m_strStudyUIDRoot = "1.2.3.5";
    NSUIDGenerator generator;
    std::string first;
    std::string second;
    std::string seriesUID;
    std::string studyUID;
    std::string copied;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The window must already show a UID on opening; Generate then has to replace it with
            // a different one.
            first = generator.textFieldUID->text().toStdString();
            generator.onButtonGenerate();
            second = generator.textFieldUID->text().toStdString();
            // Choosing a kind of UID makes a new one at once, without Generate, under the root of
            // that kind.
            generator.radioSeriesInstanceUID->click();
            seriesUID = generator.textFieldUID->text().toStdString();
            generator.radioStudyInstanceUID->click();
            studyUID = generator.textFieldUID->text().toStdString();
            generator.onButtonCopyToPasteboard();
            copied = QGuiApplication::clipboard()->text().toStdString();
            window.PressOK();
        });
    EXPECT_EQ(generator.runModal(), 1);
    CDicom::m_strSeriesUIDRoot = series;
    CDicom::m_strStudyUIDRoot = study;
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // The text must begin with the root and a dot, so a root that merely runs on into further
    // digits would not pass.
    EXPECT_EQ(seriesUID.rfind("1.2.3.4.", 0), 0u) << seriesUID;
    EXPECT_EQ(studyUID.rfind("1.2.3.5.", 0), 0u) << studyUID;
    // The study UID was the last one shown, and that is what the copy button must have put on the
    // clipboard.
    EXPECT_EQ(copied, studyUID);
}
} // namespace

// After (0008,0005) changes, the table shows the texts in the new character set at once (the
// data set re-encodes them as the set changes), and the file written says so to dcmdump.
TEST_F(HeaderEditorTest, TableTakesTheCharacterSetAgainAfterItChanges)
{
    // The name is stored as the single byte FC. After the change to ISO_IR 192 the same letter
    // must be the bytes C3 BC.
    AddText(file, 0x0008, 0x0005, "ISO_IR 100");
    AddText(file, 0x0010, 0x0010, "M\xFCller^Hans");
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    QString before;
    QString after;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            const auto name = [&] {
                return editor.tableHeader->objectValueForTableColumn("Value",
                                                                     editor.tableHeader->rowOfTag(0x0010, 0x0010));
            };
            // Both readings are made in the same open editor. If the table went on using the old
            // set after the edit, the two new bytes would show as two letters, and the second
            // reading would differ from the first.
            before = name();
            Select(editor, {{0x0008, 0x0005}});
            editor.buttonEditTag->click();
            after = name();
            window.PressOK();
        });
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "ISO_IR 192"); });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(before, QString::fromUtf8("M\u00fcller^Hans"));
    EXPECT_EQ(after, QString::fromUtf8("M\u00fcller^Hans"));
    const std::string dump = Saved();
    EXPECT_NE(dump.find("(0008,0005) CS [ISO_IR 192]"), std::string::npos) << dump;
    // The listing shows the raw bytes, which proves that the name was encoded anew and not just
    // labelled with the new set.
    EXPECT_NE(dump.find("(0010,0010) PN [M\xC3\xBCller^Hans]"), std::string::npos) << dump;
}

// Binary values show as their bytes or words, as dcmdump prints them from the same file.
TEST_F(HeaderEditorTest, BinaryValuesShowAsDcmdumpShowsThem)
{
    // The OB value has four single bytes and the OW value two 16-bit words, so the table has to
    // group the digits by VR: two per part for OB and four for OW.
    const std::string binary = MakeDicom(dir, "binary",
                                         "(0009,0010) LO [PRIVATE]\n(0009,1001) OB 01\\fe\\00\\7f\n"
                                         "(0009,1002) OW 0102\\fffe\n" +
                                             dicomfile_test::GreyLines(2, 2, 8, 8, 0),
                                         {1, 2, 3, 4});
    CDicomFile read;
    ASSERT_TRUE(read.ReadFile(CStringA(binary.c_str()), false));
    const std::string dump = DumpText(dir, binary);
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&read);
    std::vector<std::pair<std::string, std::string>> shown; // dcmdump's value, the table's
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            for (const auto& [g, e, vr] :
                 std::initializer_list<std::tuple<unsigned short, unsigned short, const char*>>{
                     {0x0002, 0x0001, "OB"}, {0x0009, 0x1001, "OB"}, {0x0009, 0x1002, "OW"}})
            {
                char tag[16];
                // The tag is written in small hex digits, as dcmdump prints it, so that it can be
                // searched for in the listing.
                std::snprintf(tag, sizeof tag, "(%04x,%04x) ", g, e);
                const size_t at = dump.find(std::string(tag) + vr + " ");
                ASSERT_NE(at, std::string::npos) << tag << dump;
                // The tag text already ends with a blank; the 3 skips the two letters of the VR
                // and the blank after them. The value then runs to the next blank.
                const size_t start = at + std::strlen(tag) + 3;
                std::string expected = dump.substr(start, dump.find(' ', start) - start);
                shown.emplace_back(
                    expected, editor.tableHeader->objectValueForTableColumn("Value", editor.tableHeader->rowOfTag(g, e))
                                  .toStdString());
            }
            window.PressCancel();
        });
    editor.runModal();
    ASSERT_EQ(shown.size(), 3u);
    // One value is also checked against a fixed text, so the comparison cannot pass with both
    // sides cut out wrongly or empty.
    EXPECT_EQ(shown[0].first, "00\\01");
    for (const auto& [expected, cell] : shown)
        EXPECT_EQ(cell, expected);
}

// Edit on Pixel Data (kept in the working copy of a video) shows its frames.
TEST_F(HeaderEditorTest, EditOnPixelDataShowsTheFrames)
{
    // Three frames of 2 by 2 pixels at one byte each make the twelve bytes given.
    const std::string frames = MakeDicom(dir, "frames", dicomfile_test::GreyLines(2, 2, 8, 8, 0, "MONOCHROME2", 3),
                                         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "OB");
    CDicomFile video;
    ASSERT_TRUE(video.ReadFile(CStringA(frames.c_str()), false));
    // Only the transfer syntax is changed in memory to one of video; the pixels stay plain bytes.
    // That is enough for IsMPEG, on which the editor's keeping of Pixel Data depends, and so the
    // row can be selected.
    AddText(video, 0x0002, 0x0010, "1.2.840.10008.1.2.4.100");
    ASSERT_TRUE(video.IsMPEG());
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&video);
    // Starts at -1, so a viewer that did not open cannot be confused with one that lists no
    // frames.
    int listed = -1;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            Select(editor, {{0x7FE0, 0x0010}});
            editor.buttonEditTag->click();
            window.PressCancel();
        });
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            listed = dynamic_cast<NSFrameHEXViewer&>(window).comboFrame->count();
            window.PressOK();
        });
    editor.runModal();
    EXPECT_EQ(listed, 3);
}

// Dates and times typed in the forms people use are stored in the standard form: dcmdump reads
// them so and dciodvfy finds nothing wrong with them.
TEST_F(HeaderEditorTest, TypedDatesAndTimesAreStoredInTheStandardForm)
{
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    // One edit and two insertions in one session; the queue below holds one value editor for the
    // edit and then an insert dialog and a value editor for each insertion.
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            Select(editor, {{0x0008, 0x0020}});
            editor.buttonEditTag->click();
            editor.buttonInsertTag->click();
            editor.buttonInsertTag->click();
            window.PressOK();
        });
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "2024.01.31"); });
    AnswerInsert("0008", "0030");
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "10:30:00"); });
    AnswerInsert("0008", "0033");
    // The hour has one digit here and must be filled up to two, the colons go, and the fraction
    // stays as typed: 9:05:07.25 becomes 090507.25.
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "9:05:07.25"); });
    EXPECT_EQ(editor.runModal(), 1);
    const std::string dump = Saved();
    for (const char* line : {"(0008,0020) DA [20240131]", "(0008,0030) TM [103000]", "(0008,0033) TM [090507.25]"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // out.dcm is the file that Saved() has just written, so this has to come after it. Complaints
    // about other elements of the small test file are passed over; only those naming the three
    // typed elements count.
    for (const std::string& error : dicomfile_test::VerifiedErrors(dir.File("out.dcm")))
        for (const char* tag : {"(0x0008,0x0020)", "(0x0008,0x0030)", "(0x0008,0x0033)"})
            EXPECT_EQ(error.find(tag), std::string::npos) << error;
}
