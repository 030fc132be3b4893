/*
 * Paints a byte buffer sixteen bytes to a line, as offset, hex cells and characters, and turns
 * mouse and keys into a cursor or a selection. Painting and hit testing share the columns of
 * m_layout, so a click lands on the cell that was drawn. Cursor and selection replace each other,
 * and kNone marks the one that is absent. Code that changes the number of bytes must call
 * dataChanged, which renews the line count and the scroll range. Mouse and key input ends in
 * notify, after which the responder can read the value at the cursor through the getters.
 */
#include "ui/editors/NSHexView.h"

#include "PlatformFont.h"
#include "UserDefaults.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
struct Palette
{
    QColor background, pane, offsetText, byteText, lineHighlight;
};

// Asked for on every paint, so a change of the setting shows with the next repaint. A missing
// setting counts as light.
Palette CurrentPalette()
{
    const bool dark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    if (dark)
        return {QColor::fromRgbF(0.14f, 0.16f, 0.18f), QColor::fromRgbF(0.10f, 0.12f, 0.14f), QColor(Qt::lightGray),
                QColor(Qt::white), QColor::fromRgbF(0.6f, 0.6f, 0.1f)};
    return {QColor(Qt::white), QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3), QColor(Qt::black), QColor(Qt::black),
            QColor::fromRgbF(0.85f, 0.85f, 0.25f)};
}

// The active colour marks the selection on the side being edited, the other one its mirror on the
// opposite side. These colours are the same in both palettes.
const QColor kActiveSelection = QColor(0, 0, 224);
const QColor kOtherSelection = QColor::fromRgbF(0.0f, 0.5f, 0.7f);
const QColor kOtherHexGlyph = QColor(164, 255, 255);
const QColor kCursorHexOnCharSide = QColor(Qt::lightGray);
} // namespace

// Measures sample texts in the font to get the cell sizes, then lays the columns out from left to
// right. The right edge of a column is the left edge of the next.
NSHexViewLayout NSHexViewLayout::Calculate()
{
    NSHexViewLayout layout;
    layout.font = QFont(QString::fromStdString(PlatformFont::SubstituteFamily("Geneva")));
    layout.font.setPointSizeF(10);
    const QFontMetricsF metrics(layout.font);
    const auto size = [&](const char* text) { return QSizeF(metrics.horizontalAdvance(text), metrics.height()); };
    const QSizeF s0 = size("00000000H: ") + QSizeF(0, 4);
    const QSizeF s1 = size(" 00 ") + QSizeF(0, 4);
    const QSizeF s2 = size("0") + QSizeF(2, 4);
    layout.offsetWidth = s0.width();
    layout.hexCellHeight = s1.height();
    layout.charCellHeight = s2.height();
    // At least 1, because scrolling and hit testing divide by it.
    layout.lineHeight = std::max(1, static_cast<int>(s0.height()));
    const int l0 = static_cast<int>(s0.width());
    layout.countPos = {0, l0};
    int h = l0;
    for (auto& column : layout.hexPos)
    {
        column[0] = h;
        // The edge is cut to a whole pixel at each step: from 70 with cells 20.5 wide the columns
        // begin at 70, 90, 110, and the last one ends at 390.
        h = static_cast<int>(h + s1.width());
        column[1] = h;
    }
    // Computed from the uncut width, which in the same example gives 328 + 70 + 4 = 402. The
    // characters therefore start at least 4 pixels right of the hex cells, leaving room for the
    // divider.
    int v = static_cast<int>(16 * s1.width() + l0 + 4);
    for (auto& column : layout.valPos)
    {
        column[0] = v;
        v = static_cast<int>(v + s2.width());
        column[1] = v;
    }
    return layout;
}

NSHexView::NSHexView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_layout = NSHexViewLayout::Calculate();
    viewport()->setMinimumWidth(m_layout.Width() + 4);
    setMinimumHeight(m_layout.lineHeight * 8);
}

// Back to an empty view that cannot be edited; the owner has to enable editing again afterwards.
void NSHexView::initialize()
{
    m_clData.clear();
    clearCursor();
    m_nPrevHighLightChar = m_nPrevHighLightLine = kNone;
    m_nStartSel = m_nEndSel = kNone;
    m_bRightEdit = false;
    m_bEnableEditing = false;
    dataChanged();
}

void NSHexView::clearCursor()
{
    m_nHighLightChar = m_nHighLightLine = kNone;
}

void NSHexView::dataChanged()
{
    // Rounded up, so 17 bytes take two lines and no bytes take none.
    m_nLineCount = (m_clData.size() + 15) / 16;
    // Uses the new line count for the scroll range, so it comes after it.
    calculate();
    viewport()->update();
}

void NSHexView::setEditorData(const uint8_t* data, uint64_t size, bool updateOriginal)
{
    std::vector<uint8_t> bytes;
    // The view takes its own copy, cut at kMaximumSize, so the caller's buffer is not needed after
    // the call.
    if (data != nullptr && size > 0)
        bytes.assign(data, data + std::min(size, NSHexViewData::kMaximumSize));
    // Null data empties the content and leaves the original alone, even when updateOriginal is
    // set.
    if (data != nullptr && updateOriginal)
        m_clData.setOriginal(std::move(bytes));
    else
        m_clData.setContent(bytes);
    clearCursor();
    m_nPrevHighLightChar = m_nPrevHighLightLine = kNone;
    m_nStartSel = m_nEndSel = kNone;
    dataChanged();
}

bool NSHexView::setEditorFile(const std::string& path)
{
    // A file that cannot be opened leaves the cursor, the selection and the scroll position as
    // they were.
    if (!m_clData.openFile(path))
        return false;
    clearCursor();
    m_nPrevHighLightChar = m_nPrevHighLightLine = kNone;
    m_nStartSel = m_nEndSel = kNone;
    // A newly opened file starts at its top, whereas setEditorData leaves the scroll position to
    // the new range.
    scrollToLine(0);
    dataChanged();
    return true;
}

void NSHexView::calculate()
{
    m_layout = NSHexViewLayout::Calculate();
    updateScrollBars();
}

void NSHexView::updateScrollBars()
{
    const int64_t perView = std::max<int64_t>(1, getLinesPerView());
    // The last line that may stand at the top: 100 lines with 20 in view give 80. When all lines
    // fit it is 0, which also keeps the unsigned subtraction from wrapping.
    const uint64_t last = m_nLineCount > static_cast<uint64_t>(perView) ? m_nLineCount - perView : 0;
    // The bar counts lines, not pixels, so its int range covers about 32 GiB of data.
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<uint64_t>(last, INT32_MAX)));
    verticalScrollBar()->setPageStep(static_cast<int>(perView));
    verticalScrollBar()->setSingleStep(1);
    const int width = m_layout.Width() + 4 - viewport()->width();
    horizontalScrollBar()->setRange(0, std::max(0, width));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
}

void NSHexView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

int64_t NSHexView::getLinesPerView() const
{
    // Counts whole lines only; a line cut off at the bottom is not included.
    return viewport()->height() / m_layout.lineHeight;
}

uint64_t NSHexView::firstVisibleLine() const
{
    return static_cast<uint64_t>(std::max(0, verticalScrollBar()->value()));
}

int64_t NSHexView::getScrollPosition() const
{
    return static_cast<int64_t>(firstVisibleLine()) * m_layout.lineHeight;
}

void NSHexView::setScrollPosition(int64_t y)
{
    scrollToLine(static_cast<uint64_t>(std::max<int64_t>(0, y)) / m_layout.lineHeight);
}

void NSHexView::scrollToLine(uint64_t line)
{
    verticalScrollBar()->setValue(static_cast<int>(std::min<uint64_t>(line, INT32_MAX)));
    viewport()->update();
}

void NSHexView::ensureVisible(uint64_t position)
{
    if (IsNone(position))
        return;
    const uint64_t line = getValueLine(position);
    const uint64_t first = firstVisibleLine();
    const uint64_t perView = static_cast<uint64_t>(std::max<int64_t>(1, getLinesPerView()));
    if (line < first)
        scrollToLine(line);
    else if (line >= first + perView)
        scrollToLine(line + 1 - perView);
}

// Adds the scroll offsets, giving the coordinates that getValueAtPoint expects.
QPointF NSHexView::toContent(const QPointF& viewportPoint) const
{
    return QPointF(viewportPoint.x() + horizontalScrollBar()->value(),
                   viewportPoint.y() + static_cast<double>(getScrollPosition()));
}

QString NSHexView::lineLabel(uint64_t line)
{
    return QString::asprintf("%08llXH:", static_cast<unsigned long long>(line * 16));
}

QRect NSHexView::cellRect(uint64_t position, bool characterSide) const
{
    const uint64_t line = getValueLine(position);
    const uint64_t first = firstVisibleLine();
    // The line just past the whole ones may be partly visible and still gets a rectangle; lines
    // further away give an empty one.
    if (line < first || line > first + static_cast<uint64_t>(getLinesPerView()))
        return {};
    const auto& column = (characterSide ? m_layout.valPos : m_layout.hexPos)[position % 16];
    const int y = static_cast<int>(line - first) * m_layout.lineHeight;
    const int x = column[0] - horizontalScrollBar()->value();
    return QRect(x, y, column[1] - column[0], m_layout.lineHeight);
}

void NSHexView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const Palette palette = CurrentPalette();
    const NSHexViewLayout& lay = m_layout;
    const int visibleWidth = viewport()->width();
    const int visibleHeight = viewport()->height();
    const int dx = horizontalScrollBar()->value();
    // Only x is shifted, so the layout's columns can be used as they are. Lines are placed
    // relative to the first visible one by lineY.
    painter.translate(-dx, 0);
    painter.setFont(lay.font);

    painter.fillRect(QRect(dx, 0, visibleWidth, visibleHeight), palette.background);
    painter.fillRect(QRect(0, 0, lay.countPos[1], visibleHeight), palette.pane);
    const int right = lay.Width();
    if (dx + visibleWidth > right)
        painter.fillRect(QRect(right, 0, dx + visibleWidth - right, visibleHeight), palette.pane);

    const uint64_t first = firstVisibleLine();
    // One line more than fits whole, for the one cut off at the bottom, but not past the last line
    // of data.
    const uint64_t end = std::min<uint64_t>(first + getLinesPerView() + 1, m_nLineCount);
    const auto lineY = [&](uint64_t line) { return static_cast<int>(line - first) * lay.lineHeight; };

    painter.setPen(palette.offsetText);
    for (uint64_t line = first; line < end; ++line)
        painter.drawText(
            QRectF(lay.countPos[0], lineY(line) + 2, lay.countPos[1] - lay.countPos[0] + 1, lay.hexCellHeight - 2),
            Qt::AlignLeft | Qt::AlignVCenter, lineLabel(line));

    if (!m_clData.empty() && first < end)
    {
        const bool selection = hasSelection();
        const bool cursorLineVisible = !IsNone(m_nHighLightLine) && m_nHighLightLine >= first && m_nHighLightLine < end;
        // Filled before the bytes are drawn, since it would cover them otherwise.
        if (!selection && cursorLineVisible)
            painter.fillRect(QRectF(lay.offsetWidth, lineY(m_nHighLightLine), right - lay.offsetWidth, lay.lineHeight),
                             palette.lineHighlight);

        const uint64_t firstByte = first * 16;
        // Reads just the visible lines, so the cost of a repaint does not grow with the data. The
        // last line may be short, hence the loop runs over the bytes returned.
        const std::vector<uint8_t> bytes = m_clData.read(firstByte, (end - first) * 16);
        for (uint64_t i = 0; i < bytes.size(); ++i)
        {
            const uint64_t position = firstByte + i;
            const int column = static_cast<int>(position % 16);
            const int y = lineY(position / 16);
            const auto& hex = lay.hexPos[column];
            const auto& val = lay.valPos[column];
            const QRectF hexCell(hex[0], y, hex[1] - hex[0] + 1, lay.lineHeight);
            const QRectF valCell(val[0], y, val[1] - val[0] + 1, lay.lineHeight);
            // Both ends belong to the selection.
            const bool selected = selection && position >= m_nStartSel && position <= m_nEndSel;
            const bool cursor = position == m_nHighLightChar;
            QColor hexText = palette.byteText, valText = palette.byteText;
            if (selected)
            {
                painter.fillRect(m_bRightEdit ? valCell : hexCell, kActiveSelection);
                painter.fillRect(m_bRightEdit ? hexCell : valCell, kOtherSelection);
                if (m_bRightEdit)
                    valText = Qt::white;
                else
                    hexText = Qt::white;
                // While the character side is active, this lighter fill covers the one just
                // painted in the hex cell, except for its top two pixels.
                if (m_bRightEdit)
                    painter.fillRect(QRectF(hex[0], y + 2, hex[1] - hex[0] + 1, lay.hexCellHeight - 2), kOtherHexGlyph);
            }
            if (cursor)
            {
                // Set after the selection's colours, so the cursor's red wins over them.
                hexText = valText = Qt::red;
                if (m_bRightEdit)
                    painter.fillRect(QRectF(hex[0], y + 2, hex[1] - hex[0] + 1, lay.hexCellHeight - 2),
                                     kCursorHexOnCharSide);
            }
            painter.setPen(hexText);
            painter.drawText(QRectF(hex[0], y + 2, hex[1] - hex[0] + 1, lay.hexCellHeight - 2), Qt::AlignCenter,
                             QString::asprintf("%02X", bytes[i]));
            painter.setPen(valText);
            painter.drawText(QRectF(val[0], y + 2, val[1] - val[0] + 1, lay.charCellHeight - 2), Qt::AlignCenter,
                             QString(QChar(displayedChar(bytes[i]))));
        }
    }

    // Drawn last so that the cell fills do not hide them: thin lines after the 4th, 8th and 12th
    // column, and four side by side as the bar between hex and characters.
    painter.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 1));
    for (int column : {3, 7, 11})
        painter.drawLine(lay.hexPos[column][1], 0, lay.hexPos[column][1], visibleHeight);
    for (int i = 0; i < 4; ++i)
        painter.drawLine(lay.hexPos[15][1] + i, 0, lay.hexPos[15][1] + i, visibleHeight);
}

// Takes content coordinates and, on a hit, moves the point into the cell and makes that side the
// edited one. The position can lie past the end of the data, because only the columns are checked,
// so callers compare it with the size.
uint64_t NSHexView::getValueAtPoint(QPointF& point)
{
    if (m_clData.empty() || point.x() <= m_layout.offsetWidth)
        return kNone;
    const uint64_t line = static_cast<uint64_t>(std::max(0.0, point.y())) / m_layout.lineHeight;
    const double x = point.x();
    const auto scan = [&](const std::array<std::array<int, 2>, 16>& columns, bool right) -> uint64_t
    {
        for (int column = 0; column < 16; ++column)
        {
            // Neighbouring cells share an edge; a point on it belongs to the left one, which is
            // met first.
            if (columns[column][0] <= x && x <= columns[column][1])
            {
                m_bRightEdit = right;
                point = QPointF(columns[column][0] + 1, static_cast<double>(line * m_layout.lineHeight + 2));
                return line * 16 + column;
            }
        }
        return kNone;
    };
    uint64_t position = kNone;
    if (x < m_layout.hexPos[15][1])
        position = scan(m_layout.hexPos, false);
    else if (x < m_layout.valPos[15][1])
        position = scan(m_layout.valPos, true);
    if (IsNone(position))
        point.setY(static_cast<double>(line * m_layout.lineHeight + 2));
    return position;
}

bool NSHexView::findPosition(QPointF point)
{
    m_nPrevHighLightChar = m_nHighLightChar;
    m_nPrevHighLightLine = m_nHighLightLine;
    clearCursor();
    if (!m_clData.empty() && point.x() > m_layout.offsetWidth)
    {
        const uint64_t position = getValueAtPoint(point);
        // A click on the byte that already has the cursor is not accepted, so it takes the cursor
        // away.
        if (!IsNone(position) && position < m_clData.size() && position != m_nPrevHighLightChar)
        {
            m_nHighLightChar = position;
            m_nHighLightLine = getValueLine(position);
        }
    }
    viewport()->update();
    return !IsNone(m_nHighLightChar);
}

void NSHexView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF point = toContent(event->position());
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // Without editing there is no selecting: Shift is ignored and a click just places or removes
    // the cursor.
    if (!m_bEnableEditing || m_clData.empty())
    {
        m_nStartSel = m_nEndSel = kNone;
        findPosition(point);
    }
    else if (!shift)
    {
        // With a selection present, a plain click only removes it; the next one places the cursor.
        if (!hasSelection())
            findPosition(point);
        else
        {
            m_nStartSel = m_nEndSel = kNone;
            clearCursor();
        }
    }
    else
    {
        QPointF hit = point;
        uint64_t position = getValueAtPoint(hit);
        // A shift-click past the last byte ends the range at the last byte.
        if (!IsNone(position))
            position = std::min(position, m_clData.size() - 1);
        // The range starts at the cursor, or at the clicked byte when there is none. With the
        // cursor at 20, a shift-click on 5 gives 5 to 20 once the ends are swapped.
        if (!hasSelection())
            m_nStartSel = IsNone(m_nHighLightChar) ? position : m_nHighLightChar;
        m_nEndSel = position;
        if (!IsNone(m_nStartSel) && !IsNone(m_nEndSel) && m_nEndSel < m_nStartSel)
            std::swap(m_nStartSel, m_nEndSel);
        clearCursor();
    }
    notify();
    viewport()->update();
}

void NSHexView::wheelEvent(QWheelEvent* event)
{
    const uint64_t first = firstVisibleLine();
    if (event->angleDelta().y() < 0)
        scrollToLine(first + 1);
    else if (first > 0)
        scrollToLine(first - 1);
    event->accept();
}

void NSHexView::keyPressEvent(QKeyEvent* event)
{
    const uint64_t size = m_clData.size();
    if (size == 0)
        return QAbstractScrollArea::keyPressEvent(event);
    // A page counted in bytes: 20 visible lines are 320.
    const uint64_t perView = static_cast<uint64_t>(std::max<int64_t>(1, getLinesPerView())) * 16;
    const bool extend = m_bEnableEditing && event->modifiers().testFlag(Qt::ShiftModifier);
    // The key moves from the cursor, or from the selection's moving end.
    uint64_t from = !IsNone(m_nHighLightChar) ? m_nHighLightChar : hasSelection() ? m_nEndSel : 0;
    uint64_t to = from;
    switch (event->key())
    {
        case Qt::Key_Left: to = from > 0 ? from - 1 : 0; break;
        case Qt::Key_Right: to = std::min(from + 1, size - 1); break;
        case Qt::Key_Up: to = from >= 16 ? from - 16 : from; break;
        // Stays put when no byte lies directly below: with 20 bytes, Down from 10 would need
        // position 26.
        case Qt::Key_Down: to = from + 16 < size ? from + 16 : from; break;
        // On the first page it goes to the first line in the same column, so 37 becomes 5.
        case Qt::Key_PageUp: to = from >= perView ? from - perView : from % 16; break;
        case Qt::Key_PageDown: to = std::min(from + perView, size - 1); break;
        case Qt::Key_Home: to = event->modifiers().testFlag(Qt::ControlModifier) ? 0 : from - from % 16; break;
        // The end of the line is 37 - 5 + 15 = 47 for position 37, or the last byte if the line is
        // shorter.
        case Qt::Key_End:
            to =
                event->modifiers().testFlag(Qt::ControlModifier) ? size - 1 : std::min(from - from % 16 + 15, size - 1);
            break;
        case Qt::Key_Tab:
            // Only the edited side changes; the cursor and the selection stay and the responder is
            // not told.
            m_bRightEdit = !m_bRightEdit;
            viewport()->update();
            return;
        default: return QAbstractScrollArea::keyPressEvent(event);
    }
    if (extend)
    {
        if (!hasSelection())
            m_nStartSel = from;
        else if (m_nStartSel == from && m_nEndSel != from)
            std::swap(m_nStartSel, m_nEndSel);
        m_nEndSel = to;
        clearCursor();
        if (m_nEndSel < m_nStartSel)
            std::swap(m_nStartSel, m_nEndSel);
    }
    else
    {
        m_nStartSel = m_nEndSel = kNone;
        m_nHighLightChar = to;
        m_nHighLightLine = getValueLine(to);
    }
    ensureVisible(to);
    notify();
    viewport()->update();
}

void NSHexView::notify()
{
    if (m_pResponder != nullptr)
        m_pResponder->hexValueChanged();
}

// Places the cursor from code. The responder is not notified, so it can call this from
// hexValueChanged without starting a loop; a position outside the data merely clears the cursor.
void NSHexView::setHighlightedChar(uint64_t position)
{
    m_nStartSel = m_nEndSel = kNone;
    clearCursor();
    if (!IsNone(position) && position < m_clData.size())
    {
        m_nHighLightChar = position;
        m_nHighLightLine = getValueLine(position);
        ensureVisible(position);
    }
    viewport()->update();
}

bool NSHexView::getHighlightedCharValue(uint8_t& value) const
{
    if (IsNone(m_nHighLightChar) || m_nHighLightChar >= m_clData.size())
        return false;
    return m_clData.read(m_nHighLightChar, 1, &value) == 1;
}

void NSHexView::setHighlightedCharValue(uint8_t value)
{
    if (IsNone(m_nHighLightChar) || m_nHighLightChar >= m_clData.size())
        return;
    // The size does not change, so a repaint is enough and dataChanged is not needed.
    m_clData.overwrite(m_nHighLightChar, value);
    viewport()->update();
}

void NSHexView::setSelectionStart(uint64_t start, uint64_t end)
{
    // A range is kept within the data: its end is clipped to the last byte, and one that
    // begins beyond the data selects nothing.
    if (IsNone(start) || IsNone(end) || start >= m_clData.size())
        start = end = kNone;
    else
    {
        if (end < start)
            std::swap(start, end);
        end = std::min(end, m_clData.size() - 1);
    }
    m_nStartSel = start;
    m_nEndSel = end;
    clearCursor();
    // Selecting nothing also returns to the top. Otherwise the view moves only when the first
    // selected line is out of sight, and then puts it at the top.
    if (IsNone(start))
        scrollToLine(0);
    else
    {
        const uint64_t first = firstVisibleLine();
        const uint64_t last = std::min<uint64_t>(first + getLinesPerView(), m_nLineCount);
        const uint64_t line = getValueLine(start);
        if (line < first || line > last)
            scrollToLine(line);
    }
    viewport()->update();
}

bool NSHexView::canDelete() const
{
    return hasSelection() || !IsNone(m_nHighLightChar);
}

void NSHexView::deleteData()
{
    const uint64_t size = m_clData.size();
    if (size == 0)
        return;
    if (hasSelection() && m_nStartSel < size && m_nEndSel < size)
    {
        // Both ends are included, so 5 to 8 removes four bytes.
        m_clData.erase(m_nStartSel, m_nEndSel - m_nStartSel + 1);
        clearCursor();
        m_nStartSel = m_nEndSel = kNone;
    }
    else if (!IsNone(m_nHighLightChar) && m_nHighLightChar < size)
    {
        m_clData.erase(m_nHighLightChar, 1);
        // The cursor keeps its position and so stands on the byte that followed the deleted one,
        // unless the last byte was removed.
        if (m_nHighLightChar >= m_clData.size())
            clearCursor();
    }
    else
    {
        // With neither a selection nor a cursor the whole content goes; canDelete tells beforehand
        // whether there is one of them.
        m_clData.setContent({});
        clearCursor();
        m_nStartSel = m_nEndSel = kNone;
    }
    dataChanged();
}

void NSHexView::undo()
{
    // Positions are dropped first, because they need not exist in the reverted data.
    clearCursor();
    m_nStartSel = m_nEndSel = kNone;
    m_clData.revert();
    dataChanged();
}

bool NSHexView::insertZeros(uint64_t count)
{
    // Zeros go in behind the cursor, so a cursor at 4 inserts at 5. Without a cursor they are
    // appended, and a selection does not influence the place.
    const uint64_t at =
        !IsNone(m_nHighLightChar) && m_nHighLightChar < m_clData.size() ? m_nHighLightChar + 1 : m_clData.size();
    // A refused insertion leaves the cursor and the selection untouched.
    if (!m_clData.insertZeros(at, count))
        return false;
    clearCursor();
    m_nPrevHighLightChar = m_nPrevHighLightLine = kNone;
    m_nStartSel = m_nEndSel = kNone;
    dataChanged();
    return true;
}

template <typename T> std::optional<T> NSHexView::readAtCursor() const
{
    // The cursor is checked against the size first, so the subtraction cannot wrap. With 10 bytes
    // and the cursor at 7, three are left: a 2-byte value can be read, a 4-byte one gives nothing.
    if (IsNone(m_nHighLightChar) || m_nHighLightChar >= m_clData.size() ||
        m_clData.size() - m_nHighLightChar < sizeof(T))
        return std::nullopt;
    uint8_t bytes[sizeof(T)];
    if (m_clData.read(m_nHighLightChar, sizeof(T), bytes) != sizeof(T))
        return std::nullopt;
    // Little-endian whatever the machine's order.
    uint64_t bits = 0;
    // Runs from the last byte to the first, so the bytes 34 12 become 0x1234.
    for (size_t i = sizeof(T); i-- > 0;)
        bits = (bits << 8) | bytes[i];
    using Unsigned = std::conditional_t<
        sizeof(T) == 1, uint8_t,
        std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    // bit_cast requires equal sizes, so the bits are first narrowed to the unsigned type as wide
    // as T.
    return std::bit_cast<T>(static_cast<Unsigned>(bits));
}

std::optional<QString> NSHexView::getHEXValue() const
{
    const auto value = readAtCursor<uint8_t>();
    return value ? std::optional<QString>(QString::asprintf("%02X", *value)) : std::nullopt;
}

// Gives the character as it is painted, through displayedChar, while getActualChar gives an empty
// text for bytes outside 32 to 122.
std::optional<QString> NSHexView::getChar() const
{
    const auto value = readAtCursor<uint8_t>();
    return value ? std::optional<QString>(QString(QChar(displayedChar(*value)))) : std::nullopt;
}

std::optional<QString> NSHexView::getActualChar() const
{
    const auto value = readAtCursor<uint8_t>();
    if (!value)
        return std::nullopt;
    // An empty text means there is a byte but no character for it; nullopt means there is no byte
    // at the cursor.
    return *value >= 32 && *value <= 122 ? QString(QChar(*value)) : QString("");
}

// Reads T at the cursor and formats it; no value comes back when too few bytes are left. The typed
// getters below differ only in T, so the byte FF reads as -1 signed and 255 unsigned.
template <typename T> std::optional<QString> NSHexView::numberAtCursor() const
{
    const auto value = readAtCursor<T>();
    if (!value)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        return QString::asprintf("%e", static_cast<double>(*value));
    else
        return QString::number(*value);
}

std::optional<QString> NSHexView::getSignedByte() const
{
    return numberAtCursor<int8_t>();
}

std::optional<QString> NSHexView::getUnsignedByte() const
{
    return numberAtCursor<uint8_t>();
}

std::optional<QString> NSHexView::getSignedShort() const
{
    return numberAtCursor<int16_t>();
}

std::optional<QString> NSHexView::getUnsignedShort() const
{
    return numberAtCursor<uint16_t>();
}

// Long means four bytes here, whatever the platform's own long is.
std::optional<QString> NSHexView::getSignedLong() const
{
    return numberAtCursor<int32_t>();
}

std::optional<QString> NSHexView::getUnsignedLong() const
{
    return numberAtCursor<uint32_t>();
}

std::optional<QString> NSHexView::getFloat() const
{
    return numberAtCursor<float>();
}

std::optional<QString> NSHexView::getDouble() const
{
    return numberAtCursor<double>();
}

std::optional<QString> NSHexView::getString() const
{
    if (IsNone(m_nHighLightChar) || m_nHighLightChar >= m_clData.size())
        return std::nullopt;
    constexpr uint64_t kLongest = 254;
    // One byte more than the longest text is read, so that a run of 255 can be told from one of
    // exactly 254.
    const std::vector<uint8_t> bytes = m_clData.read(m_nHighLightChar, kLongest + 1);
    size_t run = 0;
    while (run < bytes.size() && bytes[run] >= 32 && bytes[run] <= 122)
        ++run;
    // A run that is too long gives nothing at all and is not cut short.
    if (run == 0 || run > kLongest)
        return std::nullopt;
    // The length is passed along because the bytes have no terminating zero.
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(run));
}

std::optional<QString> NSHexView::getPosition() const
{
    if (IsNone(m_nHighLightChar) || m_nHighLightChar >= m_clData.size())
        return std::nullopt;
    return QString::number(m_nHighLightChar);
}
