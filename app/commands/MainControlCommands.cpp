/*
 * Steps the displayed frame and switches the VOI LUT display from the controls under the image
 * views. The button and the check box don't call the functions directly but perform named actions
 * of the delegate, so every trigger of an action takes the same path. Each function looks up the
 * series anew, changes it, then brings the main window's controls in line and redraws. The lambdas
 * hold the delegate's address, so it must outlive them.
 */
#include "MainControlCommands.h"

#include "series/CDicomSeries.h"
#include "shell/AppDelegate.h"
#include "shell/NSMainWindow.h"
#include "ui/dialogs/NSSelectFrame.h"
#include "views/NSViewMPR.h"

#include "dialogs/NSLevelWindowPanel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSlider>

namespace
{
// The series the frame chooser steps: the MPR view's active tile when that view is shown.
CDicomSeries* SeriesToStep(AppDelegate& app)
{
    NSViewMPR* mpr = app.getMPRView();
    if (mpr != nullptr && !mpr->isHidden() && mpr->getActiveTile() >= 0)
        return mpr->getDicomSeriesOfTile(static_cast<unsigned int>(mpr->getActiveTile()));
    return app.activeDicomSeries();
}

void SelectFrame(AppDelegate& app)
{
    CDicomSeries* pSeries = SeriesToStep(app);
    if (pSeries == nullptr)
        return;
    NSSelectFrame chooser;
    chooser.window();
    chooser.initWithFrameCount(pSeries->GetFrameCount(), pSeries->GetActiveFrame());
    if (chooser.runModal() != 1)
        return;
    const int32_t nFrame = chooser.getSelectedFrame();
    // Frames count from 0: with 20 frames, 19 is accepted and 20 is dropped. The negative test has
    // to come first, because the cast would turn -1 into a huge number.
    if (nFrame < 0 || static_cast<unsigned long>(nFrame) >= pSeries->GetFrameCount())
        return;
    pSeries->SetActiveFrame(static_cast<unsigned long>(nFrame));
    NSMainWindow* window = app.getMainWindow();
    window->sliderFrame->setValue(nFrame);
    window->buttonActiveFrame->setText(QString("Active Frame: %1").arg(nFrame));
    app.onFrameChanged();
    app.redrawViews();
}

void SwitchVoiLut(AppDelegate& app)
{
    CDicomSeries* pSeries = app.activeDicomSeries();
    if (pSeries != nullptr && pSeries->HasVOILUT())
    {
        // Switching drops every frame's cached display image.
        pSeries->EnableVOILUT(!pSeries->IsVOILUTEnabled());
        app.getMainWindow()->buttonEnableLUT->setChecked(pSeries->IsVOILUTEnabled());
        app.redrawViews();
    }
    // Runs even when nothing was switched, so the panel's control is also refreshed for a series
    // without a VOI LUT.
    if (NSLevelWindowPanel* panel = app.getLevelWindowPanel())
        panel->updateVoiLUTControl();
}
} // namespace

void RegisterMainControlCommands(AppDelegate& app)
{
    AppDelegate* d = &app;
    app.addAction("onButtonSelectFrame:", [d](QAction*) { SelectFrame(*d); });
    app.addAction("onButtonEnableVoiLUT:", [d](QAction*) { SwitchVoiLut(*d); });
    NSMainWindow* window = app.getMainWindow();
    if (window == nullptr)
        return;
    QObject::connect(window->buttonActiveFrame, &QPushButton::clicked, &app,
                     [d] { d->performAction("onButtonSelectFrame:"); });
    // clicked, not toggled: the program sets the box's state itself without switching.
    QObject::connect(window->buttonEnableLUT, &QCheckBox::clicked, &app,
                     [d] { d->performAction("onButtonEnableVoiLUT:"); });
}
