/*
 * Counts the pixels of a series' image into bins 0 to 511, draws them as a chart and lets two
 * limits be dragged to select pixels by value on the series' frame. calculateHistogram sets the
 * counts, the value range and the starting limits, which are held as bins and drawn one pixel per
 * bin. calculateLayout turns them into handle rectangles, so it must run before getControlPoint or
 * any drawing. While dragging only this view changes; on release the frame's last region step is
 * undone and a new selection is made from the limits.
 */
#include "dialogs/NSHistogramView.h"

#include "shell/AppDelegate.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const QColor kCaption(96, 32, 48);
const QColor kLimit(32, 64, 192);
const QColor kHandleOutline(128, 32, 16);

QFont CaptionFont()
{
    QFont font("Arial");
    font.setPointSizeF(13);
    font.setBold(true);
    return font;
}

// A pixel's grey value from its first three colour bytes.
int Grey(uint8_t first, uint8_t second, uint8_t third)
{
    return MCImage::m_Gray[(size_t(first) << 16) | (size_t(second) << 8) | third];
}
} // namespace

NSHistogramView::NSHistogramView(QWidget* parent) : QWidget(parent)
{
    awakeFromNib();
}

void NSHistogramView::awakeFromNib()
{
    clear();
    // Without tracking, Qt sends move events only while a button is down, and the cursor could not
    // change over a handle.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(560, 260);
}

void NSHistogramView::clear()
{
    arHistogram.fill(0);
    nMinValue = nMaxValue = 0;
    bHasPaddingValue = false;
    nPaddingValue = nTrueMin = 0;
    nMin = nMax = 0;
}

void NSHistogramView::setDicomSeries(CDicomSeries* series)
{
    pSeries = series;
    // The order matters: the count sets the limits and the value range from which the selection is
    // made.
    calculateHistogram();
    createSelection();
}

int NSHistogramView::ValueOfBin(int n) const
{
    const long long span = static_cast<long long>(nMaxValue) - nMinValue;
    // Adding 0.5 rounds: with values 0 to 255, bin 170 is 84.83 and gives 85, bin 340 is 169.67
    // and gives 170.
    return static_cast<int>(std::trunc(nMinValue + static_cast<double>(span * n) / 511.0 + 0.5));
}

uint16_t NSHistogramView::BinOfValue(int value) const
{
    const long long span = static_cast<long long>(nMaxValue) - nMinValue;
    if (span <= 0)
        return 0;
    // The inverse of ValueOfBin only to within rounding: with values 0 to 255, 85 is 170.33 and
    // gives bin 170, but 170 is 340.67 and gives bin 341.
    const long long bin = std::llround(static_cast<double>(value - nMinValue) * 511.0 / static_cast<double>(span));
    return static_cast<uint16_t>(std::clamp<long long>(bin, 0, 511));
}

// The limits are cut to 511 but not compared, so the caller must pass the lower one first.
// UndoRegion takes back the previous selection step before createSelection adds its own.
void NSHistogramView::setLimitBins(uint16_t nLower, uint16_t nUpper)
{
    nMin = std::min<uint16_t>(nLower, 511);
    nMax = std::min<uint16_t>(nUpper, 511);
    if (pSeries != nullptr && pSeries->GetFrame() != nullptr)
        pSeries->GetFrame()->UndoRegion();
    createSelection();
    update();
}

void NSHistogramView::calculateHistogram()
{
    // Every early return below leaves this empty state, in which limits of 0 mean no handles.
    clear();
    MCImage* image = pSeries != nullptr ? pSeries->GetImage() : nullptr;
    CDicomFile* file = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (image == nullptr || file == nullptr || image->GetImageBits() == nullptr)
        return;
    int nPadding = 0;
    bHasPaddingValue = file->GetPaddingValue(nPadding);
    nPaddingValue = nPadding;
    if (bHasPaddingValue)
        nTrueMin = file->GetMinValue();
    const unsigned int nBits = image->GetImageBitCount();
    const bool bPalette = image->IsPaletteColor();
    if (nBits == 16 && !bPalette)
    {
        nMinValue = image->GetMinValue();
        nMaxValue = image->GetMaxValue();
        // With a padding value the range starts at the file's minimum, not the image's. Without
        // one the image's minimum takes its place, whose pixels belong in bin 0 anyway.
        if (bHasPaddingValue)
            nMinValue = nTrueMin;
        else
            nPaddingValue = nMinValue;
        // A range without width would divide by zero in the bin formula.
        if (nMinValue >= nMaxValue)
        {
            clear();
            return;
        }
    }
    else
    {
        nMinValue = 0;
        nMaxValue = 255;
    }
    nMin = 170;
    nMax = 340;

    const size_t nPixels = size_t(image->GetWidth()) * image->GetHeight();
    const uint8_t* bits = image->GetImageBits();
    const auto addGrey = [this](int g)
    {
        g = std::clamp(g, 0, 255);
        // 256 greys fill 512 bins, so each counts in two neighbours and leaves no gaps: grey 100
        // goes to bins 200 and 201.
        ++arHistogram[size_t(2 * g)];
        ++arHistogram[size_t(2 * g + 1)];
    };
    const tagINVRGBQUAD* palette = bPalette ? image->GetImagePalette() : nullptr;
    const size_t nPaletteSize = bPalette ? image->GetPaletteSize() : 0;
    const auto addIndex = [&](size_t index)
    {
        if (palette != nullptr && index < nPaletteSize)
            addGrey(Grey(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue));
    };
    if (nBits == 16 && !bPalette)
    {
        const bool bSigned = image->IsSigned();
        const long long span = static_cast<long long>(nMaxValue) - nMinValue;
        for (size_t i = 0; i < nPixels; ++i)
        {
            uint16_t raw;
            // memcpy reads the two bytes whatever their alignment; 0xFFFF then becomes -1 in a
            // signed image and 65535 in an unsigned one.
            std::memcpy(&raw, bits + 2 * i, 2);
            const int v = bSigned ? static_cast<int16_t>(raw) : raw;
            if (v == nPaddingValue)
            {
                ++arHistogram[0];
                continue;
            }
            // Division cuts off here, while BinOfValue rounds: with values 0 to 4095, 2048 is
            // 255.56 and counts in bin 255. Values below the range fall in bin 0, those above it
            // in 511.
            const long long bin = (static_cast<long long>(v) - nMinValue) * 511 / span;
            ++arHistogram[size_t(std::clamp<long long>(bin, 0, 511))];
        }
    }
    else if (nBits == 8 && !bPalette)
    {
        for (size_t i = 0; i < nPixels; ++i)
            addGrey(bits[i]);
    }
    else if (nBits == 8 && bPalette)
    {
        for (size_t i = 0; i < nPixels; ++i)
            addIndex(bits[i]);
    }
    else if (nBits == 16 && bPalette)
    {
        for (size_t i = 0; i < nPixels; ++i)
        {
            uint16_t index;
            std::memcpy(&index, bits + 2 * i, 2);
            addIndex(index);
        }
    }
    else if (nBits == 24 || nBits == 32)
    {
        const size_t nStep = nBits / 8;
        for (size_t i = 0; i < nPixels; ++i)
            addGrey(Grey(bits[i * nStep], bits[i * nStep + 1], bits[i * nStep + 2]));
    }
    // Peaks are cut to the 21st largest count, so that a few tall bins do not flatten the rest.
    std::array<uint32_t, kBins> sorted = arHistogram;
    // Sorting a copy keeps arHistogram in bin order. Index 511 holds the largest count, so 20
    // entries lie above 491.
    std::sort(sorted.begin(), sorted.end());
    const uint32_t nCeiling = sorted[491];
    for (uint32_t& count : arHistogram)
        count = std::min(count, nCeiling);
}

void NSHistogramView::createSelection()
{
    if (pSeries == nullptr || pSeries->GetFrame() == nullptr)
        return;
    // This adds a region step. setDicomSeries makes the first, and later changes undo one before
    // calling here.
    pSeries->GetFrame()->ModifySelectionSimilar(getMinValue(), getMaxValue());
    if (AppDelegate* app = AppDelegate::shared())
        app->redrawViews();
}

int NSHistogramView::getControlPoint(const QPointF& point) const
{
    const auto inside = [&](const QRectF& r)
    { return point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom(); };
    // The handles are 11 pixels wide while the limits may be 3 apart, so they can overlap; the
    // lower one then wins.
    if (inside(rcMin))
        return 0;
    if (inside(rcMax))
        return 1;
    return -1;
}

void NSHistogramView::calculateLayout()
{
    const QFontMetricsF metrics(CaptionFont());
    const QSizeF intensity = metrics.size(0, "Intensity");
    const QSizeF count = metrics.size(0, "Count");
    const double W = width(), H = height();
    const double X = std::trunc(count.height());
    const double B = H - 1.5 * intensity.height() - 20;
    rcGraph = QRectF(X, 20, W - X - 8, B - 20);
    rcMin = QRectF(X + nMin - 5, rcGraph.y() + rcGraph.height() + 21, 11, 11);
    rcMax = QRectF(X + nMax - 5, rcGraph.y() + rcGraph.height() + 21, 11, 11);
}

void NSHistogramView::paintEvent(QPaintEvent*)
{
    calculateLayout();
    QPainter painter(this);
    const double W = width(), H = height();
    painter.fillRect(rect(), QColor(211, 211, 211));
    const QFont font = CaptionFont();
    painter.setFont(font);
    painter.setPen(kCaption);
    const QFontMetricsF metrics(font);
    const QSizeF count = metrics.size(0, "Count");
    const QSizeF intensity = metrics.size(0, "Intensity");
    // The turned coordinates apply to this caption alone; without save and restore all later
    // drawing would be rotated.
    painter.save();
    painter.translate(8 - std::trunc(count.height() / 2 + 0.5), count.width() + 24);
    painter.rotate(-90);
    painter.drawText(QPointF(0, metrics.ascent()), "Count");
    painter.restore();
    painter.drawText(QPointF(W - intensity.width() - 4, H - intensity.height() - 4 + metrics.ascent()), "Intensity");

    const double X = rcGraph.x();
    const double B = rcGraph.y() + rcGraph.height();
    drawChart(painter, rcGraph);
    drawColorBar(painter, QRectF(X + 1, B + 1, W - X - 10, 18));
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(X, B + 20), QPointF(W - 8, B + 20));
    painter.drawLine(QPointF(X, B), QPointF(W - 8, B));
    painter.drawLine(QPointF(X, 20), QPointF(X, B + 20));
    painter.drawLine(QPointF(W - 8, B), QPointF(W - 8, B + 20));
    drawHistogram(painter, rcGraph);
    drawControlPoints(painter, rcGraph);
}

void NSHistogramView::drawChart(QPainter& painter, const QRectF& r)
{
    painter.setPen(QColor::fromRgbF(0.5f, 0.25f, 0));
    for (int q = 0; q < 4; ++q)
    {
        const double y = r.y() + r.height() * q / 4;
        painter.drawLine(QPointF(r.x(), y), QPointF(r.x() + r.width(), y));
    }
    for (int e = 0; e < 8; ++e)
    {
        const double x = r.x() + r.width() - r.width() * e / 8;
        painter.drawLine(QPointF(x, r.y()), QPointF(x, r.y() + r.height()));
    }
}

void NSHistogramView::drawColorBar(QPainter& painter, const QRectF& r)
{
    const int w = static_cast<int>(r.width());
    for (int g = 0; g < w; ++g)
    {
        // The full grey range is spread over the width: of 500 columns, column 0 is black and
        // column 499 has level 255. A width of 1 would divide by zero.
        const int level = w > 1 ? std::min(255, g * 255 / (w - 1)) : 0;
        painter.setPen(QColor(level, level, level));
        painter.drawLine(QPointF(r.x() + g, r.y()), QPointF(r.x() + g, r.y() + r.height()));
    }
}

void NSHistogramView::drawHistogram(QPainter& painter, const QRectF& r)
{
    // The lowest bin also collects the padding pixels; it is never shown.
    arHistogram[0] = 0;
    const uint32_t M = *std::max_element(arHistogram.begin(), arHistogram.end());
    if (M == 0 || r.width() <= 0)
        return;
    // s is the number of bins per pixel column, at least 1, so a wide graph keeps one pixel per
    // bin and stays empty to the right. At 256 pixels s is 2, and column 10 shows the larger of
    // bins 20 and 21.
    const double s = std::max(1.0, kBins / r.width());
    painter.setPen(QColor(96, 96, 96));
    for (int j = 0; j < kBins; ++j)
    {
        const int i = static_cast<int>(j * s + 0.5);
        if (i > 511)
            continue;
        const int e = std::min(kBins, static_cast<int>((j + 1) * s + 0.5));
        uint32_t v = arHistogram[size_t(i)];
        for (int k = i + 1; k < e; ++k)
            v = std::max(v, arHistogram[size_t(k)]);
        const double top = r.y() + r.height() - std::trunc(double(v) / M * r.height() + 0.5);
        painter.drawLine(QPointF(r.x() + j, r.y() + r.height() - 2), QPointF(r.x() + j, top));
    }
}

void NSHistogramView::drawControlPoints(QPainter& painter, const QRectF& r)
{
    // 0 means no limit; dragging keeps both above it.
    if (nMin == 0 || nMax == 0)
        return;
    painter.setPen(kLimit);
    for (uint16_t n : {nMin, nMax})
        painter.drawLine(QPointF(r.x() + n, r.y()), QPointF(r.x() + n, r.y() + r.height() + 20));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kHandleOutline, 1));
    painter.setBrush(kLimit);
    painter.drawEllipse(rcMin);
    painter.drawEllipse(rcMax);
}

void NSHistogramView::mousePressEvent(QMouseEvent* event)
{
    calculateLayout();
    ptStart = event->position();
    bMoveMin = bMoveMax = false;
    if (nMin != 0 || nMax != 0)
    {
        // Moves are measured from these starting bins, not from the last move, so cut-off
        // fractions do not add up.
        nMinStart = nMin;
        nMaxStart = nMax;
        const int point = getControlPoint(ptStart);
        bMoveMin = point == 0;
        bMoveMax = point == 1;
    }
}

void NSHistogramView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
    {
        calculateLayout();
        setCursor(getControlPoint(event->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return;
    }
    const int d = static_cast<int>(event->position().x() - ptStart.x());
    if (bMoveMin)
    {
        const int n = nMinStart + d;
        // One pixel is one bin: from 170, a move of 40 gives 210. A step that goes too far is
        // ignored rather than clamped, and dragging keeps the limits at least 3 bins apart; with
        // the upper at 340 the lower can reach 337.
        if (n > 0 && n < nMax - 2)
            nMin = static_cast<uint16_t>(n);
    }
    else if (bMoveMax)
    {
        const int n = nMaxStart + d;
        if (n <= 511 && n > nMin + 2)
            nMax = static_cast<uint16_t>(n);
    }
    update();
}

void NSHistogramView::mouseReleaseEvent(QMouseEvent*)
{
    bMoveMin = bMoveMax = false;
    // The dialog keeps exactly one selection step of its own: the last preview goes first.
    if (pSeries != nullptr && pSeries->GetFrame() != nullptr)
    {
        // A click without a move also comes here and makes the same selection anew.
        pSeries->GetFrame()->UndoRegion();
        createSelection();
    }
    update();
}
