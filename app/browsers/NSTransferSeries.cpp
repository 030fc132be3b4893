/*
 * Keeps a small non-modal window with two bars and two text lines up to date while its user does
 * the sending. The controls exist only after buildWindow has run, so each setter asks for the
 * window before it touches one. Cancel merely sets a flag that the user of the panel has to poll.
 * Text changes are also reported to one observer shared by all panels.
 */
#include "NSTransferSeries.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <utility>

namespace
{
NSTransferSeries::TextObserver& Observer()
{
    static NSTransferSeries::TextObserver observer;
    return observer;
}

// QProgressBar counts in int, so larger values are capped: 3000000000 becomes 2147483647.
int BarValue(unsigned long long nValue)
{
    return static_cast<int>(std::min<unsigned long long>(nValue, INT_MAX));
}
} // namespace

NSTransferSeries::NSTransferSeries() : PlatformWindowController("NSTransferSeries") {}

void NSTransferSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Sending");
    window.setModal(false);
    auto* layout = new QVBoxLayout(&window);
    textFieldSeries = new QLabel(&window);
    textFieldSeries->setMinimumWidth(320);
    levelSeries = new QProgressBar(&window);
    levelSeries->setTextVisible(false);
    textFieldFile = new QLabel(&window);
    levelFile = new QProgressBar(&window);
    levelFile->setTextVisible(false);
    for (QWidget* each : std::initializer_list<QWidget*>{textFieldSeries, levelSeries, textFieldFile, levelFile})
        layout->addWidget(each);
    buttonCancel = new QPushButton("Cancel", &window);
    // Without this, Enter in the dialog could press Cancel.
    buttonCancel->setAutoDefault(false);
    QObject::connect(buttonCancel, &QPushButton::clicked, [this] { onButtonCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(buttonCancel);
    layout->addLayout(buttons);
    for (QProgressBar* bar : {levelSeries, levelFile})
    {
        // A range of 0 to 0 would turn the bar into a busy indicator, hence 1 as the maximum until
        // the real one is set.
        bar->setRange(0, 1);
        bar->setValue(0);
    }
}

void NSTransferSeries::onButtonCancel()
{
    // The flag is not cleared again, so a cancelled panel cannot serve another send.
    m_bCanceled = true;
    if (buttonCancel != nullptr)
        buttonCancel->setEnabled(false);
}

void NSTransferSeries::setSeriesMaxValue(unsigned long long nValue)
{
    window();
    levelSeries->setMaximum(BarValue(nValue));
}

void NSTransferSeries::setFileMaxValue(unsigned long long nValue)
{
    window();
    levelFile->setMaximum(BarValue(nValue));
}

void NSTransferSeries::setSeriesPosition(unsigned long long nValue)
{
    window();
    levelSeries->setValue(BarValue(nValue));
}

void NSTransferSeries::setFilePosition(unsigned long long nValue)
{
    window();
    levelFile->setValue(BarValue(nValue));
}

void NSTransferSeries::setSeriesText(const std::string& text)
{
    window();
    textFieldSeries->setText(QString::fromStdString(text));
    textsChanged();
}

void NSTransferSeries::setFileText(const std::string& text)
{
    window();
    textFieldFile->setText(QString::fromStdString(text));
    textsChanged();
}

void NSTransferSeries::SetTextObserver(TextObserver observer)
{
    Observer() = std::move(observer);
}

void NSTransferSeries::textsChanged()
{
    // The observer gets both lines even though only one has changed.
    if (Observer())
        Observer()(textFieldSeries->text().toStdString(), textFieldFile->text().toStdString());
}

void NSTransferSeries::showPanel()
{
    QDialog* panel = window();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void NSTransferSeries::closePanel()
{
    // Asking for the window of a panel that was not loaded would build it just to hide it.
    if (isWindowLoaded())
        window()->hide();
}
