/*
 * Shows the ultrasound regions of one DICOM file in a combo box with five read-only fields.
 * Loading fills the list from the file and selects its current region; only then is the combo's
 * change signal connected. From then on each change of entry refreshes the fields, stores the
 * index in the file and calls the redraw callback. The series must be set before loading, and
 * without a file the window stays empty.
 */
#include "dialogs/NSViewUSRegionDetails.h"

#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// Fixed six decimals, so 0.01234567 shows as 0.012346 and a magnitude below 0.0000005 shows as
// zero.
QString Decimals(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    return QString::fromUtf8(text);
}
} // namespace

NSViewUSRegionDetails::NSViewUSRegionDetails() : PlatformWindowController("NSViewUSRegionDetails") {}

void NSViewUSRegionDetails::buildWindow(QDialog& window)
{
    window.setWindowTitle("US Region Details");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboRegion = new QComboBox(&window);
    form->addRow("Region:", comboRegion);
    // Holds the addresses of the member pointers, because the loop below creates the line edits
    // and stores them through these.
    const struct
    {
        const char* label;
        QLineEdit** field;
    } fields[] = {{"Spatial Format:", &textFieldSpatialFormat},
                  {"Physical Units X:", &textFieldPhysicalUnitsX},
                  {"Physical Units Y:", &textFieldPhysicalUnitsY},
                  {"Physical Delta X:", &textFieldPhysicalDeltaX},
                  {"Physical Delta Y:", &textFieldPhysicalDeltaY}};
    for (const auto& each : fields)
    {
        *each.field = new QLineEdit(&window);
        (*each.field)->setReadOnly(true);
        form->addRow(each.label, *each.field);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setStandardButtons(ok, nullptr);
}

void NSViewUSRegionDetails::windowDidLoad()
{
    setCloseCode(CloseOK);
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr)
        return;
    // The combo index doubles as the file's region index, so a null region still gets an entry;
    // skipping it would shift all later ones. Labels count from 1: index 0 reads "1: ...".
    const uint64_t nCount = pFile->GetUSRegionCount();
    {
        const QSignalBlocker block(comboRegion);
        for (uint64_t i = 0; i < nCount; ++i)
        {
            const CUSRegion* region = pFile->GetUSRegion(i);
            const QString type = region != nullptr ? NameOf(CUSRegion::RegionDataType, region->m_nDataType) : "";
            comboRegion->addItem(QString("%1: %2").arg(i + 1).arg(type));
        }
        if (nCount > 0)
            comboRegion->setCurrentIndex(static_cast<int>(pFile->GetCurrentUSRegion()));
    }
    setTextFieldData(nCount > 0 ? pFile->GetUSRegion() : nullptr);
    // Connected after the initial selection, since adding the first item already changes the index
    // and would overwrite the file's current region with 0.
    QObject::connect(comboRegion, &QComboBox::currentIndexChanged, [this] { onComboSpatialFormat(); });
}

void NSViewUSRegionDetails::windowWillClose()
{
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

void NSViewUSRegionDetails::setTextFieldData(const CUSRegion* region)
{
    if (region == nullptr)
    {
        for (QLineEdit* field : {textFieldSpatialFormat, textFieldPhysicalUnitsX, textFieldPhysicalUnitsY,
                                 textFieldPhysicalDeltaX, textFieldPhysicalDeltaY})
            field->clear();
        return;
    }
    textFieldSpatialFormat->setText(NameOf(CUSRegion::SpatialFormat, region->m_nSpatialFormat));
    textFieldPhysicalUnitsX->setText(NameOf(CUSRegion::Units, region->m_nUnitsX));
    textFieldPhysicalUnitsY->setText(NameOf(CUSRegion::Units, region->m_nUnitsY));
    textFieldPhysicalDeltaX->setText(Decimals(region->m_dPhysicalDeltaX));
    textFieldPhysicalDeltaY->setText(Decimals(region->m_dPhysicalDeltaY));
}

void NSViewUSRegionDetails::onComboSpatialFormat()
{
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    // Qt gives -1 when nothing is selected; the cast below would turn that into a huge index.
    const int nChosen = comboRegion->currentIndex();
    if (pFile == nullptr || nChosen < 0)
        return;
    setTextFieldData(pFile->GetUSRegion(static_cast<uint64_t>(nChosen)));
    // Stored before the redraw, so that views reading the current region get the new one.
    pFile->SetCurrentUSRegion(static_cast<uint64_t>(nChosen));
    if (m_redraw)
        m_redraw();
}
