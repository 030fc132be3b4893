// The multi-file editor: the common header of a DICOMDIR series, edits written into every
// file of the series on Save, and what DCMTK reads in each file afterwards.

#include "FileEditorTestSupport.h"

#include "file/CDicomDir.h"
#include "ui/dialogs/NSDicomMultiFileEditor.h"
#include "ui/editors/NSInsertTag.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace file_editors_test;

namespace
{
// Drives the multi-file DICOM editor through scripted windows, panels and alerts, then dumps the
// files on disk to see what a save did to them. The fixture builds a file set of two series and
// installs a chooser that picks the one with three files. A test queues its answers in the order
// the prompts will open, and runModal then runs the first window callback, whose clicks use up the
// rest. Results are read from the alerts, the last notice and the dumps. The last test works
// without windows, on headers built in memory.
class NSDicomMultiFileEditorTest : public FileEditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the file set is written into its temporary folder.
        FileEditorTest::SetUp();
        // The first series' files share the body part and birth date and differ in their UIDs,
        // numbers, slice thickness and pixels; a second series is left alone.
        std::vector<SetImage> images;
        // File i holds instance number i, slice thickness i and pixels i, 2, 3, 4, so a dump shows
        // whether a file kept its own values or got those of a neighbour.
        for (int i = 1; i <= 3; ++i)
            images.push_back({"(0008,0018) UI [1.2.3.4.5.6." + std::to_string(i) +
                                  "]\n(0020,000e) UI [1.2.3.4.5.1]\n(0018,0015) CS [HEAD]\n"
                                  "(0010,0030) DA [19700101]\n(0020,0013) IS [" +
                                  std::to_string(i) + "]\n(0018,0050) DS [" + std::to_string(i) + "]\n",
                              {static_cast<unsigned char>(i), 2, 3, 4}});
        // Same body part and birth date as the first series, but another series UID. An edit that
        // leaked out of the chosen series would therefore show up in this file.
        images.push_back({"(0008,0018) UI [1.2.3.4.5.6.9]\n(0020,000e) UI [1.2.3.4.5.2]\n(0018,0015) CS [HEAD]\n"
                          "(0010,0030) DA [19700101]\n",
                          {9, 9, 9, 9}});
        path = MakeFileSet(dir.Path(), images);
        // The chooser belongs to the class, not to one editor, and this lambda captures the
        // fixture. It must be taken out again before the fixture is gone, which TearDown does.
        NSDicomMultiFileEditor::SetSeriesChooser(
            [this](CDicomDir& model)
            {
                // Counted so that a test can check how often a pick asked for a series.
                ++chosen;
                // The series of the first file.
                for (unsigned long r = 0; r < 2; ++r)
                    if (CDicomDirSeries* series = model.GetSeries(0, 0, r))
                        if (series->GetFileCount() == 3)
                            return series;
                // The cast gives both return statements the same type; with a bare nullptr the
                // lambda's return type could not be deduced.
                return static_cast<CDicomDirSeries*>(nullptr);
            });
    }
    void TearDown() override
    {
        // Drops the lambda that points at this fixture, or a later editor could call into a
        // destroyed object.
        NSDicomMultiFileEditor::SetSeriesChooser(nullptr);
        FileEditorTest::TearDown();
    }

    std::string path;
    int chosen = 0;
};

// One session of edit, delete and insert, saved once. The values that differ between the files
// must come through the save unchanged, except for the slice thickness, which the insert replaces
// on purpose.
TEST_F(NSDicomMultiFileEditorTest, SaveWritesTheChangesIntoEveryFileAndLeavesTheirOwnElements)
{
    NSDicomMultiFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            EXPECT_EQ(editor.textFieldFile->text().toStdString(), path);
            // A failed ASSERT leaves only this lambda; the checks after runModal still run.
            ASSERT_EQ(editor.paths().size(), 3u);
            // What differs between the files is not in the table.
            EXPECT_LT(editor.tableHeader->rowOfTag(0x0020, 0x0013), 0);
            EXPECT_LT(editor.tableHeader->rowOfTag(0x0008, 0x0018), 0);
            EXPECT_LT(editor.tableHeader->rowOfTag(0x7FE0, 0x0010), 0);
            // Each button acts on the current selection, so the row has to be selected before the
            // click. The click opens the window that is answered with CHEST below.
            Select(editor, {{0x0018, 0x0015}});
            editor.buttonEditTag->click();
            Select(editor, {{0x0010, 0x0030}});
            editor.buttonDeleteTag->click();
            editor.buttonInsertTag->click();
            editor.buttonSave->click();
            // A save that reached each file leaves nothing pending, so the OK below raises no
            // question about unsaved changes and no answer is queued for one.
            EXPECT_FALSE(editor.buttonSave->isEnabled());
            window.PressOK();
        });
    Script().AnswerPanel({path});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "CHEST"); });
    // Answers the alert raised by the delete; the success message of a save comes through Notice
    // and needs no queued answer.
    Script().AnswerAlert(1000);
    Script().AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSInsertTag&>(window);
            // Slice thickness is 1, 2 and 3 in the files, so it is missing from the table and the
            // insert is accepted. Saving replaces the three values with 2.5.
            Type(dialog.textFieldGroup, "0018");
            Type(dialog.textFieldElement, "0050");
            window.PressOK();
        });
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "2.5"); });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(chosen, 1);
    const PanelRequest& panel = Script().Panels().front();
    EXPECT_EQ(panel.title, "Select DICOMDIR File");
    EXPECT_EQ(panel.prompt, "Select");
    EXPECT_EQ(panel.nameField, "DICOMDIR");
    EXPECT_EQ(Notice(), "The series has been saved successfully");

    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        const std::string dump = DumpText(dir, dir.File("IMG" + std::to_string(i)));
        EXPECT_TRUE(Contains(dump, "(0018,0015) CS [CHEST]")) << dump;
        EXPECT_TRUE(Contains(dump, "(0018,0050) DS [2.5]")) << dump;
        EXPECT_FALSE(Contains(dump, "(0010,0030)")) << dump;
        EXPECT_TRUE(Contains(dump, "(0008,0018) UI [1.2.3.4.5.6." + std::to_string(i) + "]")) << dump;
        EXPECT_TRUE(Contains(dump, "(0020,0013) IS [" + std::to_string(i) + "]")) << dump;
        // The first pixel byte is the file's own number, for example 02\02\03\04 for IMG2. A save
        // that wrote one file's data set over the others would fail here.
        EXPECT_TRUE(Contains(dump, "(7fe0,0010) OB 0" + std::to_string(i) + "\\02\\03\\04")) << dump;
    }
    // IMG4 is the single file of the second series and must still have both the old body part and
    // the deleted birth date.
    const std::string other = DumpText(dir, dir.File("IMG4"));
    EXPECT_TRUE(Contains(other, "(0018,0015) CS [HEAD]")) << other;
    EXPECT_TRUE(Contains(other, "(0010,0030) DA [19700101]")) << other;
}

// Save names the files it could not write (one gone, then every write refused by the file
// size limit) instead of reporting success; the others are written.
TEST_F(NSDicomMultiFileEditorTest, SaveNamesTheFilesItCouldNotWrite)
{
    NSDicomMultiFileEditor editor;
    std::string first;
    std::string second;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            Select(editor, {{0x0018, 0x0015}});
            editor.buttonEditTag->click();
            // Removed after the series was loaded, so the editor still has its path and meets the
            // missing file only when it saves.
            std::filesystem::remove(dir.File("IMG2"));
            editor.saveFiles();
            first = Notice();
            // The changes did not reach every file: they stay to be saved.
            EXPECT_TRUE(editor.buttonSave->isEnabled());
            {
                // 64 bytes is less than the 128-byte preamble of a DICOM file, so no complete file
                // fits. The inner block ends the limit before anything else is written.
                FileSizeLimit limit(64);
                editor.saveFiles();
            }
            second = Notice();
            window.PressOK();
        });
    Script().AnswerPanel({path});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "KNEE"); });
    Script().AnswerAlert(1000);
    Script().AnswerAlert(1000);
    Script().AnswerAlert(1001); // OK with unsaved changes: NO
    EXPECT_EQ(editor.runModal(), 1);
    // Guards the two indexed reads below; the question about unsaved changes may add a further
    // alert.
    ASSERT_GE(Script().Alerts().size(), 2u);
    EXPECT_EQ(Script().Alerts()[0].message, "These files could not be written:\nIMG2: the file could not be read");
    EXPECT_EQ(Script().Alerts()[0].style, AlertStyle::Warning);
    // IMG2 is still reported, in file order, and keeps its reason, while the files that were read
    // but not written are listed by name alone.
    EXPECT_EQ(Script().Alerts()[1].message,
              "These files could not be written:\nIMG1\nIMG2: the file could not be read\nIMG3");
    EXPECT_NE(first, "The series has been saved successfully");
    EXPECT_NE(second, "The series has been saved successfully");
    EXPECT_FALSE(std::filesystem::exists(dir.File("IMG2")));
    // KNEE comes from the first save. The refused second save must not have damaged the file that
    // was already there.
    EXPECT_TRUE(Contains(DumpText(dir, dir.File("IMG1")), "(0018,0015) CS [KNEE]"));
    EXPECT_TRUE(Contains(DumpText(dir, dir.File("IMG3")), "(0018,0015) CS [KNEE]"));
}

// Insert of an image element every file holds is refused, and no file changes; a transfer
// syntax chosen through Insert re-encodes each file, which DCMTK decodes to its own pixels.
TEST_F(NSDicomMultiFileEditorTest, InsertOfAnExistingElementTakesTheEditRoad)
{
    std::vector<std::vector<unsigned char>> before;
    // Taken before the editor touches the files, as the reference for the decoded pixels at the
    // end.
    for (int i = 1; i <= 3; ++i)
        before.push_back(PixelBytes(DumpText(dir, dir.File("IMG" + std::to_string(i)))));
    NSDicomMultiFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            editor.buttonInsertTag->click(); // Rows
            editor.buttonInsertTag->click(); // Photometric Interpretation
            // Both refused inserts must leave the editor without pending changes; the transfer
            // syntax below is the first real one.
            EXPECT_FALSE(editor.edited());
            editor.buttonInsertTag->click(); // Transfer Syntax UID
            editor.buttonSave->click();
            window.PressOK();
        });
    Script().AnswerPanel({path});
    Script().AnswerWindow([](PlatformWindowController& window) { InsertElement(window, "0028", "0010"); });
    Script().AnswerAlert(1000);
    Script().AnswerWindow([](PlatformWindowController& window) { InsertElement(window, "0028", "0004"); });
    Script().AnswerAlert(1000);
    Script().AnswerWindow([](PlatformWindowController& window) { InsertElement(window, "0002", "0010"); });
    // This UID is RLE Lossless. Inserting the transfer syntax opens a choice of syntaxes instead
    // of a value field.
    Script().AnswerWindow([](PlatformWindowController& window) { ChooseSyntax(window, "1.2.840.10008.1.2.5"); });
    EXPECT_EQ(editor.runModal(), 1);
    // Exactly the two refusals: the success message is not recorded among the alerts.
    ASSERT_EQ(Script().Alerts().size(), 2u);
    EXPECT_EQ(Script().Alerts()[0].message, "This element describes the stored pixel data and cannot be changed here.");
    EXPECT_EQ(Notice(), "The series has been saved successfully");
    for (int i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        const std::string file = dir.File("IMG" + std::to_string(i));
        const std::string dump = DumpText(dir, file);
        // The dump prints a known UID by its name after an equals sign, not as digits in brackets.
        EXPECT_TRUE(Contains(dump, "(0002,0010) UI =RLELossless")) << dump;
        EXPECT_TRUE(Contains(dump, "(0028,0010) US 2")) << dump;
        EXPECT_TRUE(Contains(dump, "(0028,0004) CS [MONOCHROME2]")) << dump;
        const std::string decoded = dir.File("decoded.dcm");
        // The stored pixels are now compressed and cannot be compared directly, so DCMTK decodes
        // them first. Each turn of the loop reuses the same output name.
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMDRLE, file, decoded}), 0);
        EXPECT_EQ(PixelBytes(DumpText(dir, decoded)), before[static_cast<size_t>(i - 1)]);
    }
}

// Three picks fail in different ways: cancelled, a file of the wrong kind, and a directory whose
// images are gone. After each, the series loaded first and its unsaved edit must still be there.
TEST_F(NSDicomMultiFileEditorTest, APickThatFailsLeavesTheLoadedSeriesAndEmptiesThePathField)
{
    // A valid DICOM image, so the refusal rests on its not being a directory and not on unreadable
    // data.
    const std::string plain = dir.File("IMG1");
    NSDicomMultiFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            const int rows = editor.tableHeader->count();
            ASSERT_GT(rows, 0);
            Select(editor, {{0x0018, 0x0015}});
            // Leaves an unsaved change, which makes a silent reload or reset visible through
            // edited().
            editor.buttonEditTag->click();
            editor.OnButtonSelectFile(); // cancelled
            EXPECT_TRUE(editor.textFieldFile->text().isEmpty());
            editor.OnButtonSelectFile(); // not a DICOMDIR
            EXPECT_TRUE(editor.textFieldFile->text().isEmpty());
            EXPECT_EQ(editor.tableHeader->count(), rows);
            EXPECT_TRUE(editor.edited());
            // The files are gone: nothing reads.
            for (int i = 1; i <= 4; ++i)
                std::filesystem::remove(dir.File("IMG" + std::to_string(i)));
            // The DICOMDIR itself is still on disk, so this pick gets past the check that stopped
            // the previous one and fails on the images instead.
            editor.OnButtonSelectFile();
            EXPECT_EQ(editor.paths().size(), 3u);
            EXPECT_TRUE(editor.edited());
            window.PressCloseBox();
        });
    Script().AnswerPanel({path});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "KNEE"); });
    Script().CancelPanel();
    Script().AnswerPanel({plain});
    Script().AnswerAlert(1000);
    Script().AnswerPanel({path});
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 0);
    // Two alerts, both from failed picks: leaving by the close box with an edit pending asks
    // nothing, and runModal returns 0.
    ASSERT_EQ(Script().Alerts().size(), 2u);
    EXPECT_EQ(Script().Alerts()[0].message, "Invalid DICOMDIR file.");
    EXPECT_EQ(Script().Alerts()[0].style, AlertStyle::Warning);
    EXPECT_EQ(Script().Alerts()[1].message, "File(s) not found.");
}

TEST_F(NSDicomMultiFileEditorTest, AFileNamedOutsideTheFileSetIsNeverWritten)
{
    // The first image record of a file set in a folder of its own points at a file beside it
    // (a name of the same length, so that the record offsets stay right).
    const std::string set = dir.File("set");
    const std::string dicomdir = MakeFileSet(
        set, {{"(0008,0018) UI [1.2.3.4.5.6.1]\n(0020,000e) UI [1.2.3.4.5.1]\n(0018,0015) CS [HEAD]\n", {1, 1, 1, 1}},
              {"(0008,0018) UI [1.2.3.4.5.6.2]\n(0020,000e) UI [1.2.3.4.5.1]\n(0018,0015) CS [HEAD]\n", {2, 2, 2, 2}}});
    const std::string outside = dir.File("X");
    // The target has to exist with readable content. Otherwise it would drop out of the series
    // merely for being missing, and the test would prove nothing.
    std::filesystem::copy_file(set + "/IMG1", outside);
    std::vector<unsigned char> bytes = ReadBytes(dicomdir);
    const std::string name = "IMG1";
    // Finds the first place where the name occurs in the raw bytes, which is the file reference of
    // the first image record.
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    // The literal is the four characters ..\X, exactly as long as IMG1, and is copied without its
    // terminator. Seen from the set folder it leads to the copy made above.
    std::copy_n("..\\X", 4, at);
    dicomfile_test::WriteBytes(dicomdir, bytes);
    // Makes sure DCMTK still parses the patched directory and sees the new reference, so that a
    // broken patch cannot pass for a rejected file.
    ASSERT_TRUE(Contains(DumpText(dir, dicomdir), "[..\\X]"));
    // The fixture's chooser looks for a series of three files and would find none in this set of
    // two.
    NSDicomMultiFileEditor::SetSeriesChooser([](CDicomDir& model) { return model.GetSeries(0, 0, 0); });
    NSDicomMultiFileEditor editor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.OnButtonSelectFile();
            // The outside file is dropped at loading, while the rest of the series stays editable.
            EXPECT_EQ(editor.paths(), std::vector<CStringA>({CStringA((set + "/IMG2").c_str())}));
            Select(editor, {{0x0018, 0x0015}});
            editor.buttonEditTag->click();
            editor.saveFiles();
            window.PressOK();
        });
    Script().AnswerPanel({dicomdir});
    Script().AnswerWindow([](PlatformWindowController& window) { TypeValue(window, "KNEE"); });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_TRUE(Contains(DumpText(dir, set + "/IMG2"), "(0018,0015) CS [KNEE]"));
    EXPECT_TRUE(Contains(DumpText(dir, outside), "(0018,0015) CS [HEAD]"));
    // No record names this file any more, so it must keep its old value too.
    EXPECT_TRUE(Contains(DumpText(dir, set + "/IMG1"), "(0018,0015) CS [HEAD]"));
}

TEST(NSDicomMultiFileEditorCommonHeader, KeepsOnlyWhatEveryFileHoldsEqual)
{
    auto make = [](const char* vr, const char* value, bool bWithDate)
    {
        auto file = std::make_unique<CDicomFile>();
        // This constructor takes the VR as text, which lets two files hold the same value under
        // different VRs.
        CDicomTag code(0x0018, 0x0015, CStringA(vr), CStringA(value), CStringA());
        file->AddTag(&code);
        if (bWithDate)
        {
            CDicomTag date(0x0010, 0x0030, "19700101");
            file->AddTag(&date);
        }
        // Identical in each file: the element that must survive, so an empty result cannot pass.
        CDicomTag name(0x0010, 0x0010, "Same^Name");
        file->AddTag(&name);
        return file;
    };
    std::vector<std::unique_ptr<CDicomFile>> files;
    files.push_back(make("CS", "HEAD", true));
    // The same value bytes under another VR text count as different.
    files.push_back(make("LO", "HEAD", true));
    // Agrees with the first file on the body part but has no birth date. The body part is thus
    // lost through the second file and the date through this one, so comparing just the first and
    // last file would not be enough.
    files.push_back(make("CS", "HEAD", false));
    std::unique_ptr<CDicomFile> common = NSDicomMultiFileEditor::CommonHeader(files);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->GetTag(0x0018, 0x0015), nullptr);
    EXPECT_EQ(common->GetTag(0x0010, 0x0030), nullptr);
    EXPECT_NE(common->GetTag(0x0010, 0x0010), nullptr);
    // A series of one file: its header without pixel data.
    files.resize(1);
    // With nothing to compare against, the two elements dropped before are kept.
    common = NSDicomMultiFileEditor::CommonHeader(files);
    EXPECT_NE(common->GetTag(0x0018, 0x0015), nullptr);
    EXPECT_NE(common->GetTag(0x0010, 0x0030), nullptr);
}
} // namespace
