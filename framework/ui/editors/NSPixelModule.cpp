/*
 * Offers the pixel description as linked boxes and writes the choice back into the nFile fields on
 * OK. Control runs one way: onComboBitsAllocated refills bits stored, representation and samples,
 * then calls onComboSamplesPerPixel, which refills photometric interpretation and planar
 * configuration. Each refill starts from the nFile values, which stay unchanged until OK, so going
 * back to the file's bits allocated brings its own values back. Refill blocks signals, so the
 * handlers must call each other and update the high bit themselves.
 */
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
    // Clearing and filling would emit currentIndexChanged and start the handlers on half-filled
    // boxes.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(selected);
    combo->setEnabled(bEnabled);
}

int Number(const QComboBox* combo)
{
    // Text that is not a number also gives 0, as toInt does on failure.
    return combo->currentIndex() >= 0 ? combo->currentText().toInt() : 0;
}

// A box without a selection keeps the data set's value: a 0 written there would break the image.
int32_t NumberOr(const QComboBox* combo, int32_t nFileValue)
{
    const int n = Number(combo);
    return n > 0 ? n : nFileValue;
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
    // Connected after the first addItems, which selects an item and would otherwise run the
    // handler before the other boxes exist.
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
    // A starting value only; onComboBitsAllocated works it out again below.
    nHighBit = nFileHighBit;
    {
        const QSignalBlocker block(comboBitsAllocated);
        // A value outside the usual three (1, 32) is offered too, so that an edit of another
        // element does not rewrite it.
        int item = comboBitsAllocated->findText(QString::number(nFileBitsAllocated));
        // For example, 32 is appended as a fourth item and selected; 0 or 100 is not added and
        // falls back to the first item, 16.
        if (item < 0 && nFileBitsAllocated > 0 && nFileBitsAllocated <= 64)
        {
            comboBitsAllocated->addItem(QString::number(nFileBitsAllocated));
            item = comboBitsAllocated->count() - 1;
        }
        comboBitsAllocated->setCurrentIndex(std::max(0, item));
    }
    // Called directly because the signal was blocked above, and it fills all the dependent boxes.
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
    // Every bits stored up to the bits allocated; the data set's own stays chosen (16/14,
    // 16/11 and the like are common), a larger one becomes the bits allocated.
    QStringList stored;
    for (int n = nBits; n >= 1; --n)
        stored << QString::number(n);
    // A file with 16 allocated and 12 stored keeps 12; switching to 8 allocated makes it 8. In the
    // first case a file high bit of 15 is kept, as it lies from 11 to 15, while 10 would be
    // replaced by 11.
    const int nStored = nFileBitsStored >= 1 && nFileBitsStored <= nBits ? nFileBitsStored : nBits;
    // The data set's high bit stays when it fits its bits stored.
    nHighBit =
        nStored == nFileBitsStored && nFileHighBit >= nStored - 1 && nFileHighBit < nBits ? nFileHighBit : nStored - 1;
    Refill(comboBitsStored, stored, static_cast<int>(stored.indexOf(QString::number(nStored))), true);
    // This is an index into the samples list, not a number of samples: 3 gives 1, 4 gives 2 and
    // other values give 0.
    const int samples = nFileSamplesPerPixel == 3 ? 1 : nFileSamplesPerPixel == 4 ? 2 : 0;
    if (nBits == 8)
    {
        // The representation is shown but locked to the file's value, so a change of bits cannot
        // alter the sign of the pixels.
        Refill(comboPixelRepresentation, {representation}, 0, false);
        Refill(comboSamplesPerPixel, {"1", "3", "4"}, samples, true);
    }
    else
    {
        // Colour of more than 8 bits a sample (16-bit RGB) has three samples too.
        Refill(comboPixelRepresentation, {representation}, 0, false);
        // Four samples are offered only at 8 bits, so index 2 is lowered to 1 and such a file
        // shows 3 here.
        Refill(comboSamplesPerPixel, {"1", "3"}, std::min(samples, 1), true);
    }
    // Refilling bits stored did not run onComboBitsStored, which would have replaced a kept file
    // high bit with bits stored minus 1.
    textFieldHighBit->setText(QString::number(nHighBit));
    onComboSamplesPerPixel();
}

void NSPixelModule::onComboBitsStored()
{
    const int nStored = Number(comboBitsStored);
    // A choice by the person drops the file's high bit: 12 stored gives 11. With nothing selected
    // the last value stays.
    if (nStored > 0)
        nHighBit = nStored - 1;
    textFieldHighBit->setText(QString::number(nHighBit));
}

void NSPixelModule::onComboSamplesPerPixel()
{
    const int nSamples = Number(comboSamplesPerPixel);
    const QString pi = strFilePhotometricInterpretation;
    // The file's photometric text is preselected only while the sample count is the file's own;
    // after a change it may not fit, so a default is used.
    const bool bSame = nFileSamplesPerPixel == nSamples;
    // Used as the box index, where 1 is by plane. A file with one sample starts at 0 whatever it
    // holds.
    const int planar = nFileSamplesPerPixel >= 2 && nFilePlanarConfiguration == 1 ? 1 : 0;
    if (nSamples == 3)
    {
        QStringList items{"RGB ", "YBR_FULL", "YBR_FULL_422", "YBR_PARTIAL_422", "YBR_PARTIAL_420"};
        // The colour transforms of JPEG 2000 name its compressed data only.
        if (bJpeg2000)
            items << "YBR_ICT "
                  << "YBR_RCT ";
        // What the file has is always offered, so that an unchanged OK keeps it.
        const QString own = pi.trimmed();
        // The listed items carry a padding space where their length is odd, so both sides are
        // compared trimmed.
        auto code = [](const QString& item) { return item.trimmed(); };
        int selected = 0;
        if (bSame && !own.isEmpty())
        {
            selected = -1;
            for (int i = 0; i < items.size() && selected < 0; ++i)
                if (code(items[i]) == own)
                    selected = i;
            if (selected < 0)
            {
                // DICOM text values have even length, so an odd one gets a space. "YBR_ICT" in a
                // file not marked JPEG 2000 has 7 characters and is added as "YBR_ICT " at index
                // 5.
                items << (own.size() % 2 != 0 ? own + " " : own);
                selected = static_cast<int>(items.size()) - 1;
            }
        }
        Refill(comboPhotometricInterpretation, items, selected, true);
        Refill(comboPlanarConfiguration, {"Color by pixel", "Color by plane"}, planar, true);
    }
    else if (nSamples == 4)
    {
        // Compared untrimmed, as "CMYK" has even length and needs no padding. Other text selects
        // ARGB.
        Refill(comboPhotometricInterpretation, {"ARGB", "CMYK"}, bSame && pi == "CMYK" ? 1 : 0, true);
        Refill(comboPlanarConfiguration, {"Color by pixel", "Color by plane"}, planar, true);
    }
    else
    {
        QStringList items{"MONOCHROME1 ", "MONOCHROME2 ", "PALETTE COLOR "};
        // MONOCHROME2 is the default when the sample count was changed or the file has no text.
        int selected = 1;
        const QString own = pi.trimmed();
        if (bSame && !own.isEmpty())
        {
            // Padding the file's text first lets it match the items exactly: "MONOCHROME2" has 11
            // characters and gains a space.
            selected = static_cast<int>(items.indexOf(own.size() % 2 != 0 ? own + " " : own));
            if (selected < 0)
            {
                items << (own.size() % 2 != 0 ? own + " " : own);
                selected = static_cast<int>(items.size()) - 1;
            }
        }
        Refill(comboPhotometricInterpretation, items, selected, true);
        // The single item has index 0, so OK stores 0 as the planar configuration.
        Refill(comboPlanarConfiguration, {"Not applicable"}, 0, false);
    }
}

void NSPixelModule::onButtonHelp()
{
    HelpBook::Open("edit_current_file");
}

void NSPixelModule::onButtonOK()
{
    nFileBitsAllocated = NumberOr(comboBitsAllocated, nFileBitsAllocated);
    nFileBitsStored = NumberOr(comboBitsStored, nFileBitsStored);
    nFileSamplesPerPixel = NumberOr(comboSamplesPerPixel, nFileSamplesPerPixel);
    // 0 is a valid representation, so NumberOr does not fit; only an empty selection keeps the
    // file's value.
    nFilePixelRepresentation =
        comboPixelRepresentation->currentIndex() >= 0 ? Number(comboPixelRepresentation) : nFilePixelRepresentation;
    nFileHighBit = static_cast<int32_t>(nHighBit);
    // The index itself is the stored value, and max turns the -1 of an empty selection into 0.
    nFilePlanarConfiguration = std::max(0, comboPlanarConfiguration->currentIndex());
    // Stored as listed, with any padding space.
    strFilePhotometricInterpretation = comboPhotometricInterpretation->currentText();
    closeWindow(CloseOK);
}
