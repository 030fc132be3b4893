// The header windows behind their commands: File Content, the common header editing of several
// files and Edit > Edit Series Headers....

#include "CommandsFixture.h"

#include "commands/HeaderCommands.h"
#include "dialogs/NSViewFileHeader.h"
#include "shell/DICOMSeries.h"
#include "ui/editors/NSDicomHeaderEditor.h"
#include "ui/editors/NSInsertTag.h"
#include "ui/editors/NSTagValueEditors.h"
#include "ui/editors/TableEditHeader.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using namespace commands_test;

namespace
{
// Sends one key press per character straight to the widget, so text passes through its own key
// handling, unlike setText. Qt's key codes for letters and digits equal their upper-case
// characters, hence toUpper for the code while the event text keeps the case: 'a' goes out as key
// 0x41 with text "a". sendEvent returns after delivery, so the text is in place when the loop
// ends.
void Type(QWidget* widget, const QString& text)
{
    for (QChar ch : text)
    {
        QKeyEvent press(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
    }
}

// The window must be an NSTagValueEditor, since the cast is unchecked. Selecting everything first
// makes the first typed character replace the present value instead of adding to it.
void TypeValue(PlatformWindowController& window, const char* text)
{
    auto& editor = static_cast<NSTagValueEditor&>(window);
    editor.textFieldValue->selectAll();
    Type(editor.textFieldValue, text);
    window.PressOK();
}

// Edits (0010,0020) to the value and inserts (0010,1010) with the age.
void ScriptCommonEdit(ScriptedInteraction& script, const char* id, const char* age, std::vector<std::string>* rows)
{
    // Answers are queued in the order the windows appear: header editor, value editor, tag dialog,
    // value editor. The last three are used up by the two clicks inside the first answer, before
    // its own PressOK. The lambdas keep bare pointers, so id, age and rows must outlive the
    // command that opens the windows.
    script.AnswerWindow(
        [rows](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSDicomHeaderEditor&>(window);
            // Rows are collected before any edit, so they show what the editor offered, in the
            // form "0x0010,0x0020".
            if (rows != nullptr)
                for (int row = 0; row < editor.tableHeader->count(); ++row)
                    rows->push_back(editor.tableHeader->objectValueForTableColumn("Group", row).toStdString() + "," +
                                    editor.tableHeader->objectValueForTableColumn("Element", row).toStdString());
            // The Edit click names no tag, so the row for (0010,0020) has to be brought up first.
            editor.ensureVisibleGroup(0x0010, 0x0020);
            editor.buttonEditTag->click();
            editor.buttonInsertTag->click();
            window.PressOK();
        });
    script.AnswerWindow([id](PlatformWindowController& window) { TypeValue(window, id); });
    script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSInsertTag&>(window);
            Type(dialog.textFieldGroup, "0010");
            Type(dialog.textFieldElement, "1010");
            window.PressOK();
        });
    script.AnswerWindow([age](PlatformWindowController& window) { TypeValue(window, age); });
}

// The match is on exact text, so a tag needs the table's 0x prefixes and upper-case digits.
// "0x0008,0x103e" would not be found even if the row were there, and a check for absence would
// then prove nothing.
bool Listed(const std::vector<std::string>& rows, const char* tag)
{
    return std::find(rows.begin(), rows.end(), tag) != rows.end();
}

TEST_F(CommandsTest, CommonHeaderEditingKeepsSharedElementsAndWritesEveryFile)
{
    std::vector<std::unique_ptr<CDicomFile>> files;
    const char* descriptions[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i)
    {
        // The date is the same in the three files and the description differs, which gives one
        // element to offer and one to hold back.
        const std::string path =
            MakeFrames(m_dir, "f" + std::to_string(i), 1,
                       std::string("(0008,103e) LO [") + descriptions[i] + "]\n(0008,0020) DA [20240102]\n");
        files.push_back(std::make_unique<CDicomFile>());
        ASSERT_TRUE(files.back()->ReadFile(CStringA(path.c_str()), false));
    }
    std::vector<CDicomFile*> pointers{files[0].get(), files[1].get(), files[2].get()};
    std::vector<std::string> rows;
    ScriptCommonEdit(m_script, "SHARED", "045Y", &rows);
    EXPECT_TRUE(m_delegate->editDicomFiles(pointers));
    EXPECT_TRUE(Listed(rows, "0x0008,0x0020"));
    EXPECT_TRUE(Listed(rows, "0x0010,0x0020"));
    EXPECT_FALSE(Listed(rows, "0x0008,0x103E")) << "the descriptions differ";
    EXPECT_FALSE(Listed(rows, "0x7FE0,0x0010"));

    // Each file is written out and dumped again, so the checks cover what reached the disk.
    // Elements the editor did not offer must survive too: file 1 still has "Two" as its
    // description, and its pixel data is present.
    for (int i = 0; i < 3; ++i)
    {
        const std::string out = m_dir.File("out" + std::to_string(i) + ".dcm");
        ASSERT_EQ(files[i]->WriteFile(CStringA(out.c_str())), 1);
        const std::string dump = DumpText(m_dir, out);
        EXPECT_NE(dump.find("(0010,0020) LO [SHARED]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(0010,1010) AS [045Y]"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("(0008,103e) LO [") + descriptions[i] + "]"), std::string::npos) << dump;
        EXPECT_NE(dump.find("(7fe0,0010)"), std::string::npos) << dump;
    }
}

TEST_F(CommandsTest, CommonHeaderEditingCancelledChangesNothing)
{
    const std::string path = MakeFrames(m_dir, "c", 1);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
    std::vector<std::string> rows;
    m_script.AnswerWindow(
        [&rows](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSDicomHeaderEditor&>(window);
            for (int row = 0; row < editor.tableHeader->count(); ++row)
                rows.push_back(editor.tableHeader->objectValueForTableColumn("Group", row).toStdString() + "," +
                               editor.tableHeader->objectValueForTableColumn("Element", row).toStdString());
            // The value editor is accepted with OK and the header editor is then cancelled, so an
            // edit already confirmed in the inner window has to be dropped.
            editor.ensureVisibleGroup(0x0010, 0x0020);
            editor.buttonEditTag->click();
            window.PressCancel();
        });
    m_script.AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "CHANGED"); });
    EXPECT_FALSE(m_delegate->editDicomFiles({&file}));
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0010, 0x0020), "ID1");
    // One file offers all its elements but the pixel data.
    EXPECT_TRUE(Listed(rows, "0x0028,0x0010"));
    EXPECT_FALSE(Listed(rows, "0x7FE0,0x0010"));
    // An empty list reports false as well. Both queued answers are used by now, so no window is
    // expected here.
    EXPECT_FALSE(m_delegate->editDicomFiles({}));
}

TEST_F(CommandsTest, EditSeriesHeadersEditsTheActiveSeriesFiles)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "s", 2)), nullptr);
    QAction* item = m_delegate->mainMenu()->ItemWithAction("onMenuEditSeriesHeaders:");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Edit Series Headers...");
    EXPECT_TRUE(m_delegate->validateMenuItem(item));
    // The answers must be queued before Perform, because the windows open while the command runs.
    ScriptCommonEdit(m_script, "SERIES", "030Y", nullptr);
    ASSERT_TRUE(Perform("onMenuEditSeriesHeaders:"));
    // The new values are read from the file object held by the open series, without writing or
    // reopening it.
    CDicomFile* file = series()->GetDicomFile(0ul);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dicomfile_test::ElementText(*file, 0x0010, 0x0020), "SERIES");
    EXPECT_EQ(dicomfile_test::ElementText(*file, 0x0010, 0x1010), "030Y");
}

TEST_F(CommandsTest, FileContentShowsTheHeaderWindow)
{
    // The extra elements give each filter something to hide: group 0009 is odd and therefore
    // private, and (0008,1030) has no value.
    ASSERT_NE(Open(MakeFrames(m_dir, "h", 1, "(0009,0010) LO [PRIV]\n(0008,1030) LO []\n")), nullptr);
    std::string opened;
    // Both copy flags start at the opposite of the expected result, and both row counts at 0, so
    // the checks fail if the window answer does not run.
    bool bCopyWithoutRow = true;
    bool bCopyWithRow = false;
    std::string copied;
    int rowsAll = 0;
    int rowsPublicWithValue = 0;
    bool bAllPublic = true;
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& header = static_cast<NSViewFileHeader&>(window);
            opened = window.layoutName();
            bCopyWithoutRow = header.buttonCopyValue->isEnabled();
            rowsAll = header.tableHeader->count();
            header.hideZeroLengthFields->click();
            header.hidePrivateFields->click();
            rowsPublicWithValue = header.tableHeader->count();
            // Private groups are odd, so the lowest bit tells them apart: 0x0009 & 1 is 1, 0x0010
            // & 1 is 0.
            for (int row = 0; row < header.tableHeader->count(); ++row)
                if (header.tableHeader->tagAtRow(row)->GetGroup() & 1)
                    bAllPublic = false;
            // A second click turns both filters off again. This comes before rowOfTag, as row
            // numbers depend on which rows are shown.
            header.hideZeroLengthFields->click();
            header.hidePrivateFields->click();
            header.tableView->selectRow(header.tableHeader->rowOfTag(0x0010, 0x0020));
            bCopyWithRow = header.buttonCopyValue->isEnabled();
            header.buttonCopyValue->click();
            copied = QGuiApplication::clipboard()->text().toStdString();
            window.PressCloseBox();
        });
    ASSERT_TRUE(Perform("onMenuViewFileContent:"));
    EXPECT_EQ(opened, "NSViewFileHeader");
    EXPECT_FALSE(bCopyWithoutRow);
    EXPECT_TRUE(bCopyWithRow);
    EXPECT_EQ(copied, "ID1");
    EXPECT_LT(rowsPublicWithValue, rowsAll);
    EXPECT_TRUE(bAllPublic);
}

TEST_F(CommandsTest, FileContentOfAStructuredReportGoesToTheReportWindow)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "sr", 1)), nullptr);
    CDicomTag modality(0x0008, 0x0060, "SR");
    // The modality is changed in memory after opening, so the command meets a structured report in
    // a series that was loaded as ordinary frames.
    series()->GetDicomFile(0ul)->AddTag(&modality);
    int nReports = 0;
    // The comparison adds 1 for a call with a series and 0 for a null one, so the final count of 1
    // means a single call that carried a series.
    HeaderCommands::setStructuredReportOpener([&](AppDelegate&, CDicomSeries* s) { nReports += s != nullptr; });
    // No window answer is queued: the header window must not open.
    ASSERT_TRUE(Perform("onMenuViewFileContent:"));
    // The opener holds a reference to the local nReports and stays set beyond this test, so it is
    // cleared before that variable goes away.
    HeaderCommands::setStructuredReportOpener(nullptr);
    EXPECT_EQ(nReports, 1);
}
} // namespace
