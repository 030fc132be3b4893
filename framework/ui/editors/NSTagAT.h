#pragma once

// The attribute tag editor: group and element of the tag an AT value names, typed in
// hexadecimal. After OK, valueGroup and valueElement hold the two numbers.

#include "ui/editors/NSTagEditorWindow.h"

#include <cstdint>

class CDicomTag;
class QLineEdit;

class NSTagAT : public NSTagEditorWindow
{
public:
    NSTagAT();

    // The element (borrowed; it must live until the window has loaded).
    void setDICOMTag(const CDicomTag* tag) { theTag = tag; }
    uint16_t valueGroup() const { return arValue[0]; }
    uint16_t valueElement() const { return arValue[1]; }

    QLineEdit* textFieldGroup = nullptr;
    QLineEdit* textFieldElement = nullptr;

protected:
    void buildValue(QGroupBox& box, QVBoxLayout& layout) override;
    void windowDidLoad() override;
    bool acceptValue() override;

private:
    const CDicomTag* theTag = nullptr;
    uint16_t arValue[2] = {0, 0};
};
