#pragma once

// The Edit and View menus: undo and redo, the frame range switches, pasteboard copies, the
// view switches, rulers and grid, file content and information, deleting every annotation.

#include <QImage>
#include <QString>

#include <string>

class AppDelegate;
class CDicomFile;
class CDicomSeries;
class DICOMSeries;

// The switches of the series view and the MPR view that the View menu toggles. They live here
// until those views carry them; the frame stepping and the validation read them.
struct ViewSwitches
{
    static bool synchronizedSeriesFrames;
    static bool synchronizedSeriesLevelWindow;
    static bool drawCrossReferenceLines;
    static bool showAllLocalizerLines;
};

namespace CommandSupport
{
// The active application series and its framework series; null when there is none.
DICOMSeries* activeSeries(const AppDelegate& delegate);
CDicomSeries* activeFrameworkSeries(const AppDelegate& delegate);
// Frames are changed on the main thread only while no decode task reads them: serves the event
// loop until the series' task has ended. False when it did not end (the change is then left).
bool waitUntilIdle(DICOMSeries& series);
// A new image of the active frame with the layers chosen in the layer dialog burnt in; the
// views' cached images are not touched. Null without an image.
QImage burntInActiveFrame(DICOMSeries& series);
} // namespace CommandSupport

class EditViewCommands
{
public:
    static bool canUndo(CDicomSeries* pSeries);
    static bool canRedo(CDicomSeries* pSeries);
    static void undo(CDicomSeries* pSeries);
    static void redo(CDicomSeries* pSeries);

    // The text of Copy Patient Data.
    static QString patientDataText(DICOMSeries& series, CDicomFile* pFile);
    // The text of File Information: one block per frame.
    static std::string fileInformationText(CDicomSeries* pSeries);
    // Removes texts, arrows, distances, angles, ROIs and polylines of every frame.
    static void deleteAllAnnotations(CDicomSeries* pSeries);
    // Writes an encapsulated PDF to the temporary folder; the path, or "" when it was not fully
    // written.
    static std::string writeEncapsulatedPdf(CDicomFile* pFile);
};

void RegisterEditViewCommands(AppDelegate& delegate);
