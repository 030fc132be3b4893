// Create Zip File and Create DICOM CD/DVD driven through the delegate: the chooser, the CD
// options and the burn set-up answered by the seam; the archive read by unzip and python's
// zipfile, the disc burned onto a file drive and read by xorriso; the DICOMDIR by dcmftest and
// dcmdump.

#include "FileSetJudge.h"
#include "MediaCommandTest.h"

#include "../../../platform/tests/FolderTree.h"
#include "commands/DiscCommands.h"
#include "commands/FileCommands.h"
#include "commands/DiscWindows.h"
#include "ui/dialogs/NSSelectSeries.h"

#include "PlatformWindowController.h"

#include <QLabel>
#include <QRadioButton>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using dicomfile_test::DumpText;
using testsupport::RunTool;

namespace
{
// Runs the disc and ZIP commands through the delegate over five open series, each from a file of
// its own. Answers are queued in m_script before the command runs, in the order in which the
// command asks: the series chooser first, then either the save panel, or the CD options and the
// burn set-up, and last the alert. Both commands stage a folder under the data folder's Temp, so
// the tests compare the finished archive or disc with that folder and check when it is removed.
class DiscCommands : public MediaCommandTest
{
protected:
    void SetUp() override
    {
        MediaCommandTest::SetUp();
        // The disc's own files, as the program finds them beside itself.
        const std::string resources = m_dir.File("resources");
        foldertree::Write(resources + "/CDRFiles/ReadMe.txt", "readme");
        // The two templates differ only in their open= line, so the text of the disc's Autorun.inf
        // shows which one was taken.
        foldertree::Write(resources + "/CDRFiles/Autorun - f.inf", "[autorun]\nopen=f\n");
        foldertree::Write(resources + "/CDRFiles/Autorun - a.inf", "[autorun]\nopen=a\n");
        PlatformFolders::SetResourcesFolder(resources);
        // Opening in number order puts series n at chooser row n - 1, and its SOP Instance UID
        // ends in n. Row 2 is therefore the file ending in .3, which the order checks rely on.
        for (int n = 1; n <= 5; ++n)
            ASSERT_TRUE(Open(MakeSeriesFile(n)));
        ASSERT_EQ(doc().getSeriesCount(), 5u);
    }
    void TearDown() override
    {
        // The observer is static and may hold a reference to a test's local variable, so it has to
        // be cleared before another test writes a series.
        NSWriteSeries::setStepObserver({});
        PlatformFolders::SetResourcesFolder("");
        MediaCommandTest::TearDown();
    }

    // The chooser keeps only these positions checked.
    void ChooseSeries(std::vector<long> keep)
    {
        // The positions are captured by value because the answer runs only when the command opens
        // the chooser, after this function has returned.
        m_script.AnswerWindow(
            [keep](PlatformWindowController& controller)
            {
                // Casting to a reference throws std::bad_cast if some other window comes up first,
                // so a wrong window order can't pass unnoticed.
                auto& chooser = dynamic_cast<NSSelectSeries&>(controller);
                // Every open series is chosen at start.
                EXPECT_EQ(chooser.selectedRows(), (std::vector<long>{0, 1, 2, 3, 4}));
                chooser.selectRows(keep);
                controller.PressOK();
            });
    }

    // The staging folders left in the data folder's Temp.
    std::vector<std::string> StagingFolders()
    {
        std::vector<std::string> found;
        const std::string temp = PlatformFolders::DataTempFolder();
        for (const auto& entry : fs::directory_iterator(temp))
            found.push_back(entry.path().string());
        // directory_iterator gives entries in no fixed order; sorting makes the list repeatable.
        std::sort(found.begin(), found.end());
        return found;
    }

    // The SOP Instance UID dcmdump reads from a file.
    std::string InstanceOf(const std::string& path)
    {
        const std::string dump = DumpText(m_dir, path);
        // The searched text is 16 characters long, so the value starts at at + 16 and runs up to
        // the next closing bracket. A file without the element gives an empty string, which fails
        // the comparison in the caller.
        const size_t at = dump.find("(0008,0018) UI [");
        return at == std::string::npos ? "" : dump.substr(at + 16, dump.find(']', at) - at - 16);
    }

    // Checks the DICOMDIR twice: dcmftest must recognise it as a DICOM file, and its meta header
    // must carry the media storage directory class, which tells it from an ordinary image.
    void ExpectDicomdirValid(const std::string& path)
    {
        const auto test = RunTool({LUMORA_TOOL_DCMFTEST, path});
        EXPECT_EQ(test.exitCode, 0) << test.output;
        EXPECT_NE(test.output.find("yes:"), std::string::npos) << test.output;
        const std::string dump = DumpText(m_dir, path);
        EXPECT_NE(dump.find("MediaStorageSOPClassUID"), std::string::npos);
        EXPECT_NE(dump.find("=MediaStorageDirectoryStorage"), std::string::npos) << dump;
    }
};
} // namespace

// Rows 0, 2 and 4 are chosen, which leaves gaps, so folder numbers taken from the row instead of
// the position among the chosen series would show.
TEST_F(DiscCommands, ZipOfThreeChosenSeriesInTheChoosersOrder)
{
    ChooseSeries({0, 2, 4});
    const std::string zip = m_dir.File("out/Compressed.zip");
    fs::create_directories(m_dir.File("out"));
    m_script.AnswerPanel({zip});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
    // The command may return before the archive is finished, so events are pumped until the last
    // queued answer, the closing alert, has been used.
    ASSERT_TRUE(PumpUntil([&] { return m_script.Remaining() == 0; }));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The zip file created successfully");
    const PanelRequest& panel = m_script.Panels().at(0);
    EXPECT_EQ(panel.nameField, "Compressed.zip");
    EXPECT_EQ(panel.allowedTypes, std::vector<std::string>{"zip"});
    EXPECT_EQ(panel.directory, PlatformFolders::DesktopFolder());

    EXPECT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-tq", zip}).exitCode, 0);
    // Folder entries end in a slash and are dropped, and the names are sorted, so neither the
    // archive's entry order nor its folder entries affect the comparison.
    const auto names = RunTool({LUMORA_TOOL_PYTHON3, "-c",
                                "import sys, zipfile\n"
                                "print(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() "
                                "if not n.endswith('/')))\n",
                                zip});
    EXPECT_EQ(names.output, "['DICOMDIR', 'SER00001/IM000001', 'SER00002/IM000001', 'SER00003/IM000001']\n");
    const std::string out = m_dir.File("unzipped");
    ASSERT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-q", zip, "-d", out}).exitCode, 0);
    // Equal to what was staged, and the chosen series in the chooser's order.
    const std::vector<std::string> staged = StagingFolders();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(fs::path(staged[0]).filename().string().substr(0, 3), "Zip");
    // Tree pairs each relative path with the file's contents, so this catches changed bytes as
    // well as missing or extra files.
    EXPECT_EQ(foldertree::Tree(out), foldertree::Tree(staged[0]));
    // Folders are numbered by position among the chosen series: rows 0, 2 and 4 become SER00001 to
    // SER00003 and hold the instances ending in 1, 3 and 5.
    EXPECT_EQ(InstanceOf(out + "/SER00001/IM000001"), "1.2.3.4.5.6.7.1");
    EXPECT_EQ(InstanceOf(out + "/SER00002/IM000001"), "1.2.3.4.5.6.7.3");
    EXPECT_EQ(InstanceOf(out + "/SER00003/IM000001"), "1.2.3.4.5.6.7.5");
    ExpectDicomdirValid(out + "/DICOMDIR");
    filesetjudge::ExpectConformingFileSet(out + "/DICOMDIR",
                                          {"SER00001/IM000001", "SER00002/IM000001", "SER00003/IM000001"});

    // The staging folder goes at quit.
    m_delegate->getMainWindow()->close();
    // Events queued by closing the window are handled before the delegate is told to terminate,
    // which follows the order of a real quit.
    QApplication::processEvents();
    m_delegate->applicationWillTerminate();
    EXPECT_FALSE(fs::exists(staged[0]));
}

// An archive that cannot be made where the person chose says so.
TEST_F(DiscCommands, ZipThatCannotBeWrittenSaysSo)
{
    ChooseSeries({0});
    // The parent folders don't exist, so the archive can't be created at this path.
    m_script.AnswerPanel({m_dir.File("missing/folder/Compressed.zip")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
    ASSERT_TRUE(PumpUntil([&] { return m_script.Remaining() == 0; }));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The zip file could not be created");
    // The failed attempt must not have made the missing parent folders either.
    EXPECT_FALSE(fs::exists(m_dir.File("missing")));
}

// Cancels while the second of three series is being written, when the first is already staged, so
// cleaning up has to remove finished output too. No panel answer is queued because the command
// must stop before asking where to save.
TEST_F(DiscCommands, CancelDuringTheSecondSeriesRemovesTheWholeStagingFolder)
{
    ChooseSeries({0, 1, 2});
    std::string seen;
    NSWriteSeries::setStepObserver(
        [&seen](NSWriteSeries& progress)
        {
            // Each step overwrites the text, so seen ends up holding the last step reached. Had
            // the writer gone on to the third series, the check below would find its text instead.
            seen = progress.textSeries->text().toStdString();
            if (seen == "Writing series 2 of 3...")
                progress.PressCancel();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
    QApplication::processEvents();
    EXPECT_EQ(seen, "Writing series 2 of 3...");
    EXPECT_TRUE(StagingFolders().empty());
    EXPECT_TRUE(m_script.Panels().empty());
}

// Cancelling the save panel comes after staging is complete, and the staged files stay. This
// differs from cancelling during the writing or in the burn set-up, both of which remove the
// folder.
TEST_F(DiscCommands, CancelledSavePanelLeavesTheStagingFolder)
{
    ChooseSeries({3});
    m_script.CancelPanel();
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
    ASSERT_TRUE(PumpUntil([&] { return m_script.Remaining() == 0; }));
    const std::vector<std::string> staged = StagingFolders();
    ASSERT_EQ(staged.size(), 1u);
    // Row 3 is the only series chosen, so it is numbered 1.
    EXPECT_TRUE(fs::exists(staged[0] + "/SER00001/IM000001"));
    EXPECT_TRUE(fs::exists(staged[0] + "/DICOMDIR"));
}

// Burns two series into an image file, extracts it again and compares it with the staging folder.
// It also checks that the autorun and compression choices reached the files.
TEST_F(DiscCommands, DiscBurnedOntoAFileDriveWithTheChosenCompression)
{
    ChooseSeries({1, 3});
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& behavior = dynamic_cast<NSSelectCDBehavior&>(controller);
            // The second autorun button selects the template with open=a, which is checked in the
            // extracted Autorun.inf.
            behavior.radioButton2->click();
            behavior.radioButtonJPEG->click(); // JPEG (lossless for 12-bit images)
            controller.PressOK();
        });
    const std::string medium = m_dir.File("medium.iso");
    m_script.AnswerWindow(
        [medium](PlatformWindowController& controller)
        {
            // The stdio: prefix makes the burning library treat an ordinary file as a drive, so no
            // hardware is needed.
            dynamic_cast<NSBurnSetup&>(controller).setDrive("stdio:" + medium);
            controller.PressOK();
        });
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateDicomCD:"));
    // There is no pumping here, unlike in the ZIP tests: the burn and its alert must be over when
    // performAction returns.
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The CD/DVD was burned successfully");

    const std::vector<std::string> staged = StagingFolders();
    ASSERT_EQ(staged.size(), 1u);
    const std::string out = m_dir.File("disc");
    // xorriso refuses to copy files from the image to disk unless osirrox is switched on.
    const auto run = RunTool({LUMORA_TOOL_XORRISO, "-osirrox", "on", "-indev", medium, "-extract", "/", out});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Extracted entries can come out read-only. Owner write is added to folders as well as files,
    // since a folder's entries can be removed only if the folder itself is writable.
    fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(out))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    const auto files = foldertree::Tree(out);
    EXPECT_EQ(files, foldertree::Tree(staged[0]));
    for (const char* name :
         {"DICOMDIR", "ReadMe.txt", "Autorun.inf", "DATA/SER00001/IM000001", "DATA/SER00002/IM000001"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(files.at("Autorun.inf"), "[autorun]\nopen=a\n");
    ExpectDicomdirValid(out + "/DICOMDIR");
    filesetjudge::ExpectConformingFileSet(out + "/DICOMDIR", {"DATA/SER00001/IM000001", "DATA/SER00002/IM000001"});
    for (const char* name : {"/DATA/SER00001/IM000001", "/DATA/SER00002/IM000001"})
        EXPECT_NE(DumpText(m_dir, out + name).find("=JPEGLossless"), std::string::npos) << name;
    // Rows 1 and 3 were chosen, so the second folder holds the instance ending in 4.
    EXPECT_EQ(InstanceOf(out + "/DATA/SER00002/IM000001"), "1.2.3.4.5.6.7.4");
}

// Runs the CD options dialog once per table row and checks its return code, its getters and what
// stays stored. A stored value is the zero-based button index plus 3: the defaults 1 and 2 are
// kept as 4 and 5. Values below 3 count as no choice, so a stored 2 and 1 give the defaults again.
TEST_F(DiscCommands, CDOptionsAreRememberedOnlyThroughOK)
{
    using Gesture = std::function<void(NSSelectCDBehavior&)>;
    const Gesture ok = [](NSSelectCDBehavior& d) { d.PressOK(); };
    struct Case
    {
        const char* what;
        // An empty optional means that the key is removed before the run, as on first use.
        std::optional<long long> storedAutorun, storedCompression; // before the run
        Gesture gesture;
        // What runModal returns: 1 for OK and for the close box, 0 for Cancel and Esc.
        int code;
        long long autorun, compression;                        // the getters after the run
        std::optional<long long> keptAutorun, keptCompression; // the stored values after the run
    };
    const Case cases[] = {
        {"first use, OK", {}, {}, ok, 1, 1, 2, 4, 5},
        {"small values fall back", 2, 1, ok, 1, 1, 2, 4, 5},
        {"choices clicked, OK",
         {},
         {},
         [](NSSelectCDBehavior& d)
         {
             d.radioButton1->click();
             d.radioButtonJPEG->click();
             d.PressOK();
         },
         1,
         0,
         1,
         3,
         4},
        {"stored choices come back", 3, 4, ok, 1, 0, 1, 3, 4},
        {"out of range leaves its group off", 7, 3, ok, 1, 4, 0, 7, 3},
        {"Cancel stores nothing", 3, 4,
         [](NSSelectCDBehavior& d)
         {
             // The click changes what getSelection answers, from 0 to 2, even though Cancel
             // follows; only the stored 3 stays as it was.
             d.radioButton3->click();
             d.PressCancel();
         },
         0, 2, 1, 3, 4},
        {"Esc cancels", 3, 4, [](NSSelectCDBehavior& d) { d.PressEscape(); }, 0, 0, 1, 3, 4},
        {"close box answers the choices on screen, unsaved", 3, 4,
         [](NSSelectCDBehavior& d)
         {
             d.radioButton3->click();
             d.radioButtonAsIs->click();
             d.PressCloseBox();
         },
         1, 2, 2, 3, 4},
    };
    const char* autorunKey = "CD Autorun Behavior";
    const char* compressionKey = "CD Compression Method";
    for (const Case& c : cases)
    {
        // Keys without a value are removed, not skipped, because the case before may have stored
        // one. This is done before the dialog is constructed, so the dialog can't pick up the
        // earlier values.
        for (const auto& [key, value] : {std::pair{autorunKey, c.storedAutorun}, {compressionKey, c.storedCompression}})
            value ? UserDefaults::SetInteger(key, *value) : UserDefaults::RemoveKey(key);
        NSSelectCDBehavior dialog;
        std::vector<bool> autorunOn, compressionOn;
        m_script.AnswerWindow(
            [&](PlatformWindowController&)
            {
                // The buttons are read while the window is up but before the gesture, since the
                // gesture may click some of them.
                for (QRadioButton* b : {dialog.radioButton1, dialog.radioButton2, dialog.radioButton3})
                    autorunOn.push_back(b->isChecked());
                for (QRadioButton* b : {dialog.radioButtonJPEG2000, dialog.radioButtonJPEG, dialog.radioButtonAsIs})
                    compressionOn.push_back(b->isChecked());
                c.gesture(dialog);
            });
        EXPECT_EQ(dialog.runModal(), c.code) << c.what;
        EXPECT_EQ(dialog.getSelection(), c.autorun) << c.what;
        EXPECT_EQ(dialog.getCompressionSelection(), c.compression) << c.what;
        EXPECT_EQ(UserDefaults::GetInteger(autorunKey), c.keptAutorun) << c.what;
        EXPECT_EQ(UserDefaults::GetInteger(compressionKey), c.keptCompression) << c.what;
        // On screen at the start: the button of each stored choice, none for a choice outside the group.
        const long long startAutorun = c.storedAutorun && *c.storedAutorun >= 3 ? *c.storedAutorun - 3 : 1;
        const long long startCompression =
            c.storedCompression && *c.storedCompression >= 3 ? *c.storedCompression - 3 : 2;
        for (long long k = 0; k < 3; ++k)
        {
            EXPECT_EQ(autorunOn.at(k), k == startAutorun) << c.what << " autorun " << k;
            EXPECT_EQ(compressionOn.at(k), k == startCompression) << c.what << " compression " << k;
        }
    }
}

// The CD options are accepted and the burn set-up is cancelled; the staging folder must be gone as
// soon as the command returns.
TEST_F(DiscCommands, CancelledBurnSetupRemovesTheStagingFolder)
{
    ChooseSeries({0});
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressOK(); });
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCancel(); });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateDicomCD:"));
    EXPECT_TRUE(StagingFolders().empty());
}

// A staging folder lies directly in the data folder's Temp and is named CDR or Zip followed by
// digits only. The same name elsewhere, the bare prefix, Temp itself and a path that climbs out
// through .. are all refused. None of the folders is created here, so the answer has to come from
// the path.
TEST_F(DiscCommands, OnlyNumberedStagingFoldersCountAsStaging)
{
    const std::string temp = PlatformFolders::DataTempFolder();
    const struct
    {
        std::string path;
        bool staging;
    } cases[] = {
        {temp + "/CDR0001", true},
        {temp + "/Zip0042", true},
        {temp + "/Zip", false},
        {temp + "/Other0001", false},
        {temp, false},
        {m_dir.File("Zip0001"), false},
        {temp + "/CDR0001/../..", false},
        {temp + "/Zip00a1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(disccommands::IsStagingFolder(c.path), c.staging) << c.path;
}

namespace
{
// The pixels of a DICOM file as GDCM decodes them and DCMTK writes them out.
std::vector<unsigned char> JudgedPixels(const std::string& work, const std::string& path)
{
    // Each call needs a work folder of its own: the first .raw file found is returned, so one left
    // by an earlier call could be taken for this file's pixels.
    fs::create_directories(work);
    const std::string plain = work + "/plain.dcm";
    // Decompressing first lets files of different transfer syntaxes be compared by pixel bytes.
    EXPECT_EQ(RunTool({LUMORA_TOOL_GDCMCONV, "--raw", path, plain}).exitCode, 0) << path;
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", work, plain}).exitCode, 0) << path;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".raw")
            return dicomfile_test::ReadBytes(entry.path().string());
    // ASSERT macros can't be used in a function that returns a value, so the failure is recorded
    // and an empty vector returned.
    ADD_FAILURE() << "no pixel data in " << path;
    return {};
}

// The one DICOM file below a folder.
std::string OnlyFile(const std::string& folder)
{
    // Searches subfolders too and leaves out the DICOMDIR. With no match it returns an empty
    // string after recording the failure.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != "DICOMDIR")
            found.push_back(entry.path().string());
    EXPECT_EQ(found.size(), 1u) << folder;
    return found.empty() ? "" : found[0];
}
} // namespace

// After Invert Intensity the ZIP file and every disc compression hold the inverted pixels,
// exactly what Copy Series writes.
TEST_F(DiscCommands, ZipAndDiscWriteTheEditsAsCopySeriesDoes)
{
    std::shared_ptr<DICOMSeries> series = doc().getSeries(4);
    // Invert Intensity works on the active series, so the series compared below has to be that
    // one. It was opened last.
    ASSERT_EQ(m_delegate->activeDicomSeries(), series->getDICOMSeries());
    // Taken before the edit, straight from the source file, as the baseline that the edited pixels
    // must differ from.
    const std::vector<unsigned char> original = JudgedPixels(m_dir.File("j/original"), m_dir.File("series5.dcm"));
    ASSERT_TRUE(m_delegate->performAction("onMenuImageInvertIntensity:"));
    const std::string copied = m_dir.File("copied/");
    fs::create_directories(copied);
    ASSERT_TRUE(FileCommands::copySeriesFiles(*series, copied));
    const std::vector<unsigned char> edited = JudgedPixels(m_dir.File("j/copied"), OnlyFile(copied));
    ASSERT_EQ(edited.size(), original.size());
    // Without this check the comparisons below would also pass if the inversion had never reached
    // the written files.
    ASSERT_NE(edited, original);

    ChooseSeries({4});
    const std::string zip = m_dir.File("out.zip");
    m_script.AnswerPanel({zip});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCreateZipFile:"));
    ASSERT_TRUE(PumpUntil([&] { return m_script.Remaining() == 0; }));
    ASSERT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-q", zip, "-d", m_dir.File("unzipped")}).exitCode, 0);
    EXPECT_EQ(JudgedPixels(m_dir.File("j/zip"), m_dir.File("unzipped/SER00001/IM000001")), edited);

    // The disc's writer for each compression choice: JPEG 2000, JPEG (lossless here), as stored.
    for (int compression : {-1, 0, 1, 2})
    {
        SCOPED_TRACE(compression);
        // Adding 1 keeps the folder names free of a minus sign: -1 to 2 become disc0 to disc3.
        const std::string folder = m_dir.File("disc" + std::to_string(compression + 1));
        fs::create_directories(folder);
        // File index 0 is written as IM000001, the name read back below.
        ASSERT_TRUE(disccommands::WriteSeriesFile(*series->getDICOMSeries(), folder, 0, compression));
        // The judge's work folder stands beside the disc folder, so its plain.dcm and .raw files
        // don't mix with the written output.
        EXPECT_EQ(JudgedPixels(folder + "-judge", folder + "/IM000001"), edited);
    }
}
