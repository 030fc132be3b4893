// The hex view: its typed readings at the cursor, clicks and shift-clicks through real mouse
// events, what it paints for the cursor and selections on either side and appearance, its
// column layout and the header strip above it, the wheel and ranges set from outside, deleting
// and reverting, the byte store's piece list against a plain copy, and a large file read
// through a window over it.

#include "ui/editors/NSHexView.h"
#include "ui/editors/NSHexViewHeader.h"
#include "ui/editors/NSHexViewData.h"

#include "QtSupport.h"
#include "UserDefaults.h"
#include "core/tests/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    // A click at a point of the viewport.
    void ClickAt(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, m_pView->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(m_pView->viewport(), &press);
    }
    // What the viewport shows now.
    QImage Screen()
    {
        m_pView->viewport()->repaint();
        return m_pView->viewport()->grab().toImage();
    }
    std::unique_ptr<NSHexView> m_pView;
};

// Whether two colours are the same but for rounding.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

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

// What the view paints for the cursor and for a selection, on the side the person clicked, in
// the light and the dark appearance: sampled where no glyph is drawn (the top left of a cell
// holds only its fill; two points further down the glyph background begins).
TEST_F(HexViewTest, CursorAndSelectionArePaintedInTheColoursOfTheirSide)
{
    const testsupport::TempFolder temp("hexpaint");
    UserDefaults::SetFilePath((fs::path(temp.Path()) / "settings.json").string());
    enum class Made
    {
        CursorHex,
        CursorCharacter,
        SelectionHex,
        SelectionCharacter
    };
    struct Spot
    {
        uint64_t position;
        bool characterSide;
        int dy; // from the cell's top
        QColor expected;
    };
    const QColor strip(217, 217, 64), darkStrip(153, 153, 26);
    const QColor active(0, 0, 224), other(0, 128, 179);
    const QColor white(Qt::white), darkBackground(36, 41, 46);
    const struct
    {
        bool dark;
        Made made;
        std::vector<Spot> spots;
    } table[] = {
        // The cursor's line is a strip on both sides; other lines keep the background.
        {false, Made::CursorHex, {{2, false, 1, strip}, {2, true, 1, strip}, {18, false, 1, white}}},
        {true, Made::CursorHex, {{2, false, 1, darkStrip}, {2, true, 1, darkStrip}, {18, false, 1, darkBackground}}},
        // With the character side active the cursor's hexadecimal cell gets a grey glyph background.
        {false, Made::CursorCharacter, {{1, false, 3, QColor(Qt::lightGray)}, {2, false, 3, strip}}},
        // Bytes 1 to 3 selected on one side: that side in the active colour, the other side in
        // the other colour; bytes outside the range and the cursor strip are gone.
        {false, Made::SelectionHex, {{1, false, 1, active}, {3, true, 1, other}, {4, false, 1, white}}},
        {true, Made::SelectionHex, {{2, false, 1, active}, {2, true, 1, other}, {5, true, 1, darkBackground}}},
        {false,
         Made::SelectionCharacter,
         {{1, true, 1, active}, {3, false, 1, other}, {3, false, 3, QColor(164, 255, 255)}, {0, true, 1, white}}},
    };
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    for (const auto& row : table)
    {
        UserDefaults::SetString("AppleInterfaceStyle", row.dark ? "Dark" : "Light");
        Show(bytes);
        m_pView->enableEditing(true);
        const bool characterSide = row.made == Made::CursorCharacter || row.made == Made::SelectionCharacter;
        Click(1, characterSide);
        if (row.made == Made::SelectionHex || row.made == Made::SelectionCharacter)
            Click(3, characterSide, Qt::ShiftModifier);
        const QImage screen = Screen();
        for (const Spot& spot : row.spots)
        {
            const QRect cell = m_pView->cellRect(spot.position, spot.characterSide);
            const QColor seen = screen.pixelColor(cell.left() + 1, cell.top() + spot.dy);
            EXPECT_TRUE(Near(seen, spot.expected))
                << "case " << (&row - table) << " byte " << spot.position << (spot.characterSide ? " char" : " hex")
                << ": " << seen.name().toStdString() << " not " << spot.expected.name().toStdString();
        }
    }
    // The offset column is the pane colour, in either appearance.
    for (const auto& [dark, pane] : {std::pair{false, QColor(170, 170, 170)}, std::pair{true, QColor(26, 31, 36)}})
    {
        UserDefaults::SetString("AppleInterfaceStyle", dark ? "Dark" : "Light");
        const QImage screen = Screen();
        EXPECT_TRUE(Near(screen.pixelColor(1, screen.height() - 2), pane)) << dark;
    }
    UserDefaults::SetFilePath("");
}

// The columns follow one another without gaps, the character block starts at least four points
// after the hexadecimal one, clicks outside the columns place no cursor, and the header strip
// puts its tick marks at the middles of the view's columns.
TEST_F(HexViewTest, ColumnsLineUpAndClicksOutsideThemPlaceNoCursor)
{
    const NSHexViewLayout& lay = m_pView->layoutInfo();
    EXPECT_EQ(lay.countPos[0], 0);
    EXPECT_EQ(lay.hexPos[0][0], lay.countPos[1]);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_GT(lay.hexPos[i][1], lay.hexPos[i][0]) << i;
        EXPECT_GT(lay.valPos[i][1], lay.valPos[i][0]) << i;
        if (i < 15)
        {
            EXPECT_EQ(lay.hexPos[i][1], lay.hexPos[i + 1][0]) << i;
            EXPECT_EQ(lay.valPos[i][1], lay.valPos[i + 1][0]) << i;
        }
    }
    EXPECT_GE(lay.valPos[0][0] - lay.hexPos[15][1], 4);

    Show(std::vector<uint8_t>(40, 0x20));
    const int y = lay.lineHeight / 2;
    const struct
    {
        const char* where;
        double x;
        bool cursor;
        bool characterSide;
    } clicks[] = {
        {"offset column", lay.countPos[1] / 2.0, false, false},
        {"hex column 2", (lay.hexPos[2][0] + lay.hexPos[2][1]) / 2.0, true, false},
        {"gap before the characters", lay.valPos[0][0] - 1.0, false, false},
        {"character column 2", (lay.valPos[2][0] + lay.valPos[2][1]) / 2.0, true, true},
        {"right margin", lay.valPos[15][1] + 3.0, false, true},
    };
    for (const auto& click : clicks)
    {
        m_pView->setHighlightedChar(NSHexView::kNone);
        ClickAt(QPointF(click.x, y));
        EXPECT_EQ(!NSHexView::IsNone(m_pView->getHighlightedChar()), click.cursor) << click.where;
        if (click.cursor)
        {
            EXPECT_EQ(m_pView->getHighlightedChar(), 2u) << click.where;
            EXPECT_EQ(m_pView->isRightEdit(), click.characterSide) << click.where;
        }
    }

    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new NSHexViewHeader(&pane);
    auto* view = new NSHexView(&pane);
    header->setHexView(view);
    column->addWidget(header);
    column->addWidget(view);
    pane.resize(760, 200);
    pane.show();
    QApplication::processEvents();
    const QImage strip = header->grab().toImage();
    const int tickY = header->height() - 3;
    const NSHexViewLayout& shown = view->layoutInfo();
    for (const auto* columns : {&shown.hexPos, &shown.valPos})
        for (int i = 0; i < 16; ++i)
        {
            const int middle = (*columns)[i][0] + ((*columns)[i][1] - (*columns)[i][0]) / 2;
            const int x = view->viewport()->mapTo(&pane, QPoint(middle, 0)).x() - header->mapTo(&pane, QPoint()).x();
            EXPECT_TRUE(Near(strip.pixelColor(x, tickY), Qt::black)) << i;
            EXPECT_FALSE(Near(strip.pixelColor(x + 3, tickY), Qt::black)) << i;
        }
}

// A wheel turn moves one line and never above the top; a range set from outside brings its
// first line to the top unless it is already in view.
TEST_F(HexViewTest, WheelAndRangesFromOutsideScrollByLines)
{
    Show(std::vector<uint8_t>(16 * 200, 0x41));
    const auto wheel = [&](int delta)
    {
        const QPointF at(10, 10);
        QWheelEvent event(at, m_pView->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_pView->viewport(), &event);
    };
    const uint64_t perView = static_cast<uint64_t>(m_pView->getLinesPerView());
    ASSERT_GT(perView, 2u);
    const struct
    {
        const char* step;
        std::function<void()> act;
        uint64_t top;
    } steps[] = {
        {"wheel down", [&] { wheel(-120); }, 1},
        {"wheel down again", [&] { wheel(-120); }, 2},
        {"wheel up", [&] { wheel(120); }, 1},
        {"wheel up", [&] { wheel(120); }, 0},
        {"wheel up at the top", [&] { wheel(120); }, 0},
        {"range far below", [&] { m_pView->setSelectionStart(16 * 100 + 3, 16 * 100 + 40); }, 100},
        {"range within view", [&] { m_pView->setSelectionStart(16 * 102, 16 * 102 + 1); }, 100},
        {"range above", [&] { m_pView->setSelectionStart(16 * 50, 16 * 50); }, 50},
        {"no range", [&] { m_pView->setSelectionStart(NSHexView::kNone, NSHexView::kNone); }, 0},
    };
    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ(m_pView->firstVisibleLine(), step.top) << step.step;
        EXPECT_EQ(m_pView->getScrollPosition(), static_cast<int64_t>(step.top) * m_pView->layoutInfo().lineHeight)
            << step.step;
    }
}
