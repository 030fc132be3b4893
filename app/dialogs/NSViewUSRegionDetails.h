#pragma once

// The ultrasound regions of the file that holds the active frame: one entry per region, the
// chosen region's spatial format, physical units and deltas. Choosing an entry makes that
// region the file's current region at once; there is nothing to cancel.

#include "PlatformWindowController.h"

#include <functional>

class CDicomSeries;
class CUSRegion;
class QComboBox;
class QLineEdit;

class NSViewUSRegionDetails : public PlatformWindowController
{
public:
    NSViewUSRegionDetails();

    // Borrowed; before the window loads.
    void setSeries(CDicomSeries* series) { pSeries = series; }
    // Redraws the caller's views after a region was chosen.
    void setRedraw(std::function<void()> redraw) { m_redraw = std::move(redraw); }

    // One region, or none for empty fields.
    void setTextFieldData(const CUSRegion* region);
    void onComboSpatialFormat();

    // The text of a code from one of the name tables; codes past the table say so.
    template <size_t N, size_t L> static QString NameOf(const char (&table)[N][L], unsigned code)
    {
        return code < N ? QString::fromUtf8(table[code]) : QString("Unknown (%1)").arg(code);
    }

    QComboBox* comboRegion = nullptr;
    QLineEdit* textFieldSpatialFormat = nullptr;
    QLineEdit* textFieldPhysicalUnitsX = nullptr;
    QLineEdit* textFieldPhysicalUnitsY = nullptr;
    QLineEdit* textFieldPhysicalDeltaX = nullptr;
    QLineEdit* textFieldPhysicalDeltaY = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Every way of closing ends the run with 1.
    void windowWillClose() override;

private:
    CDicomSeries* pSeries = nullptr;
    std::function<void()> m_redraw;
};
