/*
 * Fills two lists with the frame numbers of a series, preselects its current range and writes the
 * chosen range back on OK. While the user picks, the two change handlers keep From at or below To
 * by moving the other list along. Nothing reaches the series before OK.
 */
#include "dialogs/NSSetFrameRange.h"

#include "series/CDicomSeries.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

NSSetFrameRange::NSSetFrameRange() : PlatformWindowController("NSSetFrameRange") {}

void NSSetFrameRange::buildWindow(QDialog& window)
{
    window.setWindowTitle("Set Frame Range");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    comboFromFrame = new QComboBox(&window);
    comboToFrame = new QComboBox(&window);
    form->addRow("From Frame:", comboFromFrame);
    form->addRow("To Frame:", comboToFrame);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setStandardButtons(ok, cancel);
}

void NSSetFrameRange::windowDidLoad()
{
    // Stands until onButtonOK closes with another code.
    setCloseCode(CloseCancel);
    if (pSeries == nullptr)
        return;
    const unsigned long nCount = pSeries->GetFrameCount();
    // Numbers start at 0, so a list index is the frame number itself and onButtonOK can store it
    // without conversion.
    for (unsigned long i = 0; i < nCount; ++i)
    {
        comboFromFrame->addItem(QString::number(i));
        comboToFrame->addItem(QString::number(i));
    }
    // The stored range is read only after the lists are filled, as an index without an item cannot
    // be selected.
    comboFromFrame->setCurrentIndex(static_cast<int>(pSeries->GetFrameRangeFrom()));
    comboToFrame->setCurrentIndex(static_cast<int>(pSeries->GetFrameRangeTo()));
    // Connected after the preselection, which must not reorder the range.
    QObject::connect(comboFromFrame, &QComboBox::currentIndexChanged, [this] { onComboFromFrameChanged(); });
    QObject::connect(comboToFrame, &QComboBox::currentIndexChanged, [this] { onComboToFrameChanged(); });
}

void NSSetFrameRange::onComboFromFrameChanged()
{
    // Choosing From 7 while To is 3 moves To to 7. That change calls the other handler, which
    // finds both equal and stops, so the two do not call each other endlessly.
    if (comboFromFrame->currentIndex() > comboToFrame->currentIndex())
        comboToFrame->setCurrentIndex(comboFromFrame->currentIndex());
}

void NSSetFrameRange::onComboToFrameChanged()
{
    // The mirror case: choosing To 2 while From is 5 moves From down to 2.
    if (comboToFrame->currentIndex() < comboFromFrame->currentIndex())
        comboFromFrame->setCurrentIndex(comboToFrame->currentIndex());
}

void NSSetFrameRange::onButtonOK()
{
    const int nFrom = comboFromFrame->currentIndex(), nTo = comboToFrame->currentIndex();
    // Empty lists (a series without frames) have nothing to set.
    if (pSeries != nullptr && nFrom >= 0 && nTo >= 0)
    {
        pSeries->SetFrameRangeFrom(static_cast<unsigned long>(nFrom));
        pSeries->SetFrameRangeTo(static_cast<unsigned long>(nTo));
    }
    closeWindow(CloseOK);
}
