// The hex and dictionary windows from the menus, through the delegate with every window
// answered by the scripting seam: the header hex viewer shows the active file's data set, the
// Utilities commands open their windows, and a dictionary created from the menu is written by
// its editor and loads into the toolkit.

#include "MediaCommandTest.h"

#include "dialogs/NSSearchForTags.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSTagValueEditors.h"
#include "ui/editors/NSDicomFileHEXViewer.h"
#include "ui/editors/NSDicomHeaderHEXViewer.h"
#include "ui/editors/NSEditDictionary.h"
#include "ui/editors/NSFileHexEditor.h"
#include "ui/editors/NSTagDictionary.h"
#include "ui/editors/NSTagHexEditor.h"

#include "PlatformLauncher.h"
#include "dicom/CDicomDictionary.h"
#include "dicom/CDicomTag.h"
#include "ui/common/NSUtilities.h"

#include <QLineEdit>
#include <QPushButton>

namespace
{
class HexDictionaryCommands : public MediaCommandTest
{
};

// Answers the next modal window: it must be of type W; the check runs on it, then OK.
template <typename W> void AnswerWith(ScriptedInteraction& script, std::function<void(W&)> check)
{
    script.AnswerWindow(
        [check](PlatformWindowController& window)
        {
            auto* typed = dynamic_cast<W*>(&window);
            ASSERT_NE(typed, nullptr) << window.layoutName();
            check(*typed);
            window.PressOK();
        });
}
} // namespace

TEST_F(HexDictionaryCommands, HeaderHexViewerShowsTheActiveFile)
{
    // Without a file the command is not available and opens nothing.
    EXPECT_FALSE(m_delegate->performAction("onMenuViewHexadecimalViewer:"));

    ASSERT_NE(Open(MakeSeriesFile(1)), nullptr);
    AnswerWith<NSDicomHeaderHEXViewer>(
        m_script,
        [](NSDicomHeaderHEXViewer& viewer)
        {
            ASSERT_NE(viewer.parsedDataSet(), nullptr);
            const CDicomTag* name = viewer.parsedDataSet()->GetTag(0x0010, 0x0010);
            ASSERT_NE(name, nullptr);
            const std::vector<uint8_t> bytes = viewer.hexView->getEditorData();
            ASSERT_LE(name->GetOffset() + name->GetDataSize(), bytes.size());
            EXPECT_EQ(std::string(bytes.begin() + name->GetOffset(), bytes.begin() + name->GetOffset() + 12),
                      "Test^Patient");
            EXPECT_EQ(viewer.frameImageCount(), 1u);
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuViewHexadecimalViewer:"));
    // The series still shows its frame afterwards.
    EXPECT_NE(doc().getSeries()->getActiveDicomFile()->GetImage(0), nullptr);
}

TEST_F(HexDictionaryCommands, UtilitiesOpenTheirWindows)
{
    AnswerWith<NSDicomFileHEXViewer>(m_script, [](NSDicomFileHEXViewer& viewer)
                                     { EXPECT_EQ(viewer.hexView->getDataSize(), 0u); });
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesDICOMHexViewer:"));
    FakeLauncher launcher;
    AnswerWith<NSFileHexEditor>(m_script,
                                [](NSFileHexEditor& editor)
                                {
                                    EXPECT_FALSE(editor.buttonDeleteData->isEnabled());
                                    editor.buttonCalculator->click();
                                });
    const std::string path = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", m_dir.File("").c_str(), 1);
    m_script.AnswerAlert(1000); // no calculator on this PATH: said as the Utilities menu says it
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesFileHEXEditor:"));
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(m_script.Alerts().back().message,
              "No calculator program was found.\nName one in the \"Calculator\" setting.");
    AnswerWith<NSTagDictionary>(m_script,
                                [](NSTagDictionary& browser) { EXPECT_TRUE(browser.buttonCancel->isHidden()); });
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesViewDICOMDictionary:"));
}

TEST_F(HexDictionaryCommands, CreatedDictionaryIsWrittenByItsEditorAndLoads)
{
    const std::string path = NSUtilities::getDictionaryFolder() + "/Dictionary.dic";
    m_script.AnswerPanel({path});
    AnswerWith<NSEditDictionary>(m_script,
                                 [](NSEditDictionary& editor) { EXPECT_EQ(editor.tableEditDictionary->count(), 0u); });
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesCreateDICOMDictionary:"));
    EXPECT_EQ(testsupport::ReadText(path), "");

    std::ofstream(path) << "9 1010 LO Scanner Mode\r\n";
    m_script.AnswerPanel({path});
    AnswerWith<NSEditDictionary>(m_script,
                                 [](NSEditDictionary& editor) { EXPECT_EQ(editor.tableEditDictionary->count(), 1u); });
    ASSERT_TRUE(m_delegate->performAction("onMenuUtilitiesEditDICOMDictionary:"));
    ASSERT_TRUE(g_clDicomDictionary.InitializeDictionary(path.c_str()));
    EXPECT_EQ(std::string(g_clDicomDictionary.GetDescription(0x0009, 0x1010)), "Scanner Mode");
    g_clDicomDictionary.InitializeDictionary(nullptr);
}

// The element editors open the hex editor for a byte value: its edited bytes become the value,
// and the file written holds them as dcmdump reads it.
TEST_F(HexDictionaryCommands, ElementEditorsUseTheHexEditor)
{
    const std::string path =
        dicomfile_test::MakeDicom(m_dir, "ob", "(0009,0010) LO [LUMORA]\n(0009,1001) OB 01\\02\n", {});
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
    AnswerWith<NSTagHexEditor>(m_script,
                               [](NSTagHexEditor& editor)
                               {
                                   EXPECT_EQ(editor.getData(), (std::vector<uint8_t>{1, 2}));
                                   editor.hexView->setHighlightedChar(1);
                                   editor.hexValueChanged();
                                   editor.textFieldHEXValue->setText("7F");
                                   editor.buttonSetHEXValue->click();
                               });
    ASSERT_TRUE(EditTag(&file, file.GetTag(0x0009, 0x1001), "", 0));
    const std::string written = m_dir.File("edited.dcm");
    ASSERT_NE(file.WriteFile(CStringA(written.c_str())), 0);
    EXPECT_EQ(testsupport::DumpedValue(dicomfile_test::DumpText(m_dir, written), "0009,1001"), "01\\7f")
        << dicomfile_test::DumpText(m_dir, written);
}

// The folder search's value button edits the sought value in the element's own editor.
TEST_F(HexDictionaryCommands, FolderSearchEditsItsValueInTheElementEditor)
{
    NSSearchForTags search;
    search.window();
    search.textFieldGroup->setText("0010");
    search.textFieldElement->setText("0020");
    search.controlTextDidChange();
    AnswerWith<NSTagLO>(m_script, [](NSTagLO& editor) { editor.textFieldValue->setText("PID-7"); });
    search.buttonValue->click();
    EXPECT_EQ(search.textFieldValue->text(), "PID-7");
    EXPECT_TRUE(search.buttonClear->isEnabled());

    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    search.buttonValue->click();
    EXPECT_EQ(search.textFieldValue->text(), "PID-7");
}
