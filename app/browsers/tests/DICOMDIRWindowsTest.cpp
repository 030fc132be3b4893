// The DICOMDIR windows of the application driven as a person drives them, on a file set that
// DCMTK wrote: the study and series pickers from the File menu (Open leaves them up), and the
// DICOMDIR contents panel from the View menu. What opens is judged by the tiles: the frames
// view's pixels are the series model's own image of the file that was chosen.

#include <gtest/gtest.h>

#include "../../../framework/ui/dialogs/tests/DicomDirFixture.h"
#include "../../views/tests/ViewTestSupport.h"

#include "browsers/NSDICOMDIRContents.h"
#include "browsers/NSOpenFolder.h"
#include "commands/FilterCommands.h"
#include "commands/NSOpenSeries.h"
#include "commands/tests/CommandsFixture.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewSeries.h"

#include "PlatformInteraction.h"
#include "core/FileEncryption.h"
#include "file/CDicomDir.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"
#include "ui/dialogs/NSPreviewSeries.h"
#include "ui/dialogs/TableSeries.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableWidget>
#include <QTableView>
#include <QThread>
#include <QTreeView>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace dicomfile_test;

namespace
{
// The view tests' tile check, borrowed.
struct Tiles : viewtest::ViewFixture
{
    using ViewFixture::ExpectTileShows;
    using ViewFixture::WaitUntilShown;
};

class DICOMDIRWindows : public commands_test::CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        m_folder = dicomdir_test::MakeFileSet(m_dir);
    }

    // The pixel value every file of the fixture has, by the Series Instance UID and instance
    // of the active series' first frame.
    int ActiveFileValue()
    {
        CDicomSeries* pSeries = series();
        if (pSeries == nullptr || pSeries->GetDicomFileCount() == 0)
            return -1;
        CDicomFile* pFile = pSeries->GetDicomFile(0);
        for (const dicomdir_test::FixtureFile& f : dicomdir_test::FixtureFiles())
            if (std::string(pFile->GetSeriesInstanceUID()) == f.series &&
                dicomfile_test::ElementText(*pFile, 0x0020, 0x0013) == std::to_string(f.instance))
                return f.value;
        return 0;
    }

    // The frames view shows the active series: its first tile is the model's image.
    void ExpectTheTileShowsTheActiveSeries()
    {
        ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
        NSViewFrames& view = *m_delegate->getFramesView();
        ASSERT_TRUE(Tiles::WaitUntilShown(view));
        Tiles::ExpectTileShows(view, view.grab().toImage(), 0, series(), 0);
    }

    void RunPicker(const char* action, const std::function<void(PlatformWindowController&)>& act)
    {
        m_script.AnswerPanel({m_folder + "DICOMDIR"});
        m_script.AnswerWindow(
            [act](PlatformWindowController& window)
            {
                act(window);
                window.PressCancel();
            });
        ASSERT_TRUE(Perform(action));
    }

    static void Select(QTreeView* view, const QModelIndex& index)
    {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    std::string m_folder;
};

// The stored pixels of every frame of a series.
std::vector<std::vector<uint8_t>> FramePixels(CDicomSeries* pSeries)
{
    std::vector<std::vector<uint8_t>> frames;
    for (unsigned long n = 0; pSeries != nullptr && n < pSeries->GetFrameCount(); ++n)
    {
        MCImage* image = pSeries->GetFrame(n)->GetImage();
        const uint8_t* bits = image != nullptr ? image->GetImageBits() : nullptr;
        const size_t size =
            bits != nullptr ? size_t(image->GetWidth()) * image->GetHeight() * image->GetImageBitCount() / 8 : 0;
        frames.emplace_back(bits, bits + size);
    }
    return frames;
}

// Served until the series' frames have decoded (the tiles wait for them).
void WaitForFrames(DICOMDocument& doc)
{
    for (int i = 0; i < 2000; ++i)
    {
        bool bBusy = false;
        for (unsigned long n = 0; n < doc.getSeriesCount(); ++n)
            bBusy = bBusy || doc.getSeries(n)->isDecoding();
        if (!bBusy)
            return;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}
} // namespace

// Open Series: the first study is chosen, its two series listed; Open with the second row opens
// the MR series and the picker stays up for another Open (the CT series of the second study).
TEST_F(DICOMDIRWindows, SeriesPickerOpensTheChosenSeriesAndStaysUp)
{
    RunPicker("onMenuFileOpenSeries:",
              [this](PlatformWindowController& window)
              {
                  auto& picker = dynamic_cast<NSOpenSeries&>(window);
                  ASSERT_EQ(picker.tableSeries->rowCount(), 2);
                  EXPECT_FALSE(picker.buttonOK->isEnabled());
                  EXPECT_EQ(picker.buttonOK->text(), "Open");
                  picker.tableView->selectRow(1);
                  picker.buttonOK->click();
                  EXPECT_TRUE(picker.window()->isVisible());
                  EXPECT_EQ(doc().getSeriesCount(), 1u);
                  TreeDICOMDIR& tree = *picker.treeDICOMDIR;
                  Select(picker.outlineView, tree.index(1, 0, tree.index(0, 0, tree.index(0, 0))));
                  ASSERT_EQ(picker.tableSeries->rowCount(), 1);
                  picker.tableView->selectRow(0);
                  picker.buttonOK->click();
              });
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    WaitForFrames(doc());
    EXPECT_EQ(ActiveFileValue(), 300); // the first opened stays the one shown
    ExpectTheTileShowsTheActiveSeries();
}

// Open Study: every series of the chosen study opens; a patient row keeps the study chosen.
TEST_F(DICOMDIRWindows, StudyPickerOpensEverySeriesOfTheStudy)
{
    RunPicker("onMenuFileOpenStudy:",
              [this](PlatformWindowController& window)
              {
                  auto& picker = dynamic_cast<NSOpenStudy&>(window);
                  ASSERT_NE(picker.getSelectedStudy(), nullptr);
                  TreeDICOMDIR& tree = *picker.treeDICOMDIR;
                  Select(picker.outlineView, tree.index(0, 0, tree.index(0, 0)));
                  EXPECT_TRUE(picker.buttonOpen->isEnabled());
                  picker.buttonOpen->click();
              });
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    std::vector<std::string> modalities;
    for (unsigned long n = 0; n < 2; ++n)
        modalities.push_back(
            static_cast<const char*>(doc().getSeries(n)->getDICOMSeries()->GetDicomFile(0)->GetModality()));
    EXPECT_EQ(modalities, (std::vector<std::string>{"CT", "MR"}));
    WaitForFrames(doc());
    ExpectTheTileShowsTheActiveSeries();
}

// The contents panel shows the active series' file set with its series; choosing a series row
// opens it, choosing an open one again activates it.
TEST_F(DICOMDIRWindows, ContentsPanelOpensAndActivatesTheChosenSeries)
{
    m_delegate->openPaths({QString::fromStdString(m_folder + "IMG/S3/I1")});
    NSDICOMDIRContents* panel = m_delegate->getDICOMDIRContentsPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(Perform("onMenuViewDICOMDIRContents:"));
    ASSERT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->treeDICOMDIR->getDicomDir(), series()->GetDicomDir());
    // A single file's own file set: its patient, study and series.
    TreeDICOMDIR* tree = panel->treeDICOMDIR;
    EXPECT_EQ(tree->rowCount(tree->index(0, 0, tree->index(0, 0))), 1);

    m_delegate->openPaths({QString::fromStdString(m_folder + "DICOMDIR")});
    ASSERT_EQ(doc().getSeriesCount(), 4u);
    m_delegate->activateSeries(doc().getSeries(1));
    ASSERT_EQ(panel->treeDICOMDIR->getDicomDir(), series()->GetDicomDir());
    const QModelIndex patient = tree->index(0, 0, tree->index(0, 0));
    const QModelIndex study1 = tree->index(0, 0, patient);
    ASSERT_EQ(tree->rowCount(study1), 2);
    EXPECT_EQ(tree->data(tree->index(1, 0, study1)).toString(), "Series 2: HEAD (MR, 1, IMG/S2/)");

    // The MR series is open already: activated, nothing more opens.
    Select(panel->outlineView, tree->index(1, 0, study1));
    EXPECT_EQ(doc().getSeriesCount(), 4u);
    WaitForFrames(doc());
    EXPECT_EQ(ActiveFileValue(), 300);
    ExpectTheTileShowsTheActiveSeries();

    // Closed, then chosen again: opened once more, into the thumbnail strip, while the CT series
    // stays the one shown; chosen once more, the open series is loaded into the view.
    ASSERT_TRUE(Perform("onMenuFileCloseAll:"));
    m_delegate->openPaths({QString::fromStdString(m_folder + "DICOMDIR")});
    std::shared_ptr<DICOMSeries> ct = doc().getSeries(0);
    m_delegate->closeSeries(doc().getSeries(2)); // the second study's CT series
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    m_delegate->activateSeries(ct);
    tree = panel->treeDICOMDIR;
    Select(panel->outlineView, tree->index(0, 0, tree->index(1, 0, tree->index(0, 0, tree->index(0, 0)))));
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    WaitForFrames(doc());
    EXPECT_EQ(ActiveFileValue(), 100);
    panel->outlineView->selectionModel()->clearSelection();
    Select(panel->outlineView, tree->index(0, 0, tree->index(1, 0, tree->index(0, 0, tree->index(0, 0)))));
    EXPECT_EQ(doc().getSeriesCount(), 3u);
    WaitForFrames(doc());
    EXPECT_EQ(ActiveFileValue(), 400);
    ExpectTheTileShowsTheActiveSeries();

    ASSERT_TRUE(Perform("onMenuViewDICOMDIRContents:"));
    EXPECT_FALSE(panel->window()->isVisible());
}

// Open Folder: the folder's studies, then its series with the retitled columns; Open opens the
// chosen series, Copy to Folder makes one folder per series and a DICOMDIR there (read back by
// dcmdump), asks before replacing, and refuses the scanned folder itself.
TEST_F(DICOMDIRWindows, OpenFolderListsCopiesAndOpens)
{
    std::filesystem::remove(m_folder + "DICOMDIR");
    const std::string out = m_dir.File("out");
    std::filesystem::create_directories(out);
    m_script.AnswerPanel({m_folder});
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = dynamic_cast<NSOpenFolder&>(window);
            TableFolderContents& table = *dialog.tableFolderContents;
            ASSERT_EQ(table.count(), 2);
            EXPECT_EQ(table.columnTitle(3), "Number of series");
            EXPECT_EQ(table.columnTitle(4), "");
            EXPECT_EQ(table.objectValue("Patient Name", 0), "Doe^Jane");
            EXPECT_EQ(table.objectValue("Number of series", 0), "2");
            EXPECT_FALSE(dialog.buttonPreview->isEnabled());

            // The first study into an empty folder: SE0001 and SE0002 with a DICOMDIR.
            m_script.AnswerPanel({out});
            m_script.AnswerAlert(1000);
            dialog.buttonCopyToFolder->click();
            EXPECT_EQ(m_script.Alerts().back().message, "The study was copied successfully!");
            const std::string dump = DumpText(m_dir, out + "/DICOMDIR");
            for (const char* id : {"SE0001\\I1", "SE0001\\I2", "SE0002\\I1"})
                EXPECT_NE(dump.find(id), std::string::npos) << id;
            // Again: NO keeps the first file and goes on, CANCEL ends without a message.
            m_script.AnswerPanel({out});
            m_script.AnswerAlert(1001);
            m_script.AnswerAlert(1002);
            const size_t nAlerts = m_script.Alerts().size();
            dialog.buttonCopyToFolder->click();
            EXPECT_EQ(m_script.Alerts().size(), nAlerts + 2);
            // Into the scanned folder: refused, nothing copied.
            m_script.AnswerPanel({m_folder});
            m_script.AnswerAlert(1000);
            dialog.buttonCopyToFolder->click();
            EXPECT_EQ(m_script.Alerts().back().message, "The source and the destination folders are the same");
            EXPECT_FALSE(std::filesystem::exists(m_folder + "SE0001"));

            dialog.comboMode->setCurrentIndex(1);
            dialog.onModeChanged();
            ASSERT_EQ(table.count(), 3);
            EXPECT_EQ(table.columnTitle(3), "Series Description");
            EXPECT_EQ(table.columnTitle(4), "Modality");
            EXPECT_EQ(table.columnTitle(5), "Files");
            EXPECT_TRUE(dialog.buttonPreview->isEnabled());
            int mr = -1;
            for (int row = 0; row < 3; ++row)
                if (table.objectValue("Modality", row) == "MR")
                    mr = row;
            ASSERT_GE(mr, 0);
            EXPECT_EQ(table.objectValue("Files", mr), "1");
            EXPECT_EQ(table.objectValue("Series Description", mr), "HEAD");
            dialog.tableView->selectRow(mr);
            dialog.buttonOpen->click();
            dialog.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuFileOpenFolder:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    WaitForFrames(doc());
    EXPECT_EQ(ActiveFileValue(), 300);
    ExpectTheTileShowsTheActiveSeries();
}

// Copy never loses a source file: a destination that is the series' own folder (here through a
// link) is skipped without a question, and a replacement that cannot be made keeps the file
// it would have replaced.
TEST_F(DICOMDIRWindows, OpenFolderCopyNeverDeletesAFile)
{
    std::filesystem::remove(m_folder + "DICOMDIR");
    const std::string into = m_dir.File("into");
    const std::string out = m_dir.File("out");
    std::filesystem::create_directories(into);
    std::filesystem::create_directories(out);
    m_script.AnswerPanel({m_folder});
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = dynamic_cast<NSOpenFolder&>(window);
            ASSERT_EQ(dialog.tableFolderContents->count(), 2);
            dialog.tableView->selectRow(0);
            // The study's first series is copied into SE0001: that folder is the series' own.
            const TableFolderContents::Row row = dialog.tableFolderContents->rows().at(0);
            CDicomDirSeries* pFirst = dialog.getDicomDir()->GetSeries(row.patient, row.study, 0);
            ASSERT_NE(pFirst, nullptr);
            ASSERT_EQ(pFirst->GetFileCount(), 2u);
            const std::filesystem::path source(static_cast<const char*>(pFirst->GetPathName(0)));
            const std::string name0 = source.filename().string();
            const std::string name1 =
                std::filesystem::path(static_cast<const char*>(pFirst->GetPathName(1))).filename().string();
            const std::vector<unsigned char> bytes0 = ReadBytes(source.string());
            const std::vector<unsigned char> bytes1 = ReadBytes((source.parent_path() / name1).string());
            std::filesystem::create_directory_symlink(source.parent_path(), into + "/SE0001");

            m_script.AnswerPanel({into});
            m_script.AnswerAlert(1000);
            dialog.buttonCopyToFolder->click();
            EXPECT_EQ(m_script.Alerts().back().message, "The study was copied successfully!");
            EXPECT_EQ(ReadBytes(source.string()), bytes0);
            EXPECT_EQ(ReadBytes((source.parent_path() / name1).string()), bytes1);
            EXPECT_TRUE(std::filesystem::is_regular_file(into + "/SE0002/I1"));

            // Into a plain folder, then again with YES while a source has gone: the old copy stays.
            m_script.AnswerPanel({out});
            m_script.AnswerAlert(1000);
            dialog.buttonCopyToFolder->click();
            ASSERT_EQ(ReadBytes(out + "/SE0001/" + name1), bytes1);
            std::filesystem::remove(source.parent_path() / name1);
            m_script.AnswerPanel({out});
            for (int i = 0; i < 3; ++i)
                m_script.AnswerAlert(1000);
            dialog.buttonCopyToFolder->click();
            EXPECT_EQ(m_script.Alerts().back().message, "Some series were not copied!");
            EXPECT_EQ(ReadBytes(out + "/SE0001/" + name0), bytes0);
            EXPECT_EQ(ReadBytes(out + "/SE0001/" + name1), bytes1);
            dialog.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuFileOpenFolder:"));
}

// Create DICOMDIR: the previous file is kept as DICOMDIR.old and the message says so; the new
// one is DCMTK's to read. A folder without DICOM files has nothing to do, but keeps the old one.
TEST_F(DICOMDIRWindows, OpenFolderCreatesTheFoldersDICOMDIR)
{
    const auto run = [this](const std::string& folder)
    {
        m_script.AnswerPanel({folder});
        m_script.AnswerWindow(
            [this](PlatformWindowController& window)
            {
                m_script.AnswerAlert(1000);
                dynamic_cast<NSOpenFolder&>(window).buttonCreateDICOMDIR->click();
                window.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuFileOpenFolder:"));
    };
    const std::vector<unsigned char> previous = ReadBytes(m_folder + "DICOMDIR");
    run(m_folder);
    EXPECT_EQ(m_script.Alerts().back().message,
              "The DICOMDIR was created successfully.\r\nThe old DICOMDIR has been renamed to DICOMDIR.old.");
    EXPECT_EQ(ReadBytes(m_folder + "DICOMDIR.old"), previous);
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", m_folder + "DICOMDIR"}, m_dir.File("dump.txt")), 0);

    const std::string empty = m_dir.File("empty");
    std::filesystem::create_directories(empty);
    WriteBytes(empty + "/DICOMDIR", {1, 2, 3});
    run(empty);
    EXPECT_EQ(m_script.Alerts().back().message, "Nothing to do.\r\nThere are no DICOM files in this folder.");
    EXPECT_EQ(ReadBytes(empty + "/DICOMDIR.old"), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(ReadBytes(empty + "/DICOMDIR"), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(doc().getSeriesCount(), 0u);
}

// The series of Open All Series in DICOMDIR keep image undo as those of a folder do: Undo after
// Invert brings every file's stored pixels back, and Cancel of the long operation (shown)
// leaves them as they were.
TEST_F(DICOMDIRWindows, SeriesTheFileSetLoaderFillsUndoImageEdits)
{
    m_script.AnswerPanel({dicomdir_test::MakeRampFileSet(m_dir, "ramps") + "DICOMDIR"});
    ASSERT_TRUE(Perform("onMenuFileOpenAllSeriesInDICOMDIR:"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_delegate->isDicomDirLoadRunning() && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_FALSE(m_delegate->isDicomDirLoadRunning())
        << doc().getSeriesCount() << " series, " << (doc().getSeriesCount() ? doc().getSeries(0)->getFrameCount() : 0)
        << " frames";
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(doc().getSeries(0)->getFrameCount(), 2u);
    for (unsigned long n = 0; n < doc().getSeriesCount(); ++n)
    {
        m_delegate->activateSeries(doc().getSeries(n));
        WaitForFrames(doc());
        CDicomSeries* s = series();
        const std::vector<std::vector<uint8_t>> stored = FramePixels(s);
        for (unsigned long f = 0; f < s->GetFrameCount(); ++f)
        {
            SCOPED_TRACE(testing::Message() << "series " << n << " frame " << f);
            m_delegate->setActiveFrame(static_cast<int>(f));
            ASSERT_TRUE(Perform("onMenuImageInvertIntensity:"));
            EXPECT_NE(FramePixels(s), stored);
            EXPECT_TRUE(s->CanUndo());
            ASSERT_TRUE(Perform("onMenuEditUndo:"));
            EXPECT_EQ(FramePixels(s), stored);

            bool bCancelShown = false;
            LongSeriesOperation::setObserver(
                [&](NSWaitProgressCancel& progress)
                {
                    bCancelShown = progress.buttonCancel != nullptr && !progress.buttonCancel->isHidden();
                    progress.PressCancel();
                });
            ASSERT_TRUE(Perform("onMenuImageInvertIntensity:"));
            LongSeriesOperation::setObserver({});
            EXPECT_TRUE(bCancelShown);
            EXPECT_EQ(FramePixels(s), stored);
        }
    }
}

// Preview in the series picker of File > Open Series: the file of the DICOMDIR's record shows
// its picture and its header rows.
TEST_F(DICOMDIRWindows, SeriesPickerPreviewShowsTheFileOfTheRecord)
{
    RunPicker("onMenuFileOpenSeries:",
              [this](PlatformWindowController& window)
              {
                  auto& picker = dynamic_cast<NSOpenSeries&>(window);
                  ASSERT_EQ(picker.tableSeries->rowCount(), 2);
                  picker.tableView->selectRow(1);
                  ASSERT_TRUE(picker.buttonPreview->isEnabled());
                  bool bShown = false;
                  m_script.AnswerWindow(
                      [&](PlatformWindowController& shown)
                      {
                          auto& preview = dynamic_cast<NSPreviewSeries&>(shown);
                          bShown = true;
                          EXPECT_EQ(preview.fileCount(), 1u);
                          EXPECT_EQ(preview.pathOf(0), m_folder + "IMG/S2/I1");
                          ASSERT_NE(preview.shownFile(), nullptr);
                          EXPECT_EQ(std::string(preview.shownFile()->GetModality()), "MR");
                          EXPECT_EQ(preview.picture().Width(), 16);
                          EXPECT_EQ(preview.picture().Height(), 16);
                          EXPECT_GT(preview.tableView->rowCount(), 8);
                          shown.PressCloseBox();
                      });
                  picker.buttonPreview->click();
                  EXPECT_TRUE(bShown);
              });
    EXPECT_EQ(doc().getSeriesCount(), 0u);
}

// A DICOMDIR of protected files given on the command line or dropped on the window asks for
// its password once, as File > Open All Series in DICOMDIR does, and its series open.
TEST_F(DICOMDIRWindows, AProtectedFileSetFromTheCommandLineOrADropAsksItsPassword)
{
    for (const char* name : {"IMG/S1/I1", "IMG/S1/I2"})
    {
        const std::string path = m_folder + name;
        ASSERT_TRUE(EncryptFile(path.c_str(), (path + ".enc").c_str(), "s3cret"));
        std::filesystem::rename(path + ".enc", path);
    }
    const std::string dicomdir = m_folder + "DICOMDIR";
    const struct
    {
        const char* road;
        std::function<void()> open;
    } roads[] = {
        {"command line", [&] { m_delegate->openPaths({QString::fromStdString(dicomdir)}); }},
        {"drop on the image view",
         [&] { DropPaths(*m_delegate->getSeriesView(), {QString::fromStdString(dicomdir)}); }},
    };
    size_t nAsked = 0;
    for (const auto& road : roads)
    {
        SCOPED_TRACE(road.road);
        m_script.AnswerPassword("s3cret");
        road.open();
        EXPECT_EQ(m_script.Passwords().size(), ++nAsked);
        EXPECT_TRUE(m_script.Alerts().empty());
        ASSERT_EQ(doc().getSeriesCount(), 3u);
        std::vector<int> values;
        for (unsigned long n = 0; n < doc().getSeriesCount(); ++n)
        {
            CDicomSeries* s = doc().getSeries(n)->getDICOMSeries();
            for (unsigned long f = 0; f < s->GetFrameCount(); ++f)
                values.push_back(*reinterpret_cast<const uint16_t*>(s->GetFrame(f)->GetImage()->GetImageBits()));
        }
        EXPECT_EQ(values, (std::vector<int>{100, 200, 300, 400}));
        ASSERT_TRUE(Perform("onMenuFileCloseAll:"));
    }
}
