#pragma once

// The viewer's remaining switches: how the series view takes series, annotations on
// ultrasound and OT images, shape centres, the DICOMDIR-building switches and the external
// data dictionary. Each check box changes its option at once; OK stores them all and reloads
// the data dictionary; Cancel puts back the values the dialog opened with.

#include "PlatformWindowController.h"

#include <array>
#include <string>

class QCheckBox;
class QLineEdit;

class NSOtherOptions : public PlatformWindowController
{
public:
    NSOtherOptions();

    // The check boxes in their order, each with the option it flips.
    enum Switch
    {
        OpenBehavior,
        ShowUSAnnotations,
        ShowOTAnnotations,
        UseImageSizes,
        OneSeriesPerUSFile,
        OneSeriesPerMGFile,
        DrawShapeCenter,
        UseExternalDictionary,
        kSwitchCount
    };
    static bool& option(Switch which);

    void onCheck(Switch which);
    void buttonSelectDictionary();
    void onButtonOK() override;

    std::array<QCheckBox*, kSwitchCount> checks{};
    QLineEdit* editDictionary = nullptr;
    QPushButton* buttonSelect = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    std::array<bool, kSwitchCount> m_bCopies{};
    std::string m_strDictionaryCopy;
};
