// The open-range dialog through File > Open Range, driven as a person drives it: the DICOMDIR
// chosen in the panel, the way and its numbers typed into the dialog, Open pressed, Done.
// What opened is read back from the document: which files each new series holds.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"

#include "browsers/NSOpenRange.h"
#include "commands/tests/CommandsFixture.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"

#include "PlatformInteraction.h"
#include "UserDefaults.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/HelpBook.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/TreeDICOMDIR.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace dicomfile_test;

namespace
{
// Ten slices f0 ... f9 of one CT series, instance numbers 1 to 10, under a DICOMDIR.
std::string TenSlices(const TempDir& dir)
{
    std::filesystem::create_directories(dir.File("set/ct"));
    for (int n = 0; n < 10; ++n)
    {
        const std::string name = "set/ct/f" + std::to_string(n);
        const std::string path = MakeDicom(dir, name,
                                           GreyLines(16, 16, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" +
                                               std::to_string(n + 1) + "]\n",
                                           Words(std::vector<int>(256, 10 * n)));
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.9." + std::to_string(n + 1), "-m",
                 "(0020,000e)=1.2.3.60", path});
        std::filesystem::remove(dir.File(name + ".raw"));
        std::filesystem::remove(dir.File(name + ".txt"));
    }
    EXPECT_TRUE(NSUtilities::createDICOMDIRAtPath(dir.File("set/"), false, true));
    return dir.File("set/DICOMDIR");
}

// The files of a series by name, in its order ("f2 f4 f6").
std::string FilesOf(const DICOMSeries& series)
{
    std::string names;
    CDicomSeries* pSeries = series.getDICOMSeries();
    for (unsigned long i = 0; pSeries != nullptr && i < pSeries->GetDicomFileCount(); ++i)
    {
        const std::string path = static_cast<const char*>(pSeries->GetDicomFile(i)->GetFileName());
        names += (names.empty() ? "" : " ") + std::filesystem::path(path).stem().string();
    }
    return names;
}

class OpenRange : public commands_test::CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        m_dicomdir = TenSlices(m_dir);
    }

    // Runs Open Range on the ten slices; act works the dialog, then Done closes it.
    void Run(const std::function<void(NSOpenRange&)>& act)
    {
        m_script.AnswerPanel({m_dicomdir});
        m_script.AnswerWindow(
            [act](PlatformWindowController& window)
            {
                auto& dialog = dynamic_cast<NSOpenRange&>(window);
                act(dialog);
                dialog.PressCancel();
            });
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenRange:"));
    }

    static void Type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        field->del();
        field->insert(text);
        emit field->textEdited(field->text());
    }

    // Clicks the outline row at this path of rows from the root row ({} is the root).
    static void Choose(NSOpenRange& dialog, const std::vector<int>& rows)
    {
        QModelIndex index = dialog.treeDICOMDIR->index(0, 0);
        for (int row : rows)
            index = dialog.treeDICOMDIR->index(row, 0, index);
        ASSERT_TRUE(index.isValid());
        dialog.outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    std::vector<std::string> Opened()
    {
        std::vector<std::string> files;
        for (unsigned long i = 0; i < m_delegate->getDocument()->getSeriesCount(); ++i)
            files.push_back(FilesOf(*m_delegate->getDocument()->getSeries(i)));
        return files;
    }

    std::string m_dicomdir;
};
} // namespace

// Each way on ten files: what opens, and the estimate in files' worth of memory (rounded down
// for the range and the subset, one piece for sub-series). A second Open works on the whole
// series again.
TEST_F(OpenRange, EachWayOpensItsFilesAndEstimatesTheirMemory)
{
    struct Case
    {
        const char* name;
        int way; // 0 range, 1 sub-series, 2 subset, 3 all
        std::vector<QString> values;
        std::vector<std::string> opened;
        double estimateFiles;
    };
    const Case cases[] = {
        {"range 2-7 step 2", 0, {"2", "7", "2"}, {"f2 f4 f6"}, 3},
        {"range 0-9 step 3", 0, {"0", "9", "3"}, {"f0 f3 f6 f9"}, 3},
        {"every 4th", 2, {"4"}, {"f0 f4 f8"}, 2},
        {"pieces of 4", 1, {"4", "1"}, {"f0 f1 f2 f3", "f4 f5 f6 f7", "f8 f9"}, 4},
        {"pieces of 4 step 2", 1, {"4", "2"}, {"f0 f2", "f4 f6", "f8"}, 2},
        {"negative piece size", 1, {"-3", "1"}, {"f0 f1 f2 f3 f4 f5 f6 f7 f8 f9"}, -1},
        {"all", 3, {}, {"f0 f1 f2 f3 f4 f5 f6 f7 f8 f9"}, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_delegate->performAction("onMenuFileCloseAll:");
        double perFile = 0, estimate = -1, available = 0;
        Run(
            [&](NSOpenRange& dialog)
            {
                QRadioButton* radios[] = {dialog.radioOpenRange, dialog.radioOpenSubSeries, dialog.radioOpenSubset,
                                          dialog.radioOpenAll};
                ASSERT_TRUE(dialog.buttonOpen->isEnabled());
                dialog.radioOpenAll->click();
                perFile = dialog.textFieldMemoryRequired->text().chopped(2).toDouble() / 10;
                radios[c.way]->click();
                QLineEdit* fields[3][3] = {{dialog.textFieldRange1, dialog.textFieldRange2, dialog.textFieldRange3},
                                           {dialog.textFieldSubSeries1, dialog.textFieldSubSeries2, nullptr},
                                           {dialog.textFieldSubSet, nullptr, nullptr}};
                for (size_t i = 0; i < c.values.size(); ++i)
                    Type(fields[c.way][i], c.values[i]);
                dialog.calculateMemRequired(dialog.wayCode());
                const QString shown = dialog.textFieldMemoryRequired->text();
                if (!shown.isEmpty())
                    estimate = shown.chopped(2).toDouble();
                available = dialog.textFieldMemoryAvailable->text().chopped(3).toDouble();
                dialog.buttonOpen->click();
                // The file set is whole again: all files for the next choice.
                dialog.treeSelectionChanged();
                EXPECT_EQ(dialog.textFieldRange2->text(), "9");
            });
        EXPECT_EQ(Opened(), c.opened);
        EXPECT_GT(perFile, 0);
        EXPECT_GT(available, 0);
        if (c.estimateFiles >= 0)
        {
            EXPECT_NEAR(estimate, perFile * c.estimateFiles, 0.01 + perFile * 0.05);
        }
    }
    EXPECT_TRUE(m_script.Alerts().empty());
}

// Entries that open nothing: Step 0, To below From, n of 0; a typed entry keeps its digits and
// signs only.
TEST_F(OpenRange, InvalidEntriesSayWhatIsMissingAndOpenNothing)
{
    Run(
        [&](NSOpenRange& dialog)
        {
            struct Case
            {
                QRadioButton* way;
                QLineEdit* field;
                const char* value;
                const char* message;
            };
            const Case cases[] = {
                {dialog.radioOpenRange, dialog.textFieldRange3, "0", "Please select the number of files"},
                {dialog.radioOpenRange, dialog.textFieldRange2, "-1", "Please select \"From\" and \"To\" files"},
                {dialog.radioOpenSubset, dialog.textFieldSubSet, "0", "Please select the number of files"},
                {dialog.radioOpenSubSeries, dialog.textFieldSubSeries1, "0", "Please select the number of files"},
            };
            for (const Case& c : cases)
            {
                c.way->click();
                Type(c.field, c.value);
                m_script.AnswerAlert(1000);
                dialog.buttonOpen->click();
                ASSERT_FALSE(m_script.Alerts().empty());
                EXPECT_EQ(m_script.Alerts().back().message, c.message);
            }
            dialog.radioOpenRange->click();
            Type(dialog.textFieldRange1, "1a2");
            EXPECT_EQ(dialog.textFieldRange1->text(), "12");
            Type(dialog.textFieldRange1, "abc");
            EXPECT_EQ(dialog.textFieldRange1->text(), "");
            // Choosing the study leaves no series: Open off, every field off, no estimate.
            Choose(dialog, {0, 0});
            EXPECT_FALSE(dialog.buttonOpen->isEnabled());
            EXPECT_EQ(dialog.wayCode(), -1);
            EXPECT_FALSE(dialog.textFieldRange1->isEnabled());
            EXPECT_TRUE(dialog.textFieldMemoryRequired->text().isEmpty());
        });
    EXPECT_EQ(m_delegate->getDocument()->getSeriesCount(), 0u);
    EXPECT_EQ(m_delegate->getPathURL(), m_dicomdir);
}

// A part opened by range is what Revert reads again: the series keeps the records it came from.
TEST_F(OpenRange, ARevertedRangeStaysThatRange)
{
    Run(
        [&](NSOpenRange& dialog)
        {
            Type(dialog.textFieldRange1, "3");
            Type(dialog.textFieldRange2, "5");
            dialog.buttonOpen->click();
        });
    ASSERT_EQ(Opened(), std::vector<std::string>{"f3 f4 f5"});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileRevert:"));
    EXPECT_EQ(Opened(), std::vector<std::string>{"f3 f4 f5"});
}

// The picture of the chosen series follows the tree and the preview box; the texts of each way
// grey with its fields; Help opens the dialog's page.
TEST_F(OpenRange, PreviewAndLabelsFollowTheChoice)
{
    std::vector<std::string> anchors;
    HelpBook::SetOpener([&anchors](const std::string& anchor) { anchors.push_back(anchor); });
    Run(
        [&](NSOpenRange& dialog)
        {
            const QModelIndex root = dialog.treeDICOMDIR->index(0, 0);
            EXPECT_EQ(root.data().toString(), "DICOMDIR");
            EXPECT_TRUE(dialog.outlineView->isExpanded(root));
            // The first series is chosen at the start and shows its first file.
            ASSERT_TRUE(dialog.buttonOpen->isEnabled());
            EXPECT_FALSE(dialog.showsPlaceholder("stop"));
            EXPECT_FALSE(dialog.showsPlaceholder("denied"));
            EXPECT_FALSE(dialog.viewImage->pixmap().isNull());

            struct Case
            {
                QRadioButton* way;
                std::vector<QLabel*> lit;
            };
            const std::vector<QLabel*> labels = {dialog.staticRange1,     dialog.staticRange4,  dialog.staticSubSeries1,
                                                 dialog.staticSubSeries4, dialog.staticSubSet1, dialog.staticSubSet2};
            const Case cases[] = {{dialog.radioOpenRange, {dialog.staticRange1, dialog.staticRange4}},
                                  {dialog.radioOpenSubSeries, {dialog.staticSubSeries1, dialog.staticSubSeries4}},
                                  {dialog.radioOpenSubset, {dialog.staticSubSet1, dialog.staticSubSet2}},
                                  {dialog.radioOpenAll, {}}};
            for (const Case& c : cases)
            {
                c.way->click();
                for (QLabel* label : labels)
                    EXPECT_EQ(label->isEnabled(), std::count(c.lit.begin(), c.lit.end(), label) == 1)
                        << label->text().toStdString();
            }

            dialog.checkBoxImageEnabled->click();
            EXPECT_TRUE(dialog.showsPlaceholder("denied"));
            // With the box off another choice keeps the picture shown.
            dialog.radioOpenRange->click();
            EXPECT_TRUE(dialog.showsPlaceholder("denied"));
            dialog.checkBoxImageEnabled->click();
            EXPECT_FALSE(dialog.showsPlaceholder("denied"));
            EXPECT_FALSE(dialog.showsPlaceholder("stop"));

            // A study is no series: the stop picture, every way's texts grey.
            Choose(dialog, {0, 0});
            EXPECT_TRUE(dialog.showsPlaceholder("stop"));
            EXPECT_FALSE(dialog.buttonOpen->isEnabled());
            for (QLabel* label : labels)
                EXPECT_FALSE(label->isEnabled());
            Choose(dialog, {0, 0, 0});
            EXPECT_FALSE(dialog.showsPlaceholder("stop"));

            for (QPushButton* button : dialog.window()->findChildren<QPushButton*>())
                if (button->text() == "Help")
                    button->click();
        });
    HelpBook::SetOpener(nullptr);
    EXPECT_EQ(anchors, std::vector<std::string>{"file_open_range"});
}
