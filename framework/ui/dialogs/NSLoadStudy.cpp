/*
 * Shows two captions and two bars driven wholly from outside. A setter passes its value to a
 * control, and a bar then queues its own repaint, so the change appears once events are processed.
 * Values sent before buildWindow has created the controls are dropped, not remembered, so the
 * window has to be opened first.
 */
#include "ui/dialogs/NSLoadStudy.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

NSLevelIndicator::NSLevelIndicator(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 14);
}

void NSLevelIndicator::setMaxValue(double value)
{
    m_dMax = value;
    update();
}

void NSLevelIndicator::setDoubleValue(double value)
{
    m_dValue = value;
    update();
}

void NSLevelIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // drawRect with a thin pen reaches one pixel past the given width and height, so the frame is
    // shrunk to keep its right and bottom edges inside the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(frame, palette().color(QPalette::Base));
    // A maximum of 0 or less draws an empty bar instead of dividing by it. A value of 30 with a
    // maximum of 120 gives 0.25, which fills 79 pixels of a 319 pixel frame.
    const double fraction = m_dMax > 0 ? std::clamp(m_dValue / m_dMax, 0.0, 1.0) : 0.0;
    QRect filled = frame;
    filled.setWidth(static_cast<int>(frame.width() * fraction));
    painter.fillRect(filled, palette().color(QPalette::Highlight));
    // The border comes last so that the fill does not cover it.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
}

NSLoadStudy::NSLoadStudy() : PlatformWindowController("NSLoadStudy") {}

void NSLoadStudy::buildWindow(QDialog& window)
{
    window.setWindowTitle("Loading Study");
    auto* layout = new QVBoxLayout(&window);
    textFieldStudy = new QLabel(&window);
    levelStudy = new NSLevelIndicator(&window);
    textFieldSeries = new QLabel(&window);
    levelSeries = new NSLevelIndicator(&window);
    for (QWidget* widget : std::initializer_list<QWidget*>{textFieldStudy, levelStudy, textFieldSeries, levelSeries})
        layout->addWidget(widget);
}

void NSLoadStudy::setStudyMaxValue(uint64_t value)
{
    if (levelStudy != nullptr)
        levelStudy->setMaxValue(static_cast<double>(value));
}

void NSLoadStudy::setStudyPosition(uint64_t value)
{
    if (levelStudy != nullptr)
        levelStudy->setDoubleValue(static_cast<double>(value));
}

void NSLoadStudy::setStudyText(const QString& text)
{
    if (textFieldStudy != nullptr)
        textFieldStudy->setText(text);
}

void NSLoadStudy::setSeriesMaxValue(uint64_t value)
{
    if (levelSeries != nullptr)
        levelSeries->setMaxValue(static_cast<double>(value));
}

void NSLoadStudy::setSeriesPosition(uint64_t value)
{
    if (levelSeries != nullptr)
        levelSeries->setDoubleValue(static_cast<double>(value));
}

void NSLoadStudy::setSeriesText(const QString& text)
{
    if (textFieldSeries != nullptr)
        textFieldSeries->setText(text);
}
