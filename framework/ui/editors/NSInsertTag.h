#pragma once

// Names a data element to insert: group and element in hexadecimal and, for an element the
// built-in dictionary does not know, its VR. The dictionary's description and VR show as the
// person types. After 1 the caller reads group, element and vr and does the inserting.

#include "PlatformWindowController.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;

class NSInsertTag : public PlatformWindowController
{
public:
    // What From List opens: the dictionary browser in selection mode, given the preselected
    // group and element (none when a field is empty); it answers the chosen ones, or nothing on
    // Cancel. Another picker may take its place; null puts the browser back.
    using DictionaryPicker = std::function<std::optional<std::pair<long long, long long>>(
        std::optional<std::pair<long long, long long>> preselected)>;
    static void SetDictionaryPicker(DictionaryPicker picker);

    NSInsertTag();

    uint16_t group() const { return nGroup; }
    uint16_t element() const { return nElement; }
    const QString& vr() const { return strVR; }
    void setGroup(uint16_t g) { nGroup = g; }
    void setElement(uint16_t e) { nElement = e; }

    void controlTextDidChange(QLineEdit* field);
    void adjustControls();
    void onButtonFromList();
    void onButtonHelp();
    void onButtonOK() override;

    QLineEdit* textFieldGroup = nullptr;
    QLineEdit* textFieldElement = nullptr;
    QLineEdit* textFieldVR = nullptr;
    QLabel* textFieldTagDescription = nullptr;
    QPushButton* buttonOK = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    uint16_t nGroup = 0;
    uint16_t nElement = 0;
    QString strVR;
};
