#pragma once

// The widget behind all our hex windows. Each line shows an offset, 16 bytes in hex and the
// same bytes as characters. Clicking a byte puts the cursor on it and clicking it again takes
// the cursor away; when editing is allowed, shift-click extends a selection. Callers read the
// bytes under the cursor as little-endian numbers or text, overwrite or delete bytes, or go
// back to the original. Painting touches only the lines on screen (the scroll bar counts
// lines), which keeps files up to 4 GiB as quick to scroll as small ones. Each click or cursor
// key ends with hexValueChanged to the responder.
// Main thread only.

#include "ui/editors/NSHexViewData.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class NSHexViewResponder
{
public:
    virtual ~NSHexViewResponder() = default;
    virtual void hexValueChanged() = 0;
};

// The layout the view and its column header share: offset column, hexadecimal and character
// columns as (start x, end x), neighbours sharing their boundary.
struct NSHexViewLayout
{
    QFont font;
    double offsetWidth = 0; // S0 width
    double hexCellHeight = 0;
    double charCellHeight = 0;
    int lineHeight = 1;
    std::array<int, 2> countPos = {0, 0};
    std::array<std::array<int, 2>, 16> hexPos = {};
    std::array<std::array<int, 2>, 16> valPos = {};

    static NSHexViewLayout Calculate();
    int Width() const { return valPos[15][1]; }
};

class NSHexView : public QAbstractScrollArea
{
public:
    // Positions, lines and selection ends at or above this mean none.
    static constexpr uint64_t kNone = 0xFFFFFFFFull;
    static bool IsNone(uint64_t value) { return value >= kNone; }

    explicit NSHexView(QWidget* parent = nullptr);

    // No data, no cursor, no selection, hexadecimal side, editing off, no original.
    void initialize();
    void setResponder(NSHexViewResponder* responder) { m_pResponder = responder; }
    void enableEditing(bool enable) { m_bEnableEditing = enable; }
    bool isEditingEnabled() const { return m_bEnableEditing; }

    // Shows a copy of the bytes; with updateOriginal they also become the original that undo
    // returns to (null bytes keep the original). Clears cursor and selection.
    void setEditorData(const uint8_t* data, uint64_t size, bool updateOriginal);
    // Shows a file read through a window over it; it becomes the original. False (nothing
    // changes) when it cannot be read.
    bool setEditorFile(const std::string& path);
    std::vector<uint8_t> getEditorData() const { return m_clData.bytes(); }
    const NSHexViewData& editorData() const { return m_clData; }
    uint64_t getDataSize() const { return m_clData.size(); }
    uint64_t getLineCount() const { return m_nLineCount; }

    uint64_t getHighlightedChar() const { return m_nHighLightChar; }
    bool getHighlightedCharValue(uint8_t& value) const;
    void setHighlightedCharValue(uint8_t value);
    // Places the cursor (none removes it), scrolls it into view; the responder is not told.
    void setHighlightedChar(uint64_t position);
    bool isRightEdit() const { return m_bRightEdit; }

    void setSelectionStart(uint64_t start, uint64_t end);
    uint64_t getSelectionStart() const { return m_nStartSel; }
    uint64_t getSelectionEnd() const { return m_nEndSel; }
    bool hasSelection() const { return !IsNone(m_nStartSel) && !IsNone(m_nEndSel); }

    bool canDelete() const;
    void deleteData();
    void undo();
    // n zero bytes right after the cursor, or appended without one; clears the cursor.
    bool insertZeros(uint64_t count);

    // Typed readings at the cursor; none without a cursor within the data or too few bytes.
    std::optional<QString> getHEXValue() const;
    std::optional<QString> getChar() const;
    std::optional<QString> getActualChar() const;
    std::optional<QString> getSignedByte() const;
    std::optional<QString> getUnsignedByte() const;
    std::optional<QString> getSignedShort() const;
    std::optional<QString> getUnsignedShort() const;
    std::optional<QString> getSignedLong() const;
    std::optional<QString> getUnsignedLong() const;
    std::optional<QString> getFloat() const;
    std::optional<QString> getDouble() const;
    std::optional<QString> getString() const;
    std::optional<QString> getPosition() const;

    static uint64_t getValueLine(uint64_t position) { return position / 16; }
    // Hit test in content coordinates (y counts from line 0); moves the point onto the cell.
    uint64_t getValueAtPoint(QPointF& point);
    bool findPosition(QPointF point);

    int64_t getLinesPerView() const;
    // Vertical offset of the first visible line, in points of the content.
    int64_t getScrollPosition() const;
    void setScrollPosition(int64_t y);
    uint64_t firstVisibleLine() const;

    void calculate();
    const NSHexViewLayout& layoutInfo() const { return m_layout; }
    // Where a position's cell is drawn in the viewport (either side); empty when not visible.
    QRect cellRect(uint64_t position, bool characterSide) const;
    // The label drawn for a line.
    static QString lineLabel(uint64_t line);
    // The character the view draws for a byte.
    static char displayedChar(uint8_t value) { return value >= 32 && value <= 122 ? static_cast<char>(value) : '.'; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void dataChanged();
    void updateScrollBars();
    void scrollToLine(uint64_t line);
    void ensureVisible(uint64_t position);
    void clearCursor();
    template <typename T> std::optional<T> readAtCursor() const;
    template <typename T> std::optional<QString> numberAtCursor() const;
    QPointF toContent(const QPointF& viewportPoint) const;
    void notify();

    NSHexViewData m_clData;
    uint64_t m_nLineCount = 0;
    uint64_t m_nHighLightChar = kNone;
    uint64_t m_nHighLightLine = kNone;
    uint64_t m_nPrevHighLightChar = kNone;
    uint64_t m_nPrevHighLightLine = kNone;
    bool m_bRightEdit = false;
    NSHexViewLayout m_layout;
    uint64_t m_nStartSel = kNone;
    uint64_t m_nEndSel = kNone;
    bool m_bEnableEditing = false;
    NSHexViewResponder* m_pResponder = nullptr;
};
