// The external dictionary editor: entries typed in its entry window and written on OK load
// into the toolkit's dictionary as the same entries; hostile lines in a file are passed over
// without ending the reading, lines the toolkit loads but the table cannot show are kept, and
// what OK writes back loads as the file did.

#include "HexDictTestSupport.h"

#include "ui/editors/NSAddDictionaryItem.h"
#include "ui/editors/NSEditDictionary.h"

#include "dicom/CDicomDictionary.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using hexdicttest::WindowTest;
using testsupport::ReadText;

namespace
{
struct Typed
{
    const char* group;
    const char* element;
    const char* vr;
    const char* description;
};

class EditDictionaryTest : public WindowTest
{
protected:
    void TearDown() override
    {
        g_clDicomDictionary.InitializeDictionary(nullptr);
        WindowTest::TearDown();
    }
    void AnswerItem(const Typed& typed)
    {
        m_script->AnswerWindow(
            [typed](PlatformWindowController& window)
            {
                auto& item = dynamic_cast<NSAddDictionaryItem&>(window);
                item.textFieldGroup->setText(typed.group);
                item.textFieldElement->setText(typed.element);
                item.textFieldVR->setText(typed.vr);
                item.textFieldDescription->setText(typed.description);
                ASSERT_TRUE(item.buttonOK->isEnabled()) << typed.group << "," << typed.element;
                item.PressOK();
            });
    }

    // The editor opened on the file and closed with OK at once, each alert it then shows
    // answered with OK: what its modal run answers and how many entries its table showed.
    struct OkAtOnce
    {
        int answer;
        uint64_t shown;
    };
    OkAtOnce OpenAndPressOK(const std::string& path, int alerts = 0)
    {
        NSEditDictionary editor;
        editor.setPathName(path);
        uint64_t shown = 0;
        m_script->AnswerWindow(
            [&](PlatformWindowController& window)
            {
                shown = editor.tableEditDictionary->count();
                window.PressOK();
            });
        for (int k = 0; k < alerts; ++k)
            m_script->AnswerAlert(1000);
        const int answer = editor.runModal();
        return {answer, shown};
    }
};
} // namespace

TEST_F(EditDictionaryTest, EntryWindowFiltersWhatIsTyped)
{
    NSAddDictionaryItem item;
    item.window();
    const struct
    {
        QLineEdit* field;
        const char* typed;
        const char* kept;
    } table[] = {{item.textFieldElement, "0x0010", "000"},
                 {item.textFieldGroup, "7fe0", "7FE0"},
                 {item.textFieldGroup, "\u0663\uFF17A", "A"}, // Arabic-Indic and full-width digits
                 {item.textFieldGroup, "zz9", "9"},
                 {item.textFieldVR, "lo", "LO"}};
    for (const auto& row : table)
    {
        row.field->setText(row.typed);
        EXPECT_EQ(row.field->text(), row.kept) << row.typed;
    }
    EXPECT_TRUE(item.buttonOK->isEnabled());
    for (const char* vr : {"XX", "L", "LOX"})
    {
        item.textFieldVR->setText(vr);
        EXPECT_FALSE(item.buttonOK->isEnabled()) << vr;
        EXPECT_FALSE(item.getVR());
    }
    EXPECT_EQ(item.getGroup(), 9u);
    EXPECT_EQ(item.textFieldDescription->maxLength(), NSAddDictionaryItem::kLongestDescription);
}

// Entries typed in the editor, written on OK, load into the toolkit with the same VR and
// description; an entry without a description is written with the dictionary's own.
TEST_F(EditDictionaryTest, WrittenDictionaryLoadsIntoTheToolkitWithTheSameEntries)
{
    const std::string path = m_dir.File("Dictionary.dic");
    std::ofstream(path) << "9 10 LO Old creator\r\n";
    const std::string longest(NSAddDictionaryItem::kLongestDescription, 'd');
    const struct
    {
        Typed typed;
        unsigned short group, element;
        const char* vr;
        std::string description;
    } table[] = {
        {{"0008", "0060", "CS", "Modality of the series"}, 0x0008, 0x0060, "CS", "Modality of the series"},
        {{"6000", "3000", "OW", "Overlay bits"}, 0x6000, 0x3000, "OW", "Overlay bits"},
        {{"0009", "0010", "LO", "New creator"}, 0x0009, 0x0010, "LO", "New creator"}, // replaces the file's line
        {{"0009", "1001", "UN", longest.c_str()}, 0x0009, 0x1001, "UN", longest},
        {{"0010", "0010", "PN", ""}, 0x0010, 0x0010, "PN", "Patient's Name"},
        {{"0029", "0000", "UL", "Group length"}, 0x0029, 0x0000, nullptr, ""}, // never kept
    };
    NSEditDictionary editor;
    editor.setPathName(path);
    m_script->AnswerWindow(
        [&](PlatformWindowController&)
        {
            EXPECT_EQ(editor.tableEditDictionary->count(), 1u);
            for (const auto& row : table)
            {
                AnswerItem(row.typed);
                Click(editor.buttonInsertRow);
            }
            editor.PressOK();
        });
    ASSERT_EQ(editor.runModal(), 1);
    EXPECT_EQ(editor.tableEditDictionary->objectValue("Group", 0), "0x0008");
    EXPECT_EQ(editor.tableEditDictionary->objectValue("Description", 3), "Patient's Name");

    const std::string text = ReadText(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "8 60 CS Modality of the series\r\n");
    EXPECT_EQ(text.find("\n\r"), std::string::npos);
    EXPECT_EQ(text.find("29 0 "), std::string::npos);
    EXPECT_EQ(text.find("Old creator"), std::string::npos);

    ASSERT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
    for (const auto& row : table)
    {
        if (row.vr == nullptr)
            continue;
        EXPECT_EQ(std::string(g_clDicomDictionary.GetVR(row.group, row.element)), row.vr) << row.typed.group;
        EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(row.group, row.element)), row.description)
            << row.typed.group << "," << row.typed.element;
    }
    EXPECT_EQ(DictionaryFile::Read(path).size(), 5u);
}

TEST_F(EditDictionaryTest, HostileLinesArePassedOverAndTheRestIsKept)
{
    const std::string path = m_dir.File("Hostile.txt");
    {
        std::ofstream file(path, std::ios::binary);
        file << "# a comment line\n"
             << "8 60 CS First\r\n"
             << "zz yy CS letters\n"
             << "8 61\n"             // no VR
             << "8 62 XYZ long VR\n" // not a standard code
             << "8 63 QQ unknown VR\n"
             << "10 0 UL group length\n"
             << std::string(5000, '7') << " 1 LO huge numbers and line\n"
             << "12345678 9ABCDEF0 LO only the low bits\n"
             << "0x19 0x1010 DS Prefixed\n"
             << std::string("9 1002 LO with\0nul", 18) << "\n"
             << "8 60 LO Second wins\n"
             << std::string("\xff\xfe\x00\x01 binary\n", 12) << "a 20 SH last line without end";
    }
    DictionaryFileLines kept;
    DictionaryFileText passed;
    const DictionaryFileEntries entries = DictionaryFile::Read(path, &kept, &passed);
    // The whole lines the toolkit passes over are kept as they are.
    const std::vector<std::string> passedOver = {"# a comment line\n", "zz yy CS letters\n", "8 61\n",
                                                 "8 62 XYZ long VR\n", std::string("\xff\xfe\x00\x01 binary\n", 12)};
    EXPECT_EQ(passed.passedOver, passedOver);
    std::vector<std::string> lines;
    for (const auto& [key, entry] : entries)
        lines.push_back(DictionaryFile::Line(entry));
    // The toolkit reads a long line in pieces of 1022 characters: the last piece of the huge
    // one is an entry to it, and so here.
    const std::vector<std::string> expected = {"8 60 LO Second wins\r\n",
                                               "9 1002 LO with\r\n",
                                               "A 20 SH last line without end\r\n",
                                               "19 1010 DS Prefixed\r\n",
                                               "5678 DEF0 LO only the low bits\r\n",
                                               "7777 1 LO huge numbers and line\r\n"};
    EXPECT_EQ(lines, expected);
    // What the toolkit loads and the table cannot show stays as it stands.
    EXPECT_EQ(kept, (DictionaryFileLines{{0x00080063, "8 63 QQ unknown VR"}, {0x00100000, "10 0 UL group length"}}));

    // Written back by OK, the file loads into the toolkit with every kept entry.
    NSEditDictionary editor;
    editor.setPathName(path);
    m_script->AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
    m_script->AnswerAlert(1000);
    ASSERT_EQ(editor.runModal(), 1);
    std::string joined;
    for (const std::string& line : passedOver)
        joined += line;
    joined += expected[0] + "8 63 QQ unknown VR\r\n" + expected[1] + expected[2] + "10 0 UL group length\r\n" +
              expected[3] + expected[4] + expected[5];
    EXPECT_EQ(ReadText(path), joined);
    ASSERT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
    EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(0x000A, 0x0020)), "last line without end");
    EXPECT_EQ(std::string(g_clDicomDictionary.GetVR(0x5678, 0xDEF0)), "LO");

    // The toolkit's own reader takes the hostile file without harm too.
    std::ofstream(m_dir.File("raw.txt"), std::ios::binary) << std::string(70000, 'A') << "\n8 60 CS x\n";
    EXPECT_TRUE(g_clDicomDictionary.InitializeDictionary(m_dir.File("raw.txt").c_str()));
}

// The toolkit stops reading at the first empty line: the editor shows what it loads, and OK
// without a change brings nothing after that line into force and drops no comment.
TEST_F(EditDictionaryTest, OkWithoutAChangeKeepsWhatTheToolkitLoadsAndEveryComment)
{
    const std::string path = m_dir.File("Commented.txt");
    const std::string original = "# My private tags (keep this line)\n"
                                 "0009 0010 LO My creator\n"
                                 "\n"
                                 "0008 0020 DA My study date\n"
                                 "# below the blank line\n";
    std::ofstream(path, std::ios::binary) << original;
    ASSERT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
    const std::string loadedStudyDate = static_cast<const char*>(g_clDicomDictionary.GetDescription(0x0008, 0x0020));
    ASSERT_NE(loadedStudyDate, "My study date");
    const OkAtOnce closed = OpenAndPressOK(path);
    ASSERT_EQ(closed.answer, 1);
    EXPECT_EQ(closed.shown, 1u);
    const std::string written = ReadText(path);
    EXPECT_NE(written.find("# My private tags (keep this line)\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\n\n0008 0020 DA My study date\n# below the blank line\n"), std::string::npos) << written;
    ASSERT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
    EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(0x0008, 0x0020)), loadedStudyDate);
    EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(0x0009, 0x0010)), "My creator");
}

TEST_F(EditDictionaryTest, DeleteAndCancelAndAFileThatCannotBeWritten)
{
    const std::string path = m_dir.File("Two.dic");
    const std::string original = "8 60 CS Modality with a long description here\r\n10 10 PN Name\r\n";
    std::ofstream(path) << original;
    for (const bool accept : {false, true})
    {
        NSEditDictionary editor;
        editor.setPathName(path);
        m_script->AnswerWindow(
            [&](PlatformWindowController&)
            {
                EXPECT_EQ(editor.boxDictionary->title(), "Two.dic");
                ASSERT_EQ(editor.tableEditDictionary->count(), 2u);
                Click(editor.buttonDeleteRow); // row 0 is selected on opening
                EXPECT_EQ(editor.tableEditDictionary->count(), 1u);
                accept ? editor.PressOK() : editor.PressCancel();
            });
        EXPECT_EQ(editor.runModal(), accept ? 1 : 0);
        EXPECT_EQ(ReadText(path), accept ? "10 10 PN Name\r\n" : original);
    }

    // Into a folder that is not there: the editor says so and stays up.
    NSEditDictionary editor;
    editor.setPathName(m_dir.File("no/such/Dictionary.dic"));
    m_script->AnswerWindow(
        [&](PlatformWindowController& window)
        {
            window.PressOK();
            EXPECT_TRUE(window.isInModalRun());
            window.PressCancel();
        });
    m_script->AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 0);
    ASSERT_EQ(m_script->Alerts().size(), 1u);
    EXPECT_EQ(m_script->Alerts()[0].message, "Dictionary.dic\nThe dictionary could not be written.");
}

// OK without a change keeps everything the toolkit loaded from the file (lower-case and other
// unknown VR codes, element 0000, a long description), and the editor names the lines it
// cannot show.
TEST_F(EditDictionaryTest, OkWithoutAChangeKeepsEveryLineTheToolkitLoads)
{
    const std::string path = m_dir.File("Vendor.dic");
    std::ofstream(path, std::ios::binary) << "0009 0010 LO Vendor creator\n"
                                          << "0009 1002 cs Vendor code\r\n"
                                          << "0009 1004 Ds Vendor spacing\n"
                                          << "0019 0000 UL Group length\n"
                                          << "0019 1001 X Short code\n"
                                          << "0029 1010 SH " << std::string(200, 'd') << "\n";
    const std::vector<std::pair<unsigned short, unsigned short>> tags = {
        {0x0009, 0x0010}, {0x0009, 0x1002}, {0x0009, 0x1004}, {0x0019, 0x0000}, {0x0019, 0x1001}, {0x0029, 0x1010}};
    const auto loaded = [&]
    {
        EXPECT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
        std::vector<std::string> out;
        for (const auto& [g, e] : tags)
            out.push_back(std::string(g_clDicomDictionary.GetVR(g, e)) + " " +
                          static_cast<const char*>(g_clDicomDictionary.GetDescription(g, e)));
        return out;
    };
    const std::vector<std::string> before = loaded();
    EXPECT_EQ(before[1], "cs Vendor code");

    const OkAtOnce closed = OpenAndPressOK(path, 1);
    ASSERT_EQ(closed.answer, 1);
    EXPECT_EQ(closed.shown, 2u);
    ASSERT_EQ(m_script->Alerts().size(), 1u);
    EXPECT_EQ(m_script->Alerts()[0].message,
              "Vendor.dic\nThese lines cannot be shown here; they are kept as they are:\n"
              "0009 1002 cs Vendor code\n0009 1004 Ds Vendor spacing\n0019 0000 UL Group length\n"
              "0019 1001 X Short code");
    EXPECT_EQ(loaded(), before);
}
