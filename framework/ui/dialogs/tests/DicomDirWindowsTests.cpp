// The DICOMDIR outline and the framework's windows over it, on a file set that DCMTK wrote:
// the outline's rows and texts, the series table, the series picker's choices, picture and copy
// (the copy's DICOMDIR read back by dcmdump), and the CD/DVD contents' check boxes. A file set
// whose records point outside its folder or to missing files is shown as far as it goes and
// never copied out of place.

#include "DicomDirFixture.h"

#include "tests/WidgetTest.h"

#include "core/FileEncryption.h"
#include "file/CDicomDir.h"
#include "ui/dialogs/DicomDirSeriesTools.h"
#include "ui/dialogs/NSSelectCDContents.h"
#include "ui/dialogs/NSSelectSeriesFromDICOMDIR.h"
#include "ui/dialogs/TableSeries.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include <filesystem>
#include <functional>

using namespace dicomdir_test;
namespace fs = std::filesystem;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// Every row's text below the item, depth-first, indented by two spaces a level.
void Rows(const TreeDICOMDIR& tree, const NSTreeItem* item, int depth, std::vector<std::string>& out)
{
    for (long i = 0; tree.isItemExpandable(item) && i < tree.numberOfChildrenOfItem(item); ++i)
    {
        const NSTreeItem* child = tree.child(i, item);
        out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') +
                      tree.objectValue("", child).toString().toStdString());
        Rows(tree, child, depth + 1, out);
    }
}

std::vector<std::string> Outline(const TreeDICOMDIR& tree)
{
    std::vector<std::string> out{tree.objectValue("", nullptr).toString().toStdString()};
    Rows(tree, tree.child(0, nullptr), 1, out);
    return out;
}

class DicomDirWindows : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_folder = MakeFileSet(m_dir);
        ASSERT_TRUE(m_set.CreateFromDICOMDIR(m_folder.c_str(), "DICOMDIR"));
    }

    void Select(QTreeView* view, const QModelIndex& index)
    {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    void SelectRows(QTableView* view, const std::vector<int>& rows)
    {
        // One change of the selection, as a person's click (with Shift or Ctrl) makes it.
        QItemSelection selection;
        for (int row : rows)
            selection.select(view->model()->index(row, 0), view->model()->index(row, 0));
        view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    TempDir m_dir;
    std::string m_folder;
    CDicomDir m_set;
};
} // namespace

TEST_F(DicomDirWindows, OutlineShowsPatientsStudiesSeriesAndFilesWithTheirTexts)
{
    TreeDICOMDIR tree;
    tree.setDICOMDIR(&m_set);
    const std::string f = m_folder;
    EXPECT_EQ(Outline(tree),
              (std::vector<std::string>{"DICOMDIR", "  Patient 1: Doe^Jane", "    Study 1: HEAD (20240101, " + f + ")",
                                        "    Study 2: CHEST (20240202, " + f + ")"}));
    tree.setShowFiles(true); // needs the series first
    EXPECT_EQ(Outline(tree).size(), 4u);
    tree.setDICOMDIR(&m_set, true, true);
    EXPECT_EQ(Outline(tree),
              (std::vector<std::string>{"DICOMDIR", "  Patient 1: Doe^Jane", "    Study 1: HEAD (20240101, " + f + ")",
                                        "      Series 1: HEAD (CT, 2, IMG/S1/)", "        Image 1: IMG/S1/I1",
                                        "        Image 2: IMG/S1/I2", "      Series 2: HEAD (MR, 1, IMG/S2/)",
                                        "        Image 1: IMG/S2/I1", "    Study 2: CHEST (20240202, " + f + ")",
                                        "      Series 1: CHEST (CT, 1, IMG/S3/)", "        Image 1: IMG/S3/I1"}));
    // The records' model positions, and the image's path below the file set's folder.
    const NSTreeItem* study2 = tree.child(1, tree.child(0, tree.child(0, nullptr)));
    const NSTreeItem* image = tree.child(0, tree.child(0, study2));
    const NSTreeContent* content = TreeDICOMDIR::contentOf(image);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->nType, kTreeImage);
    EXPECT_EQ(std::vector<uint32_t>({content->nPatient, content->nStudy, content->nSeries, content->nImage}),
              std::vector<uint32_t>({0, 1, 0, 0}));
    EXPECT_EQ(dynamic_cast<const NSImageNode*>(image)->getPath(), f + "IMG/S3/I1");
    EXPECT_FALSE(tree.isItemExpandable(image));
    EXPECT_EQ(tree.objectValue("Selected", image).toInt(), 0);

    // Without patients: one root row that says so. A null file set keeps the tree shown.
    CDicomDir empty;
    tree.setDICOMDIR(&empty);
    EXPECT_EQ(Outline(tree), std::vector<std::string>{"DICOMDIR (empty)"});
    EXPECT_FALSE(tree.isItemExpandable(tree.child(0, nullptr)));
    EXPECT_EQ(tree.child(5, tree.child(0, nullptr)), nullptr);
    tree.setDICOMDIR(&m_set, false, false);
    tree.setDICOMDIR(nullptr);
    EXPECT_EQ(tree.getDicomDir(), nullptr);
    EXPECT_EQ(Outline(tree).size(), 4u);
    // The view sees the same rows.
    QTreeView view;
    view.setModel(&tree);
    tree.presentIn(view, true);
    ASSERT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().front().data().toString().toStdString(),
              "Study 1: HEAD (20240101, " + f + ")");
}

TEST_F(DicomDirWindows, SeriesTableListsTheStudysSeries)
{
    TreeDICOMDIR tree;
    tree.setDICOMDIR(&m_set);
    const NSTreeItem* study1 = tree.child(0, tree.child(0, tree.child(0, nullptr)));
    TableSeries table;
    EXPECT_EQ(table.numberOfRowsInTableView(), 0);
    table.setStudyNode(std::static_pointer_cast<NSStudyNode>(const_cast<NSTreeItem*>(study1)->shared_from_this()),
                       &m_set);
    ASSERT_EQ(table.numberOfRowsInTableView(), 2);
    EXPECT_EQ(table.objectValue("#", 1), "   2");
    EXPECT_EQ(table.objectValue("Series", 0), "HEAD, (CT, Files: 2, Path: IMG/S1/)");
    EXPECT_EQ(table.objectValue("Series", 1), "HEAD, (MR, Files: 1, Path: IMG/S2/)");
    EXPECT_EQ(table.objectValue("Series", 7), "");
    EXPECT_EQ(table.objectValue("Other", 0), "");
}

TEST_F(DicomDirWindows, SeriesPickerFollowsTheChoiceAndAnswersTheLastChosenRow)
{
    NSSelectSeriesFromDICOMDIR picker;
    picker.setDICOMDIR(&m_set);
    picker.window()->show();
    // The first study is chosen at start; no series yet.
    ASSERT_NE(picker.getSelectedStudy(), nullptr);
    EXPECT_EQ(picker.tableSeries->rowCount(), 2);
    EXPECT_FALSE(picker.buttonOK->isEnabled());
    EXPECT_TRUE(picker.showsPlaceholder("stop"));

    SelectRows(picker.tableView, {1});
    EXPECT_TRUE(picker.buttonOK->isEnabled());
    EXPECT_TRUE(picker.buttonCopyToFolder->isEnabled());
    ASSERT_FALSE(picker.shownPicture().IsNull());
    EXPECT_FALSE(picker.showsPlaceholder("stop"));
    EXPECT_EQ(picker.shownPicture().Width(), 16);

    picker.buttonImageEnabled->click();
    EXPECT_TRUE(picker.showsPlaceholder("denied"));
    SelectRows(picker.tableView, {0});
    EXPECT_TRUE(picker.showsPlaceholder("denied"));
    EXPECT_TRUE(picker.buttonOK->isEnabled());

    // A patient row empties the table; the study chosen before stays chosen.
    NSStudyNode* before = picker.getSelectedStudy();
    Select(picker.outlineView, picker.treeDICOMDIR->index(0, 0, picker.treeDICOMDIR->index(0, 0)));
    EXPECT_EQ(picker.tableSeries->rowCount(), 0);
    EXPECT_FALSE(picker.buttonOK->isEnabled());
    EXPECT_EQ(picker.getSelectedStudy(), before);

    Select(picker.outlineView,
           picker.treeDICOMDIR->index(0, 0, picker.treeDICOMDIR->index(0, 0, picker.treeDICOMDIR->index(0, 0))));
    SelectRows(picker.tableView, {0, 1});
    picker.buttonOK->click();
    EXPECT_EQ(picker.closeCode(), 1);
    ASSERT_NE(picker.getDicomDirSeries(), nullptr);
    EXPECT_EQ(std::string(picker.getDicomDirSeries()->GetModality()), "MR");
}

TEST_F(DicomDirWindows, SeriesPickerCopiesTheChosenSeriesAndAsksBeforeReplacing)
{
    NSSelectSeriesFromDICOMDIR picker;
    picker.setDICOMDIR(&m_set);
    picker.window()->show();
    const std::string out = m_dir.File("out");
    fs::create_directories(out + "/IMG/S1");
    fs::create_directories(out + "/IMG/S2");
    SelectRows(picker.tableView, {0, 1});

    // Into its own folder: refused.
    Script().AnswerPanel({m_folder});
    Script().AnswerAlert(1000);
    picker.buttonCopyToFolder->click();
    EXPECT_EQ(Script().Alerts().back().message, "The selected folder could not be used");

    Script().AnswerPanel({out});
    Script().AnswerAlert(1000);
    picker.buttonCopyToFolder->click();
    EXPECT_EQ(Script().Alerts().back().message, "The series was copied successfully!");
    const std::string dump = DumpText(m_dir, out + "/DICOMDIR");
    for (const char* id : {"IMG\\S1\\I1", "IMG\\S1\\I2", "IMG\\S2\\I1"})
        EXPECT_NE(dump.find(id), std::string::npos) << id;

    // Again: every file exists; NO keeps one and goes on, CANCEL ends without a message.
    fs::remove(out + "/DICOMDIR");
    Script().AnswerPanel({out});
    Script().AnswerAlert(1001);
    Script().AnswerAlert(1002);
    const size_t nAlerts = Script().Alerts().size();
    picker.buttonCopyToFolder->click();
    ASSERT_EQ(Script().Alerts().size(), nAlerts + 2);
    EXPECT_EQ(Script().Alerts().back().informative, "The file IMG/S1/I2 already exists.");
    EXPECT_FALSE(fs::exists(out + "/DICOMDIR"));

    // A missing folder below the destination fails that file; the others are still copied.
    const std::string other = m_dir.File("other");
    fs::create_directories(other + "/IMG/S1");
    Script().AnswerPanel({other});
    Script().AnswerAlert(1000);
    picker.buttonCopyToFolder->click();
    EXPECT_EQ(Script().Alerts().back().message, "Some series/files were not copied!");
    EXPECT_TRUE(fs::exists(other + "/IMG/S1/I2"));
    EXPECT_FALSE(fs::exists(other + "/DICOMDIR"));
}

// Records that name files outside the set's folder, or files that are not there.
TEST_F(DicomDirWindows, RecordsPointingOutsideOrNowhereAreShownButNeverCopiedOut)
{
    // A missing file: the outline still shows its series; its picture is the stop sign.
    fs::remove(m_folder + "IMG/S2/I1");
    CDicomDir missing;
    ASSERT_TRUE(missing.CreateFromDICOMDIR(m_folder.c_str(), "DICOMDIR"));
    NSSelectSeriesFromDICOMDIR picker;
    picker.setDICOMDIR(&missing);
    picker.window()->show();
    ASSERT_EQ(picker.tableSeries->rowCount(), 2);
    SelectRows(picker.tableView, {1});
    EXPECT_TRUE(picker.showsPlaceholder("stop"));
    EXPECT_TRUE(picker.buttonOK->isEnabled());

    // A record renamed to climb out of the folder is never copied, inside or outside.
    CDicomDirSeries* pSeries = missing.GetSeries(0, 0, 0);
    ASSERT_NE(pSeries, nullptr);
    pSeries->SetFileName(0, "../../I11");
    std::vector<unsigned char> outside = {1, 2, 3};
    fs::create_directories(m_dir.File("deep"));
    WriteBytes(m_dir.File("deep/I11"), outside);
    const std::string out = m_dir.File("deep/er/out");
    fs::create_directories(out);
    SelectRows(picker.tableView, {0});
    Script().AnswerPanel({out});
    Script().AnswerAlert(1000);
    picker.buttonCopyToFolder->click();
    EXPECT_EQ(Script().Alerts().back().message, "Some series/files were not copied!");
    EXPECT_EQ(ReadBytes(m_dir.File("deep/I11")), outside);
    EXPECT_TRUE(fs::is_empty(out));

    // The same record in the DICOMDIR file: the file set is refused as a whole.
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-ma", "(0004,1500)=..\\..\\I11", m_folder + "DICOMDIR"}), 0);
    CDicomDir hostile;
    EXPECT_FALSE(hostile.CreateFromDICOMDIR(m_folder.c_str(), "DICOMDIR"));
    TreeDICOMDIR tree;
    tree.setDICOMDIR(&hostile, true, true);
    EXPECT_EQ(Outline(tree), std::vector<std::string>{"DICOMDIR (empty)"});

    for (const char* name : {"../x", "a/../../x", "/etc/passwd", ""})
        EXPECT_FALSE(StaysInsideFolder(name)) << name;
    EXPECT_TRUE(StaysInsideFolder("IMG/S1/I1"));
}

TEST_F(DicomDirWindows, ContentsWindowTicksDownAndCountsUp)
{
    NSSelectCDContents window;
    window.setDICOMDIR(&m_set);
    window.window()->show();
    TreeDICOMDIR& tree = *window.treeDICOMDIR;
    const QModelIndex root = tree.index(0, 0);
    const QModelIndex patient = tree.index(0, 0, root);
    const QModelIndex study1 = tree.index(0, 0, patient);
    const QModelIndex study2 = tree.index(1, 0, patient);
    const auto ticked = [&tree](const QModelIndex& index)
    { return tree.data(index, Qt::CheckStateRole) == Qt::Checked; };
    const auto click = [&window](const QModelIndex& index)
    {
        window.outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        window.onCheckboxChanged();
    };

    click(root);
    for (const QModelIndex& index : {root, patient, study1, study2, tree.index(1, 0, study1)})
        EXPECT_TRUE(ticked(index));
    click(root);
    EXPECT_FALSE(ticked(tree.index(0, 0, study2)));

    // One of two series: nothing above it; the second too: the study, not yet the patient.
    click(tree.index(0, 0, study1));
    EXPECT_FALSE(ticked(study1));
    // The check box of a row as a person clicks it: through the model.
    tree.setData(tree.index(1, 0, study1), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(ticked(study1));
    EXPECT_FALSE(ticked(patient));
    click(study2);
    EXPECT_TRUE(ticked(patient));
    EXPECT_TRUE(ticked(root));
    click(study1);
    EXPECT_FALSE(ticked(tree.index(0, 0, study1)));
    EXPECT_FALSE(ticked(patient));
    EXPECT_FALSE(ticked(root));

    window.okButton()->click();
    EXPECT_EQ(window.closeCode(), 1);
    ASSERT_EQ(window.vcSeries.size(), 1u);
    EXPECT_EQ(window.vcSeries.front(), m_set.GetSeries(0, 1, 0));

    NSSelectCDContents closed;
    closed.setDICOMDIR(&m_set);
    closed.window()->show();
    closed.cancelButton()->click();
    EXPECT_EQ(closed.closeCode(), 0);
    EXPECT_TRUE(closed.vcSeries.empty());
}

// A protected file set: its files are containers, read whole and opened in memory with the
// set's password; a wrong password or a damaged container gives no picture.
TEST_F(DicomDirWindows, PicturesOfProtectedFilesNeedTheSetsPassword)
{
    const std::string file = m_folder + "IMG/S2/I1";
    CDicomDirSeries* pSeries = m_set.GetSeries(0, 0, 1);
    ASSERT_NE(pSeries, nullptr);
    ASSERT_FALSE(SeriesPreviewPicture(m_set, *pSeries).IsNull());
    ASSERT_TRUE(EncryptFile(file.c_str(), file.c_str(), "secret"));
    struct Case
    {
        const char* password;
        bool bPicture;
    };
    for (const Case& c : {Case{"secret", true}, Case{"wrong", false}, Case{"", false}})
    {
        m_set.SetPassword(c.password);
        EXPECT_EQ(!SeriesPreviewPicture(m_set, *pSeries).IsNull(), c.bPicture) << c.password;
    }
    m_set.SetPassword("secret");
    EXPECT_EQ(SeriesPreviewPicture(m_set, *pSeries).Width(), 16);
    std::vector<unsigned char> bytes = ReadBytes(file);
    bytes.resize(bytes.size() / 2);
    WriteBytes(file, bytes);
    EXPECT_TRUE(SeriesPreviewPicture(m_set, *pSeries).IsNull());
}
