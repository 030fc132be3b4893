#pragma once

// The window in which one entry of an external dictionary is typed: group and element in
// hexadecimal, a VR and a description.

#include "PlatformWindowController.h"

#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

class NSAddDictionaryItem : public PlatformWindowController
{
public:
    // The longest description the toolkit's dictionary keeps; the field takes no more, so
    // an entry reads back as it was typed.
    static constexpr int kLongestDescription = 127;

    NSAddDictionaryItem();

    unsigned int getGroup() const;
    unsigned int getElement() const;
    // The VR when it is one of the standard codes.
    std::optional<std::string> getVR() const;
    std::string getDescription() const;

    void enableOKButton();
    void controlTextDidChange(QLineEdit* field);

    QLineEdit* textFieldGroup = nullptr;
    QLineEdit* textFieldElement = nullptr;
    QLineEdit* textFieldVR = nullptr;
    QLineEdit* textFieldDescription = nullptr;
    QPushButton* buttonOK = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
