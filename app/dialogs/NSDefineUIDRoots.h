#pragma once

// The three roots under which the toolkit makes Study, Series and SOP Instance UIDs. Opening
// the dialog puts the stored roots into the toolkit; OK sets and stores the typed ones.

#include "PlatformWindowController.h"

class QLineEdit;

class NSDefineUIDRoots : public PlatformWindowController
{
public:
    NSDefineUIDRoots();

    void buttonOK() { onButtonOK(); }
    void buttonCancel() { onButtonCancel(); }
    void onButtonOK() override;

    QLineEdit* instanceUID = nullptr;
    QLineEdit* seriesUID = nullptr;
    QLineEdit* studyUID = nullptr;

    // The stored roots into the toolkit; a key that is absent (or holds no usable root)
    // leaves the toolkit's root as it is.
    static void LoadStoredRoots();

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
