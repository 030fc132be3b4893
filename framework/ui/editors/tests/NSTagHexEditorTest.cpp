// The element hex editor and the file hex editor, driven through their buttons and fields with
// every dialog answered by the scripting seam: adding and deleting bytes, setting a byte, Cancel
// and OK, an element's new value written into a file that dcmdump reads, a file edited and
// exported whose bytes on disk are exactly the edited ones, and empty and one-byte files.

#include "HexDictTestSupport.h"

#include "ui/editors/NSAddBytes.h"
#include "ui/editors/NSFileHexEditor.h"
#include "ui/editors/NSTagHexEditor.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using hexdicttest::WindowTest;
using testsupport::ReadBytes;

namespace
{
using Bytes = std::vector<uint8_t>;

class HexEditorTest : public WindowTest
{
protected:
    // Answers the Add Bytes dialog with a count.
    void AnswerAddBytes(const char* count)
    {
        m_script->AnswerWindow(
            [count](PlatformWindowController& window)
            {
                auto& dialog = dynamic_cast<NSAddBytes&>(window);
                dialog.textFieldNumberOfBytes->setText(count);
                dialog.PressOK();
            });
    }
};
} // namespace

TEST_F(HexEditorTest, AddBytesInsertsZerosAfterTheCursorOrAppendsThem)
{
    const struct
    {
        uint64_t cursor;
        const char* count;
        Bytes expected;
    } table[] = {
        {1, "3", {1, 2, 0, 0, 0, 3}},
        {NSHexView::kNone, "3", {1, 2, 3, 0, 0, 0}},
        {2, "1", {1, 2, 3, 0}},
        {0, "0", {1, 2, 3}}, // nothing to add
    };
    for (const auto& row : table)
    {
        NSTagHexEditor editor;
        editor.initialize();
        const Bytes given = {1, 2, 3};
        editor.setData(given.data(), given.size());
        editor.window();
        editor.hexView->setHighlightedChar(row.cursor);
        AnswerAddBytes(row.count);
        Click(editor.buttonAddBytes);
        EXPECT_EQ(editor.getData(), row.expected) << row.count;
        EXPECT_EQ(editor.textFieldSize->text(), QString("%1 (Bytes)").arg(row.expected.size()));
        // Reload returns to the bytes given.
        Click(editor.buttonReload);
        EXPECT_EQ(editor.getData(), given);
    }
}

TEST_F(HexEditorTest, FieldsKeepWhatTheyMayHoldAndSetWritesTheCursorByte)
{
    NSTagHexEditor editor;
    editor.initialize();
    const Bytes given = {0x41, 0x42, 0x43};
    editor.setData(given.data(), given.size());
    editor.window();
    EXPECT_FALSE(editor.textFieldHEXValue->isEnabled());
    EXPECT_EQ(editor.tableHexValue->rowValue(0), std::nullopt);

    editor.hexView->setHighlightedChar(1);
    editor.hexValueChanged();
    EXPECT_EQ(editor.textFieldHEXValue->text(), "42");
    EXPECT_EQ(editor.textFieldASCIIValue->text(), "B");
    EXPECT_EQ(editor.tableHexValue->rowValue(12), "1");
    EXPECT_EQ(editor.tableHexValue->rowValue(11), std::nullopt);

    const struct
    {
        QLineEdit* field;
        const char* typed;
        const char* kept;
    } typing[] = {{editor.textFieldHEXValue, "G7x", "7"},
                  {editor.textFieldHEXValue, "fF0", "fF"},
                  {editor.textFieldHEXValue, "\u0663A", "A"}, // an Arabic-Indic digit is no hex digit
                  {editor.textFieldASCIIValue, "{", ""},
                  {editor.textFieldASCIIValue, "zq", "z"}};
    for (const auto& row : typing)
    {
        row.field->setText(row.typed);
        editor.controlTextDidChange(row.field);
        EXPECT_EQ(row.field->text(), row.kept) << row.typed;
    }
    EXPECT_TRUE(editor.buttonSetASCIIValue->isEnabled());
    Click(editor.buttonSetASCIIValue);
    EXPECT_EQ(editor.getData(), (Bytes{0x41, 'z', 0x43}));

    editor.textFieldHEXValue->setText("7");
    editor.controlTextDidChange(editor.textFieldHEXValue);
    Click(editor.buttonSetHEXValue);
    EXPECT_EQ(editor.getData(), (Bytes{0x41, 0x07, 0x43}));
    EXPECT_EQ(editor.getDataSize(), 3u);
}

// The editor's bytes become the new value of an OB element; the file written holds them, as
// dcmdump reads it, and Cancel leaves the caller's value as it was.
TEST_F(HexEditorTest, EditedElementValueIsWrittenAndReadBackByDcmdump)
{
    const std::string source = MakeDicom("source", "(0009,0010) LO [LUMORA]\n(0009,1001) OB 01\\02\\03\\04\n");
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(source.c_str()), false));
    CDicomTag* tag = file.GetTag(0x0009, 0x1001);
    ASSERT_NE(tag, nullptr);
    const Bytes given(tag->GetData(), tag->GetData() + tag->GetDataSize());
    ASSERT_EQ(given, (Bytes{1, 2, 3, 4}));

    for (const bool accept : {false, true})
    {
        NSTagHexEditor editor;
        editor.initialize();
        editor.setDescription(tag->GetDescription());
        editor.setData(tag->GetData(), tag->GetDataSize());
        m_script->AnswerWindow(
            [&, accept](PlatformWindowController&)
            {
                editor.hexView->setHighlightedChar(0);
                editor.textFieldHEXValue->setText("AB");
                editor.controlTextDidChange(editor.textFieldHEXValue);
                Click(editor.buttonSetHEXValue);
                editor.hexView->setHighlightedChar(3);
                AnswerAddBytes("2");
                Click(editor.buttonAddBytes);
                accept ? editor.PressOK() : editor.PressCancel();
            });
        const int code = editor.runModal();
        if (!accept)
        {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(Bytes(tag->GetData(), tag->GetData() + tag->GetDataSize()), given);
            continue;
        }
        ASSERT_EQ(code, 1);
        const Bytes edited = editor.getData();
        EXPECT_EQ(edited, (Bytes{0xAB, 2, 3, 4, 0, 0}));
        ASSERT_TRUE(tag->ModifyData(edited.size(), edited.data()));
    }
    const std::string written = m_dir.File("written.dcm");
    ASSERT_NE(file.WriteFile(CStringA(written.c_str())), 0);
    const std::string dump = Dump({"-q", "+L"}, written);
    EXPECT_EQ(testsupport::DumpedValue(dump, "0009,1001"), "ab\\02\\03\\04\\00\\00") << dump;
}

TEST_F(HexEditorTest, DeleteWithoutCursorEmptiesAndExportOfNothingSaysSo)
{
    NSTagHexEditor editor;
    editor.initialize();
    const Bytes given = {9, 8, 7};
    editor.setData(given.data(), given.size());
    editor.window();
    Click(editor.buttonDeleteData);
    EXPECT_EQ(editor.getDataSize(), 0u);
    EXPECT_FALSE(editor.buttonDeleteData->isEnabled());
    EXPECT_FALSE(editor.buttonExportToFile->isEnabled());
    m_script->AnswerAlert(1000);
    editor.onButtonExportToFile();
    ASSERT_EQ(m_script->Alerts().size(), 1u);
    EXPECT_EQ(m_script->Alerts()[0].message, "There are no data for writing!");
    EXPECT_TRUE(m_script->Panels().empty());
}

// The file hex editor: a file edited, shortened and extended, exported over itself, holds
// exactly the edited bytes; the recent list keeps each path once; files that cannot be read
// are refused with a message.
TEST_F(HexEditorTest, FileEditedAndExportedHoldsExactlyTheEditedBytes)
{
    const std::string path = m_dir.File("data.bin");
    Bytes original(40);
    for (size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<uint8_t>(i);
    testsupport::WriteBytes(path, original);

    NSFileHexEditor editor;
    editor.initialize();
    editor.window();
    for (int twice = 0; twice < 2; ++twice)
    {
        m_script->AnswerPanel({path});
        editor.OnButtonSelectFile();
    }
    EXPECT_EQ(editor.recentFiles, std::vector<std::string>{path});
    EXPECT_EQ(UserDefaults::GetStringArray("File HEX Editor Files"), std::vector<std::string>{path});
    EXPECT_EQ(editor.comboRecentFiles->count(), 1);
    ASSERT_EQ(editor.getData(), original);

    editor.hexView->setHighlightedChar(0);
    editor.hexValueChanged(); // as after a click
    editor.textFieldHEXValue->setText("FF");
    Click(editor.buttonSetHEXValue);
    editor.hexView->setSelectionStart(10, 19);
    Click(editor.buttonDeleteData);
    editor.hexView->setHighlightedChar(29);
    AnswerAddBytes("2");
    Click(editor.buttonAddBytes);

    Bytes expected = original;
    expected[0] = 0xFF;
    expected.erase(expected.begin() + 10, expected.begin() + 20);
    expected.insert(expected.end(), {0, 0});
    ASSERT_EQ(editor.getData(), expected);
    // OK writes nothing; only Export does.
    EXPECT_EQ(ReadBytes(path), original);
    m_script->AnswerPanel({path});
    Click(editor.buttonExportToFile);
    EXPECT_EQ(ReadBytes(path), expected);

    // A file that cannot be read leaves the bytes and the list as they were.
    m_script->AnswerPanel({m_dir.File("missing.bin")});
    m_script->AnswerAlert(1000);
    editor.OnButtonSelectFile();
    EXPECT_EQ(m_script->Alerts().back().message, "The file could not be read!");
    EXPECT_EQ(editor.recentFiles.size(), 1u);
    EXPECT_EQ(editor.getData(), expected);
}

TEST_F(HexEditorTest, EmptyAndOneByteFilesOpen)
{
    const struct
    {
        const char* name;
        Bytes bytes;
    } table[] = {{"empty.bin", {}}, {"one.bin", {0x7A}}};
    NSFileHexEditor editor;
    editor.initialize();
    editor.window();
    for (const auto& row : table)
    {
        testsupport::WriteBytes(m_dir.File(row.name), row.bytes);
        ASSERT_TRUE(editor.openFile(m_dir.File(row.name))) << row.name;
        EXPECT_EQ(editor.getData(), row.bytes);
        EXPECT_EQ(editor.buttonDeleteData->isEnabled(), !row.bytes.empty());
        EXPECT_EQ(editor.textFieldSize->text(), QString("%1 (Bytes)").arg(row.bytes.size()));
        editor.hexView->setHighlightedChar(0);
        editor.hexValueChanged();
        EXPECT_EQ(editor.tableHexValue->rowValue(1), row.bytes.empty() ? std::nullopt : std::optional<QString>("z"));
        EXPECT_EQ(editor.hexView->getUnsignedShort(), std::nullopt);
        editor.hexView->deleteData();
        EXPECT_EQ(editor.hexView->getDataSize(), 0u);
    }
}
