#pragma once

// The choice of the overlay layers that exports burn into their images. The choice lives in
// g_arSelectAnnotations for the rest of the process; the exports read it through the getters.

#include "PlatformWindowController.h"

#include <array>

class QCheckBox;

// Annotations (corner texts, orientation letters, rulers), texts and arrows, measurements,
// regions of interest, kept selections, overlays; all on at start, never persisted.
extern bool g_arSelectAnnotations[6];

class NSSelectAnnotations : public PlatformWindowController
{
public:
    NSSelectAnnotations();

    static bool getDrawAnnotations() { return g_arSelectAnnotations[0]; }
    static bool getDrawTextsAndArrows() { return g_arSelectAnnotations[1]; }
    static bool getDrawMeasurements() { return g_arSelectAnnotations[2]; }
    static bool getDrawROIs() { return g_arSelectAnnotations[3]; }
    static bool getDrawKeptSelections() { return g_arSelectAnnotations[4]; }
    static bool getDrawOverlays() { return g_arSelectAnnotations[5]; }

    // Stores every box into its entry.
    void onButtonOK() override;

    QCheckBox* checkAnnotations = nullptr;
    QCheckBox* checkTextsAndArrows = nullptr;
    QCheckBox* checkMeasurements = nullptr;
    QCheckBox* checkROIs = nullptr;
    QCheckBox* checkKeptSelections = nullptr;
    QCheckBox* checkOverlays = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    // The boxes in the order of g_arSelectAnnotations.
    std::array<QCheckBox**, 6> Boxes();
};
