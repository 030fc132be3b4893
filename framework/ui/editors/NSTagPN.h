#pragma once

// The person name editor: the five components of a name (family, given, middle, prefix,
// suffix) in five fields. stringValue joins them with carets in the element's character set,
// without trailing carets.

#include "core/CStringA.h"
#include "ui/editors/NSTagEditorWindow.h"

#include <QString>

#include <array>
#include <string>

class CDicomTag;
class QLineEdit;

class NSTagPN : public NSTagEditorWindow
{
public:
    NSTagPN();

    // The element (borrowed, may be null; it must live until the window has loaded).
    void setTag(const CDicomTag* tag, const CStringA& codePage);
    CStringA stringValue() const;
    // True when a field differs from the value the window was opened with.
    bool isChanged() const;

    QLineEdit* textFieldFamilyName = nullptr;
    QLineEdit* textFieldGivenName = nullptr;
    QLineEdit* textFieldMiddleName = nullptr;
    QLineEdit* textFieldNamePrefix = nullptr;
    QLineEdit* textFieldNameSuffix = nullptr;

protected:
    void buildValue(QGroupBox& box, QVBoxLayout& layout) override;
    void windowDidLoad() override;
    bool acceptValue() override;

private:
    bool encode(CStringA& result) const;

    const CDicomTag* theTag = nullptr;
    CStringA theCodePage;
    std::array<QString, 5> loadedFields;
    // Whatever follows the fifth component, from its caret on: kept as it was.
    std::string theRest;
};
