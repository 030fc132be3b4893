#pragma once

// The thumbnail strip: one entry per open series, top to bottom in document order, with the
// series' thumbnail, date, description, patient name, frame count, a load box and a close box.

#include <QWidget>

#include <QImage>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QScrollArea;
class DICOMSeries;

class NSViewPane : public QWidget
{
    Q_OBJECT
public:
    explicit NSViewPane(QWidget* parent = nullptr);

    // Takes the document's series anew, in order.
    void updateContents(QScrollArea* scrollView);
    void clearContents() { vcSeries.clear(); }
    std::shared_ptr<DICOMSeries> getSeries(int nEntry) const;
    void scrollToStart(QScrollArea* scrollView);
    void scrollToEnd(QScrollArea* scrollView);
    int getTileCount() const { return static_cast<int>(vcSeries.size()); }
    int getSeriesOnPoint(const QPointF& point) const;
    QRectF getLoadBoxRect(int nEntry) const;
    QRectF getCloseBoxRect(int nEntry) const;
    int cursorInLoadBox(const QPointF& point) const;
    int cursorInCloseBox(const QPointF& point) const;
    // Height of one entry: the width plus two text lines.
    double entryHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

public:
    // The text under the date on an entry: the frame count, or the kind of object.
    static QString countOrKindText(const DICOMSeries& series);
    // The load box: the series view tile (counted from 1) that shows the series, else U+10323.
    QString loadBoxText(int nEntry) const;

private:
    // Thumbnails as the entries show them, by the thumbnail's cache key and the side drawn.
    using ShownThumbnails = std::map<std::pair<qint64, int>, QImage>;

    int fontHeight() const;
    void drawEntry(class QPainter& painter, int nEntry, ShownThumbnails& used) const;
    const QImage& shownThumbnail(const QImage& thumbnail, int nSide, ShownThumbnails& used) const;

    std::vector<std::shared_ptr<DICOMSeries>> vcSeries;
    // The last paint's, so that a paint copies each thumbnail instead of scaling it again.
    mutable ShownThumbnails m_shownThumbnails;
    int nDragSeries = -1;
    QPointF m_ptPress;
};
