/*
 * Lets the person switch six annotation layers on or off through check boxes backed by
 * g_arSelectAnnotations. Loading the window copies the array into the boxes, and only OK copies
 * them back, so cancelling changes nothing.
 */
#include "ui/common/NSSelectAnnotations.h"

#include "ui/common/DialogButtons.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

bool g_arSelectAnnotations[6] = {true, true, true, true, true, true};

NSSelectAnnotations::NSSelectAnnotations() : PlatformWindowController("NSSelectAnnotations") {}

// Returns the addresses of the members, not their values, so that buildWindow can fill in the
// pointers. The order must agree with the titles and the array.
std::array<QCheckBox**, 6> NSSelectAnnotations::Boxes()
{
    return {&checkAnnotations, &checkTextsAndArrows, &checkMeasurements,
            &checkROIs,        &checkKeptSelections, &checkOverlays};
}

void NSSelectAnnotations::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Annotations");
    auto* layout = new QVBoxLayout(&window);
    const char* titles[] = {"Annotations", "Texts and Arrows", "Measurements", "ROIs", "Kept Selections", "Overlays"};
    size_t i = 0;
    for (QCheckBox** box : Boxes())
    {
        *box = new QCheckBox(titles[i++], &window);
        layout->addWidget(*box);
    }
    AddDialogButtons(*this, window, *layout);
}

void NSSelectAnnotations::windowDidLoad()
{
    // Anything but OK leaves the result as cancel.
    setCloseCode(CloseCancel);
    size_t i = 0;
    for (QCheckBox** box : Boxes())
        (*box)->setChecked(g_arSelectAnnotations[i++]);
}

void NSSelectAnnotations::onButtonOK()
{
    size_t i = 0;
    for (QCheckBox** box : Boxes())
        g_arSelectAnnotations[i++] = (*box)->isChecked();
    closeWindow(CloseOK);
}
