// The File menu's opening and copying commands driven as a person drives them (panels, the
// password prompt and the messages answered by the scripting seam); the copies are judged by
// DCMTK: dcmftest for every written file, dcmdump for the DICOMDIR's records.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "commands/NSNewDICOMDIR.h"
#include "commands/NSOpenSeries.h"
#include "shell/NSMainWindow.h"

#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "core/FileEncryption.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <filesystem>

using namespace dicomfile_test;

namespace
{
// A 16 x 16 CT slice of series uid (instance n) in folder.
std::string Slice(const TempDir& dir, const std::string& folder, const std::string& uid, int instance)
{
    std::filesystem::create_directories(dir.File(folder));
    const std::string name = folder + "/im" + std::to_string(instance);
    const std::string path = MakeDicom(dir, name,
                                       GreyLines(16, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" +
                                           std::to_string(instance) + "]\n",
                                       Words(std::vector<int>(256, 100 * instance)));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + uid + "." + std::to_string(instance),
             "-m", "(0020,000e)=" + uid, path});
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
    return path;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileCommands : public testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("HOME", m_dir.File("").c_str(), 1);
        UserDefaults::SetFilePath(m_dir.File("settings.json"));
        m_delegate = std::make_unique<AppDelegate>();
        m_delegate->awakeFromNib();
        m_delegate->applicationDidFinishLaunching({});
        std::filesystem::create_directories(m_dir.File("out"));
    }

    void TearDown() override
    {
        m_delegate->getMainWindow()->close();
        QApplication::processEvents();
        m_delegate->applicationWillTerminate();
        m_delegate.reset();
        UserDefaults::SetFilePath("");
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    std::vector<std::string> AlertTexts() const
    {
        std::vector<std::string> texts;
        for (const AlertRequest& alert : m_script.Alerts())
            texts.push_back(alert.message);
        return texts;
    }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }

    TempDir m_dir;
    ScriptedInteraction m_script;
    std::unique_ptr<AppDelegate> m_delegate;
};
} // namespace

// Three files, the second unreadable: the first is open, the third never read, the progress
// window gone; a DICOMDIR chosen with them is not opened after the failure.
TEST_F(FileCommands, OpenFileStopsAtTheFirstFileThatCannotBeRead)
{
    const std::string first = Slice(m_dir, "a", "1.2.3.1", 1);
    const std::string third = Slice(m_dir, "c", "1.2.3.3", 1);
    const std::string broken = m_dir.File("b/broken.dcm");
    std::filesystem::create_directories(m_dir.File("b"));
    testsupport::WriteBytes(broken, std::string("not a DICOM file"));
    m_script.AnswerPanel({first, broken, third});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFile:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    EXPECT_EQ(doc().getActiveSeries(), 0);
    ASSERT_EQ(AlertTexts().size(), 1u);
    EXPECT_NE(AlertTexts()[0].find("broken.dcm"), std::string::npos);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window->windowTitle().contains("Opening")) << "a progress window is up";
}

// Two password-protected files of one password: the prompt comes once; a cancelled prompt
// opens nothing and says nothing.
TEST_F(FileCommands, OnePasswordPromptServesEveryProtectedFileOfTheCommand)
{
    std::vector<std::string> containers;
    for (int i : {1, 2})
    {
        const std::string plain = Slice(m_dir, "p" + std::to_string(i), "1.2.3.9" + std::to_string(i), 1);
        containers.push_back(m_dir.File("enc" + std::to_string(i) + ".dcm"));
        ASSERT_TRUE(EncryptFile(plain.c_str(), containers.back().c_str(), "s3cret"));
    }
    m_script.AnswerPanel(containers);
    m_script.AnswerPassword("s3cret");
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFile:"));
    EXPECT_EQ(m_script.Passwords().size(), 1u);
    EXPECT_EQ(doc().getSeriesCount(), 2u);

    m_script.AnswerPanel({containers[0]});
    m_script.CancelPassword();
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFile:"));
    EXPECT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_TRUE(m_script.Alerts().empty());
}

// Open All Series in DICOMDIR wants a file named DICOMDIR, exactly.
TEST_F(FileCommands, OpenAllSeriesInDICOMDIRRefusesOtherNames)
{
    for (const char* name : {"DICOMDIR.bak", "dicomdir"})
    {
        const std::string path = m_dir.File(name);
        testsupport::WriteBytes(path, std::string("x"));
        m_script.AnswerPanel({path});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInDICOMDIR:"));
        EXPECT_EQ(m_script.Alerts().back().message, "Please select a DICOMDIR file!") << name;
    }
    EXPECT_EQ(doc().getSeriesCount(), 0u);
}

// Copy Series writes the series' files into a folder named by its Series Instance UID, with a
// DICOMDIR that DCMTK reads and that lists every file; a copy into the series' own folder is
// refused and writes nothing.
TEST_F(FileCommands, CopySeriesWritesAFileSetThatDCMTKReads)
{
    for (int i : {1, 2, 3})
        Slice(m_dir, "ct", "1.2.3.7", i);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("ct"))});
    ASSERT_EQ(doc().getSeriesCount(), 1u);

    m_script.AnswerPanel({m_dir.File("ct")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCopySeriesToFolder:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The source and the destination folders are the same!");
    EXPECT_EQ(FilesIn(m_dir.File("ct")), (std::vector<std::string>{"im1.dcm", "im2.dcm", "im3.dcm"}));

    m_script.AnswerPanel({m_dir.File("out")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCopySeriesToFolder:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The series copied successfully");
    const std::string seriesFolder = m_dir.File("out/1.2.3.7");
    ASSERT_EQ(FilesIn(seriesFolder), (std::vector<std::string>{"DICOMDIR", "im1.dcm", "im2.dcm", "im3.dcm"}));
    for (const std::string& name : FilesIn(seriesFolder))
    {
        const testsupport::ToolResult test = testsupport::RunTool({LUMORA_TOOL_DCMFTEST, seriesFolder + "/" + name});
        EXPECT_NE(test.output.find("yes:"), std::string::npos) << name << test.output;
    }
    const std::string dump = DumpText(m_dir, seriesFolder + "/DICOMDIR");
    for (const char* file : {"[im1.dcm]", "[im2.dcm]", "[im3.dcm]"})
        EXPECT_NE(dump.find(file), std::string::npos) << file << "\n" << dump;
    EXPECT_NE(dump.find("1.2.3.7"), std::string::npos);
}

// Copy All: two series into one folder, one UID folder each, and one DICOMDIR over both.
TEST_F(FileCommands, CopyAllWritesEverySeriesUnderOneDICOMDIR)
{
    Slice(m_dir, "s1", "1.2.3.11", 1);
    Slice(m_dir, "s2", "1.2.3.12", 1);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("s1")), QString::fromStdString(m_dir.File("s2"))});
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    m_script.AnswerPanel({m_dir.File("out")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCopyAllSeriesToFolder:"));
    EXPECT_EQ(m_script.Alerts().back().message, "All series copied successfully");
    EXPECT_EQ(FilesIn(m_dir.File("out")), (std::vector<std::string>{"1.2.3.11", "1.2.3.12", "DICOMDIR"}));
    const std::string dump = DumpText(m_dir, m_dir.File("out/DICOMDIR"));
    for (const char* uid : {"1.2.3.11", "1.2.3.12"})
        EXPECT_NE(dump.find(uid), std::string::npos) << uid;
}

// A file named DICOMDIR among plain files: the plain file opens first, then the file set's
// picker comes once; the person picks the second series and only that one opens.
TEST_F(FileCommands, ADICOMDIRChosenWithFilesOpensThroughItsPicker)
{
    const std::string plain = Slice(m_dir, "plain", "1.2.3.20", 1);
    Slice(m_dir, "set/a", "1.2.3.21", 1);
    Slice(m_dir, "set/b", "1.2.3.22", 1);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR"), plain});
    size_t nRows = 0;
    m_script.AnswerWindow(
        [&nRows](PlatformWindowController& window)
        {
            auto& picker = dynamic_cast<NSOpenSeries&>(window);
            nRows = picker.rows().size();
            picker.tableSeries->clearSelection();
            picker.tableSeries->item(1)->setSelected(true);
            picker.PressOK();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFile:"));
    EXPECT_EQ(nRows, 2u);
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    const std::string second =
        static_cast<const char*>(doc().getSeries(1)->getDICOMSeries()->GetDicomFile(0)->GetSeriesInstanceUID());
    EXPECT_EQ(second, "1.2.3.22");
    EXPECT_EQ(static_cast<const char*>(doc().getSeries(0)->getDICOMSeries()->GetDicomFile(0)->GetSeriesInstanceUID()),
              std::string("1.2.3.20"));
}

// New DICOMDIR: the window's folder; an older DICOMDIR is kept as DICOMDIR.old once (the
// alert says so), a second run keeps the first .old; an empty folder has nothing to do.
TEST_F(FileCommands, NewDICOMDIRKeepsTheOldOneOnceAndSaysWhenThereIsNothingToDo)
{
    Slice(m_dir, "set/a", "1.2.3.31", 1);
    Slice(m_dir, "set/a", "1.2.3.31", 2);
    const std::string folder = m_dir.File("set/a");
    testsupport::WriteBytes(folder + "/DICOMDIR", std::string("older"));
    const auto run = [this](const std::string& path)
    {
        m_script.AnswerWindow(
            [path](PlatformWindowController& window)
            {
                dynamic_cast<NSNewDICOMDIR&>(window).textFolder->setText(QString::fromStdString(path));
                window.PressOK();
            });
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileNewDICOMDIR:"));
    };
    run(folder);
    EXPECT_EQ(m_script.Alerts().back().message, "The DICOMDIR was created successfully");
    EXPECT_EQ(m_script.Alerts().back().informative, "The old DICOMDIR has been renamed to DICOMDIR.old.");
    EXPECT_EQ(testsupport::ReadText(folder + "/DICOMDIR.old"), "older");
    const std::string dump = DumpText(m_dir, folder + "/DICOMDIR");
    for (const char* file : {"[im1.dcm]", "[im2.dcm]"})
        EXPECT_NE(dump.find(file), std::string::npos) << file;

    run(folder);
    EXPECT_EQ(m_script.Alerts().back().informative, "");
    EXPECT_EQ(testsupport::ReadText(folder + "/DICOMDIR.old"), "older");

    std::filesystem::create_directories(m_dir.File("empty"));
    run(m_dir.File("empty"));
    EXPECT_EQ(m_script.Alerts().back().message, "Nothing to do");
    EXPECT_EQ(m_script.Alerts().back().informative, "There are no DICOM files in this folder.");
    EXPECT_TRUE(FilesIn(m_dir.File("empty")).empty());
}
