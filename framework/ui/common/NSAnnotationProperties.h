#pragma once

// The properties window of a text, distance or angle annotation: font family and colour. The
// caller hands in a copy of the annotation and, on close code 1, takes the edited copy back.
// The add-text window builds on it.

#include "PlatformColor.h"
#include "PlatformWindowController.h"
#include "series/CAnnotation.h"

class NSButtonColor;
class QComboBox;
class QFormLayout;

class NSAnnotationProperties : public PlatformWindowController
{
public:
    NSAnnotationProperties();

    // The series the annotation belongs to (borrowed, may be null).
    void setDicomSeries(void* series) { pSeries = series; }
    void setAnnotation(const CAnnotation* annotation);
    CAnnotation getAnnotation() const { return clAnnotation; }

    // The colour well's colour becomes the annotation's.
    void changeAnnotationColor(NSButtonColor* sender);
    void onPopupFontFamilyChanged(QComboBox* sender);

    // The colour well shows an annotation colour (read as B | G << 8 | R << 16) and gives it back
    // rounded to bytes.
    static PlatformColor WellColor(_MRGBQUAD color);
    static _MRGBQUAD AnnotationColor(const PlatformColor& color);

    QComboBox* popupFontList = nullptr;
    NSButtonColor* colorWell = nullptr;

protected:
    explicit NSAnnotationProperties(std::string layoutName);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // Hides the shared colour panel, then ends the modal run.
    void windowWillClose() override;

    // The window's title and the rows the window puts above font and colour.
    virtual const char* WindowTitle() const { return "Annotation Properties"; }
    virtual void BuildRows(QDialog& window, QFormLayout& form);
    // Buttons left of OK and Cancel.
    virtual void BuildExtraButtons(QDialog& window, class QHBoxLayout& row);

    void* pSeries = nullptr;
    CAnnotation clAnnotation{_MANNOTATION::TEXT};

private:
    void ShowColorPanel();
};
