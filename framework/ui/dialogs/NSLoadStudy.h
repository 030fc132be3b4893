#pragma once

// Two-level progress for a study being loaded (the study, and the series within it), each a
// text and a bar. No buttons, not modal: the caller opens it, updates it through the setters
// as it goes and closes it.

#include "PlatformWindowController.h"

#include <QWidget>

#include <cstdint>

class QLabel;

// A horizontal bar filled to value / maximum (clamped for drawing only).
class NSLevelIndicator : public QWidget
{
public:
    explicit NSLevelIndicator(QWidget* parent = nullptr);

    void setMaxValue(double value);
    void setDoubleValue(double value);
    double maxValue() const { return m_dMax; }
    double doubleValue() const { return m_dValue; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_dMax = 1.0;
    double m_dValue = 0.0;
};

class NSLoadStudy : public PlatformWindowController
{
public:
    NSLoadStudy();

    // Each acts on its control and so does nothing before the window has loaded.
    void setStudyMaxValue(uint64_t value);
    void setStudyPosition(uint64_t value);
    void setStudyText(const QString& text);
    void setSeriesMaxValue(uint64_t value);
    void setSeriesPosition(uint64_t value);
    void setSeriesText(const QString& text);

    QLabel* textFieldStudy = nullptr;
    QLabel* textFieldSeries = nullptr;
    NSLevelIndicator* levelStudy = nullptr;
    NSLevelIndicator* levelSeries = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    // The window shows work that goes on: only the caller closes it.
    void windowCloseRequested() override {}
};
