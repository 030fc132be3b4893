#include "ui/editors/NSPixelModule.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HelpBook.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
void Refill(QComboBox* combo, const QStringList& items, int selected, bool bEnabled)
{
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    combo->setEnabled(bEnabled);
}

int Number(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 ? combo->currentText().toInt() : 0;
}
} // namespace

NSPixelModule::NSPixelModule() : PlatformWindowController("NSPixelModule") {}

void NSPixelModule::buildWindow(QDialog& window)
{
    window.setWindowTitle("Pixel Module");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboBitsAllocated = new QComboBox(&window);
    comboBitsAllocated->addItems({"16", "12", "8"});
    comboBitsStored = new QComboBox(&window);
    textFieldHighBit = new QLineEdit(&window);
    textFieldHighBit->setReadOnly(true);
    comboSamplesPerPixel = new QComboBox(&window);
    comboPhotometricInterpretation = new QComboBox(&window);
    comboPixelRepresentation = new QComboBox(&window);
    comboPlanarConfiguration = new QComboBox(&window);
    form->addRow("Bits Allocated:", comboBitsAllocated);
    form->addRow("Bits Stored:", comboBitsStored);
    form->addRow("High Bit:", textFieldHighBit);
    form->addRow("Samples per Pixel:", comboSamplesPerPixel);
    form->addRow("Photometric Interpretation:", comboPhotometricInterpretation);
    form->addRow("Pixel Representation:", comboPixelRepresentation);
    form->addRow("Planar Configuration:", comboPlanarConfiguration);
    layout->addLayout(form);
    QObject::connect(comboBitsAllocated, &QComboBox::currentIndexChanged, [this] { onComboBitsAllocated(); });
    QObject::connect(comboBitsStored, &QComboBox::currentIndexChanged, [this] { onComboBitsStored(); });
    QObject::connect(comboSamplesPerPixel, &QComboBox::currentIndexChanged, [this] { onComboSamplesPerPixel(); });
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSPixelModule::windowDidLoad()
{
    setCloseCode(CloseCancel);
    nHighBit = nFileHighBit;
    const int item = nFileBitsAllocated == 12 ? 1 : nFileBitsAllocated == 8 ? 2 : 0;
    {
        const QSignalBlocker block(comboBitsAllocated);
        comboBitsAllocated->setCurrentIndex(item);
    }
    onComboBitsAllocated();
}

int NSPixelModule::bitsAllocated() const
{
    return Number(comboBitsAllocated);
}

void NSPixelModule::onComboBitsAllocated()
{
    const int nBits = bitsAllocated();
    const QString representation = QString::number(nFilePixelRepresentation);
    if (nBits == 8)
    {
        Refill(comboBitsStored, {"8"}, 0, false);
        nHighBit = 7;
        Refill(comboPixelRepresentation, {"0"}, 0, false);
        const int samples = nFileSamplesPerPixel == 3 ? 1 : nFileSamplesPerPixel == 4 ? 2 : 0;
        Refill(comboSamplesPerPixel, {"1", "3", "4"}, samples, true);
    }
    else
    {
        const QStringList stored = nBits == 16 ? QStringList{"16", "12", "10"} : QStringList{"12", "10"};
        int selected = comboBitsStored->currentIndex();
        const int nStored = nFileBitsStored;
        if (nStored == 10)
        {
            selected = static_cast<int>(stored.indexOf("10"));
            nHighBit = 9;
        }
        else if (nStored == 12 || (nBits == 12 && (nStored == 8 || nStored == 16)))
        {
            selected = static_cast<int>(stored.indexOf("12"));
            nHighBit = 11;
        }
        else if (nBits == 16 && (nStored == 8 || nStored == 16))
        {
            selected = 0;
            nHighBit = 15;
        }
        if (selected >= stored.size())
            selected = -1;
        Refill(comboBitsStored, stored, selected, true);
        Refill(comboPixelRepresentation, {representation}, 0, false);
        Refill(comboSamplesPerPixel, {"1"}, 0, false);
    }
    textFieldHighBit->setText(QString::number(nHighBit));
    onComboSamplesPerPixel();
}

void NSPixelModule::onComboBitsStored()
{
    const int nBits = bitsAllocated();
    const int nStored = Number(comboBitsStored);
    if (nBits == 8)
        nHighBit = 7;
    else if (nStored == 16 && nBits == 16)
        nHighBit = 15;
    else if (nStored == 12)
        nHighBit = 11;
    else if (nStored == 10)
        nHighBit = 9;
    textFieldHighBit->setText(QString::number(nHighBit));
}

void NSPixelModule::onComboSamplesPerPixel()
{
    const int nSamples = Number(comboSamplesPerPixel);
    const QString pi = strFilePhotometricInterpretation;
    const bool bSame = nFileSamplesPerPixel == nSamples;
    const int planar = nFileSamplesPerPixel >= 2 && nFilePlanarConfiguration == 1 ? 1 : 0;
    if (nSamples == 3)
    {
        const QStringList items{"RGB ", "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422"};
        int selected = 0;
        if (bSame)
        {
            const QStringList codes{"RGB", "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422"};
            selected = std::max(0, static_cast<int>(codes.indexOf(pi)));
        }
        Refill(comboPhotometricInterpretation, items, selected, true);
        Refill(comboPlanarConfiguration, {"Color by pixel", "Color by plane"}, planar, true);
    }
    else if (nSamples == 4)
    {
        Refill(comboPhotometricInterpretation, {"ARGB", "CMYK"}, bSame && pi == "CMYK" ? 1 : 0, true);
        Refill(comboPlanarConfiguration, {"Color by pixel", "Color by plane"}, planar, true);
    }
    else
    {
        int selected = 1;
        if (bSame)
        {
            if (pi == "MONOCHROME1" || pi == "MONOCHROME1 ")
                selected = 0;
            else if (pi == "PALETTE COLOR" || pi == "PALETTE COLOR ")
                selected = 2;
        }
        Refill(comboPhotometricInterpretation, {"MONOCHROME1 ", "MONOCHROME2 ", "PALETTE COLOR "}, selected, true);
        Refill(comboPlanarConfiguration, {"Not applicable"}, 0, false);
    }
}

void NSPixelModule::onButtonHelp()
{
    HelpBook::Open("edit_current_file");
}

void NSPixelModule::onButtonOK()
{
    nFileBitsAllocated = Number(comboBitsAllocated);
    nFileBitsStored = Number(comboBitsStored);
    nFileSamplesPerPixel = Number(comboSamplesPerPixel);
    nFilePixelRepresentation = Number(comboPixelRepresentation);
    nFileHighBit = static_cast<int32_t>(nHighBit);
    nFilePlanarConfiguration = std::max(0, comboPlanarConfiguration->currentIndex());
    strFilePhotometricInterpretation = comboPhotometricInterpretation->currentText();
    closeWindow(CloseOK);
}
