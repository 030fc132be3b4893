// The hex view: its typed readings at the cursor, clicks and shift-clicks through real mouse
// events, deleting and reverting, the byte store's piece list against a plain copy, and a large
// file read through a window over it.

#include "ui/editors/NSHexView.h"
#include "ui/editors/NSHexViewData.h"

#include "QtSupport.h"
#include "core/tests/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    // fontconfig keeps its caches for the process's lifetime.
    return "leak:libfontconfig.so\n";
}

namespace
{
class HexViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureWidgetApplication());
        m_pView = std::make_unique<NSHexView>();
        m_pView->resize(700, 300);
        m_pView->show();
        m_pView->initialize();
        QApplication::processEvents();
    }
    void Show(const std::vector<uint8_t>& bytes)
    {
        m_pView->setEditorData(bytes.data(), bytes.size(), true);
        QApplication::processEvents();
    }
    // A click on a byte's cell as a person makes it.
    void Click(uint64_t position, bool characterSide = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect cell = m_pView->cellRect(position, characterSide);
        ASSERT_FALSE(cell.isEmpty()) << position;
        const QPointF at = QRectF(cell).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, m_pView->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_pView->viewport(), &press);
    }
    std::unique_ptr<NSHexView> m_pView;
};

struct Reading
{
    std::vector<uint8_t> bytes;
    uint64_t cursor;
    std::optional<QString> (NSHexView::*getter)() const;
    std::optional<QString> expected;
};
} // namespace

TEST_F(HexViewTest, ReadingsAtTheCursorAreLittleEndianAndNeedEnoughBytes)
{
    const std::vector<uint8_t> printable300(300, 'a');
    std::vector<uint8_t> printable254(254, 'z');
    printable254.push_back(0);
    const Reading table[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, &NSHexView::getSignedLong, "-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0, &NSHexView::getUnsignedLong, "4294967295"},
        {{0x00, 0x00, 0x80, 0x3F}, 0, &NSHexView::getFloat, "1.000000e+00"},
        {{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0, &NSHexView::getDouble, "1.000000e+00"},
        {{0x34, 0x12}, 0, &NSHexView::getUnsignedShort, "4660"},
        {{0x00, 0x80}, 0, &NSHexView::getSignedShort, "-32768"},
        {{0x80}, 0, &NSHexView::getSignedByte, "-128"},
        {{0x80}, 0, &NSHexView::getUnsignedByte, "128"},
        {{0x0A}, 0, &NSHexView::getHEXValue, "0A"},
        {{1, 2, 3}, 2, &NSHexView::getPosition, "2"},
        // Too few bytes left from the cursor.
        {{1, 2, 3}, 2, &NSHexView::getUnsignedShort, std::nullopt},
        {{1, 2, 3}, 1, &NSHexView::getUnsignedShort, "770"},
        {{1, 2, 3}, 1, &NSHexView::getUnsignedLong, std::nullopt},
        {{1, 2, 3, 4, 5, 6, 7}, 0, &NSHexView::getDouble, std::nullopt},
        // The brace is not shown as itself and ends a text run; z belongs to it.
        {{0x7B}, 0, &NSHexView::getChar, "."},
        {{0x7B}, 0, &NSHexView::getActualChar, ""},
        {{0x7A}, 0, &NSHexView::getChar, "z"},
        {{'a', 'z', 0x7B, 'b'}, 0, &NSHexView::getString, "az"},
        {{0x7B, 'b'}, 0, &NSHexView::getString, std::nullopt},
        {printable300, 0, &NSHexView::getString, std::nullopt},
        {printable254, 0, &NSHexView::getString, QString(254, 'z')},
    };
    for (const Reading& row : table)
    {
        Show(row.bytes);
        m_pView->setHighlightedChar(row.cursor);
        EXPECT_EQ(((*m_pView).*row.getter)(), row.expected) << "cursor " << row.cursor << " of " << row.bytes.size();
    }
    // No data, or no cursor: every reading is none.
    Show({});
    m_pView->setHighlightedChar(0);
    EXPECT_EQ(m_pView->getLineCount(), 0u);
    for (auto getter : {&NSHexView::getHEXValue, &NSHexView::getChar, &NSHexView::getString, &NSHexView::getPosition})
        EXPECT_FALSE(((*m_pView).*getter)());
}

TEST_F(HexViewTest, SeventeenBytesMakeTwoLinesAndTheScreenShowsTheCursorByte)
{
    std::vector<uint8_t> bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x41 + i);
    Show(bytes);
    EXPECT_EQ(m_pView->getLineCount(), 2u);
    EXPECT_EQ(NSHexView::lineLabel(1), "00000010H:");
    EXPECT_TRUE(m_pView->cellRect(16, false).isValid());

    Click(16);
    EXPECT_EQ(m_pView->getHighlightedChar(), 16u);
    // The cursor byte is drawn in red; the byte beside it is not.
    QApplication::processEvents();
    const QImage screen = m_pView->viewport()->grab().toImage();
    const auto hasRed = [&](const QRect& cell)
    {
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
            {
                const QColor c = screen.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasRed(m_pView->cellRect(16, false)));
    EXPECT_TRUE(hasRed(m_pView->cellRect(16, true)));
    EXPECT_FALSE(hasRed(m_pView->cellRect(15, false)));
}

TEST_F(HexViewTest, ClicksToggleTheCursorAndShiftClicksSelectWithEditingOn)
{
    Show(std::vector<uint8_t>(40, 0x11));
    Click(5);
    EXPECT_EQ(m_pView->getHighlightedChar(), 5u);
    Click(5);
    EXPECT_TRUE(NSHexView::IsNone(m_pView->getHighlightedChar()));
    Click(5, true);
    EXPECT_EQ(m_pView->getHighlightedChar(), 5u);
    EXPECT_TRUE(m_pView->isRightEdit());

    // Editing off: a shift-click only moves the cursor.
    Click(9, false, Qt::ShiftModifier);
    EXPECT_FALSE(m_pView->hasSelection());

    m_pView->enableEditing(true);
    m_pView->setHighlightedChar(NSHexView::kNone);
    Click(20, false, Qt::ShiftModifier); // neither cursor nor selection: one byte
    EXPECT_EQ(m_pView->getSelectionStart(), 20u);
    EXPECT_EQ(m_pView->getSelectionEnd(), 20u);
    Click(3, false, Qt::ShiftModifier); // before the start: the ends swap
    EXPECT_EQ(m_pView->getSelectionStart(), 3u);
    EXPECT_EQ(m_pView->getSelectionEnd(), 20u);
    EXPECT_TRUE(NSHexView::IsNone(m_pView->getHighlightedChar()));
    Click(7); // a plain click clears the selection and places no cursor
    EXPECT_FALSE(m_pView->hasSelection());
    EXPECT_TRUE(NSHexView::IsNone(m_pView->getHighlightedChar()));
}

TEST_F(HexViewTest, DeletingAndRevertingFollowTheCursorAndSelection)
{
    std::vector<uint8_t> bytes(10);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    Show(bytes);
    m_pView->setHighlightedChar(5);
    m_pView->deleteData();
    EXPECT_EQ(m_pView->getEditorData(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(m_pView->getHighlightedChar(), 5u);

    m_pView->setSelectionStart(1, 3);
    m_pView->deleteData();
    EXPECT_EQ(m_pView->getEditorData(), (std::vector<uint8_t>{0, 4, 6, 7, 8, 9}));
    EXPECT_FALSE(m_pView->canDelete());

    m_pView->deleteData(); // neither cursor nor selection: everything goes
    EXPECT_EQ(m_pView->getDataSize(), 0u);
    EXPECT_EQ(m_pView->getLineCount(), 0u);

    m_pView->undo();
    EXPECT_EQ(m_pView->getEditorData(), bytes);
    EXPECT_EQ(m_pView->getLineCount(), 1u);

    // A range set from outside is kept within the data.
    m_pView->setSelectionStart(8, 400);
    EXPECT_EQ(m_pView->getSelectionEnd(), 9u);
    m_pView->setSelectionStart(40, 50);
    EXPECT_FALSE(m_pView->hasSelection());
}

// Random edits on the piece list give what the same edits give on a plain copy.
TEST(HexViewData, PieceListMatchesAPlainCopyUnderRandomEdits)
{
    std::mt19937 random(7);
    std::vector<uint8_t> original(3000);
    for (uint8_t& byte : original)
        byte = static_cast<uint8_t>(random());
    NSHexViewData data;
    data.setOriginal(original);
    std::vector<uint8_t> copy = original;
    for (int step = 0; step < 400; ++step)
    {
        const uint64_t position = copy.empty() ? 0 : random() % (copy.size() + 1);
        switch (random() % 3)
        {
            case 0:
                if (position < copy.size())
                {
                    const uint8_t value = static_cast<uint8_t>(random());
                    ASSERT_TRUE(data.overwrite(position, value));
                    copy[position] = value;
                }
                break;
            case 1:
            {
                const uint64_t count = 1 + random() % 20;
                ASSERT_TRUE(data.insertZeros(position, count));
                copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(position), count, 0);
                break;
            }
            default:
            {
                const uint64_t count = 1 + random() % 30;
                data.erase(position, count);
                if (position < copy.size())
                    copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(position),
                               copy.begin() +
                                   static_cast<std::ptrdiff_t>(std::min<uint64_t>(copy.size(), position + count)));
            }
        }
        ASSERT_EQ(data.size(), copy.size()) << step;
    }
    EXPECT_EQ(data.bytes(), copy);
    EXPECT_EQ(data.read(copy.size() / 2, 10),
              std::vector<uint8_t>(copy.begin() + copy.size() / 2, copy.begin() + copy.size() / 2 + 10));
    data.revert();
    EXPECT_EQ(data.bytes(), original);
}

// A 100 MB file opens without being read whole: the view scrolls to its last line and reads
// the bytes there; an edit there is written out with every other byte as it was.
TEST_F(HexViewTest, LargeFileIsReadThroughAWindow)
{
    const testsupport::TempFolder temp("hexview");
    const fs::path folder = temp.Path();
    ASSERT_FALSE(folder.empty());
    const std::string path = (folder / "large.bin").string();
    constexpr uint64_t kSize = 100ull * 1024 * 1024;
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        const uint8_t tail[3] = {0xCA, 0xFE, 0x42};
        ASSERT_EQ(::pwrite(fd, tail, 3, kSize - 3), 3);
        ::close(fd);
    }
    ASSERT_TRUE(m_pView->setEditorFile(path));
    EXPECT_EQ(m_pView->getLineCount(), kSize / 16);
    m_pView->verticalScrollBar()->setValue(m_pView->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(m_pView->cellRect(kSize - 1, false).isValid());
    Click(kSize - 2);
    EXPECT_EQ(m_pView->getHEXValue(), "FE");
    EXPECT_EQ(m_pView->getUnsignedShort(), QString::number(0x42FE));
    m_pView->setHighlightedCharValue(0x99);

    const std::string copy = (folder / "copy.bin").string();
    ASSERT_TRUE(m_pView->editorData().writeTo(copy));
    EXPECT_EQ(fs::file_size(copy), kSize);
    std::ifstream written(copy, std::ios::binary);
    written.seekg(static_cast<std::streamoff>(kSize - 4));
    char tail[4] = {};
    written.read(tail, 4);
    EXPECT_EQ(std::vector<uint8_t>(tail, tail + 4), (std::vector<uint8_t>{0x00, 0xCA, 0x99, 0x42}));
}
