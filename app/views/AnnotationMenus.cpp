// The contextual menus of annotations and measurements (font and colour, delete, copies on the
// other frames) and the ultrasound region menu of the distance tool.

#include "FramesMouse.h"

#include "NSViewFrames.h"
#include "shell/AppDelegate.h"

#include "PlatformColorPanel.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSAnnotationProperties.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <cmath>

namespace
{
// Tells whether an annotation belongs to the menu asking for it. Null gives false, so callers can
// pass a failed lookup straight in. Distance and angle count as one kind in both directions: an
// angle asked for as DISTANCE gives true, while a text asked for as DISTANCE gives false.
bool IsKind(const CAnnotation* a, _MANNOTATION::TYPE type)
{
    if (a == nullptr)
        return false;
    // The measurement commands serve distances and angles alike.
    if (type == _MANNOTATION::DISTANCE || type == _MANNOTATION::ANGLE)
        return a->GetType() == _MANNOTATION::DISTANCE || a->GetType() == _MANNOTATION::ANGLE;
    return a->GetType() == type;
}

// Turns a colour share from 0 to 1 into a byte value. Adding 0.5 before the cast rounds to the
// nearest value instead of cutting off: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255. The result
// is not clamped, so the input has to be within the range.
unsigned int Channel(double value)
{
    return static_cast<unsigned int>(value * 255 + 0.5);
}
} // namespace

// Selects the annotation under a view point in the tile's active frame. The point is converted to
// image coordinates first, and its fractions are then cut off, so 12.9 looks up pixel 12. When
// nothing is hit, the selection stays as it was and no redraw is asked for.
void FramesMouse::selectAnnotationOfTile(int nTile, QPointF p)
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CDicomFrame* pFrame = ActiveFrame(pSeries);
    if (pFrame == nullptr)
        return;
    screenToImage(nTile, p, true);
    if (CAnnotation* a = pSeries->GetAnnotation(pFrame, CPoint(static_cast<int>(p.x()), static_cast<int>(p.y()))))
    {
        pSeries->SelectAnnotation(pFrame, a);
        Redraw();
    }
}

// Picks the menu from the current tool and from what lies under the pointer. Returns true only
// when a menu was shown; a false return may still have changed the selection.
bool FramesMouse::onRClickAnnotationOnPoint(QPointF p)
{
    using Items = std::vector<std::pair<const char*, void (FramesMouse::*)()>>;
    static const Items text = {{"Modify font and color...", &FramesMouse::onMenuTextProperties},
                               {nullptr, nullptr},
                               {"Delete", &FramesMouse::onMenuTextDelete},
                               {nullptr, nullptr},
                               {"Add to frame range", &FramesMouse::onMenuTextAddToFrameRange}};
    static const Items arrow = {{"Color...", &FramesMouse::onMenuArrowColor},
                                {nullptr, nullptr},
                                {"Delete", &FramesMouse::onMenuArrowDelete},
                                {nullptr, nullptr},
                                {"Add to frame range", &FramesMouse::onMenuArrowAddToFrameRange}};
    static const Items measurement = {{"Modify font and color...", &FramesMouse::onMenuMeasurementProperties},
                                      {nullptr, nullptr},
                                      {"Delete", &FramesMouse::onMenuMeasurementDelete},
                                      {nullptr, nullptr},
                                      {"Add to frame range", &FramesMouse::onMenuMeasurementAddToFrameRange}};
    static const Items region = {{"Enable First Region", &FramesMouse::onMenuUSRegionEnableFirstRegion},
                                 {"Enable Previous Region", &FramesMouse::onMenuUSRegionEnablePreviousRegion},
                                 {"Enable Next Region", &FramesMouse::onMenuUSRegionEnableNextRegion},
                                 {"Enable Last Region", &FramesMouse::onMenuUSRegionEnableLastRegion},
                                 {nullptr, nullptr},
                                 {"Set Active US Region...", &FramesMouse::onMenuUSRegionSetActiveUSRegion}};
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    if (pSeries == nullptr)
        return false;
    // Kept before the menu opens, because validateMenuItem() and MenuSeries() find their tile
    // again from this point.
    m_rView.ptMenu = p;
    // Selecting comes before the menu because its commands act on the selected annotation and
    // receive no annotation of their own.
    selectAnnotationOfTile(nTile, p);
    const CAnnotation* a = getAnnotationOfTile(nTile, p);
    // Asking for DISTANCE covers angles too, so one measurement menu serves both.
    const bool bMeasurement =
        (cursorInsideDistance(nTile, p) || cursorInsideAngle(nTile, p)) && IsKind(a, _MANNOTATION::DISTANCE);
    auto textOrArrow = [&]() -> const Items*
    {
        if (cursorInsideText(nTile, p) && IsKind(a, _MANNOTATION::TEXT))
            return &text;
        if (cursorInsideArrow(nTile, p) && IsKind(a, _MANNOTATION::ARROW))
            return &arrow;
        return nullptr;
    };
    const Items* pItems = nullptr;
    const int nTool = NSTool::getTool();
    // For these tools a text or arrow wins over a measurement at the same point. In the branch
    // below the measurement comes first, and with tool 13 on an ultrasound series the region menu
    // takes all other clicks, so text and arrow menus are not reached there.
    if (nTool >= 21 && nTool <= 24)
        pItems = textOrArrow() != nullptr ? textOrArrow() : bMeasurement ? &measurement : nullptr;
    else if (nTool >= 13 && nTool <= 15)
    {
        if (bMeasurement)
            pItems = &measurement;
        else if (nTool == 13 && pSeries->IsUSModality())
            pItems = &region;
        else
            pItems = textOrArrow();
    }
    if (pItems == nullptr)
        return false;
    ShowMenu(*pItems, p);
    return true;
}

// Decides whether a menu command is enabled. Annotation commands are answered from the table,
// region commands from the file's region count and current region, and other commands are enabled
// as long as the clicked tile has an image.
bool FramesMouse::validateMenuItem(void (FramesMouse::*action)()) const
{
    CDicomSeries* pSeries = SeriesWithImage(TileOf(m_rView.ptMenu));
    if (pSeries == nullptr)
        return false;
    const int nActive = m_rView.getActiveTile();
    // The sign is tested before the cast, since a negative tile would become a huge unsigned
    // index.
    const bool bManyFrames = nActive >= 0 && m_rView.hasManyFrames(static_cast<unsigned int>(nActive));
    const struct
    {
        // bRange marks the commands that copy to other frames; they also need an active tile with
        // many frames.
        void (FramesMouse::*action)();
        _MANNOTATION::TYPE type;
        bool bRange;
    } annotationItems[] = {
        {&FramesMouse::onMenuTextProperties, _MANNOTATION::TEXT, false},
        {&FramesMouse::onMenuTextDelete, _MANNOTATION::TEXT, false},
        {&FramesMouse::onMenuTextAddToFrameRange, _MANNOTATION::TEXT, true},
        {&FramesMouse::onMenuArrowColor, _MANNOTATION::ARROW, false},
        {&FramesMouse::onMenuArrowDelete, _MANNOTATION::ARROW, false},
        {&FramesMouse::onMenuArrowAddToFrameRange, _MANNOTATION::ARROW, true},
        {&FramesMouse::onMenuMeasurementProperties, _MANNOTATION::DISTANCE, false},
        {&FramesMouse::onMenuMeasurementColor, _MANNOTATION::DISTANCE, false},
        {&FramesMouse::onMenuMeasurementDelete, _MANNOTATION::DISTANCE, false},
        {&FramesMouse::onMenuMeasurementAddToFrameRange, _MANNOTATION::DISTANCE, true},
    };
    for (const auto& item : annotationItems)
        if (item.action == action)
            return SelectedOfKind(item.type) != nullptr && (!item.bRange || bManyFrames);
    // Other modalities, or a series without a file, count as zero regions, which disables each
    // region command below.
    CDicomFile* pFile = pSeries->IsUSModality() ? pSeries->GetDicomFile() : nullptr;
    const uint64_t nRegions = pFile != nullptr ? pFile->GetUSRegionCount() : 0;
    const uint64_t nCurrent = pFile != nullptr ? pFile->GetCurrentUSRegion() : 0;
    // The current region counts from 0. With three regions, region 0 disables First and Previous,
    // and region 2 disables Next and Last.
    if (action == &FramesMouse::onMenuUSRegionEnableFirstRegion ||
        action == &FramesMouse::onMenuUSRegionEnablePreviousRegion)
        return nRegions > 1 && nCurrent != 0;
    if (action == &FramesMouse::onMenuUSRegionEnableNextRegion ||
        action == &FramesMouse::onMenuUSRegionEnableLastRegion)
        return nRegions > 1 && nCurrent < nRegions - 1;
    if (action == &FramesMouse::onMenuUSRegionSetActiveUSRegion)
        return nRegions >= 1;
    return true;
}

CDicomSeries* FramesMouse::MenuSeries() const
{
    return SeriesOf(TileOf(m_rView.ptMenu));
}

// Looks in the active tile, whereas MenuSeries() goes by the clicked point. Handlers combine the
// two, so both tiles have to show the same series.
CAnnotation* FramesMouse::SelectedOfKind(_MANNOTATION::TYPE type) const
{
    CAnnotation* a = getSelectedAnnotationOfTile(m_rView.getActiveTile());
    return IsKind(a, type) ? a : nullptr;
}

// The dialog's result is taken as a local copy and handed to the series; a modal result of 0
// leaves the annotation untouched.
void FramesMouse::EditProperties(_MANNOTATION::TYPE type)
{
    CDicomSeries* pSeries = MenuSeries();
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    CAnnotation* a = SelectedOfKind(type);
    if (pFrame == nullptr || a == nullptr)
        return;
    NSAnnotationProperties dialog;
    dialog.setDicomSeries(pSeries);
    dialog.setAnnotation(a);
    if (dialog.runModal() == 0)
        return;
    CAnnotation edited = dialog.getAnnotation();
    pSeries->ModifyAnnotation(pFrame, &edited);
    Redraw();
}

void FramesMouse::onMenuTextDelete()
{
    CDicomSeries* pSeries = SeriesOf(m_rView.getActiveTile());
    if (pSeries == nullptr || SelectedOfKind(_MANNOTATION::TEXT) == nullptr)
        return;
    // Each frame deletes the text selected in it: copies on the range share that selection.
    auto deleteSelected = [&](CDicomFrame* pFrame)
    {
        // Stops after the first deletion, so the index is never used on the shortened list. A null
        // frame skips the loop.
        for (unsigned long k = 0; pFrame != nullptr && k < pFrame->GetAnnotationCount(); ++k)
            if (CAnnotation* a = pFrame->GetAnnotation(k); a != nullptr && a->IsSelected())
            {
                pSeries->DeleteAnnotation(pFrame, a->GetID());
                break;
            }
    };
    if (GetApplyAnnotationsToRange())
        for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
            deleteSelected(pSeries->GetFrame(i));
    else
        deleteSelected(pSeries->GetFrame());
    Redraw();
}

// Works on the current frame alone; unlike the text deletion, it does not consult the
// apply-to-range setting.
void FramesMouse::DeleteSelected(bool bMeasurement)
{
    CDicomSeries* pSeries = MenuSeries();
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    CAnnotation* a = SelectedOfKind(bMeasurement ? _MANNOTATION::DISTANCE : _MANNOTATION::ARROW);
    if (pFrame == nullptr || a == nullptr)
        return;
    pSeries->DeleteAnnotation(pFrame, a->GetID());
    Redraw();
}

void FramesMouse::AddToFrameRange(_MANNOTATION::TYPE type)
{
    CDicomSeries* pSeries = MenuSeries();
    CDicomFrame* pCurrent = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    CAnnotation* a = SelectedOfKind(type);
    if (pCurrent == nullptr || a == nullptr)
        return;
    // Each frame gets its own copy; the copy is taken first, since the inserts reselect.
    CAnnotation copy(*a);
    // The current frame is skipped because it already holds the original: a series of five frames
    // gets four inserts.
    for (unsigned long i = 0; i < pSeries->GetFrameCount(); ++i)
        if (CDicomFrame* pFrame = pSeries->GetFrame(i); pFrame != nullptr && pFrame != pCurrent)
            pFrame->InsertAnnotation(&copy);
    Redraw();
}

void FramesMouse::ShowColorPanel(bool bMeasurement)
{
    CDicomSeries* pSeries = MenuSeries();
    CAnnotation* a = SelectedOfKind(bMeasurement ? _MANNOTATION::DISTANCE : _MANNOTATION::ARROW);
    if (pSeries == nullptr || pSeries->GetFrame() == nullptr || a == nullptr)
        return;
    const _MRGBQUAD c = a->GetColor();
    // The callback keeps the kind, not the annotation pointer. ChangeColor() looks the selection
    // up again on each call, so a colour goes to whatever is selected then, or nowhere if nothing
    // matches.
    PlatformColorPanel::Show(PlatformColor::FromRgb(c.rgbRed / 255.0, c.rgbGreen / 255.0, c.rgbBlue / 255.0),
                             [this, bMeasurement](const PlatformColor& colour)
                             { ChangeColor(bMeasurement, colour.Red(), colour.Green(), colour.Blue()); });
}

void FramesMouse::ChangeColor(bool bMeasurement, double r, double g, double b)
{
    CDicomSeries* pSeries = MenuSeries();
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    CAnnotation* a = SelectedOfKind(bMeasurement ? _MANNOTATION::DISTANCE : _MANNOTATION::ARROW);
    if (pFrame == nullptr || a == nullptr)
        return;
    // The ID is noted before the change so that the annotation can be found and selected again
    // afterwards without relying on the old pointer.
    const unsigned id = a->GetID();
    // Packs red, green and blue from the high byte down: 1.0, 0.5 and 0 become 255, 128 and 0,
    // that is 0xFF8000.
    pFrame->ChangeAnnotationColor(_MRGBQUAD::FromUInt((Channel(r) << 16) | (Channel(g) << 8) | (Channel(b) & 255)));
    if (CAnnotation* again = pSeries->GetAnnotationByID(static_cast<int>(id)))
        pSeries->SelectAnnotation(pFrame, again);
    Redraw();
}

// Region commands are passed on by name to the application delegate; without a delegate nothing
// happens.
void FramesMouse::onMenuUSRegion(const char* action)
{
    if (AppDelegate::shared() != nullptr)
        AppDelegate::shared()->performAction(action);
}
