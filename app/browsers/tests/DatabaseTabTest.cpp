// The database tab as a person uses it: files imported through the Database menu, found with
// the search form, and acted on from the result table. What the tab stored is read back with
// the sqlite3 program; what it opened is compared with the series model's own images.

#include "commands/tests/CommandsFixture.h"
#include "shell/tests/ServeEvents.h"
#include "commands/tests/FileSetJudge.h"

#include "browsers/DatabaseActions.h"
#include "browsers/DatabaseCommands.h"
#include "browsers/DatabaseImports.h"
#include "browsers/NSViewDBSeries.h"
#include "browsers/NSViewDatabase.h"
#include "browsers/TableDBStudy.h"
#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"

#include "PlatformDesktop.h"
#include "PlatformImageQt.h"
#include "PlatformZip.h"
#include "PlatformNotice.h"
#include "core/tests/TestSupport.h"
#include "network/NetSettings.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/NSSetStudyStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QTableView>
#include <QUrl>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;
using namespace commands_test;

namespace
{
struct StudyFile
{
    std::string name;
    std::string id;
    std::string date;
    std::string modality;
    std::string study;
    std::string series;
    std::string sop;
    std::string description;
};

// Pixel (x, y) of the test images: 8 x 8 blocks of four grey levels.
int BlockValue(int x, int y)
{
    return ((x / 8 + y / 8) % 4) * 250 + 100;
}

// A 64 x 64 16-bit grey file of one study, written by dump2dcm.
std::string WriteStudyFile(const TempDir& dir, const std::string& folder, const StudyFile& f)
{
    fs::create_directories(dir.File(folder));
    std::vector<int> values;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            values.push_back(BlockValue(x, y));
    const std::string base = folder + "/" + f.sop;
    const std::string lines = "(0002,0010) UI =LittleEndianExplicit\n"
                              "(0008,0005) CS [ISO_IR 100]\n"
                              "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                              "(0008,0018) UI [" +
                              f.sop + "]\n(0008,0020) DA [" + f.date + "]\n(0008,0060) CS [" + f.modality +
                              "]\n(0008,103e) LO [" + f.description + "]\n(0010,0010) PN [" + f.name +
                              "]\n(0010,0020) LO [" + f.id + "]\n(0020,000d) UI [" + f.study + "]\n(0020,000e) UI [" +
                              f.series + "]\n(0020,0013) IS [1]\n" + GreyLines(64, 64, 16, 12, 0) +
                              "(0028,1050) DS [475]\n(0028,1051) DS [1000]\n";
    return DumpedPixelFile(dir, base, lines, Words(values));
}

// Four patients (the database keeps their names with blanks for the component marks);
// ABCDE^FGH has a CT and an MR series in one study. The names carry the
// characters that a pattern match would treat as wildcards, and a quote.
const std::vector<StudyFile>& Studies()
{
    static const std::vector<StudyFile> studies = {
        {"ABCDE^FGH", "12", "20240110", "CT", "1.2.826.1.1", "1.2.826.1.1.1", "1.2.826.1.1.1.1", "Head CT"},
        {"ABCDE^FGH", "12", "20240110", "MR", "1.2.826.1.1", "1.2.826.1.1.2", "1.2.826.1.1.2.1", ""},
        {"O'BRIEN^PAT", "123", "20240215", "MR", "1.2.826.1.2", "1.2.826.1.2.1", "1.2.826.1.2.1.1", "Knee"},
        {"100%_DONE^X", "7", "20231201", "US", "1.2.826.1.3", "1.2.826.1.3.1", "1.2.826.1.3.1.1", "Liver"},
        {"100XYDONE^Y", "8", "20231202", "US", "1.2.826.1.4", "1.2.826.1.4.1", "1.2.826.1.4.1.1", "Kidney"},
    };
    return studies;
}

class DatabaseTab : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The empty database of the build stands for the program's resources.
        PlatformFolders::SetResourcesFolder(LUMORA_DB_RESOURCES);
        CommandsTest::SetUp();
        ASSERT_NE(m_delegate->getDatabaseView(), nullptr);
    }

    void TearDown() override
    {
        CommandsTest::TearDown();
        PlatformFolders::SetResourcesFolder("");
    }

    NSViewDatabase& tab() { return *m_delegate->getDatabaseView(); }
    std::string DatabaseFolder() const { return m_dir.File("Documents/Merid Data/Database"); }

    std::string Sql(const std::string& query)
    {
        return testsupport::RunTool({LUMORA_TOOL_SQLITE3, DatabaseFolder() + "/MeridDBv3.db", query}).output;
    }

    // Writes the studies' files into one folder per series and imports the tree through the
    // Database menu.
    void ImportStudies()
    {
        for (const StudyFile& f : Studies())
            WriteStudyFile(m_dir, "source/" + f.id + "/" + f.series, f);
        HeldNoticeDelays notices;
        m_script.AnswerPanel({m_dir.File("source")});
        ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
        QApplication::processEvents();
        EXPECT_EQ(PlatformNotice::CurrentMessage(), "The folder has been imported successfully");
    }

    // The Patient Name column of the result table, row by row.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int row = 0; row < tab().tableDBStudy->numberOfRowsInTableView(); ++row)
            names.push_back(tab().tableDBStudy->objectValue("Patient Name", row).toStdString());
        return names;
    }

    // Selects the rows as Ctrl-clicks do; the table tells the tab.
    void SelectRows(const std::vector<int>& rows)
    {
        QItemSelectionModel* selection = tab().tableStudy->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(tab().tableDBStudy->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The rows come in the order the folders were imported, which the file system decides.
    std::vector<std::string> SortedNames()
    {
        std::vector<std::string> names = Names();
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs an import command on the chosen path, answering its panel and its warning; the
    // warning it showed, none when it showed none.
    std::optional<AlertRequest> ImportWarning(const char* command, const std::string& chosen)
    {
        const size_t alerts = m_script.Alerts().size();
        HeldNoticeDelays notices;
        m_script.AnswerPanel({chosen});
        m_script.AnswerAlert(1000);
        if (!Perform(command) || m_script.Alerts().size() <= alerts)
            return std::nullopt;
        return m_script.Alerts().back();
    }

    int RowOf(const std::string& name)
    {
        const std::vector<std::string> names = Names();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
};
} // namespace

TEST_F(DatabaseTab, StartUpMakesTheDatabaseFolderFromTheTemplate)
{
    const std::string folder = DatabaseFolder();
    EXPECT_TRUE(fs::is_regular_file(folder + "/MeridDBv3.db"));
    EXPECT_EQ(std::string(static_cast<const char*>(DNL_GetDBFile())), folder + "/MeridDBv3.db");
    EXPECT_EQ(std::string(static_cast<const char*>(DNL_GetImageFolder())), folder + "/");
    EXPECT_EQ(UserDefaults::GetString("Merid Database Folder").value_or(""),
              QUrl::fromLocalFile(QString::fromStdString(folder + "/")).toString().toStdString());
    EXPECT_EQ(Sql("select count(*) from PATIENT;"), "0\n");
}

TEST_F(DatabaseTab, ImportedFilesAreStoredAndRegistered)
{
    ImportStudies();
    EXPECT_EQ(Sql("select PATIENT_NAME, PATIENT_ID from PATIENT order by PATIENT_ID;"),
              "ABCDE^FGH|12\nO'BRIEN^PAT|123\n100%_DONE^X|7\n100XYDONE^Y|8\n");
    const std::string counts =
        Sql("select MODALITIES_IN_STUDY, SERIES_IN_STUDY from STUDY where STUDY_INSTANCE_UID = '1.2.826.1.1';");
    EXPECT_TRUE(counts == "CT/MR|2\n" || counts == "MR/CT|2\n") << counts;
    // Every image row names a copy in the storage tree, under its SOP Instance UID.
    const std::string paths = Sql("select IMAGE_PATH_NAME from IMAGE order by SOP_INSTANCE_UID;");
    std::istringstream lines(paths);
    size_t nFiles = 0;
    for (std::string line; std::getline(lines, line); ++nFiles)
    {
        EXPECT_EQ(line.rfind(DatabaseFolder() + "/", 0), 0u) << line;
        EXPECT_TRUE(fs::is_regular_file(line)) << line;
    }
    EXPECT_EQ(nFiles, Studies().size());

    // A second import of the same files updates the same rows.
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("source")});
    ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
    EXPECT_EQ(Sql("select count(*) from PATIENT; select count(*) from SERIES; select count(*) from IMAGE;"),
              "4\n5\n5\n");
}

TEST_F(DatabaseTab, SearchFindsStudiesByNameIDDateAndModality)
{
    ImportStudies();
    struct Case
    {
        const char* name;
        const char* id;
        std::string date;
        std::vector<const char*> modalities; // the filter is on when any is given
        std::vector<std::string> expected;   // patient names of the rows, sorted
    };
    const std::vector<Case> cases = {
        {"", "", "", {}, {"100%_DONE X", "100XYDONE Y", "ABCDE FGH", "O'BRIEN PAT"}},
        {"abc", "", "", {}, {"ABCDE FGH"}},
        {"*abc*", "", "", {}, {"ABCDE FGH"}},
        {"", "12", "", {}, {"ABCDE FGH", "O'BRIEN PAT"}},
        {"o'b", "", "", {}, {"O'BRIEN PAT"}},
        // Pattern characters match only themselves.
        {"100%", "", "", {}, {"100%_DONE X"}},
        {"100_", "", "", {}, {}},
        {"%", "", "", {}, {}},
        {"' OR 1=1 --", "", "", {}, {}},
        {"", "", "20240101-20240131", {}, {"ABCDE FGH"}},
        {"", "", "20231202-20231202", {}, {"100XYDONE Y"}},
        {"", "", "20231201-20240215", {}, {"100%_DONE X", "100XYDONE Y", "ABCDE FGH", "O'BRIEN PAT"}},
        {"", "", "", {"MR"}, {"ABCDE FGH", "O'BRIEN PAT"}},
        {"", "", "", {"US"}, {"100%_DONE X", "100XYDONE Y"}},
    };
    for (const Case& c : cases)
    {
        tab().onButtonClearFields();
        tab().editPatientName->setText(c.name);
        tab().editPatientID->setText(c.id);
        if (!c.modalities.empty())
        {
            tab().checkModalityFilter->setChecked(true);
            for (QCheckBox* box : tab().checkModality)
                box->setChecked(std::find_if(c.modalities.begin(), c.modalities.end(),
                                             [box](const char* code)
                                             { return box->text() == code; }) != c.modalities.end());
        }
        tab().find(c.date);
        EXPECT_EQ(SortedNames(), c.expected) << c.name << " " << c.id << " " << c.date;
    }
    // A listed study offers only the series of the chosen modality.
    tab().checkModality[1]->setChecked(true);
    tab().checkModality[2]->setChecked(false);
    tab().find("");
    SelectRows({RowOf("ABCDE FGH")});
    ASSERT_EQ(tab().comboSeries->count(), 1);
    EXPECT_EQ(tab().vcResultsSeries.at(0).MODALITY, "MR");
    EXPECT_EQ(tab().comboSeries->itemText(0).toStdString(), "Series 1");
}

namespace
{
// Patients whose names and IDs begin alike, stored as a peer's data sets by the node's store.
void StorePatientsSharingPrefixes(const TempDir& dir)
{
    const struct
    {
        const char* name;
        const char* id;
        const char* study;
    } patients[] = {
        {"DOE^JOHN", "1", "1.2.826.5.1"},
        {"DOE^JOHN", "12", "1.2.826.5.2"},
        {"DOE^JOHNNY", "1", "1.2.826.5.3"},
        {"M\xC3\x9CLLER^HANS", "40", "1.2.826.5.4"},
    };
    int n = 0;
    for (const auto& p : patients)
    {
        const std::string base = dir.File("stored" + std::to_string(++n));
        std::ofstream(base + ".txt") << "(0008,0005) CS [ISO_IR 192]\n"
                                        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                        "(0008,0018) UI ["
                                     << p.study << ".1.1]\n(0008,0020) DA [20240301]\n(0008,0060) CS [OT]\n"
                                     << "(0010,0010) PN [" << p.name << "]\n(0010,0020) LO [" << p.id
                                     << "]\n(0020,000d) UI [" << p.study << "]\n(0020,000e) UI [" << p.study
                                     << ".1]\n(0020,0013) IS [1]\n"
                                     << GreyLines(2, 2, 16, 12, 0) << "(7fe0,0010) OW 1\\2\\3\\4\n";
        ASSERT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "--write-dataset", "--write-xfer-little", base + ".txt",
                           base + ".set"}),
                  0);
        const std::vector<unsigned char> bytes = ReadBytes(base + ".set");
        CDicomFile* file = nullptr;
        CStringA log;
        ASSERT_TRUE(
            WriteFileToDatabase(nullptr, bytes.data(), bytes.size(), CStringA("1.2.840.10008.1.2.1"), file, log))
            << static_cast<const char*>(log);
        delete file;
    }
}
} // namespace

// The name filter takes a name as the list shows it (blanks between the components) in any
// case, of any letters; Selected Patient Studies lists the selected study's patient only, not
// the others whose names or IDs begin the same way.
TEST_F(DatabaseTab, NamesMatchAsShownAndSelectedPatientStudiesKeepsToThePatient)
{
    StorePatientsSharingPrefixes(m_dir);
    const std::vector<std::string> does = {"DOE JOHN", "DOE JOHN", "DOE JOHNNY"};
    const struct
    {
        const char* typed;
        std::vector<std::string> expected;
    } cases[] = {
        {"DOE^JOHN", does},
        {"DOE JOHN", does},
        {"doe john", does},
        {"Doe Johnny", {"DOE JOHNNY"}},
        {"M\xC3\x9CLLER", {"M\xC3\x9CLLER HANS"}},
        {"m\xC3\xBCller hans", {"M\xC3\x9CLLER HANS"}},
        {"muller", {}},
    };
    for (const auto& c : cases)
    {
        tab().onButtonClearFields();
        tab().editPatientName->setText(QString::fromUtf8(c.typed));
        tab().find("");
        EXPECT_EQ(SortedNames(), c.expected) << c.typed;
    }

    tab().onButtonClearFields();
    tab().onButtonSearchAll();
    ASSERT_EQ(Names().size(), 4u);
    int row = -1;
    for (int i = 0; i < 4; ++i)
        if (tab().tableDBStudy->objectValue("Patient Name", i) == "DOE JOHN" &&
            tab().tableDBStudy->objectValue("Patient ID", i) == "1")
            row = i;
    ASSERT_GE(row, 0);
    SelectRows({row});
    ASSERT_TRUE(Perform("onMenuDatabaseResultsSelectedPatientStudies:"));
    ASSERT_EQ(Names(), std::vector<std::string>{"DOE JOHN"});
    EXPECT_EQ(tab().tableDBStudy->objectValue("Patient ID", 0).toStdString(), "1");
    EXPECT_EQ(tab().tableDBStudy->vcResultsStudy.at(0).STUDY_INSTANCE_UID, "1.2.826.5.1");
}

TEST_F(DatabaseTab, DateButtonsWorkOutTheirDays)
{
    struct Case
    {
        QDate today;
        std::string yesterday;
        std::string last7;
    };
    const Case cases[] = {
        {QDate(2024, 3, 1), "20240229-20240229", "20240224-20240301"},
        {QDate(2023, 3, 1), "20230228-20230228", "20230223-20230301"},
        {QDate(2026, 1, 3), "20260102-20260102", "20251228-20260103"},
        {QDate(2026, 12, 30), "20261229-20261229", "20261224-20261230"},
    };
    for (const Case& c : cases)
    {
        const std::string today = NSViewDatabase::DicomDate(c.today);
        EXPECT_EQ(NSViewDatabase::TodayCondition(c.today), today + "-" + today);
        EXPECT_EQ(NSViewDatabase::YesterdayCondition(c.today), c.yesterday);
        EXPECT_EQ(NSViewDatabase::Last7DaysCondition(c.today), c.last7);
    }
}

TEST_F(DatabaseTab, SelectedRowsListTheirSeriesAndEnableTheCommands)
{
    ImportStudies();
    tab().clearSearchResults();
    EXPECT_FALSE(Enabled(12091));
    tab().onButtonSearchAll();
    // The first row is selected by the search itself.
    EXPECT_TRUE(tab().buttonOpen->isEnabled());
    EXPECT_TRUE(Enabled(12091));
    EXPECT_TRUE(Enabled(12099));
    SelectRows({RowOf("ABCDE FGH"), RowOf("O'BRIEN PAT")});
    std::vector<std::string> items;
    for (int i = 0; i < tab().comboSeries->count(); ++i)
        items.push_back(tab().comboSeries->itemText(i).toStdString());
    // One item per series of both studies; the MR series without description is named by its
    // place in its study.
    ASSERT_EQ(tab().vcResultsSeries.size(), 3u);
    std::vector<std::string> modalities;
    for (const NSDBSeries& each : tab().vcResultsSeries)
        if (each.GetPatientName() == "ABCDE^FGH")
            modalities.push_back(each.MODALITY);
    const std::string unnamed = modalities == std::vector<std::string>{"MR", "CT"} ? "Series 1" : "Series 2";
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Head CT", "Knee", unnamed}));
    SelectRows({});
    EXPECT_FALSE(tab().buttonOpen->isEnabled());
    EXPECT_FALSE(tab().comboSeries->isEnabled());
    EXPECT_FALSE(Enabled(12091));
    // Nothing selected, nothing to send.
    EXPECT_FALSE(tab().buttonSendToCSTORE->isEnabled());
}

TEST_F(DatabaseTab, OpenShowsTheStoredSeriesInTheTile)
{
    ImportStudies();
    tab().editPatientName->setText("o'brien");
    tab().onButtonSearchAll();
    ASSERT_EQ(Names(), std::vector<std::string>{"O'BRIEN PAT"});
    ASSERT_TRUE(Perform("onMenuDatabaseResultsOpen:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_NE(series(), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(series()->GetDicomFile(0)->GetSOPInstanceUID())), "1.2.826.1.2.1.1");
    NSViewFrames& view = *m_delegate->getFramesView();
    EXPECT_FALSE(view.isHidden());
    ServeEventsUntil([&] { return view.tilesShowTheirFrames(); });
    ASSERT_TRUE(view.tilesShowTheirFrames());
    const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect dest, source;
    ASSERT_TRUE(view.imageRectsOfTile(0, dest, source));
    const QImage model = ToQImage(*series()->GetFrame(0)->GetUIImage()).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(source, QRect(0, 0, 64, 64));
    std::set<QRgb> levels;
    for (int by = 4; by < 64; by += 8)
        for (int bx = 4; bx < 64; bx += 8)
        {
            const int sx = dest.x() + bx * dest.width() / 64, sy = dest.y() + by * dest.height() / 64;
            ASSERT_EQ(grab.pixel(sx, sy), model.pixel(bx, by)) << bx << "," << by;
            levels.insert(model.pixel(bx, by));
        }
    // The four grey levels of the stored pixels are there, not a blank tile.
    EXPECT_EQ(levels.size(), 4u);
}

// The window that shows the result comes to the front: the database window at start, the main
// window with the images after the database's Open.
TEST_F(DatabaseTab, TheWindowOfTheResultComesToTheFront)
{
    const auto activeIs = [](QWidget* window)
    {
        ServeEventsUntil([&] { return QApplication::activeWindow() == window; });
        return QApplication::activeWindow() == window;
    };
    EXPECT_TRUE(activeIs(m_delegate->getSecondWindow()));
    ImportStudies();
    tab().onButtonSearchAll();
    ASSERT_TRUE(Perform("onMenuDatabaseResultsOpen:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    EXPECT_TRUE(activeIs(m_delegate->getMainWindow()));
}

TEST_F(DatabaseTab, OpenOfAStudyWhoseFilesWentAwayWarns)
{
    ImportStudies();
    tab().editPatientID->setText("7");
    tab().onButtonSearchAll();
    ASSERT_EQ(Names(), std::vector<std::string>{"100%_DONE X"});
    fs::remove_all(
        Sql("select SERIES_PATH from SERIES where SERIES_INSTANCE_UID = '1.2.826.1.3.1';")
            .substr(0, Sql("select SERIES_PATH from SERIES where SERIES_INSTANCE_UID = '1.2.826.1.3.1';").find('\n')));
    m_script.AnswerAlert(1000);
    tab().onButtonOpen();
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The series could not be found!");
    EXPECT_EQ(doc().getSeriesCount(), 0u);
}

TEST_F(DatabaseTab, DeleteRemovesRowsAndFoldersAndSearchesAgain)
{
    ImportStudies();
    const std::string patientPath = Sql("select PATIENT_PATH from PATIENT where PATIENT_ID = '123';");
    ASSERT_FALSE(patientPath.empty());
    const std::string patientFolder = patientPath.substr(0, patientPath.find('\n'));
    ASSERT_TRUE(fs::is_directory(patientFolder));
    tab().onButtonSearchAll();
    SelectRows({RowOf("O'BRIEN PAT")});

    // CANCEL keeps everything.
    m_script.AnswerAlert(1001);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsDelete:"));
    EXPECT_EQ(Sql("select count(*) from PATIENT;"), "4\n");

    const std::string images = Sql("select count(*) from IMAGE;");
    const std::string theirs = Sql("select count(*) from IMAGE where SERIES_PRKEY in (select SERIES_PRKEY from "
                                   "SERIES where STUDY_INSTANCE_UID = '1.2.826.1.2');");
    ASSERT_NE(theirs, "0\n");
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsDelete:"));
    // The question names the patient, the study and how many images go.
    const std::string question = m_script.Alerts().back().message;
    EXPECT_NE(question.find("O'BRIEN PAT"), std::string::npos) << question;
    EXPECT_NE(question.find("ID 123"), std::string::npos) << question;
    EXPECT_NE(question.find(Sql("select STUDY_DATE from STUDY where STUDY_INSTANCE_UID = '1.2.826.1.2';").substr(0, 8)),
              std::string::npos)
        << question;
    EXPECT_NE(question.find(" " + theirs.substr(0, theirs.size() - 1) + " image"), std::string::npos) << question;
    EXPECT_EQ(Sql("select PATIENT_ID from PATIENT order by PATIENT_ID;"), "12\n7\n8\n");
    // No image row is left naming the deleted series.
    EXPECT_EQ(Sql("select count(*) from IMAGE where SERIES_PRKEY not in (select SERIES_PRKEY from SERIES);"), "0\n");
    EXPECT_EQ(std::stoll(Sql("select count(*) from IMAGE;")), std::stoll(images) - std::stoll(theirs));
    EXPECT_EQ(Sql("select count(*) from STUDY where STUDY_INSTANCE_UID = '1.2.826.1.2';"), "0\n");
    EXPECT_FALSE(fs::exists(patientFolder));
    // The earlier search ran again.
    EXPECT_EQ(SortedNames(), (std::vector<std::string>{"100%_DONE X", "100XYDONE Y", "ABCDE FGH"}));
}

TEST_F(DatabaseTab, DeleteWithTheModalityFilterKeepsTheOtherSeries)
{
    ImportStudies();
    tab().checkModalityFilter->setChecked(true);
    tab().checkModality[1]->setChecked(true); // MR
    tab().editPatientID->setText("12");
    tab().onButtonSearchAll();
    SelectRows({RowOf("ABCDE FGH")});
    m_script.AnswerAlert(1000);
    tab().onButtonDelete();
    EXPECT_EQ(Sql("select MODALITY from SERIES where STUDY_PRKEY = (select STUDY_PRKEY from STUDY where "
                  "STUDY_INSTANCE_UID = '1.2.826.1.1');"),
              "CT\n");
}

TEST_F(DatabaseTab, StudyStatusIsWrittenAndShown)
{
    ImportStudies();
    tab().editPatientID->setText("8");
    tab().onButtonSearchAll();
    ASSERT_EQ(tab().tableDBStudy->objectValue("Status", 0).toStdString(), "Unread");
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& dialog = dynamic_cast<NSSetStudyStatus&>(window);
            EXPECT_TRUE(dialog.radioButton1->isChecked());
            dialog.radioButton2->click();
            dialog.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuDatabaseResultsSetStudyStatus:"));
    EXPECT_EQ(Sql("select STUDY_STATUS from STUDY where STUDY_INSTANCE_UID = '1.2.826.1.4';"), "1\n");
    EXPECT_EQ(tab().tableDBStudy->objectValue("Status", 0).toStdString(), "Read");

    // Unread only now leaves it out.
    tab().checkUnreadStudies->setChecked(true);
    tab().onButtonSearchAll();
    EXPECT_TRUE(Names().empty());
}

TEST_F(DatabaseTab, SeriesWindowListsTheSeriesOfTheSelectedStudies)
{
    ImportStudies();
    tab().onButtonSearchAll();
    SelectRows({RowOf("ABCDE FGH"), RowOf("100XYDONE Y")});
    std::vector<std::string> rows;
    m_script.AnswerWindow(
        [&rows](PlatformWindowController& window)
        {
            auto& series = dynamic_cast<NSViewDBSeries&>(window);
            for (int row = 0; row < series.tableDBSeries->numberOfRowsInTableView(); ++row)
                rows.push_back(series.tableDBSeries->objectValue("Modality", row).toStdString() + " " +
                               series.tableDBSeries->objectValue("Patient Name", row).toStdString() + " " +
                               series.tableDBSeries->objectValue("Link", row).toStdString());
            EXPECT_TRUE(series.buttonOpenSeries->isEnabled());
            series.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuDatabaseResultsSelecteStudySeries:"));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"CT ABCDE FGH No", "MR ABCDE FGH No", "US 100XYDONE Y No"}));
}

TEST_F(DatabaseTab, SendingTheActiveSeriesStoresItsFiles)
{
    const std::string path = WriteStudyFile(m_dir, "open", Studies()[2]);
    ASSERT_NE(Open(path), nullptr);
    EXPECT_TRUE(Enabled(1120));
    HeldNoticeDelays notices;
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The series has been imported successfully");
    const std::string stored = Sql("select IMAGE_PATH_NAME from IMAGE;");
    ASSERT_FALSE(stored.empty());
    const std::string file = stored.substr(0, stored.find('\n'));
    EXPECT_EQ(fs::path(file).filename().string(), "1.2.826.1.2.1.1");
    // DCMTK reads the written file back with its identity.
    const std::string dump = DumpText(m_dir, file);
    EXPECT_NE(dump.find("O'BRIEN^PAT"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1.2.826.1.2.1.1"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(fs::path(file).parent_path() / "DICOMDIR"));
}

TEST_F(DatabaseTab, CommaSeparatedExportNumbersTheSelectedRows)
{
    ImportStudies();
    tab().onButtonSearchAll();
    SelectRows({RowOf("O'BRIEN PAT"), RowOf("100XYDONE Y")});
    const std::string out = m_dir.File("results.csv");
    m_script.AnswerPanel({out});
    ASSERT_TRUE(Perform("onMenuDatabaseResultsExportToTextFile:"));
    const std::string text = testsupport::ReadText(out);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    const std::string first =
        std::to_string(RowOf("O'BRIEN PAT") + 1) + ",O'BRIEN PAT,123,,,,,,,20240215,,,MR,1,1,1,Unread\n";
    EXPECT_NE(text.find("Status\n"), std::string::npos) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(RowOf("100XYDONE Y") + 1) + ",100XYDONE Y,8,"), std::string::npos) << text;
}

// Values with a comma, a quote or a line break keep their column: they are quoted as the network
// tab's export quotes them, and a spreadsheet reader (Python's csv module) splits the line back
// into the same seventeen fields.
TEST_F(DatabaseTab, CommaSeparatedExportQuotesFieldsThatWouldShiftColumns)
{
    ImportStudies();
    tab().onButtonSearchAll();
    const int row = RowOf("O'BRIEN PAT");
    NSDBStudy& study = tab().tableDBStudy->vcResultsStudy[static_cast<size_t>(row)];
    study.INSTITUTION_NAME = "Hospital, East";
    study.STUDY_DESCRIPTION = "Chest \"low dose\"";
    study.REFER_PHYSICIAN = "two\nlines";
    SelectRows({row});
    const std::string out = m_dir.File("quoted.csv");
    m_script.AnswerPanel({out});
    ASSERT_TRUE(Perform("onMenuDatabaseResultsExportToTextFile:"));
    const std::string text = testsupport::ReadText(out);
    const std::string line = std::to_string(row + 1) +
                             ",O'BRIEN PAT,123,,,\"Hospital, East\",\"two\nlines\",,,20240215,,\"Chest \"\"low "
                             "dose\"\"\",MR,1,1,1,Unread\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    if (std::string(LUMORA_TOOL_PYTHON3).empty())
        GTEST_SKIP() << "python3 not found";
    const std::string fields = m_dir.File("fields.txt");
    ASSERT_EQ(RunTool({LUMORA_TOOL_PYTHON3, "-c",
                       "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
                       "open(sys.argv[2],'w').write('|'.join(str(len(r)) for r in rows)+'/'+rows[1][5]+'/'+rows[1][6]"
                       "+'/'+rows[1][11])",
                       out, fields}),
              0);
    EXPECT_EQ(testsupport::ReadText(fields), "17|17/Hospital, East/two\nlines/Chest \"low dose\"");
}

TEST_F(DatabaseTab, FoldersAddedInPlaceKeepTheirFilesWhenDeleted)
{
    const std::string file = WriteStudyFile(m_dir, "elsewhere/a/b/c", Studies()[3]);
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("elsewhere")});
    ASSERT_TRUE(Perform("onMenuDatabaseAddFolderToDatabase:"));
    EXPECT_EQ(Sql("select PATH_IS_LINK from SERIES;"), "1\n");
    EXPECT_EQ(Sql("select IMAGE_PATH_NAME from IMAGE;"), file + "\n");
    tab().onButtonSearchAll();
    ASSERT_EQ(Names(), std::vector<std::string>{"100%_DONE X"});
    m_script.AnswerAlert(1000);
    tab().onButtonDelete();
    EXPECT_EQ(Sql("select count(*) from PATIENT; select count(*) from SERIES;"), "0\n0\n");
    EXPECT_TRUE(fs::is_regular_file(file));
}

TEST_F(DatabaseTab, DICOMDIRImportCopiesTheFileSet)
{
    for (const StudyFile& f : {Studies()[0], Studies()[1]})
        WriteStudyFile(m_dir, "set/" + f.series, f);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    ASSERT_TRUE(Perform("onMenuDatabaseImportDICOMDIRToDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The DICOMDIR has been imported successfully");
    EXPECT_EQ(m_delegate->getPathURL(), m_dir.File("set/DICOMDIR"));
    EXPECT_EQ(Sql("select count(*) from SERIES where PATH_IS_LINK = 0; select FILES_IN_STUDY from STUDY;"), "2\n2\n");
    const std::string stored = Sql("select IMAGE_PATH_NAME from IMAGE order by 1;");
    EXPECT_EQ(stored.rfind(DatabaseFolder(), 0), 0u) << stored;
}

// An import shows what it stored: the result table lists the imported studies, and only them,
// without a search.
TEST_F(DatabaseTab, ImportsListWhatTheyStored)
{
    ImportStudies();
    EXPECT_EQ(SortedNames(), (std::vector<std::string>{"100%_DONE X", "100XYDONE Y", "ABCDE FGH", "O'BRIEN PAT"}));

    WriteStudyFile(m_dir, "set/one",
                   {"NEW^ONE", "99", "20240301", "CT", "1.2.826.1.9", "1.2.826.1.9.1", "1.2.826.1.9.1.1", "New"});
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    ASSERT_TRUE(Perform("onMenuDatabaseImportDICOMDIRToDatabase:"));
    EXPECT_EQ(Names(), std::vector<std::string>{"NEW ONE"});
}

// A DICOMDIR import that does not import everything says what it did and what not, and one that
// imports nothing is a failure; the removable-media walk counts only complete file sets.
TEST_F(DatabaseTab, DICOMDIRImportSaysWhatWasNotImported)
{
    std::vector<std::string> files;
    for (const StudyFile& f : {Studies()[0], Studies()[1], Studies()[2]})
        files.push_back(WriteStudyFile(m_dir, "set/" + f.series, f));
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    const std::string image = files[0];
    const struct
    {
        std::string path;
        std::vector<size_t> removed; // the files gone before this import
        const char* message;
        std::string informative;
    } cases[] = {
        {image, {}, "The DICOMDIR was not imported", "The file " + image + " is not a DICOMDIR."},
        {m_dir.File("gone/DICOMDIR"),
         {},
         "The DICOMDIR was not imported",
         "The file " + m_dir.File("gone/DICOMDIR") + " does not exist."},
        {m_dir.File("set/DICOMDIR"),
         {1, 2},
         "Some series were not imported",
         "1 of 3 series were imported; 2 could not be read:"},
        {m_dir.File("set/DICOMDIR"),
         {0},
         "The DICOMDIR was not imported",
         "0 of 3 series were imported; 3 could not be read:"},
    };
    for (const auto& c : cases)
    {
        for (size_t k : c.removed)
            fs::remove(files[k]);
        m_script.AnswerPanel({c.path});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(Perform("onMenuDatabaseImportDICOMDIRToDatabase:"));
        ASSERT_FALSE(m_script.Alerts().empty()) << c.path;
        const AlertRequest& alert = m_script.Alerts().back();
        EXPECT_EQ(alert.message, c.message) << c.path;
        EXPECT_EQ(alert.informative.rfind(c.informative, 0), 0u) << alert.informative;
        for (size_t k : c.removed)
            EXPECT_NE(alert.informative.find(fs::path(files[k]).filename().string()), std::string::npos)
                << alert.informative;
    }
    EXPECT_EQ(Sql("select SERIES_INSTANCE_UID from SERIES;"), Studies()[0].series + "\n");

    // Every file is gone now: the file set below a medium's folder failed, none was imported.
    uint64_t nFailed = 0, nImported = 0;
    ImportDicomDirsInFolderTree(m_dir.File("set"), nFailed, nImported);
    EXPECT_EQ(nFailed, 1u);
    EXPECT_EQ(nImported, 0u);
}

TEST_F(DatabaseTab, RepairRegistersTheStorageTreeAgain)
{
    ImportStudies();
    const std::string before = Sql("select IMAGE_PATH_NAME from IMAGE order by 1;");
    const std::string studies = Sql("select count(*) from STUDY;");
    const std::string images = Sql("select count(*) from IMAGE;");
    HeldNoticeDelays notices;
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseRepairDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(m_script.Alerts().back().title, "Vistrel");
    // The question names the database, how many studies and images it checks, and what goes.
    const std::string question = m_script.Alerts().back().message;
    EXPECT_NE(question.find(tab().getDBName()), std::string::npos) << question;
    EXPECT_NE(question.find(" " + studies.substr(0, studies.size() - 1) + " studies"), std::string::npos) << question;
    EXPECT_NE(question.find(" " + images.substr(0, images.size() - 1) + " images"), std::string::npos) << question;
    EXPECT_NE(question.find("files that are missing are removed"), std::string::npos) << question;
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The database repaired successfully");
    // The rows name the stored files where they lie, as before.
    EXPECT_EQ(Sql("select IMAGE_PATH_NAME from IMAGE order by 1;"), before);
    EXPECT_EQ(Sql("select count(*) from PATIENT; select count(*) from STUDY;"), "4\n4\n");
}

TEST_F(DatabaseTab, ZipArchiveHoldsTheSeriesUnderADICOMDIR)
{
    ImportStudies();
    tab().editPatientID->setText("12");
    tab().onButtonSearchAll();
    SelectRows({RowOf("ABCDE FGH")});
    const std::string archive = m_dir.File("out.zip");
    m_script.AnswerPanel({archive});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsCreateZipFile:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The zip file created successfully");
    const testsupport::ToolResult listing = testsupport::RunTool({LUMORA_TOOL_UNZIP, "-Z1", archive});
    EXPECT_NE(listing.output.find("DICOMDIR\n"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("PAT00001/SER00001/IM000001"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("PAT00001/SER00002/IM000001"), std::string::npos) << listing.output;
    // DCMTK and dicom3tools read the archive's DICOMDIR, whose every File ID is valid.
    fs::create_directories(m_dir.File("unpacked"));
    ASSERT_EQ(RunTool({LUMORA_TOOL_UNZIP, "-q", archive, "-d", m_dir.File("unpacked")}), 0);
    const testsupport::ToolResult dump =
        testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", m_dir.File("unpacked/DICOMDIR")});
    EXPECT_NE(dump.output.find("1.2.826.1.1.2"), std::string::npos) << dump.output << dump.errors;
    filesetjudge::ExpectConformingFileSet(m_dir.File("unpacked/DICOMDIR"),
                                          {"PAT00001/SER00001/IM000001", "PAT00001/SER00002/IM000001"});
}

TEST_F(DatabaseTab, CopiesNumberTheSeriesFoldersOfAPatient)
{
    ImportStudies();
    tab().editPatientID->setText("8");
    tab().onButtonSearchAll();
    const std::string destination = m_dir.File("copies");
    fs::create_directories(destination);
    for (int n = 0; n < 2; ++n)
    {
        m_script.AnswerPanel({destination});
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(Perform("onMenuDatabaseResultsCopyToFolder:"));
        EXPECT_EQ(m_script.Alerts().back().message, "The series was copied successfully!");
    }
    for (const char* folder : {"Series0001", "Series0002"})
        EXPECT_TRUE(fs::is_regular_file(destination + "/100XYDONE Y/" + folder + "/1.2.826.1.4.1.1")) << folder;

    // A series whose stored files are gone is reported, for the copy and for the ZIP archive.
    for (const NSDBSeries& each : tab().selectedSeries())
        fs::remove_all(each.SERIES_PATH);
    m_script.AnswerPanel({destination});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsCopyToFolder:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The series could not be copied!");
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsCreateZipFile:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The zip file could not be created");
}

TEST_F(DatabaseTab, PatientFolderNamesStayInsideTheirParent)
{
    const struct
    {
        std::string name;
        std::string folder;
    } cases[] = {{"..", "No patient name"},
                 {"a/b", "a b"},
                 {".", "No patient name"},
                 {"", "No patient name"},
                 {"SMITH JOHN", "SMITH JOHN"}};
    for (const auto& c : cases)
        EXPECT_EQ(DatabaseActions::PatientFolderName(c.name), c.folder) << c.name;
}

TEST_F(DatabaseTab, SpreadsheetExportNumbersItsLinesFromOne)
{
    ImportStudies();
    tab().onButtonSearchAll();
    SelectRows({RowOf("O'BRIEN PAT"), RowOf("100XYDONE Y")});
    const std::string out = m_dir.File("Results.xls");
    FakeDesktopOpener opener;
    m_script.AnswerPanel({out});
    tab().buttonExportSpreadsheet->click();
    const std::string text = testsupport::ReadText(out);
    EXPECT_EQ(text.rfind("#\tPATIENT NAME\t", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n1\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n2\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\t1.2.826.1.2\t"), std::string::npos) << text;
    ASSERT_EQ(opener.Urls().size(), 1u);
    EXPECT_EQ(opener.Urls()[0], QUrl::fromLocalFile(QString::fromStdString(out)).toString().toStdString());
}

TEST_F(DatabaseTab, ZipImportRegistersTheArchivedFilesAndLeavesNoTemporaryFolder)
{
    for (const StudyFile& f : {Studies()[2], Studies()[3]})
        WriteStudyFile(m_dir, "zipped/" + f.series, f);
    const std::string archive = m_dir.File("in.zip");
    ASSERT_TRUE(PlatformZip::CreateFromFolder(m_dir.File("zipped"), archive));
    const std::string caches = PlatformFolders::CachesFolder();
    const auto entries = [&caches]()
    { return std::distance(fs::directory_iterator(caches), fs::directory_iterator()); };
    const auto before = entries();
    HeldNoticeDelays notices;
    m_script.AnswerPanel({archive});
    ASSERT_TRUE(Perform("onMenuDatabaseImportZipFileToDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The zip file has been imported successfully");
    EXPECT_EQ(Sql("select PATIENT_ID from PATIENT order by 1;"), "123\n7\n");
    EXPECT_EQ(entries(), before);

    // A file that is no archive.
    std::ofstream(m_dir.File("bad.zip")) << "not a zip";
    m_script.AnswerPanel({m_dir.File("bad.zip")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(Perform("onMenuDatabaseImportZipFileToDatabase:"));
    EXPECT_EQ(m_script.Alerts().back().message, "The zip file could not be decompressed!");
}

TEST_F(DatabaseTab, DICOMDIRsBelowAFolderAreCountedOnceEach)
{
    WriteStudyFile(m_dir, "volume/disc/a", Studies()[2]);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("volume/disc/"), false, true));
    WriteStudyFile(m_dir, "volume/other/b", Studies()[3]);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("volume/other/"), false, true));
    // Only the exact name counts, and a loop of links ends.
    fs::rename(m_dir.File("volume/other/DICOMDIR"), m_dir.File("volume/other/dicomdir"));
    fs::create_directory_symlink(m_dir.File("volume"), m_dir.File("volume/disc/loop"));
    uint64_t nFailed = 0, nImported = 0;
    ImportDicomDirsInFolderTree(m_dir.File("volume"), nFailed, nImported);
    EXPECT_EQ(nImported, 1u);
    EXPECT_EQ(nFailed, 0u);
    EXPECT_EQ(Sql("select PATIENT_ID from PATIENT;"), "123\n");
}

TEST_F(DatabaseTab, SetupMovesTheDatabaseToTheChosenFolder)
{
    const std::string chosen = m_dir.File("elsewhere");
    fs::create_directories(chosen);
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = dynamic_cast<NSSelectDBFolder&>(window);
            EXPECT_EQ(dialog.textFolder->text().toStdString(), DatabaseFolder() + "/");
            dialog.onButtonSelect();
            dialog.PressOK();
        });
    m_script.AnswerPanel({chosen});
    ASSERT_TRUE(Perform("onMenuDatabaseDatabaseSetup:"));
    EXPECT_EQ(DatabaseFolderPath().value_or(""), chosen + "/");
    EXPECT_TRUE(fs::is_regular_file(chosen + "/MeridDBv3.db"));
    EXPECT_EQ(std::string(static_cast<const char*>(DNL_GetImageFolder())), chosen + "/");

    // Cancel changes nothing.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuDatabaseDatabaseSetup:"));
    EXPECT_EQ(DatabaseFolderPath().value_or(""), chosen + "/");
}

TEST_F(DatabaseTab, SendingTheActiveStudyWritesEachOfItsSeries)
{
    for (const StudyFile& f : {Studies()[0], Studies()[1], Studies()[2]})
        ASSERT_NE(Open(WriteStudyFile(m_dir, "open/" + f.series, f)), nullptr);
    m_delegate->activateSeries(doc().getSeries(0UL));
    HeldNoticeDelays notices;
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveStudyToDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The study has been imported successfully");
    EXPECT_EQ(Sql("select SERIES_INSTANCE_UID from SERIES order by 1;"), "1.2.826.1.1.1\n1.2.826.1.1.2\n");
}

// Every import road applies the checks a received file meets: a file whose study is stored for
// another patient, or whose SOP Instance UID is stored in another study, is not added, the
// warning names it with the reason, and the stored image and its rows stay as they were.
namespace
{
// The empty folders below the root, by path.
std::set<std::string> EmptyFolders(const std::string& root)
{
    std::set<std::string> empty;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory() && fs::is_empty(it->path()))
            empty.insert(it->path().string());
    return empty;
}
} // namespace

// A folder walk goes on past a folder that fails (here the top folder: a file without a Study
// Instance UID) and the warning names the series it could not store.
TEST_F(DatabaseTab, AFolderWalkVisitsEveryFolderAfterOneFails)
{
    const StudyFile zipped = {"ZIP^ONE",          "31",    "20240301", "CT", "1.2.826.1.31", "1.2.826.1.31.1",
                              "1.2.826.1.31.1.1", "Zipped"};
    const struct
    {
        const char* command;
        std::string tree, chosen;
        std::vector<StudyFile> stored;
        std::string studies; // every stored study afterwards
    } roads[] = {
        {"onMenuDatabaseImportFolderToDatabase:",
         "walk",
         m_dir.File("walk"),
         {Studies()[0], Studies()[2]},
         Studies()[0].study + "\n" + Studies()[2].study + "\n"},
        {"onMenuDatabaseImportZipFileToDatabase:",
         "zipped",
         m_dir.File("zipped.zip"),
         {zipped},
         Studies()[0].study + "\n" + Studies()[2].study + "\n" + zipped.study + "\n"},
    };
    for (const auto& road : roads)
    {
        StudyFile broken = Studies()[3];
        broken.study = "";
        WriteStudyFile(m_dir, road.tree, broken);
        for (const StudyFile& f : road.stored)
            WriteStudyFile(m_dir, road.tree + "/" + f.id + "/" + f.series, f);
        if (road.chosen != m_dir.File(road.tree))
        {
            ASSERT_TRUE(PlatformZip::CreateFromFolder(m_dir.File(road.tree), road.chosen));
        }
        const std::optional<AlertRequest> alert = ImportWarning(road.command, road.chosen);
        ASSERT_TRUE(alert) << road.command << " " << PlatformNotice::CurrentMessage();
        EXPECT_EQ(alert->message, "Some series were not imported") << road.command;
        EXPECT_EQ(alert->informative.rfind("1 series could not be imported:", 0), 0u) << alert->informative;
        EXPECT_NE(alert->informative.find(broken.sop), std::string::npos) << alert->informative;
        EXPECT_EQ(Sql("select STUDY_INSTANCE_UID from STUDY order by 1;"), road.studies) << road.command;
    }
}

TEST_F(DatabaseTab, ImportsRefuseWhatContradictsTheStoredStudies)
{
    const StudyFile& stored = Studies()[2];
    WriteStudyFile(m_dir, "first/" + stored.series, stored);
    {
        HeldNoticeDelays notices;
        m_script.AnswerPanel({m_dir.File("first")});
        ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
    }
    const std::string rows = "select p.PATIENT_ID, t.STUDY_INSTANCE_UID, i.SOP_INSTANCE_UID, i.IMAGE_PATH_NAME from "
                             "IMAGE i join SERIES s on s.SERIES_PRKEY = i.SERIES_PRKEY join STUDY t on t.STUDY_PRKEY "
                             "= s.STUDY_PRKEY join PATIENT p on p.PATIENT_PRKEY = t.PATIENT_PRKEY;";
    const std::string before = Sql(rows);
    const std::string storedFile = before.substr(before.rfind('|') + 1, before.size() - before.rfind('|') - 2);
    ASSERT_TRUE(fs::is_regular_file(storedFile)) << before;
    const std::string bytes = testsupport::ReadText(storedFile);

    const StudyFile otherPatient = {"OTHER^ONE",  "555",           "20240215",        "MR",
                                    stored.study, "1.2.826.1.2.7", "1.2.826.1.2.7.1", "Other"};
    const StudyFile otherStudy = {"NEW^TWO", "77", "20240301", "CT", "1.2.826.1.8", "1.2.826.1.8.1", stored.sop, "New"};
    const std::string otherPatientFile = WriteStudyFile(m_dir, "clash/" + otherPatient.series, otherPatient);
    const std::string otherStudyFile = WriteStudyFile(m_dir, "clash/" + otherStudy.series, otherStudy);
    ASSERT_TRUE(PlatformZip::CreateFromFolder(m_dir.File("clash"), m_dir.File("clash.zip")));
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("clash/"), false, true));
    // A copying import leaves no folder of its own behind for the files it refused.
    const std::set<std::string> emptyBefore = EmptyFolders(DatabaseFolder());
    const struct
    {
        const char* command;
        std::string chosen;
    } roads[] = {
        {"onMenuDatabaseImportFolderToDatabase:", m_dir.File("clash")},
        {"onMenuDatabaseAddFolderToDatabase:", m_dir.File("clash")},
        {"onMenuDatabaseImportDICOMDIRToDatabase:", m_dir.File("clash/DICOMDIR")},
        {"onMenuDatabaseImportZipFileToDatabase:", m_dir.File("clash.zip")},
    };
    for (const auto& road : roads)
    {
        const std::optional<AlertRequest> alert = ImportWarning(road.command, road.chosen);
        ASSERT_TRUE(alert) << road.command << " " << PlatformNotice::CurrentMessage();
        const std::string said = alert->informative;
        for (const std::string& file : {otherPatientFile, otherStudyFile})
            EXPECT_NE(said.find(fs::path(file).filename().string() + ": "), std::string::npos) << road.command << "\n"
                                                                                               << said;
        EXPECT_NE(said.find("stored for another patient"), std::string::npos) << road.command << "\n" << said;
        EXPECT_NE(said.find("stored in another study"), std::string::npos) << road.command << "\n" << said;
        EXPECT_EQ(Sql(rows), before) << road.command;
        EXPECT_EQ(Sql("select count(*) from PATIENT; select count(*) from STUDY;"), "1\n1\n") << road.command;
        EXPECT_EQ(testsupport::ReadText(storedFile), bytes) << road.command;
        EXPECT_EQ(EmptyFolders(DatabaseFolder()), emptyBefore) << road.command;
    }
}

namespace
{
// Two patients of one study each, each study of two series of two files.
std::vector<StudyFile> SteppedStudyFiles()
{
    std::vector<StudyFile> files;
    for (const auto& [name, id, study] :
         {std::tuple{"ABCDE^FGH", "12", "1.2.826.1.1"}, std::tuple{"O'BRIEN^PAT", "123", "1.2.826.1.2"}})
        for (const char* series : {".1", ".2"})
            for (const char* sop : {".1", ".2"})
                files.push_back({name, id, "20240110", "CT", study, std::string(study) + series,
                                 std::string(study) + series + sop, "Stepped"});
    return files;
}

// The regular files below the folder but the database file, sorted.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".db")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The label of the progress window that shows, "" when none does.
std::string ProgressLabel()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
            if (const QLabel* label = window->findChild<QLabel*>())
                return label->text().toStdString();
    return std::string();
}
} // namespace

// The database tab's long commands step under the progress window with Cancel: a timer ticks
// while it shows, a click on Cancel once it names unit k stops the command before that unit,
// what was done is whole (the rows name exactly the stored files, which DCMTK reads; no
// archive is left half-written), and the message says it was cancelled and how far it came.
TEST_F(DatabaseTab, LongCommandsStepUnderTheProgressWindowAndCancelKeepsWhatIsWhole)
{
    for (const StudyFile& f : SteppedStudyFiles())
        WriteStudyFile(m_dir, "set/" + f.series, f);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    const std::string images = "select IMAGE_PATH_NAME from IMAGE order by 1;";
    // Every row names a stored file and every stored file has its row; DCMTK reads each.
    const auto expectRowsAreTheFiles = [&](size_t nFiles)
    {
        std::vector<std::string> rows;
        std::istringstream lines(Sql(images));
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        EXPECT_EQ(rows, FilesBelow(DatabaseFolder()));
        EXPECT_EQ(rows.size(), nFiles);
        for (const std::string& file : rows)
            EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", file}), 0) << file;
    };
    const auto selectAll = [&]()
    {
        tab().onButtonSearchAll();
        std::vector<int> rows(static_cast<size_t>(tab().tableDBStudy->numberOfRowsInTableView()));
        std::iota(rows.begin(), rows.end(), 0);
        SelectRows(rows);
    };
    const std::string zips = m_dir.File("zips"), copies = m_dir.File("copies");
    fs::create_directories(zips);
    fs::create_directories(copies);
    struct Case
    {
        const char* action;
        std::vector<std::string> panel; // the path the panel answers, none when it is not reached
        int nAlerts;                    // the question before a repair or a delete, then the message
        std::string cancelAt;           // the start of the label that the click comes at
        std::string message;
        std::function<void()> prepare, judge;
    };
    const std::vector<Case> cases = {
        // Four files of the first study's two series and one of the other's first series.
        {"onMenuDatabaseImportDICOMDIRToDatabase:",
         {m_dir.File("set/DICOMDIR")},
         1,
         "Importing file 6 from 8",
         "The import was cancelled: 2 studies were imported.",
         [] {},
         [&]
         {
             EXPECT_EQ(Sql("select count(*) from STUDY; select count(*) from SERIES;"), "2\n3\n");
             expectRowsAreTheFiles(5);
             EXPECT_EQ(Names().size(), 2u);
         }},
        // Cancelled while the files are gathered: the archive's name is never asked.
        {"onMenuDatabaseResultsCreateZipFile:",
         {},
         1,
         "Copying file 2 from 5",
         "The zip file was cancelled: no archive was written.",
         selectAll,
         [&] { EXPECT_TRUE(NamesIn(zips).empty()); }},
        // Cancelled while the archive is written: neither it nor a temporary file is left.
        {"onMenuDatabaseResultsCreateZipFile:",
         {zips + "/out.zip"},
         1,
         "Packing entry 4 from",
         "The zip file was cancelled: no archive was written.",
         selectAll,
         [&] { EXPECT_TRUE(fs::is_empty(zips)); }},
        {"onMenuDatabaseResultsCopyToFolder:",
         {copies},
         1,
         "Copying file 3 from 5",
         "The copy was cancelled: 2 of 5 files were written.",
         selectAll,
         [&]
         {
             const std::vector<std::string> copied = FilesBelow(copies);
             EXPECT_EQ(copied.size(), 2u);
             for (const std::string& file : copied)
                 EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", file}), 0) << file;
         }},
        // The rows were made anew: the first patient's folders are walked whole, the other's
        // not. A second repair registers them all again.
        {"onMenuDatabaseRepairDatabase:",
         {},
         2,
         "Adding folder 6 from 8",
         "The repair was cancelled: 1 study was registered again. Repair the database again to register the others.",
         [] {},
         [&]
         {
             EXPECT_EQ(Sql("select count(*) from STUDY;"), "1\n");
             HeldNoticeDelays notices;
             m_script.AnswerAlert(1000);
             ASSERT_TRUE(Perform("onMenuDatabaseRepairDatabase:"));
             EXPECT_EQ(Sql("select count(*) from STUDY; select count(*) from SERIES;"), "2\n3\n");
             expectRowsAreTheFiles(5);
         }},
        {"onMenuDatabaseResultsDelete:",
         {},
         2,
         "Deleting series 2 from 3",
         "The delete was cancelled: 1 of 3 series were deleted.",
         selectAll,
         [&]
         {
             EXPECT_EQ(Sql("select count(*) from SERIES;"), "2\n");
             const std::string left = Sql("select count(*) from IMAGE;");
             expectRowsAreTheFiles(static_cast<size_t>(std::stoul(left)));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action + std::string(" at ") + c.cancelAt);
        c.prepare();
        int nTicks = 0;
        bool bClicked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&]
                         {
                             const std::string label = ProgressLabel();
                             if (label.empty())
                                 return;
                             ++nTicks;
                             if (bClicked || label.rfind(c.cancelAt, 0) != 0)
                                 return;
                             bClicked = true;
                             for (QWidget* window : QApplication::topLevelWidgets())
                                 if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
                                     ClickWithMouse(*window->findChild<QPushButton*>());
                         });
        HeldNoticeDelays notices;
        if (!c.panel.empty())
            m_script.AnswerPanel(c.panel);
        for (int i = 0; i < c.nAlerts; ++i)
            m_script.AnswerAlert(1000);
        const size_t nPanels = m_script.Panels().size();
        watch.start(0);
        ASSERT_TRUE(Perform(c.action));
        watch.stop();
        EXPECT_TRUE(bClicked);
        EXPECT_GT(nTicks, 0);
        EXPECT_EQ(m_script.Panels().size(), nPanels + c.panel.size());
        ASSERT_FALSE(m_script.Alerts().empty());
        EXPECT_EQ(m_script.Alerts().back().message, c.message);
        EXPECT_TRUE(ProgressLabel().empty());
        c.judge();
    }
}

namespace
{
// The opens of the files directly in the folders, counted by the kernel (inotify) from the
// counter's making until Take. The closes are watched too: the kernel folds an event into an
// unread one just like it, so two opens in a row would count once.
class FileOpens
{
public:
    explicit FileOpens(const std::vector<std::string>& folders) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        for (const std::string& folder : folders)
            m_folders[inotify_add_watch(m_fd, folder.c_str(), IN_OPEN | IN_CLOSE)] = folder;
    }
    ~FileOpens() { ::close(m_fd); }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // Each file's path and how often it was opened.
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (const char* at = buffer; at < buffer + n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && (event->mask & IN_OPEN) && !(event->mask & IN_ISDIR))
                    ++opens[m_folders[event->wd] + "/" + event->name];
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int m_fd;
    std::map<int, std::string> m_folders;
};
} // namespace

// A copying DICOMDIR import reads each file's header once: every file of the set is opened
// twice, to read it and to copy it (and the first of each series once more while the file set
// is read, to see whether the series is protected), never again to make its rows. The rows
// still name exactly the stored copies, which DCMTK reads.
TEST_F(DatabaseTab, ADICOMDIRImportReadsEachFileOnceAndItsRowsNameTheCopies)
{
    std::map<std::string, std::vector<std::string>> series; // folder: its files
    for (const StudyFile& f : SteppedStudyFiles())
        series[m_dir.File("set/" + f.series)].push_back(WriteStudyFile(m_dir, "set/" + f.series, f));
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    std::vector<std::string> folders, files;
    for (const auto& [folder, inFolder] : series)
    {
        folders.push_back(folder);
        files.insert(files.end(), inFolder.begin(), inFolder.end());
    }
    std::sort(files.begin(), files.end());
    FileOpens opens(folders);
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    ASSERT_TRUE(Perform("onMenuDatabaseImportDICOMDIRToDatabase:"));
    QApplication::processEvents();
    EXPECT_EQ(PlatformNotice::CurrentMessage(), "The DICOMDIR has been imported successfully");
    const std::map<std::string, int> counted = opens.Take();
    for (const auto& [folder, inFolder] : series)
    {
        std::vector<int> times;
        for (const std::string& file : inFolder)
            times.push_back(counted.count(file) != 0 ? counted.at(file) : 0);
        std::sort(times.begin(), times.end());
        EXPECT_EQ(times, (std::vector<int>{2, 3})) << folder;
    }
    std::vector<std::string> rows;
    std::istringstream lines(Sql("select IMAGE_PATH_NAME from IMAGE order by 1;"));
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), files.size());
    EXPECT_EQ(rows, FilesBelow(DatabaseFolder()));
    for (const std::string& row : rows)
    {
        EXPECT_EQ(row.rfind(DatabaseFolder(), 0), 0u) << row;
        EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", row}), 0) << row;
    }
}
