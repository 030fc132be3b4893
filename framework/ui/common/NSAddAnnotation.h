#pragma once

// Dialog opened by the text tool. The user types the text or takes an element's value from
// the frame's header, chooses font and colour, and says whether the text is added to the whole
// frame range or only this frame.

#include "ui/common/NSAnnotationProperties.h"

#include <functional>
#include <string>

class CDicomFile;
class CDicomSeries;
class CDicomTag;
class QCheckBox;
class QLineEdit;

class NSAddAnnotation : public NSAnnotationProperties
{
public:
    // The element picker belongs to the header windows, which sit above this module; the
    // application installs it at start. It runs modally on the file (may be null) and answers
    // the run's close code, with the picked element (owned by the file) or null in selected.
    using TagPicker = std::function<int(CDicomFile* file, CDicomTag*& selected)>;
    static void setTagPicker(TagPicker picker);
    static bool hasTagPicker();
    // Opens a help anchor; the application installs its help window.
    using HelpOpener = std::function<void(const std::string& anchor)>;
    static void setHelpOpener(HelpOpener opener);

    static constexpr const char* HelpAnchor = "tools_annotation_text";

    NSAddAnnotation();

    bool getApplyToAllFrames() const;

    void onButtonFromHeader();
    void onButtonHelp();
    // Stores the text in the series' character set; text that set cannot hold keeps the window
    // up with a warning rather than storing an empty text.
    void onButtonOK() override;

    QLineEdit* textFieldAnnotationText = nullptr;
    QPushButton* buttonFromHeader = nullptr;
    QCheckBox* checkBoxApplyToAllFrames = nullptr;
    QPushButton* buttonHelp = nullptr;

protected:
    const char* WindowTitle() const override { return "Add Annotation"; }
    void BuildRows(QDialog& window, QFormLayout& form) override;
    void BuildExtraButtons(QDialog& window, QHBoxLayout& row) override;
    void windowDidLoad() override;

private:
    CDicomSeries* Series() const;
};
