#pragma once

// Lists the DICOM files of a folder tree that hold one chosen element, optionally only those
// whose value matches a pattern (text elements) or equals a value confirmed in the element's
// editor (other elements).

#include "dialogs/SearchWindow.h"

#include <memory>

class CDicomTag;

class NSSearchForTags : public SearchWindow
{
public:
    NSSearchForTags();
    ~NSSearchForTags() override;

    void controlTextDidChange();
    // Chooses the element in the data dictionary browser, starting at the typed one.
    void onButtonFromList();
    void onButtonValue();
    void onButtonClear();

    // The value editor of an element: edits the element in place, true on OK. Installed by
    // whoever provides the element editors; without one the value button does nothing.
    using ValueEditor = std::function<bool(CDicomTag& element)>;
    static void setValueEditor(ValueEditor editor);
    // The element whose value was last confirmed (a copy is kept).
    void setSearchTag(const CDicomTag& element);

    QLineEdit* textFieldGroup = nullptr;
    QLineEdit* textFieldElement = nullptr;
    QLineEdit* textFieldValue = nullptr;
    QPushButton* buttonFromList = nullptr;
    QPushButton* buttonValue = nullptr;
    QPushButton* buttonClear = nullptr;

protected:
    void buildCriteria(QDialog& window, QVBoxLayout& layout) override;
    void windowDidLoad() override;
    std::shared_ptr<NSSearchResult> match(const std::string& path, CDicomHeader& header) override;
    std::unique_ptr<TableSearchForFiles> makeTable() const override;

private:
    std::unique_ptr<CDicomTag> pDicomTag;
};
