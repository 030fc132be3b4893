// The File menu's opening and copying commands driven as a person drives them (panels, the
// password prompt and the messages answered by the scripting seam); the copies are judged by
// DCMTK: dcmftest for every written file, dcmdump for the DICOMDIR's records.

#include <gtest/gtest.h>

#include "core/tests/Corpus.h"
#include "shell/tests/DelegateFixture.h"
#include "shell/tests/ServeEvents.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "CommandsFixture.h"
#include "FileSetJudge.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "commands/CommandProgress.h"
#include "commands/NSNewDICOMDIR.h"
#include "commands/NSOpenSeries.h"
#include "tests/WidgetTest.h"
#include "commands/SeriesExport.h"
#include "ui/dialogs/TableSeries.h"
#include "shell/MainMenu.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "PlatformFolders.h"
#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "core/FileEncryption.h"
#include "file/CDicomDir.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QMouseEvent>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <functional>

using namespace dicomfile_test;
using commands_test::NamesIn;

namespace
{
// A 16 x 16 CT slice of series uid (instance n) in folder; its pixels are 100 * n unless given.
std::string Slice(const TempDir& dir, const std::string& folder, const std::string& uid, int instance,
                  std::vector<int> pixels = {})
{
    if (pixels.empty())
        pixels.assign(256, 100 * instance);
    std::filesystem::create_directories(dir.File(folder));
    const std::string name = folder + "/im" + std::to_string(instance);
    const std::string path = MakeDicom(dir, name,
                                       GreyLines(16, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" +
                                           std::to_string(instance) + "]\n",
                                       Words(pixels));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + uid + "." + std::to_string(instance),
             "-m", "(0020,000e)=" + uid, path});
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
    return path;
}

class FileCommands : public DelegateFixture
{
protected:
    void SetUp() override
    {
        Launch();
        std::filesystem::create_directories(m_dir.File("out"));
    }

    void TearDown() override
    {
        ShutDown();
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

// Open File opens a file as its path opens it, with the same answer: a file whose pixel data
// end short opens with its header and says why; a text file does not open and says why.
TEST_F(FileCommands, OpenFileOpensAndTellsAsThePathDoes)
{
    const std::string text = m_dir.File("notes.txt");
    testsupport::WriteBytes(text, std::string("not a DICOM file, only a line of text\n"));
    const struct
    {
        std::string path;
        size_t series;
    } cases[] = {{corpus::Path("test_files/MR_truncated.dcm"), 1}, {text, 0}};
    for (const auto& c : cases)
    {
        size_t opened[2] = {0, 0};
        std::vector<std::string> said[2];
        for (int road = 0; road < 2; ++road)
        {
            const size_t before = doc().getSeriesCount();
            const size_t told = AlertTexts().size();
            if (road == 0)
            {
                m_script.AnswerAlert(1000);
                m_delegate->openPaths({QString::fromStdString(c.path)});
            }
            else
            {
                m_script.AnswerPanel({c.path});
                m_script.AnswerAlert(1000);
                ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFile:"));
            }
            opened[road] = doc().getSeriesCount() - before;
            const std::vector<std::string> all = AlertTexts();
            said[road].assign(all.begin() + static_cast<std::ptrdiff_t>(told), all.end());
        }
        EXPECT_EQ(opened[0], c.series) << c.path;
        EXPECT_EQ(opened[1], c.series) << c.path;
        ASSERT_EQ(said[0].size(), 1u) << c.path;
        EXPECT_EQ(said[1], said[0]) << c.path;
    }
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

// Copy Series writes the series' files into a folder named by its Series Instance UID, named so
// that its DICOMDIR can name them, with a DICOMDIR that DCMTK and dicom3tools read and that
// lists every file; a copy into the series' own folder is refused and writes nothing.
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
    EXPECT_EQ(NamesIn(m_dir.File("ct")), (std::vector<std::string>{"im1.dcm", "im2.dcm", "im3.dcm"}));

    m_script.AnswerPanel({m_dir.File("out")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCopySeriesToFolder:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The series copied successfully");
    const std::string seriesFolder = m_dir.File("out/1.2.3.7");
    ASSERT_EQ(NamesIn(seriesFolder), (std::vector<std::string>{"DICOMDIR", "IM000001", "IM000002", "IM000003"}));
    for (const std::string& name : NamesIn(seriesFolder))
    {
        const testsupport::ToolResult test = testsupport::RunTool({LUMORA_TOOL_DCMFTEST, seriesFolder + "/" + name});
        EXPECT_NE(test.output.find("yes:"), std::string::npos) << name << test.output;
    }
    filesetjudge::ExpectConformingFileSet(seriesFolder + "/DICOMDIR", {"IM000001", "IM000002", "IM000003"});
    EXPECT_NE(DumpText(m_dir, seriesFolder + "/DICOMDIR").find("1.2.3.7"), std::string::npos);
}

// Copy All: two series into one folder, one numbered folder each, and one DICOMDIR over both
// whose every File ID is valid. A copy made earlier under a name no File ID can hold stays and
// is named in the message; copying again replaces the same series' copies.
TEST_F(FileCommands, CopyAllWritesEverySeriesUnderOneDICOMDIR)
{
    Slice(m_dir, "s1", "1.2.3.11", 1);
    Slice(m_dir, "s2", "1.2.3.12", 1);
    Slice(m_dir, "out/1.2.3.13", "1.2.3.13", 1);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("s1")), QString::fromStdString(m_dir.File("s2"))});
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    const std::vector<std::string> copies = {"SER00001/IM000001", "SER00002/IM000001"};
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        m_script.AnswerPanel({m_dir.File("out")});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCopyAllSeriesToFolder:"));
        const std::string message = m_script.Alerts().back().message;
        EXPECT_EQ(message.rfind("All series copied successfully\n\nThese files are not in the DICOMDIR", 0), 0u)
            << message;
        EXPECT_NE(message.find("\n1.2.3.13/im1.dcm"), std::string::npos) << message;
        EXPECT_EQ(NamesIn(m_dir.File("out")),
                  (std::vector<std::string>{"1.2.3.13", "DICOMDIR", "SER00001", "SER00002"}));
        filesetjudge::ExpectConformingFileSet(m_dir.File("out/DICOMDIR"), copies);
        const std::string dump = DumpText(m_dir, m_dir.File("out/DICOMDIR"));
        for (const char* uid : {"1.2.3.11", "1.2.3.12"})
            EXPECT_NE(dump.find(uid), std::string::npos) << uid;
    }
}

// Copy File names its copy for the folder's DICOMDIR: a copy of the same file is replaced, a
// file of another instance under the name it would take is kept and the copy takes the next.
TEST_F(FileCommands, CopyFileNeverReplacesAnotherInstance)
{
    Slice(m_dir, "ct", "1.2.3.95", 1);
    std::filesystem::create_directories(m_dir.File("out/file"));
    std::filesystem::copy_file(Slice(m_dir, "other", "1.2.3.96", 1), m_dir.File("out/file/IM000001"));
    const std::vector<unsigned char> other = ReadBytes(m_dir.File("out/file/IM000001"));
    m_delegate->openPaths({QString::fromStdString(m_dir.File("ct"))});
    for (int pass = 0; pass < 2; ++pass)
    {
        m_script.AnswerPanel({m_dir.File("out/file")});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCopyFileToFolder:"));
        EXPECT_EQ(m_script.Alerts().back().message, "The file copied successfully");
    }
    EXPECT_EQ(NamesIn(m_dir.File("out/file")), (std::vector<std::string>{"DICOMDIR", "IM000001", "IM000002"}));
    EXPECT_EQ(ReadBytes(m_dir.File("out/file/IM000001")), other);
    EXPECT_NE(DumpText(m_dir, m_dir.File("out/file/IM000002")).find("1.2.3.4.5.6.7.1.2.3.95.1"), std::string::npos);
    filesetjudge::ExpectConformingFileSet(m_dir.File("out/file/DICOMDIR"), {"IM000001", "IM000002"});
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
            nRows = static_cast<size_t>(picker.tableSeries->rowCount());
            picker.tableView->selectRow(1);
            picker.PressOK();
            picker.PressCancel();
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

// The New DICOMDIR window: OK waits for a folder chosen through Browse; the destination row is
// remembered by OK only; Help opens the window's page.
TEST_F(FileCommands, NewDICOMDIRWindowRemembersTheDestinationOnOKAndWaitsForABrowsedFolder)
{
    const std::string folder = m_dir.File("set");
    std::filesystem::create_directories(folder);
    std::vector<std::string> opened;
    HelpBook::SetOpener([&opened](const std::string& anchor) { opened.push_back(anchor); });
    struct Case
    {
        const char* what;
        int startRow;  // the row the window opens with
        int chooseRow; // the row chosen before the window closes
        bool bOK;
        std::optional<long long> stored; // "New DICOMDIR Folder" afterwards
    };
    const Case cases[] = {
        {"first use, row 1 and OK", 0, 1, true, 1},
        {"remembered, row 0 and Cancel", 1, 0, false, 1},
        {"remembered, row 0 and OK", 1, 0, true, 0},
    };
    ASSERT_FALSE(UserDefaults::HasKey("New DICOMDIR Folder"));
    for (const Case& c : cases)
    {
        NSNewDICOMDIR dialog;
        m_script.AnswerWindow(
            [&](PlatformWindowController& window)
            {
                EXPECT_EQ(dialog.getDestination(), c.startRow) << c.what;
                EXPECT_FALSE(window.okButton()->isEnabled()) << c.what;
                // Typing and a cancelled Browse leave OK off; a chosen folder turns it on.
                TypeKeys(*dialog.textFolder, QString::fromStdString(folder));
                EXPECT_FALSE(window.okButton()->isEnabled()) << c.what;
                dialog.buttonBrowse->click();
                EXPECT_FALSE(window.okButton()->isEnabled()) << c.what;
                dialog.buttonBrowse->click();
                EXPECT_TRUE(window.okButton()->isEnabled()) << c.what;
                EXPECT_EQ(dialog.getFolder(), folder) << c.what;
                for (QPushButton* button : window.window()->findChildren<QPushButton*>())
                    if (button->text() == "Help")
                        button->click();
                dialog.popupDestination->setCurrentIndex(c.chooseRow);
                c.bOK ? window.PressOK() : window.PressCancel();
            });
        m_script.CancelPanel();
        m_script.AnswerPanel({folder});
        EXPECT_EQ(dialog.runModal(), c.bOK ? 1 : 0) << c.what;
        EXPECT_EQ(UserDefaults::GetInteger("New DICOMDIR Folder"), c.stored) << c.what;
    }
    HelpBook::SetOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>(std::size(cases), "file_create_new_dicomdir"));
    EXPECT_EQ(m_script.Remaining(), 0u);
}

// New DICOMDIR: the window's folder; an older DICOMDIR is kept as DICOMDIR.old once (the
// alert says so), a second run keeps the first .old; an empty folder has nothing to do.
TEST_F(FileCommands, NewDICOMDIRKeepsTheOldOneOnceAndSaysWhenThereIsNothingToDo)
{
    // Names a DICOMDIR can reference.
    std::filesystem::rename(Slice(m_dir, "set/a", "1.2.3.31", 1), m_dir.File("set/a/IM1"));
    std::filesystem::rename(Slice(m_dir, "set/a", "1.2.3.31", 2), m_dir.File("set/a/IM2"));
    const std::string folder = m_dir.File("set/a");
    testsupport::WriteBytes(folder + "/DICOMDIR", std::string("older"));
    const auto run = [this](const std::string& path)
    {
        m_script.AnswerWindow(
            [](PlatformWindowController& window)
            {
                dynamic_cast<NSNewDICOMDIR&>(window).buttonBrowse->click();
                window.PressOK();
            });
        m_script.AnswerPanel({path});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileNewDICOMDIR:"));
    };
    run(folder);
    EXPECT_EQ(m_script.Alerts().back().message, "The DICOMDIR was created successfully");
    EXPECT_EQ(m_script.Alerts().back().informative, "The old DICOMDIR has been renamed to DICOMDIR.old.");
    EXPECT_EQ(testsupport::ReadText(folder + "/DICOMDIR.old"), "older");
    const std::string dump = DumpText(m_dir, folder + "/DICOMDIR");
    for (const char* file : {"[IM1]", "[IM2]"})
        EXPECT_NE(dump.find(file), std::string::npos) << file;

    run(folder);
    EXPECT_EQ(m_script.Alerts().back().informative, "");
    EXPECT_EQ(testsupport::ReadText(folder + "/DICOMDIR.old"), "older");

    std::filesystem::create_directories(m_dir.File("empty"));
    run(m_dir.File("empty"));
    EXPECT_EQ(m_script.Alerts().back().message, "Nothing to do");
    EXPECT_EQ(m_script.Alerts().back().informative, "There are no DICOM files in this folder.");
    EXPECT_TRUE(NamesIn(m_dir.File("empty")).empty());

    // A file whose name no File ID can hold is left out and named, the others go in.
    Slice(m_dir, "set/a", "1.2.3.31", 3);
    run(folder);
    EXPECT_EQ(m_script.Alerts().back().message, "The DICOMDIR was created successfully");
    EXPECT_NE(m_script.Alerts().back().informative.find("not in the DICOMDIR"), std::string::npos);
    EXPECT_NE(m_script.Alerts().back().informative.find("im3.dcm"), std::string::npos);
    const std::string without = DumpText(m_dir, folder + "/DICOMDIR");
    EXPECT_EQ(without.find("im3.dcm"), std::string::npos) << without;
    EXPECT_NE(without.find("[IM2]"), std::string::npos) << without;
}

namespace
{
// The stored pixels of every frame of a series, one after another.
std::vector<unsigned char> PixelsOf(CDicomSeries* pSeries)
{
    std::vector<unsigned char> pixels;
    for (unsigned long n = 0; pSeries != nullptr && n < pSeries->GetFrameCount(); ++n)
    {
        CDicomFrame* pFrame = pSeries->GetFrame(n);
        MCImage* pImage = pFrame != nullptr ? pFrame->GetImage() : nullptr;
        if (pImage == nullptr)
            return {};
        const unsigned char* data = pImage->GetImage();
        pixels.insert(pixels.end(), data, data + pImage->GetImageSize());
    }
    return pixels;
}

// What the frames view shows now.
QImage Screen(NSViewFrames& view)
{
    view.repaint();
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

// Revert after an image command and a distance drawn with the mouse: the stored pixels are
// back, the distance is gone, the series keeps its ID and place, and the view shows what it
// showed when the series was opened.
TEST_F(FileCommands, RevertBringsBackTheStoredSeriesInTheSamePlace)
{
    // A ramp, so that inverting it changes every pixel but the middle ones.
    std::filesystem::create_directories(m_dir.File("ct"));
    std::vector<int> ramp;
    for (int n = 0; n < 256; ++n)
        ramp.push_back(n * 16);
    MakeDicom(m_dir, "ct/ramp", GreyLines(16, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n", Words(ramp));
    std::filesystem::remove(m_dir.File("ct/ramp.raw"));
    std::filesystem::remove(m_dir.File("ct/ramp.txt"));
    m_script.AnswerPanel({m_dir.File("ct")});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInFolder:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    NSViewFrames& view = *m_delegate->getFramesView();
    view.resize(400, 300);
    QApplication::processEvents();
    std::shared_ptr<DICOMSeries> series = doc().getSeries();
    const unsigned long long id = series->getSeriesID();
    const std::vector<unsigned char> stored = PixelsOf(series->getDICOMSeries());
    ASSERT_FALSE(stored.empty());
    const QImage opened = Screen(view);

    ASSERT_TRUE(m_delegate->performAction("onMenuImageInvertIntensity:"));
    ASSERT_NE(PixelsOf(series->getDICOMSeries()), stored);
    ASSERT_TRUE(m_delegate->performAction("onMenuToolsMeasureDistance:"));
    for (QPointF at : {QPointF(2, 3), QPointF(12, 13)})
    {
        view.mouse().imageToScreen(0, at);
        for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        {
            const bool bMove = type == QEvent::MouseMove;
            QMouseEvent event(type, at, view.mapToGlobal(at), bMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &event);
        }
    }
    ASSERT_EQ(series->getDICOMSeries()->GetFrame()->GetAnnotationCount(), 1u);
    EXPECT_NE(Screen(view), opened);

    ASSERT_TRUE(m_delegate->performAction("onMenuFileRevert:"));
    EXPECT_TRUE(m_script.Alerts().empty());
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    EXPECT_EQ(doc().getSeries(), series) << "the same series object";
    EXPECT_EQ(series->getSeriesID(), id);
    EXPECT_EQ(doc().getSeriesOfID(id), series);
    CDicomSeries* pReverted = series->getDICOMSeries();
    EXPECT_EQ(PixelsOf(pReverted), stored);
    EXPECT_EQ(pReverted->GetFrame()->GetAnnotationCount(), 0u);
    EXPECT_EQ(m_delegate->getSeriesView()->getDicomSeriesOfTile(0), pReverted) << "the tile shows it still";
    ServeEventsUntil([&] { return !series->isDecoding(); });
    NSTool::setTool(1);
    EXPECT_EQ(Screen(view), opened);
}

// A series whose files are gone cannot be read again: the warning says so and the series keeps
// what it holds, its edits and measurements included.
TEST_F(FileCommands, RevertThatCannotReadKeepsTheCurrentState)
{
    Slice(m_dir, "gone", "1.2.3.31", 1);
    m_script.AnswerPanel({m_dir.File("gone")});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInFolder:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    CDicomSeries* pSeries = doc().getSeries()->getDICOMSeries();
    ASSERT_TRUE(m_delegate->performAction("onMenuImageInvertIntensity:"));
    const std::vector<unsigned char> edited = PixelsOf(pSeries);
    std::filesystem::remove_all(m_dir.File("gone"));
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileRevert:"));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message.rfind("The series could not be read!", 0), 0u);
    EXPECT_EQ(doc().getSeries()->getDICOMSeries(), pSeries);
    EXPECT_EQ(PixelsOf(pSeries), edited);
}

namespace
{
// A ZIP archive made by python3's zipfile: each entry a name and the file it holds ("" for
// none: a folder); a name starting with "@" is a symbolic link to the text.
void MakeZip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nargs = sys.argv[2:]\n"
                         "for name, source in zip(args[0::2], args[1::2]):\n"
                         "    if name.startswith('@'):\n"
                         "        info = zipfile.ZipInfo(name[1:])\n"
                         "        info.external_attr = 0o120777 << 16\n"
                         "        z.writestr(info, source)\n"
                         "    else:\n"
                         "        z.write(source, name)\n"
                         "z.close()\n";
    std::vector<std::string> args{LUMORA_TOOL_PYTHON3, "-c", script, zip};
    for (const auto& [name, source] : entries)
    {
        args.push_back(name);
        args.push_back(source);
    }
    const testsupport::ToolResult made = testsupport::RunTool(args);
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

std::vector<std::string> CacheFolders()
{
    return NamesIn(PlatformFolders::CachesFolder());
}
} // namespace

// Open Zip File: the archive's series open; its entries never land outside the temporary
// folder (parent steps, absolute names, links), an archive without DICOM files opens nothing
// and says nothing, one that is not an archive says so; the temporary folder goes every time.
TEST_F(FileCommands, OpenZipFileUnpacksOnlyInsideItsFolderAndRemovesIt)
{
    const std::string slice = Slice(m_dir, "src", "1.2.3.40", 1);
    const std::string text = m_dir.File("note.txt");
    testsupport::WriteBytes(text, std::string("not DICOM"));
    std::filesystem::create_directories(m_dir.File("outside"));
    const std::string outside = m_dir.File("outside");
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        size_t opened;
        const char* warning;
    };
    const Case cases[] = {
        {"plain", {{"study/im1.dcm", slice}}, 1, nullptr},
        {"hostile names",
         {{"../../outside/up.dcm", slice},
          {outside + "/absolute.dcm", slice},
          {"a/../../outside/dotted.dcm", slice},
          {"ok/im1.dcm", slice}},
         1,
         nullptr},
        {"no DICOM", {{"readme.txt", text}}, 0, nullptr},
        {"link", {{"@link", outside}, {"link/planted.dcm", slice}}, 0, "The zip file could not be decompressed!"},
    };
    const std::vector<std::string> caches = CacheFolders();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_delegate->performAction("onMenuFileCloseAll:");
        const std::string zip = m_dir.File(std::string("archive ") + c.name + ".zip");
        MakeZip(zip, c.entries);
        m_script.AnswerPanel({zip});
        if (c.warning != nullptr)
            m_script.AnswerAlert(1000);
        const size_t alerts = m_script.Alerts().size();
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenZipFile:"));
        EXPECT_EQ(doc().getSeriesCount(), c.opened);
        EXPECT_EQ(m_script.Alerts().size(), alerts + (c.warning != nullptr ? 1 : 0));
        if (c.warning != nullptr && !m_script.Alerts().empty())
        {
            EXPECT_EQ(m_script.Alerts().back().message, c.warning);
        }
        EXPECT_EQ(m_delegate->getPathURL(), zip);
        EXPECT_EQ(NamesIn(outside), std::vector<std::string>{}) << "written outside";
        EXPECT_EQ(CacheFolders(), caches) << "the temporary folder stays";
        if (c.opened > 0)
        {
            // Read while the folder existed, shown after it is gone.
            EXPECT_FALSE(PixelsOf(doc().getSeries()->getDICOMSeries()).empty());
        }
    }
    EXPECT_EQ(m_script.Panels().back().title, "Select Compressed (Zip) File");
    EXPECT_EQ(m_script.Panels().back().allowedTypes, std::vector<std::string>{"zip"});

    const std::string junk = m_dir.File("junk.zip");
    testsupport::WriteBytes(junk, std::string("PK but not really"));
    m_script.AnswerPanel({junk});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenZipFile:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The zip file could not be decompressed!");
    EXPECT_EQ(CacheFolders(), caches);
}

namespace
{
// What the person reads in the progress window of a file set opening, each change once.
struct ProgressSeen
{
    std::vector<std::string> messages;
    int maximum = 0;
    bool visible = true;
};

// also is called with the files put in so far after each look.
void WatchProgress(ProgressSeen& seen, const std::function<void(NSWaitProgressCancel&, uint64_t)>& also = {})
{
    CommandProgress::setObserver(
        [&seen, also](NSWaitProgressCancel& progress, uint64_t nDone)
        {
            const std::string text = progress.textFieldMessage->text().toStdString();
            if (seen.messages.empty() || seen.messages.back() != text)
                seen.messages.push_back(text);
            seen.maximum = progress.progressBar->maximum();
            seen.visible = seen.visible && progress.window() != nullptr && progress.window()->isVisible();
            if (also)
                also(progress, nDone);
        });
}

std::string SeriesUIDOf(const std::shared_ptr<DICOMSeries>& series)
{
    return static_cast<const char*>(series->getDICOMSeries()->GetDicomFile(0)->GetSeriesInstanceUID());
}

std::string RecordUID(CDicomDir* pDir, unsigned long r)
{
    return static_cast<const char*>(pDir->GetSeries(0, 0, r)->GetSeriesInstanceUID());
}
} // namespace

// The series picker opens the chosen series under a window that counts their files; with
// another series active, none of them takes its tile and they all join the strip.
TEST_F(FileCommands, OpenSeriesCountsTheChosenSeriesInItsProgressWindow)
{
    m_delegate->openFile(Slice(m_dir, "plain", "1.2.3.40", 1));
    for (const char* uid : {"1.2.3.41", "1.2.3.42", "1.2.3.43"})
        Slice(m_dir, std::string("set/") + uid, uid, 1);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    ProgressSeen seen;
    WatchProgress(seen);
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& picker = dynamic_cast<NSOpenSeries&>(window);
            picker.tableView->selectRow(2);
            picker.tableView->selectionModel()->select(picker.tableView->model()->index(0, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
            picker.PressOK();
            picker.PressCancel();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenSeries:"));
    CommandProgress::setObserver({});
    ASSERT_FALSE(seen.messages.empty());
    EXPECT_EQ(seen.messages.back(), "Loading file 2 from 2...");
    for (const std::string& message : seen.messages)
        EXPECT_EQ(message.rfind("Loading file ", 0), 0u) << message;
    EXPECT_EQ(seen.maximum, 2);
    EXPECT_TRUE(seen.visible);
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    EXPECT_EQ(doc().getActiveSeries(), 0);
    CDicomDir* pDir = m_delegate->readDICOMDIR(m_dir.File("set/DICOMDIR"));
    ASSERT_NE(pDir, nullptr);
    EXPECT_EQ(SeriesUIDOf(doc().getSeries(1)), RecordUID(pDir, 0));
    EXPECT_EQ(SeriesUIDOf(doc().getSeries(2)), RecordUID(pDir, 2));
}

// The study picker opens every series of the study, counting their files; the first lands in
// the tile when none was active. Cancel in the progress window stops before the next file: the
// series that have their file stay, the others go, and the message says how many were read.
TEST_F(FileCommands, OpenStudyCountsItsSeriesAndStopsAtCancel)
{
    for (const char* uid : {"1.2.3.51", "1.2.3.52", "1.2.3.53"})
        Slice(m_dir, std::string("set/") + uid, uid, 1);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    for (const bool bCancel : {false, true})
    {
        SCOPED_TRACE(bCancel);
        m_delegate->performAction("onMenuFileCloseAll:");
        ASSERT_EQ(doc().getSeriesCount(), 0u);
        ProgressSeen seen;
        std::optional<uint64_t> nAtCancel;
        WatchProgress(seen,
                      [&](NSWaitProgressCancel& progress, uint64_t nDone)
                      {
                          if (bCancel && !nAtCancel)
                          {
                              nAtCancel = nDone;
                              progress.PressCancel();
                          }
                      });
        m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
        m_script.AnswerWindow(
            [](PlatformWindowController& window)
            {
                auto& picker = dynamic_cast<NSOpenStudy&>(window);
                QAbstractItemModel* model = picker.outlineView->model();
                const QModelIndex study = model->index(0, 0, model->index(0, 0));
                picker.outlineView->selectionModel()->select(study, QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
                picker.PressOK();
                picker.PressCancel();
            });
        if (bCancel)
            m_script.AnswerAlert(1000);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenStudy:"));
        CommandProgress::setObserver({});
        ASSERT_FALSE(seen.messages.empty());
        EXPECT_EQ(seen.maximum, 3);
        for (const std::string& message : seen.messages)
            EXPECT_EQ(message.rfind("Loading file ", 0), 0u) << message;
        if (!bCancel)
        {
            EXPECT_EQ(seen.messages.back(), "Loading file 3 from 3...");
            EXPECT_EQ(doc().getSeriesCount(), 3u);
            EXPECT_EQ(m_script.Alerts().size(), nAlerts);
        }
        else
        {
            ASSERT_TRUE(nAtCancel.has_value());
            EXPECT_EQ(doc().getSeriesCount(), *nAtCancel);
            ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
            EXPECT_EQ(m_script.Alerts().back().message,
                      "The opening was cancelled: " + std::to_string(*nAtCancel) + " of 3 files were read.");
        }
        if (doc().getSeriesCount() > 0)
        {
            EXPECT_EQ(doc().getActiveSeries(), 0);
        }
    }
}

// A series chosen in the contents panel opens once: chosen again it is activated, and when no
// tile shows it it is loaded into the series view; a new one counts its one file.
TEST_F(FileCommands, ASeriesOpenAlreadyIsShownInsteadOfReadTwice)
{
    for (const char* uid : {"1.2.3.61", "1.2.3.62"})
        Slice(m_dir, std::string("set/") + uid, uid, 1);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    CDicomDir* pDir = m_delegate->readDICOMDIR(m_dir.File("set/DICOMDIR"));
    ASSERT_NE(pDir, nullptr);
    ProgressSeen seen;
    WatchProgress(seen);
    m_delegate->openSeriesFromDICOMDIR(pDir, 0, 0, 0ul);
    ASSERT_EQ(seen.messages, std::vector<std::string>{"Loading file 1 from 1..."});
    m_delegate->openSeriesFromDICOMDIR(pDir, 0, 0, 1ul);
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_EQ(doc().getActiveSeries(), 0);

    seen.messages.clear();
    m_delegate->openSeriesFromDICOMDIR(pDir, 0, 0, 1ul);
    EXPECT_TRUE(seen.messages.empty());
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_EQ(doc().getActiveSeries(), 1);
    EXPECT_GE(m_delegate->getSeriesView()->getDicomSeriesTile(doc().getSeries(1)->getDICOMSeries()), 0);

    m_delegate->openSeriesFromDICOMDIR(pDir, 0, 0, 0ul);
    EXPECT_TRUE(seen.messages.empty());
    EXPECT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_EQ(doc().getActiveSeries(), 0);
    CommandProgress::setObserver({});
}

// Open All Series in DICOMDIR shows the frames tab and loads the series one after another; a
// person reaching for the File menu meanwhile finds the opening items and Close disabled, and
// they come back once the last series is in.
TEST_F(FileCommands, OpenAllSeriesInDICOMDIRDisablesTheOpeningItemsWhileItLoads)
{
    for (const char* uid : {"1.2.3.71", "1.2.3.72", "1.2.3.73"})
        Slice(m_dir, std::string("set/") + uid, uid, 1);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    MainMenu& menu = *m_delegate->mainMenu();
    std::vector<std::pair<unsigned long, bool>> seen; // series open, Open File or Close enabled
    auto look = [&]
    {
        if (!m_delegate->isDicomDirLoadRunning())
            return;
        menu.ValidateAll();
        seen.emplace_back(doc().getSeriesCount(),
                          menu.ItemWithTag(1012)->isEnabled() || menu.ItemWithTag(1020)->isEnabled());
        EXPECT_FALSE(m_delegate->performAction("onMenuFileOpenFile:"));
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, look);
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInDICOMDIR:"));
    // The command has returned: the series are in, the files still to come.
    look();
    watch.start(0);
    ServeEventsUntil([&] { return !m_delegate->isDicomDirLoadRunning(); });
    watch.stop();
    ASSERT_FALSE(seen.empty());
    for (const auto& [nOpen, bEnabled] : seen)
        EXPECT_FALSE(bEnabled) << nOpen << " series open";
    EXPECT_EQ(seen.front().first, 3u) << "every series is there at once";
    EXPECT_EQ(doc().getSeriesCount(), 3u);
    EXPECT_EQ(doc().getActiveSeries(), 0);
    EXPECT_EQ(m_delegate->getSelectedTab(), 1);
    EXPECT_FALSE(m_delegate->isDicomDirLoadRunning());
    EXPECT_TRUE(menu.ItemWithTag(1012)->isEnabled());
    EXPECT_TRUE(menu.ItemWithTag(1020)->isEnabled());
}

// A folder with protected files opens after one password prompt, the plain files with them;
// cancelling the prompt opens nothing and says nothing.
TEST_F(FileCommands, AProtectedFolderAsksItsPasswordOnce)
{
    Slice(m_dir, "folder/plain", "1.2.3.80", 1);
    for (int i : {1, 2})
    {
        const std::string plain = Slice(m_dir, "src" + std::to_string(i), "1.2.3.8" + std::to_string(i), 1);
        ASSERT_TRUE(
            EncryptFile(plain.c_str(), m_dir.File("folder/enc" + std::to_string(i) + ".dcm").c_str(), "s3cret"));
    }
    m_script.AnswerPanel({m_dir.File("folder")});
    m_script.CancelPassword();
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInFolder:"));
    EXPECT_EQ(doc().getSeriesCount(), 0u);
    EXPECT_TRUE(m_script.Alerts().empty());

    m_script.AnswerPanel({m_dir.File("folder")});
    m_script.AnswerPassword("s3cret");
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInFolder:"));
    EXPECT_EQ(m_script.Passwords().size(), 2u);
    std::vector<std::string> uids;
    for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
        uids.push_back(SeriesUIDOf(doc().getSeries(i)));
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"1.2.3.80", "1.2.3.81", "1.2.3.82"}));
}

// The copies write the series as the viewer shows it: after a rotation the copied file holds
// the rotated pixels, as DCMTK reads them.
TEST_F(FileCommands, CopiesWriteTheEditedImages)
{
    std::vector<int> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[static_cast<size_t>(i)] = i;
    Slice(m_dir, "ct", "1.2.3.90", 1, ramp);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("ct"))});
    ASSERT_TRUE(SeriesExport::settle(*doc().getSeries()));
    ASSERT_TRUE(m_delegate->performAction("onMenuImageRotateLeft:"));
    ASSERT_TRUE(SeriesExport::settle(*doc().getSeries()));
    int value = 0;
    unsigned char r = 0, g = 0, b = 0;
    m_delegate->activeDicomSeries()->GetImage(0)->GetPixelValue(0, 0, value, r, g, b);
    ASSERT_NE(value, 0);
    char word[16];
    std::snprintf(word, sizeof word, "OW %04x\\", value);
    const struct
    {
        const char* action;
        const char* chosen;
        const char* written;
        const char* message;
    } cases[] = {
        {"onMenuFileCopyFileToFolder:", "out/file", "out/file/IM000001", "The file copied successfully"},
        {"onMenuFileCopySeriesToFolder:", "out/series", "out/series/1.2.3.90/IM000001",
         "The series copied successfully"},
    };
    for (const auto& c : cases)
    {
        std::filesystem::create_directories(m_dir.File(c.chosen));
        m_script.AnswerPanel({m_dir.File(c.chosen)});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(m_delegate->performAction(c.action)) << c.action;
        EXPECT_EQ(m_script.Alerts().back().message, c.message);
        const std::string dump = DumpText(m_dir, m_dir.File(c.written));
        EXPECT_NE(dump.find(word), std::string::npos) << c.action << " " << word << "\n" << dump;
        const std::filesystem::path written(m_dir.File(c.written));
        filesetjudge::ExpectConformingFileSet((written.parent_path() / "DICOMDIR").string(),
                                              {written.filename().string()});
    }
}
