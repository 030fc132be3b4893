// The dictionary browser: the search finds entries by description (ignoring case) and by tag,
// downwards and upwards, says when nothing more is found, the group filter lists one group,
// and the two modes behave as their callers expect.

#include "HexDictTestSupport.h"

#include "ui/editors/NSTagDictionary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using hexdicttest::WindowTest;

namespace
{
// GoogleTest builds a new fixture for each test, so every test gets its own m_browser and no
// selection, filter or mode carries over. A test sets the mode itself before it opens the browser.
class TagDictionaryTest : public WindowTest
{
protected:
    // Gives a null string when no row is selected. The check has to come before the cast, since -1
    // as uint64_t would become a huge row number.
    QString Selected(const char* column) const
    {
        const int64_t row = m_browser.selectedRow();
        return row < 0 ? QString() : m_browser.tableTagDictionary->objectValue(column, static_cast<uint64_t>(row));
    }
    // Only fills the field; the search itself runs when a test clicks Find Next or Find Previous.
    void Search(const char* text) { m_browser.editDescription->setText(text); }
    NSTagDictionary m_browser;
};
} // namespace

TEST_F(TagDictionaryTest, SearchFindsByDescriptionAndByTag)
{
    m_browser.setViewMode(true);
    m_browser.window();
    EXPECT_FALSE(m_browser.buttonFindNextButton->isEnabled());

    // The tag may be typed with or without parentheses and comma, and in either case: "7fe00010"
    // has to land on group 0x7FE0, element 0x0010.
    const struct
    {
        const char* text;
        const char* group;
        const char* element;
    } table[] = {{"patient's name", "0x0010", "0x0010"},
                 {"MODALITY", "0x0008", "0x0060"},
                 {"(0028,0010)", "0x0028", "0x0010"},
                 {"7fe00010", "0x7FE0", "0x0010"},
                 {"0020,000d", "0x0020", "0x000D"}};
    for (const auto& row : table)
    {
        // Find Next goes on downwards from the selected row and does not wrap, so a selection left
        // by the previous entry could hide a match further up.
        m_browser.tableView->clearSelection();
        Search(row.text);
        Click(m_browser.buttonFindNextButton);
        EXPECT_TRUE(m_browser.labelNotFount->isHidden()) << row.text;
        EXPECT_EQ(Selected("Group"), row.group) << row.text;
        EXPECT_EQ(Selected("Element"), row.element) << row.text;
    }

    // Find Next moves on to the next description that holds the text, Find Previous back.
    m_browser.tableView->clearSelection();
    Search("patient");
    Click(m_browser.buttonFindNextButton);
    const int64_t first = m_browser.selectedRow();
    EXPECT_TRUE(Selected("Description").toUpper().contains("PATIENT"));
    Click(m_browser.buttonFindNextButton);
    EXPECT_GT(m_browser.selectedRow(), first);
    EXPECT_TRUE(Selected("Description").toUpper().contains("PATIENT"));
    Click(m_browser.buttonFindPreviousButton);
    EXPECT_EQ(m_browser.selectedRow(), first);
    // The selection is already on the first match, so going up finds nothing: the notice appears
    // and the row stays selected.
    Click(m_browser.buttonFindPreviousButton);
    EXPECT_FALSE(m_browser.labelNotFount->isHidden());
    EXPECT_EQ(m_browser.selectedRow(), first);

    // From the last match there is nothing more; the selection stays.
    Search("Pixel Data Provider URL");
    // The failed search above left the notice showing; changing the text is enough to hide it,
    // before any button is clicked.
    EXPECT_TRUE(m_browser.labelNotFount->isHidden());
    Click(m_browser.buttonFindNextButton);
    const int64_t last = m_browser.selectedRow();
    ASSERT_GE(last, 0);
    Click(m_browser.buttonFindNextButton);
    EXPECT_FALSE(m_browser.labelNotFount->isHidden());
    EXPECT_EQ(m_browser.selectedRow(), last);
}

TEST_F(TagDictionaryTest, GroupFilterListsOneGroup)
{
    m_browser.setViewMode(true);
    m_browser.window();
    EXPECT_FALSE(m_browser.comboGroup->isEnabled());
    const uint64_t all = m_browser.tableTagDictionary->count();
    m_browser.checkShowGroup->setChecked(true);
    EXPECT_TRUE(m_browser.comboGroup->isEnabled());
    // The combo lists groups without the 0x prefix that the table's Group column carries, hence
    // "0028" here and "0x0028" below.
    m_browser.comboGroup->setCurrentIndex(m_browser.comboGroup->findText("0028"));
    m_browser.comboSelectionChanged();
    const uint64_t count = m_browser.tableTagDictionary->count();
    // Stops here on a short list, because the loop below would pass without checking anything if
    // the filter left no rows.
    ASSERT_GT(count, 10u);
    EXPECT_LT(count, all);
    for (uint64_t row = 0; row < count; ++row)
        ASSERT_EQ(m_browser.tableTagDictionary->objectValue("Group", row), "0x0028") << row;
    EXPECT_EQ(m_browser.tableTagDictionary->objectValue("Other", 0), "");
    // Clearing the check box alone brings back the full list, although the combo still holds 0028.
    m_browser.checkShowGroup->setChecked(false);
    EXPECT_EQ(m_browser.tableTagDictionary->count(), all);
}

TEST_F(TagDictionaryTest, SelectionModeHandsBackThePreselectedOrChosenEntry)
{
    m_browser.setViewMode(false);
    m_browser.setSelectedGroup(0x0008, 0x0060);
    // The answer is set up before runModal, which does not return until the window is closed; the
    // lambda does its work while the browser is open.
    m_script->AnswerWindow(
        [this](PlatformWindowController&)
        {
            EXPECT_EQ(Selected("Description"), "Modality");
            EXPECT_TRUE(m_browser.buttonOK->isEnabled());
            EXPECT_FALSE(m_browser.buttonCancel->isHidden());
            Search("patient's birth date");
            // The search starts from the preselected Modality row, and the birth date entry
            // (0010,0030) lies below it.
            Click(m_browser.buttonFindNextButton);
            m_browser.PressOK();
        });
    ASSERT_EQ(m_browser.runModal(), 1);
    // The chosen tag comes back as numbers and can still be read after the window has closed.
    EXPECT_EQ(m_browser.getGroup(), 0x0010);
    EXPECT_EQ(m_browser.getElement(), 0x0030);

    NSTagDictionary viewer;
    viewer.setViewMode(true);
    // View mode has nothing to hand back, so OK is enabled even with no row selected and Cancel is
    // hidden.
    m_script->AnswerWindow(
        [&viewer](PlatformWindowController&)
        {
            EXPECT_TRUE(viewer.buttonCancel->isHidden());
            EXPECT_EQ(viewer.selectedRow(), -1);
            EXPECT_TRUE(viewer.buttonOK->isEnabled());
            viewer.PressOK();
        });
    EXPECT_EQ(viewer.runModal(), 1);
}

// Choosing without a selected row is impossible: OK follows the selection, and a browser
// cancelled with nothing chosen hands back no entry.
TEST_F(TagDictionaryTest, SelectionModeNeedsASelectedRow)
{
    m_browser.setViewMode(false);
    m_script->AnswerWindow(
        [this](PlatformWindowController&)
        {
            EXPECT_EQ(m_browser.selectedRow(), -1);
            EXPECT_FALSE(m_browser.buttonOK->isEnabled());
            // Any row would do; the point is that OK follows a selection made from code, both when
            // it is set and when it is cleared.
            m_browser.tableView->selectRow(3);
            EXPECT_TRUE(m_browser.buttonOK->isEnabled());
            m_browser.tableView->clearSelection();
            EXPECT_FALSE(m_browser.buttonOK->isEnabled());
            m_browser.PressCancel();
        });
    EXPECT_NE(m_browser.runModal(), 1);
}
