#pragma once

// The 512-bin histogram of the active frame of a series, with two limits dragged by their
// handles below the chart; the pixels between the limits are previewed as the frame's selection.

#include <QRectF>
#include <QWidget>

#include <array>
#include <cstdint>

class CDicomSeries;

class NSHistogramView : public QWidget
{
public:
    static constexpr int kBins = 512;

    explicit NSHistogramView(QWidget* parent = nullptr);

    void awakeFromNib();
    void setDicomSeries(CDicomSeries* series);
    void calculateHistogram();
    void createSelection();
    int getMinValue() const { return ValueOfBin(nMin); }
    int getMaxValue() const { return ValueOfBin(nMax); }
    // 0 on the lower limit's handle, 1 on the upper one's, -1 elsewhere.
    int getControlPoint(const QPointF& point) const;

    // The limits as bins (both 0: no limits); the scripting seam sets them directly.
    uint16_t getMinBin() const { return nMin; }
    uint16_t getMaxBin() const { return nMax; }
    void setLimitBins(uint16_t nLower, uint16_t nUpper);
    // The bin whose value is nearest to a pixel value.
    uint16_t BinOfValue(int value) const;
    const std::array<uint32_t, kBins>& histogram() const { return arHistogram; }
    // The chart and handle rectangles for the view's size and the limits (each drawing does it).
    void calculateLayout();
    QRectF graphRect() const { return rcGraph; }
    QRectF minHandle() const { return rcMin; }
    QRectF maxHandle() const { return rcMax; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int ValueOfBin(int n) const;
    void clear();
    void drawChart(class QPainter& painter, const QRectF& rect);
    void drawColorBar(QPainter& painter, const QRectF& rect);
    void drawHistogram(QPainter& painter, const QRectF& rect);
    void drawControlPoints(QPainter& painter, const QRectF& rect);

    CDicomSeries* pSeries = nullptr;
    QRectF rcGraph;
    std::array<uint32_t, kBins> arHistogram{};
    int32_t nMinValue = 0;
    int32_t nMaxValue = 0;
    bool bHasPaddingValue = false;
    int32_t nPaddingValue = 0;
    int32_t nTrueMin = 0;
    uint16_t nMin = 0;
    uint16_t nMax = 0;
    uint16_t nMinStart = 0;
    uint16_t nMaxStart = 0;
    bool bMoveMin = false;
    bool bMoveMax = false;
    QPointF ptStart;
    QRectF rcMin;
    QRectF rcMax;
};
