#pragma once

// What the two ultrasound statistics windows add to the statistics window they extend (Window,
// over its rows of type Rows): the region chooser with the chosen region's deltas in place of
// pixel spacing, the table calibrated by that region, and the delta override.

#include "ui/common/DialogButtons.h"
#include "ui/dialogs/UltrasoundStatistics.h"

#include <QComboBox>
#include <QFormLayout>

template <typename Window, typename Rows> class UltrasoundWindow : public Window
{
public:
    void onComboRegion()
    {
        if (const std::optional<UltrasoundCalibration> c = m_choice.showChosen(this->pSeries))
        {
            m_pRows->setCalibration(*c);
            m_pRows->reloadData();
        }
    }
    void onButtonSetPhysicalDeltaXandY()
    {
        if (m_choice.overrideDeltas(this->pSeries))
            onComboRegion();
    }

    QComboBox* comboRegion = nullptr;
    QLineEdit* textFieldPhysicalDeltaX = nullptr;
    QLineEdit* textFieldPhysicalDeltaY = nullptr;

protected:
    explicit UltrasoundWindow(const char* layoutName) : Window(layoutName, NewRows()) {}

    void addCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons) override
    {
        m_choice.add(window, form);
        comboRegion = m_choice.comboRegion;
        textFieldPhysicalDeltaX = m_choice.textFieldPhysicalDeltaX;
        textFieldPhysicalDeltaY = m_choice.textFieldPhysicalDeltaY;
        QObject::connect(comboRegion, &QComboBox::currentIndexChanged, [this] { onComboRegion(); });
        QPushButton* deltas = AddRowButton(buttons, "Physical Delta...", QDialogButtonBox::ActionRole);
        QObject::connect(deltas, &QPushButton::clicked, [this] { onButtonSetPhysicalDeltaXandY(); });
    }
    // The part of loading both windows share: the rows get the series and the region is chosen.
    void loadRegions()
    {
        this->setCloseCode(PlatformWindowController::CloseCancel);
        m_pRows->setSeries(this->pSeries);
        m_pRows->reloadData();
        if (m_choice.fill(this->pSeries))
            onComboRegion();
    }
    // The calibration of the chosen region, for the exports.
    UltrasoundCalibration chosenCalibration() const
    {
        return UltrasoundCalibration::of(m_choice.chosenRegion(this->pSeries));
    }

    Rows* m_pRows = nullptr;

private:
    static Rows* NewRows()
    {
        auto* rows = new Rows;
        rows->awakeFromNib();
        return rows;
    }

    USRegionChoice m_choice;
};
