#pragma once

// The series picker of a file set: one row per series (or per study), OK opens the selected
// rows through the delegate. Tests select rows and press OK through the scripting seam.

#include "PlatformWindowController.h"

#include <vector>

class AppDelegate;
class CDicomDir;
class QListWidget;

class NSOpenSeries : public PlatformWindowController
{
public:
    enum class Level
    {
        Series,
        Study,
    };
    struct Row
    {
        unsigned long patient = 0;
        unsigned long study = 0;
        long series = -1; // -1: a study row
    };

    explicit NSOpenSeries(AppDelegate& delegate, Level level = Level::Series);
    void setDICOMDIR(CDicomDir* pDir) { m_pDir = pDir; }
    const std::vector<Row>& rows() const { return m_rows; }
    // Opens the selected rows, then closes with OK; nothing selected leaves the window up.
    void onButtonOK() override;

    QListWidget* tableSeries = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    AppDelegate& m_delegate;
    Level m_level;
    CDicomDir* m_pDir = nullptr;
    std::vector<Row> m_rows;
};
