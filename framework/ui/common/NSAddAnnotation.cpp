/*
 * Runs the text annotation dialog on top of NSAnnotationProperties. BuildRows and
 * BuildExtraButtons create the controls; windowDidLoad uses them without null checks, so it has to
 * come after both. The field shows decoded text, and onButtonOK encodes it again with the
 * character set of frame 0's file before storing it in clAnnotation and closing. The element
 * picker and the help opener are shared by all dialogs, and their buttons are enabled at load, so
 * both should be installed before a dialog opens.
 */
#include "ui/common/NSAddAnnotation.h"

#include "PlatformAlert.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomSeries.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace
{

NSAddAnnotation::TagPicker& Picker()
{
    static NSAddAnnotation::TagPicker picker;
    return picker;
}

NSAddAnnotation::HelpOpener& Help()
{
    static NSAddAnnotation::HelpOpener opener;
    return opener;
}

// The Specific Character Set of a file; empty without one.
CStringA CharacterSet(CDicomFile* file)
{
    return file != nullptr ? file->GetCodePageString() : CStringA();
}

} // namespace

void NSAddAnnotation::setTagPicker(TagPicker picker)
{
    Picker() = std::move(picker);
}

bool NSAddAnnotation::hasTagPicker()
{
    return static_cast<bool>(Picker());
}

void NSAddAnnotation::setHelpOpener(HelpOpener opener)
{
    Help() = std::move(opener);
}

NSAddAnnotation::NSAddAnnotation() : NSAnnotationProperties("NSAddAnnotation") {}

CDicomSeries* NSAddAnnotation::Series() const
{
    // The cast is unchecked: pSeries must be null or point to a CDicomSeries.
    return static_cast<CDicomSeries*>(pSeries);
}

void NSAddAnnotation::BuildRows(QDialog& window, QFormLayout& form)
{
    textFieldAnnotationText = new QLineEdit(&window);
    textFieldAnnotationText->setMinimumWidth(280);
    buttonFromHeader = new QPushButton("From Header...", &window);
    // Buttons in a QDialog are auto-default unless told otherwise, and Return in the text field
    // could then press this one.
    buttonFromHeader->setAutoDefault(false);
    auto* textRow = new QHBoxLayout();
    textRow->addWidget(textFieldAnnotationText, 1);
    textRow->addWidget(buttonFromHeader);
    form.addRow("Text:", textRow);
    checkBoxApplyToAllFrames = new QCheckBox("Apply to all frames", &window);
    form.addRow("", checkBoxApplyToAllFrames);
    QObject::connect(buttonFromHeader, &QPushButton::clicked, [this] { onButtonFromHeader(); });
}

void NSAddAnnotation::BuildExtraButtons(QDialog& window, QHBoxLayout& row)
{
    buttonHelp = new QPushButton("Help", &window);
    buttonHelp->setAutoDefault(false);
    row.addWidget(buttonHelp);
    QObject::connect(buttonHelp, &QPushButton::clicked, [this] { onButtonHelp(); });
}

void NSAddAnnotation::windowDidLoad()
{
    NSAnnotationProperties::windowDidLoad();
    CDicomSeries* series = Series();
    const bool dicom = series != nullptr && series->IsDicomFile();
    // With fewer than two frames there is nothing more to apply the text to, and
    // getApplyToAllFrames reads a disabled box as no.
    checkBoxApplyToAllFrames->setEnabled(dicom && series->GetFrameCount() >= 2);
    CDicomFile* file = dicom ? series->GetDicomFile() : nullptr;
    buttonFromHeader->setEnabled(file != nullptr && hasTagPicker());
    if (file != nullptr && !hasTagPicker())
        buttonFromHeader->setToolTip("The element picker is not available.");
    buttonHelp->setEnabled(static_cast<bool>(Help()));

    // The annotation is bounded by the series' current image in pixels: a 512 x 256 image gives
    // the rectangle 0, 0, 512, 256. Without an image the rectangle stays as it was.
    if (series != nullptr)
        if (MCImage* image = series->GetImage())
            clAnnotation.SetParentRect(
                CRect(0, 0, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight())));
    // Without a file the text is plain 8-bit text; its printable ASCII reads the same in every set.
    CDicomFile* current = series != nullptr ? series->GetDicomFile() : nullptr;
    const char* text = clAnnotation.GetText() != nullptr ? clAnnotation.GetText() : "";
    textFieldAnnotationText->setText(QString::fromStdString(NSDicomString::getString(text, CharacterSet(current))));
}

bool NSAddAnnotation::getApplyToAllFrames() const
{
    // The pointer is null until BuildRows has run, and the answer is then false.
    return checkBoxApplyToAllFrames != nullptr && checkBoxApplyToAllFrames->isEnabled() &&
           checkBoxApplyToAllFrames->isChecked();
}

void NSAddAnnotation::onButtonFromHeader()
{
    CDicomSeries* series = Series();
    CDicomFile* file = series != nullptr ? series->GetDicomFile() : nullptr;
    if (!Picker())
        return;
    CDicomTag* tag = nullptr;
    // The close code alone is not enough, since the picker can close otherwise than by cancel with
    // no element picked.
    if (Picker()(file, tag) == CloseCancel || tag == nullptr)
        return;
    const CStringA characterSet = CharacterSet(file);
    CStringA value = tag->DataToCString(characterSet);
    // The value's even-length padding is no part of the text.
    value.TrimRight(" ");
    // This replaces whatever was typed so far; the annotation itself changes only on OK.
    textFieldAnnotationText->setText(QString::fromStdString(NSDicomString::getString(value, characterSet)));
}

void NSAddAnnotation::onButtonHelp()
{
    if (Help())
        Help()(HelpAnchor);
}

void NSAddAnnotation::onButtonOK()
{
    CDicomSeries* series = Series();
    CDicomFile* file = series != nullptr ? series->GetDicomFileFromFrame(0) : nullptr;
    CStringA text;
    if (!NSDicomString::getCString(textFieldAnnotationText->text().toStdString(), CharacterSet(file), text))
    {
        PlatformAlert::ShowWarning("The text contains characters that the character set of the images cannot "
                                   "hold.");
        // Leaving before SetText keeps the annotation's old text and the typed text in the field,
        // ready to be corrected.
        return;
    }
    clAnnotation.SetText(text);
    closeWindow(CloseOK);
}
