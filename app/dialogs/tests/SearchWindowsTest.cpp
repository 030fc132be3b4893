// The folder searches and the series preview, driven through their windows: the folder chosen
// in the panel, criteria typed, Search pressed, rows selected, results copied and previewed.

#include "commands/tests/CommandsFixture.h"

#include "browsers/NSSearchForFiles.h"
#include "dialogs/NSSearchForTags.h"
#include "ui/dialogs/NSPreviewSeries.h"
#include "ui/dialogs/NSSearchResult.h"
#include "ui/editors/NSTagDictionary.h"

#include "PlatformImageQt.h"
#include "PlatformNotice.h"
#include "series/FrameDisplay.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>

#include <set>

using namespace commands_test;
namespace fs = std::filesystem;

// Both tables read the same result rows, with a cell addressed by row number and column title. Row
// 0 is a result left at its defaults and row 1 a filled one, so the test covers unset fields as
// well as set ones.
TEST(SearchResultTables, CellsByColumnIdentifier)
{
    // Before setArray the table has no rows to count and must report 0.
    TableSearchForTag table;
    EXPECT_EQ(table.rowCount(), 0);
    auto rows = std::make_shared<NSSearchResults>();
    rows->push_back(std::make_shared<NSSearchResult>());
    auto found = std::make_shared<NSSearchResult>();
    found->patientName = "DOE^JANE";
    found->frames = 3;
    found->tagValue = "Chest Pa";
    found->pathFile = "/a/b/IMG001";
    rows->push_back(found);
    table.setArray(rows);
    EXPECT_EQ(table.rowCount(), 2);
    // A default result counts zero frames and shows that as "0", while its unset name shows as an
    // empty cell.
    EXPECT_EQ(table.cellText(0, "Frames"), "0");
    EXPECT_EQ(table.cellText(0, "Patient Name"), "");
    // The File Name cell holds the last part of the path, so "/a/b/IMG001" gives "IMG001".
    EXPECT_EQ(table.cellText(1, "File Name"), "IMG001");
    EXPECT_EQ(table.cellText(1, "Value"), "Chest Pa");
    EXPECT_EQ(table.cellText(1, "Frames"), "3");
    // A title the table does not know gives an empty cell, and so does row 2, which is one past
    // the last of the two rows.
    EXPECT_EQ(table.cellText(1, "Unknown"), "");
    EXPECT_EQ(table.cellText(2, "Patient Name"), "");
    TableSearchForFiles files;
    files.setArray(rows);
    // The file search table has no Value column: the same row that gave "Chest Pa" above gives an
    // empty cell here.
    EXPECT_EQ(files.cellText(1, "Value"), "");
    EXPECT_EQ(files.cellText(1, "Patient Name"), "DOE^JANE");
}

// Case is levelled by capitalized and not by the matcher, so compareString is tested on words in
// the form capitalized leaves them.
TEST(SearchMatching, PatternsAfterCapitalisation)
{
    // A letter after a space starts a new word and stays upper case. The caret between name parts
    // does not start one, so "DOE^JANE" becomes "Doe^jane".
    EXPECT_EQ(SearchWindow::capitalized("CHEST PA"), "Chest Pa");
    EXPECT_EQ(SearchWindow::capitalized("chest*"), "Chest*");
    EXPECT_EQ(SearchWindow::capitalized("DOE^JANE"), "Doe^jane");
    const struct
    {
        const char* pattern;
        const char* value;
        bool match;
    } cases[] = {
        {"??", "Ab", true},         {"??", "A", false},   {"??", "Abc", false},       {"A?c", "Abc", true},
        {"A?c", "Abcd", false},     {"*a", "Xay", true},  {"*ab", "Caab", false},     {"*", "", true},
        {"?", "", false},           {"", "Any", true},    {"Doe", "Doe^jane", false}, {"Doe*", "Doe^jane", true},
        {"*ane", "Doe^jane", true}, {"D?e", "Doe", true}, {"D?e", "Does", false},     {"Chest*", "Chest Pa", true},
        {"*pa", "Chest Pa", false}, {"a", "", false},     {"**", "Abc", true},        {"*?c", "Abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchWindow::compareString(c.pattern, c.value), c.match) << c.pattern << " / " << c.value;
}

// Both bounds are inclusive and an empty one leaves its side open.
TEST(SearchMatching, DateRanges)
{
    // Dashes and dots in a bound are ignored, so "2024-01-01" works as 20240101, and a bare "*" or
    // "?" sets no limit. A bound that is only a year matches nothing, and neither does a file date
    // of seven digits.
    const struct
    {
        const char* from;
        const char* to;
        const char* date;
        bool match;
    } cases[] = {
        {"20240101", "20241231", "20240101", true},
        {"20240101", "20241231", "20241231", true},
        {"20240101", "20241231", "20250101", false},
        {"2024-01-01", "2024.12.31", "20240615", true},
        {"2024", "", "20240615", false},
        {"", "20240615", "20240615", true},
        {"", "20240614", "20240615", false},
        {"*", "?", "20240615", true},
        {"20240101", "", "2024061", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NSSearchForFiles::compareDate(c.from, c.to, c.date), c.match)
            << c.from << " " << c.to << " " << c.date;
}

namespace
{
// Gives the window tests a known folder tree and one way to open a search window, drive it and
// close it. The temporary folder m_dir and the scripted answers in m_script come from
// CommandsTest.
class SearchWindows : public CommandsTest
{
protected:
    // Three studies in a folder with a subfolder, a text file and a DICOMDIR beside them.
    std::string MakeFolder()
    {
        const std::string folder = m_dir.File("tree");
        fs::create_directories(folder + "/sub");
        // MakeFrames writes its file into m_dir, outside the tree. The rename then moves it in
        // under the wanted name, so the searched folder holds nothing but what is placed here.
        const auto place = [&](const std::string& name, const std::string& target, const std::string& extra, int frames)
        {
            const std::string made = MakeFrames(m_dir, name, frames, extra);
            fs::rename(made, folder + "/" + target);
        };
        // The three files differ in what the tests search for. This one is dated on the first day
        // of 2024 and is the only one given a physician name, (0008,1050).
        place("a", "a.dcm",
              "(0008,0020) DA [20240101]\n(0008,1030) LO [CHEST PA]\n(0008,1050) PN [HOUSE^G]\n"
              "(0020,0010) SH [S1]\n",
              1);
        // Dated on the last day of 2024, to test the upper bound, and the only file with two
        // frames.
        place("b", "b.dcm", "(0008,0020) DA [20241231]\n(0008,1030) LO [ABDOMEN]\n(0020,0010) SH [S2]\n", 2);
        // One day past 2024 and one folder down, so it drops out both of a search over that year
        // and of a search without subfolders.
        place("c", "sub/c.dcm", "(0008,0020) DA [20250101]\n(0008,1030) LO [CHEST LAT]\n", 1);
        std::ofstream(folder + "/notes.txt") << "text";
        // The DICOMDIR is a byte copy of a.dcm. Its content would pass as an image file, so a
        // search can leave it out only by telling it apart in some other way, such as by its name.
        fs::copy_file(folder + "/a.dcm", folder + "/DICOMDIR");
        return folder;
    }

    // Opens the search window through its menu action and runs play while the window is up. The
    // answers for the window and the folder panel are queued first, because Perform does not hand
    // control back to the test until the window has closed.
    template <class Window>
    void RunSearch(const std::string& action, const std::string& folder, std::function<void(Window&)> play)
    {
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto* window = dynamic_cast<Window*>(&controller);
                ASSERT_NE(window, nullptr);
                // Search stays disabled until a folder is chosen. The Browse click takes the panel
                // answer queued below and so enables it.
                EXPECT_FALSE(window->buttonSearch->isEnabled());
                window->buttonBrowse->click();
                EXPECT_TRUE(window->buttonSearch->isEnabled());
                // An ASSERT that fails inside play returns from play alone, so the close box is
                // still pressed afterwards.
                play(*window);
                controller.PressCloseBox();
            });
        m_script.AnswerPanel({folder});
        ASSERT_TRUE(Perform(action));
    }

    // Reduces the results to bare file names, so sub/c.dcm appears as "c.dcm". As this is a set,
    // the order of the rows does not matter and two rows with the same file name count once.
    static std::set<std::string> Names(const SearchWindow& window)
    {
        std::set<std::string> names;
        for (const auto& row : window.results())
            names.insert(fs::path(row->pathFile).filename().string());
        return names;
    }

    // Copying works on the selected rows, so a test has to call this after a search and before it
    // presses Copy.
    static void SelectAll(SearchWindow& window) { window.tableView->selectAll(); }
};
} // namespace

// From List: the dictionary browser starts at the typed element; the chosen one fills the two
// fields in hexadecimal without padding, readies the value field and searches; Cancel keeps
// what was typed.
TEST_F(SearchWindows, ElementChosenFromTheDictionary)
{
    const std::string folder = MakeFolder();
    RunSearch<NSSearchForTags>(
        "onMenuFileSearchFolderForTags:", folder,
        [&](NSSearchForTags& w)
        {
            // Text set from code is not a user's edit, and Qt sends no textEdited for it, so the
            // test reports the change itself through controlTextDidChange.
            w.textFieldGroup->setText("0010");
            w.textFieldElement->setText("0010");
            w.controlTextDidChange();
            w.textFieldValue->setText("x");
            std::string preselected;
            // The browser opens from inside the From List click, so its answer must be queued
            // before the click. The checks on its outcome follow once the click has returned.
            m_script.AnswerWindow(
                [&](PlatformWindowController& controller)
                {
                    auto& browser = dynamic_cast<NSTagDictionary&>(controller);
                    unsigned short group = 0, element = 0;
                    // If the selected row yields no entry, preselected stays empty and the
                    // comparison after the click fails.
                    if (browser.tableTagDictionary->entryOfRow(static_cast<uint64_t>(browser.selectedRow()), group,
                                                               element))
                        preselected = QString::asprintf("%04X,%04X", group, element).toStdString();
                    // The wanted element 0008,1030 is numbered below the preselected 0010,0010,
                    // hence the search backwards.
                    browser.editDescription->setText("0008,1030");
                    browser.buttonFindPrevious();
                    controller.PressOK();
                });
            w.buttonFromList->click();
            EXPECT_EQ(preselected, "0010,0010");
            EXPECT_EQ(w.textFieldGroup->text(), "8");
            EXPECT_EQ(w.textFieldElement->text(), "1030");
            EXPECT_TRUE(w.textFieldValue->isEnabled());
            // The "x" typed for the earlier element must not carry over to the new one, and with
            // the field empty there is nothing for Clear to do.
            EXPECT_TRUE(w.textFieldValue->text().isEmpty());
            EXPECT_FALSE(w.buttonClear->isEnabled());
            // Capitalised, the pattern is "Chest*", which fits "Chest Pa" in a.dcm and "Chest Lat"
            // in c.dcm but not "Abdomen" in b.dcm.
            w.textFieldValue->setText("chest*");
            w.buttonSearch->click();
            EXPECT_EQ(Names(w), (std::set<std::string>{"a.dcm", "c.dcm"}));

            // This time the browser is cancelled, and both the element and the value typed since
            // must still be there.
            m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCancel(); });
            w.buttonFromList->click();
            EXPECT_EQ(w.textFieldGroup->text(), "8");
            EXPECT_EQ(w.textFieldValue->text(), "chest*");
        });
}

TEST_F(SearchWindows, ElementSearchFindsExactlyTheMatchingFiles)
{
    const std::string folder = MakeFolder();
    RunSearch<NSSearchForTags>(
        "onMenuFileSearchFolderForTags:", folder,
        [&](NSSearchForTags& w)
        {
            // The value is typed after the element change has been reported, since taking up
            // another element empties the value field.
            const auto search = [&](const char* group, const char* element, const char* value)
            {
                w.textFieldGroup->setText(group);
                w.textFieldElement->setText(element);
                w.controlTextDidChange();
                w.textFieldValue->setText(value);
                w.buttonSearch->click();
                return Names(w);
            };
            // No element: every DICOM file, never the DICOMDIR or the text file.
            EXPECT_EQ(search("", "", ""), (std::set<std::string>{"a.dcm", "b.dcm", "c.dcm"}));
            EXPECT_EQ(search("0008", "1030", "chest*"), (std::set<std::string>{"a.dcm", "c.dcm"}));
            // Lower case "pa" does not fit the capital P of "Chest Pa".
            EXPECT_EQ(search("0008", "1030", "*pa"), std::set<std::string>{});
            // A star leads the word, so its letters all go to lower case.
            EXPECT_EQ(search("0008", "1030", "*Pa"), std::set<std::string>{});
            // Eight question marks ask for exactly eight characters: "Chest Pa" has eight,
            // "Abdomen" seven and "Chest Lat" nine. The group typed as "8" is the same as "0008".
            EXPECT_EQ(search("8", "1030", "????????"), std::set<std::string>{"a.dcm"});
            // An element without a value asks for the files that hold it. The row then shows the
            // text as the file stores it, "HOUSE^G", not the capitalised form used for matching.
            EXPECT_EQ(search("0008", "1050", ""), std::set<std::string>{"a.dcm"});
            EXPECT_EQ(w.results().front()->tagValue, "HOUSE^G");
            EXPECT_EQ(w.results().front()->patientName, "Test^Patient");
            // Rows: every file holding it, without a value; with a confirmed value only equal ones.
            EXPECT_EQ(search("0028", "0010", ""), (std::set<std::string>{"a.dcm", "b.dcm", "c.dcm"}));
            EXPECT_EQ(w.results().front()->tagValue, "");
            // Rows is a two-byte number with the low byte first, so {16, 0} is 16, the height of
            // all three files.
            const uint8_t sixteen[2] = {16, 0};
            CDicomTag rows(0x0028, 0x0010, 2, sixteen);
            rows.SetVR("US");
            // The confirmed value belongs to element 0028,0010. The search helper types that same
            // element again, which must not drop the value.
            w.setSearchTag(rows);
            EXPECT_EQ(search("0028", "0010", "").size(), 3u);
            const uint8_t other[2] = {17, 0};
            CDicomTag rows17(0x0028, 0x0010, 2, other);
            rows17.SetVR("US");
            // The new tag replaces the confirmed 16 with 17, which no file has. This shows that
            // the value, and not just the presence of the element, decides.
            w.setSearchTag(rows17);
            EXPECT_TRUE(search("0028", "0010", "").empty());
            // Subfolders off.
            w.checkIncludeSubdirectories->setChecked(false);
            // c.dcm matches the pattern too but lies in the subfolder, so a.dcm remains alone.
            EXPECT_EQ(search("0008", "1030", "chest*"), std::set<std::string>{"a.dcm"});
            // A result's frame count.
            search("", "", "");
            // Subfolders are still off, so the rows here are a.dcm with one frame and b.dcm with
            // two.
            for (const auto& row : w.results())
                EXPECT_EQ(row->frames, fs::path(row->pathFile).filename() == "b.dcm" ? 2 : 1);
        });
}

// A confirmed value of a binary element holds for that element only: Clear drops it, another
// element searches without it, and a value chooser that was cancelled confirms nothing.
TEST_F(SearchWindows, ClearAnElementChangeAndACancelledChooserLeaveNoValue)
{
    const std::string folder = MakeFolder();
    const std::set<std::string> all{"a.dcm", "b.dcm", "c.dcm"};
    RunSearch<NSSearchForTags>("onMenuFileSearchFolderForTags:", folder,
                               [&](NSSearchForTags& w)
                               {
                                   // Changes the element and reports it, without touching the
                                   // value field. Searching is kept apart from this, so that a
                                   // test can see what an element change alone leaves behind.
                                   const auto element = [&](const char* group, const char* number)
                                   {
                                       w.textFieldGroup->setText(group);
                                       w.textFieldElement->setText(number);
                                       w.controlTextDidChange();
                                   };
                                   const auto search = [&]
                                   {
                                       w.buttonSearch->click();
                                       return Names(w);
                                   };
                                   // No file has 17 rows, so an empty result means the confirmed
                                   // value is in force and a full one means it is gone.
                                   const uint8_t seventeen[2] = {17, 0};
                                   CDicomTag rows17(0x0028, 0x0010, 2, seventeen);
                                   rows17.SetVR("US");

                                   element("0028", "0010");
                                   w.setSearchTag(rows17);
                                   // Clear is disabled while the value field is empty, and Qt
                                   // ignores click() on a disabled button, so the field is given
                                   // text first.
                                   w.textFieldValue->setText("17");
                                   // This has to hold first: if the value were not in force here,
                                   // the full result after Clear would prove nothing.
                                   ASSERT_TRUE(search().empty()) << "no file has 17 rows";
                                   w.buttonClear->click();
                                   EXPECT_EQ(search(), all);

                                   // Clear dropped the value, so it is confirmed again before the
                                   // element changes from rows to columns.
                                   w.setSearchTag(rows17);
                                   element("0028", "0011");
                                   EXPECT_EQ(search(), all) << "the columns, without the rows' value";

                                   // The element's chooser (the image size window) cancelled: nothing confirmed.
                                   element("0028", "0010");
                                   // Records that the chooser really opened. Without it the checks
                                   // below would also pass if the Value button did nothing.
                                   bool bAsked = false;
                                   m_script.AnswerWindow(
                                       [&](PlatformWindowController& chooser)
                                       {
                                           bAsked = true;
                                           chooser.PressCancel();
                                       });
                                   w.buttonValue->click();
                                   EXPECT_TRUE(bAsked);
                                   EXPECT_TRUE(w.textFieldValue->text().isEmpty());
                                   // Going back to the rows element does not bring back the 17
                                   // confirmed for it earlier.
                                   EXPECT_EQ(search(), all);
                               });
}

TEST_F(SearchWindows, FileSearchCriteriaAndCopy)
{
    const std::string folder = MakeFolder();
    const std::string target = m_dir.File("copies");
    fs::create_directories(target);
    RunSearch<NSSearchForFiles>(
        "onMenuFileSearchFolderForFiles:", folder,
        [&](NSSearchForFiles& w)
        {
            // Sets the name and the two dates and leaves the physician field alone, so a physician
            // typed beforehand still applies to the search.
            const auto search = [&](const char* name, const char* from, const char* to)
            {
                w.textFieldPatientName->setText(name);
                w.textFieldStudyDate->setText(from);
                w.textFieldStudyDateTo->setText(to);
                w.buttonSearch->click();
                return Names(w);
            };
            EXPECT_EQ(search("", "", ""), (std::set<std::string>{"a.dcm", "b.dcm", "c.dcm"}));
            // The stored name is "Test^Patient". "Test" without a star has to match the whole of
            // it and fails, while "test*" is capitalised to "Test*" and fits all three.
            EXPECT_EQ(search("Test", "", ""), std::set<std::string>{});
            EXPECT_EQ(search("test*", "", ""), (std::set<std::string>{"a.dcm", "b.dcm", "c.dcm"}));
            // The file dated 20241231 falls on the upper bound and is kept, and the one dated
            // 20250101 is out by a day.
            EXPECT_EQ(search("*", "2024-01-01", "2024-12-31"), (std::set<std::string>{"a.dcm", "b.dcm"}));
            // A year alone is not a full date, so as a lower bound it matches nothing.
            EXPECT_EQ(search("", "2024", ""), std::set<std::string>{});
            // With no lower bound, the file dated on the upper bound itself is still found.
            EXPECT_EQ(search("", "", "20240101"), std::set<std::string>{"a.dcm"});
            w.textFieldStudyDateTo->clear();
            // Only a.dcm has a physician, "HOUSE^G", which the capitalised pattern "House*" fits.
            // The other two have no such element and drop out.
            w.textFieldPhysicianName->setText("house*");
            EXPECT_EQ(search("", "", ""), std::set<std::string>{"a.dcm"});
            w.textFieldPhysicianName->clear();

            // Copy: both results into a new folder, which gets a DICOMDIR; the copies are whole.
            search("", "2024-01-01", "2024-12-31");
            // Results alone do not enable Copy. It needs a selection, and the rows selected here
            // also serve the two later copies.
            EXPECT_FALSE(w.buttonCopyToFolder->isEnabled());
            SelectAll(w);
            EXPECT_TRUE(w.buttonCopyToFolder->isEnabled());
            m_script.AnswerPanel({target});
            w.buttonCopyToFolder->click();
            EXPECT_EQ(ReadBytes(target + "/a.dcm"), ReadBytes(folder + "/a.dcm"));
            EXPECT_EQ(ReadBytes(target + "/b.dcm"), ReadBytes(folder + "/b.dcm"));
            EXPECT_TRUE(fs::exists(target + "/DICOMDIR"));
            // Again: both exist; "No To All" leaves both as they are and asks once.
            std::ofstream(target + "/a.dcm") << "mine";
            m_script.AnswerPanel({target});
            // One answer is queued for two existing files, because "No To All" given for the first
            // must settle the second as well.
            m_script.AnswerAlert(1003);
            w.buttonCopyToFolder->click();
            // The four bytes of "mine" are still there, so the existing file was not overwritten.
            EXPECT_EQ(ReadBytes(target + "/a.dcm").size(), 4u);
            // Into the folder the files are in: nothing copied, one warning.
            m_script.AnswerPanel({folder});
            m_script.AnswerAlert(1000);
            w.buttonCopyToFolder->click();
            // The source folder is the destination here, so copying would write the files onto
            // themselves. The last alert must be the warning about that.
            EXPECT_EQ(m_script.Alerts().back().message, "Files with the same source and destination were not copied!");
        });
}

// A file that cannot be read no longer stops the copy: the others are copied, the warning names
// the one that failed, and no DICOMDIR describes an incomplete folder.
TEST_F(SearchWindows, CopyGoesOnAfterAFailedFileAndNamesIt)
{
    const std::string folder = MakeFolder();
    const std::string target = m_dir.File("copies");
    fs::create_directories(target);
    RunSearch<NSSearchForFiles>("onMenuFileSearchFolderForFiles:", folder,
                                [&](NSSearchForFiles& w)
                                {
                                    w.buttonSearch->click();
                                    // All three files have to be in the results before one is
                                    // removed, as the copy goes by the rows found earlier.
                                    ASSERT_EQ(Names(w), (std::set<std::string>{"a.dcm", "b.dcm", "c.dcm"}));
                                    // The middle one of the three goes away between search and copy.
                                    fs::remove(folder + "/b.dcm");
                                    SelectAll(w);
                                    m_script.AnswerPanel({target});
                                    // One alert is queued for the whole copy. The failure is
                                    // reported as a summary that lists the full path of the file.
                                    m_script.AnswerAlert(1000);
                                    w.buttonCopyToFolder->click();
                                });
    EXPECT_EQ(ReadBytes(target + "/a.dcm"), ReadBytes(folder + "/a.dcm"));
    // c.dcm came from the subfolder but lands directly in the destination, as copies are not given
    // their source subfolder.
    EXPECT_EQ(ReadBytes(target + "/c.dcm"), ReadBytes(folder + "/sub/c.dcm"));
    ASSERT_FALSE(m_script.Alerts().empty());
    EXPECT_EQ(m_script.Alerts().back().message, "Some files were not copied!\n" + folder + "/b.dcm");
    // Nothing half-written is left beside the copies.
    std::set<std::string> copied;
    for (const auto& entry : fs::directory_iterator(target))
        copied.insert(entry.path().filename().string());
    // Comparing the whole listing also shows that no DICOMDIR was written, since its name would
    // appear in the set.
    EXPECT_EQ(copied, (std::set<std::string>{"a.dcm", "c.dcm"}));
}

// A destination that already holds a file set (a DICOMDIR made by DCMTK over files in a
// subfolder) keeps every record of it: the DICOMDIR stays as it was, and the notice says so.
TEST_F(SearchWindows, CopyIntoAFileSetKeepsItsDicomdir)
{
    const std::string folder = MakeFolder();
    const std::string target = m_dir.File("set");
    fs::create_directories(target + "/SE0001");
    fs::rename(MakeFrames(m_dir, "earlier", 1), target + "/SE0001/IM000001");
    // The tool takes target as the input folder, goes down into subfolders and fills in missing
    // values that a DICOMDIR requires, so a plain test file is enough to make a record.
    const auto made =
        testsupport::RunTool({LUMORA_TOOL_DCMMKDIR, "+id", target, "+D", target + "/DICOMDIR", "+r", "+I"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    // Taken before the copy, so that the DICOMDIR can be compared byte by byte afterwards.
    const std::vector<unsigned char> before = ReadBytes(target + "/DICOMDIR");
    // Makes sure the existing DICOMDIR really refers to the earlier file. Otherwise an unchanged
    // one would not show that a record was kept. File references in it are written with a
    // backslash between the parts.
    ASSERT_NE(DumpText(m_dir, target + "/DICOMDIR").find("SE0001\\IM000001"), std::string::npos);
    // Lives until the end of the test, so it is still in place when the notice is read below.
    HeldNoticeDelays notices;
    RunSearch<NSSearchForFiles>("onMenuFileSearchFolderForFiles:", folder,
                                [&](NSSearchForFiles& w)
                                {
                                    w.buttonSearch->click();
                                    SelectAll(w);
                                    m_script.AnswerPanel({target});
                                    w.buttonCopyToFolder->click();
                                });
    // Lets events already posted run before the notice text is read.
    QApplication::processEvents();
    EXPECT_EQ(ReadBytes(target + "/a.dcm"), ReadBytes(folder + "/a.dcm"));
    EXPECT_EQ(ReadBytes(target + "/DICOMDIR"), before);
    EXPECT_NE(PlatformNotice::CurrentMessage().find("DICOMDIR was left as it was"), std::string::npos)
        << PlatformNotice::CurrentMessage();
}

// The preview shows the file's frame as the series model draws it, annotations aside: the
// middle of a frame without orientation and spacing carries no corner text.
TEST_F(SearchWindows, PreviewShowsTheModelsFrame)
{
    // The file gets a folder of its own, apart from anything else in m_dir.
    const std::string folder = m_dir.File("one");
    fs::create_directories(folder);
    const std::string path = folder + "/f.dcm";
    fs::rename(MakeFrames(m_dir, "f", 2), path);
    CDicomSeries series;
    CStringA p(path.c_str());
    ASSERT_TRUE(series.OpenFile(p));
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& preview = dynamic_cast<NSPreviewSeries&>(controller);
            // The slider runs over files, not frames: the series has one file with two frames, and
            // its maximum is 0.
            EXPECT_EQ(preview.sliderFile->maximum(), 0);
            ASSERT_NE(preview.shownFile(), nullptr);
            EXPECT_GT(preview.tableView->rowCount(), 8);
            CDicomFrame* frame = series.GetFrame(0);
            ASSERT_NE(frame, nullptr);
            // The unique_ptr takes over the image that FillUIImage returns as a bare pointer.
            const std::unique_ptr<PlatformImage> model(
                FillUIImage(frame->GetDicomFile(), frame->GetImage(), 0, false, 0, false, false, 0));
            ASSERT_TRUE(model);
            // Both pictures are brought to the same pixel format, so that equal colours compare as
            // equal values.
            const QImage shown = ToQImage(preview.picture()).convertToFormat(QImage::Format_RGB32);
            const QImage expected = ToQImage(*model).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), expected.size());
            // The sizes agree, so one pair of coordinates serves both pictures. The 4 by 4 block
            // from 6 to 9 lies in the middle of the 16 rows, away from text the preview may draw
            // in the corners.
            for (int y = 6; y < 10; ++y)
                for (int x = 6; x < 10; ++x)
                    EXPECT_EQ(shown.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            controller.PressOK();
        });
    NSPreviewSeries preview;
    // The preview is given a pointer to the series. The series is declared earlier and is
    // therefore destroyed later, so the pointer stays good while the preview exists.
    preview.initWithDicomSeries(&series);
    // PressOK in the scripted answer ends the window with 1.
    EXPECT_EQ(preview.runModal(), 1);
}
