#pragma once

// The Selection menu: select all or by intensity, deselect and invert, crop to, erase and fill
// the selected area, modify the selection, step through its history, keep and restore it, its
// statistics and the export of the selected pixels as text. Every command works on the active
// series and does nothing without one.

#include "PlatformWindowController.h"

#include <Qt>

#include <cstdint>
#include <functional>
#include <string>

class AppDelegate;
class CDicomSeries;
class NSHistogramView;

void RegisterSelectionCommands(AppDelegate& delegate);

// The histogram of the active frame with two limits, previewed as a selection on the active
// frame while the panel is open.
class NSHistogramPanel : public PlatformWindowController
{
public:
    NSHistogramPanel();
    // The view receives the series once the window is loaded.
    void setDicomSeries(CDicomSeries* pSeries) { m_pSeries = pSeries; }
    int getMinValue() const;
    int getMaxValue() const;
    // The panel left a preview step in the active frame's selection history.
    bool hasPreview() const { return m_bPreview; }
    // Moves the limits to the bins of these pixel values (scripts of tests).
    void setLimits(int nMin, int nMax);

    NSHistogramView* viewHistogram = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    CDicomSeries* m_pSeries = nullptr;
    bool m_bPreview = false;
};

namespace SelectionCommands
{
// Where the restore command reads the modifier keys of the current event (tests replace it).
void setModifierSource(std::function<Qt::KeyboardModifiers()> source);

// The selected pixels of the active frame as text, written through a temporary file renamed
// over the path; false (nothing left at the path) when it cannot be written.
bool exportSelectionToTextFile(CDicomSeries* pSeries, const std::string& path);
} // namespace SelectionCommands
