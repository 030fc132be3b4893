// The DICOMDIR editor: edits act on the caller's data set, Save writes it over the DICOMDIR
// with the previous file kept as a backup, and DCMTK reads what was written.

#include "FileEditorTestSupport.h"

#include "dicom/tests/DicomDirJudge.h"
#include "ui/dialogs/NSDICOMDIRFileEditor.h"

#include <QPushButton>

#include <filesystem>

using namespace file_editors_test;

namespace
{
// Gives a test a two-image file set in the temporary folder and its DICOMDIR already read into
// file. The editor gets a pointer to that data set and edits it in place, so what one editor
// changes is still there for the next one in the same test.
class NSDICOMDIRFileEditorTest : public FileEditorTest
{
protected:
    void SetUp() override
    {
        FileEditorTest::SetUp();
        // The two images share a series UID and differ in SOP Instance UID, which gives the
        // DICOMDIR two image records under one series.
        path =
            MakeFileSet(dir.Path(), {{"(0008,0018) UI [1.2.3.4.5.6.1]\n(0020,000e) UI [1.2.3.4.5.1]\n", {1, 2, 3, 4}},
                                     {"(0008,0018) UI [1.2.3.4.5.6.2]\n(0020,000e) UI [1.2.3.4.5.1]\n", {5, 6, 7, 8}}});
        ASSERT_TRUE(file.ReadDICOMDIR(CStringA(path.c_str()), CStringA()));
    }

    std::string path;
    CDicomFile file;
};

// The dialogs are answered in the order they open: the editor window itself, the value editor that
// Edit opens, then the question Delete asks. OK at the end finds nothing unsaved, so no further
// answer is queued for it.
TEST_F(NSDICOMDIRFileEditorTest, SaveWritesTheDataSetAndKeepsThePreviousFileAsBackup)
{
    const std::string original = TextOf(path);
    // The record tree as DCMTK and pydicom walk it through the offsets.
    const std::string treeDcmtk = dicomdir_judge::DcdirdmpTree(path);
    const std::string treePydicom = dicomdir_judge::PydicomTree(path);
    ASSERT_FALSE(treeDcmtk.empty());
    std::string firstSaved;
    NSDICOMDIRFileEditor editor;
    editor.setDicomDirFile(&file, path);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            EXPECT_FALSE(editor.buttonSave->isEnabled());
            EXPECT_EQ(editor.buttonInsertTemplate, nullptr);
            Select(editor, {{0x0004, 0x1130}});
            editor.buttonEditTag->click();
            editor.buttonSave->click();
            EXPECT_FALSE(editor.buttonSave->isEnabled());
            // Checked inside the window, because the second Save below replaces this backup.
            EXPECT_EQ(TextOf(path + ".old"), original);
            firstSaved = TextOf(path);
            // Taking out this element removes ten bytes (eight of header, two of value) ahead of
            // the record sequence (0004,1220), so the records shift and the offsets stored in them
            // have to be worked out again.
            Select(editor, {{0x0004, 0x1212}});
            editor.buttonDeleteTag->click();
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "EDITED"); });
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Notice(), "The DICOMDIR file was saved successfully");
    // The second Save replaced the backup with the file as the first Save left it.
    EXPECT_EQ(TextOf(path + ".old"), firstSaved);

    const std::string written = TextOf(path);
    // 128 bytes of preamble and the four of "DICM" make 132; the ASSERT keeps the substr calls
    // below within the text.
    ASSERT_GT(written.size(), 132u);
    EXPECT_EQ(written.substr(0, 128), std::string(128, '\0'));
    EXPECT_EQ(written.substr(128, 4), "DICM");
    const std::string dump = DumpText(dir, path);
    EXPECT_TRUE(Contains(dump, "(0004,1130) CS [EDITED]")) << dump;
    EXPECT_FALSE(Contains(dump, "(0004,1212)")) << dump;
    EXPECT_TRUE(Contains(dump, "(0004,1500) CS [IMG1]")) << dump;
    EXPECT_TRUE(Contains(dump, "(0004,1500) CS [IMG2]")) << dump;
    // A longer File-set ID moved every record: the offsets follow, and both peers walk the
    // same tree as before.
    EXPECT_EQ(dicomdir_judge::DcdirdmpTree(path), treeDcmtk);
    EXPECT_EQ(dicomdir_judge::PydicomTree(path), treePydicom);
    // The caller's data set holds the edits, and the referenced files were not touched.
    EXPECT_EQ(file.GetTag(0x0004, 0x1212), nullptr);
    EXPECT_TRUE(Contains(DumpText(dir, dir.File("IMG1")), "(0008,0018) UI [1.2.3.4.5.6.1]"));
}

TEST_F(NSDICOMDIRFileEditorTest, WhereTheFileIsMissingOrCannotBeWritten)
{
    struct Case
    {
        const char* name;
        std::string target;
        bool bWritten;
    };
    const Case cases[] = {
        {"a new file", dir.File("COPYDIR"), true},
        {"a folder that is not there", dir.File("missing/DICOMDIR"), false},
    };
    // Both cases edit the same data set, so the second one types MOVED over the MOVED that the
    // first left there, and the editor is still expected to count it as a change.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NSDICOMDIRFileEditor editor;
        editor.setDicomDirFile(&file, c.target);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                Select(editor, {{0x0004, 0x1130}});
                editor.buttonEditTag->click();
                editor.buttonSave->click();
                EXPECT_EQ(editor.edited(), !c.bWritten);
                // The close box ends the run with 0 where OK gives 1. In the failing case the
                // change is still unsaved here, yet no answer to a save question is queued.
                window.PressCloseBox();
            });
        Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "MOVED"); });
        if (!c.bWritten)
            Script().AnswerAlert(1000);
        EXPECT_EQ(editor.runModal(), 0);
        EXPECT_FALSE(std::filesystem::exists(c.target + ".old"));
        if (c.bWritten)
        {
            EXPECT_TRUE(Contains(DumpText(dir, c.target), "(0004,1130) CS [MOVED]"));
        }
        else
        {
            EXPECT_EQ(Script().Alerts().back().message, "The DICOMDIR file could not be created.");
            EXPECT_EQ(Script().Alerts().back().style, AlertStyle::Warning);
        }
    }
}

// The first answer, 1000, confirms the deletion; the second, 1001, is NO to saving on OK. NO still
// closes the window with 1. The file on disk stays byte for byte as it was, but the element is
// gone from the caller's data set, because the edit was made there and not in a copy.
TEST_F(NSDICOMDIRFileEditorTest, OkAnsweredNoLeavesTheFileButNotTheCallersDataSet)
{
    const std::string original = TextOf(path);
    NSDICOMDIRFileEditor editor;
    editor.setDicomDirFile(&file, path);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            Select(editor, {{0x0004, 0x1212}});
            editor.buttonDeleteTag->click();
            window.PressOK();
        });
    Script().AnswerAlert(1000);
    Script().AnswerAlert(1001);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Script().Alerts().back().message, "Do you wish to save the modified file?");
    EXPECT_EQ(TextOf(path), original);
    EXPECT_FALSE(std::filesystem::exists(path + ".old"));
    EXPECT_EQ(file.GetTag(0x0004, 0x1212), nullptr);
}
} // namespace
