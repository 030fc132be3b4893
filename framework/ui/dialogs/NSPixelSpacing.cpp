/*
 * Edits three measures held in members, next to a second set of the same three that serves as
 * reference. Loading writes the members into the fields, each edit reads its field back, and the
 * From Header button copies the reference set over the members; all three paths end by comparing
 * the sets again. Both sets must be filled before the window loads. Since edits reach the members
 * at once, they have changed even after a cancel, so the caller has to go by the close code.
 */
#include "ui/dialogs/NSPixelSpacing.h"

#include "ui/common/DialogButtons.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/DecimalFormatter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
double FieldNumber(const QLineEdit* field)
{
    return field->text().toDouble();
}
} // namespace

NSPixelSpacing::NSPixelSpacing() : PlatformWindowController("NSPixelSpacing") {}

void NSPixelSpacing::buildWindow(QDialog& window)
{
    window.setWindowTitle("Pixel Spacing");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    // The three fields share one validator and setValidator does not take ownership, so the window
    // is passed to it.
    auto* decimals = NewDecimalValidator(&window, true);
    textFieldPixelSpacingX = new QLineEdit(&window);
    textFieldPixelSpacingY = new QLineEdit(&window);
    textFieldSliceThickness = new QLineEdit(&window);
    for (QLineEdit* field : {textFieldPixelSpacingX, textFieldPixelSpacingY, textFieldSliceThickness})
        field->setValidator(decimals);
    // A field's action follows each edit, so From header tells at once whether the values differ.
    QObject::connect(textFieldPixelSpacingX, &QLineEdit::textEdited, [this] { onTextFieldPixelSpacingX(); });
    QObject::connect(textFieldPixelSpacingY, &QLineEdit::textEdited, [this] { onTextFieldPixelSpacingY(); });
    QObject::connect(textFieldSliceThickness, &QLineEdit::textEdited, [this] { onTextFieldSliceThickness(); });
    form->addRow("Pixel Spacing X (mm):", textFieldPixelSpacingX);
    form->addRow("Pixel Spacing Y (mm):", textFieldPixelSpacingY);
    form->addRow("Slice Thickness (mm):", textFieldSliceThickness);
    layout->addLayout(form);

    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    buttonFromHeader = AddRowButton(*buttons, "From Header", QDialogButtonBox::ResetRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonFromHeader, &QPushButton::clicked, [this] { onButtonFromHeader(); });
}

void NSPixelSpacing::windowDidLoad()
{
    setCloseCode(CloseCancel);
    showValues();
    enableButton();
}

// setText sends no textEdited, so the handlers do not read the formatted text back into the
// members.
void NSPixelSpacing::showValues()
{
    textFieldPixelSpacingX->setText(DecimalText(dPixelSpacingX));
    textFieldPixelSpacingY->setText(DecimalText(dPixelSpacingY));
    textFieldSliceThickness->setText(DecimalText(dSliceThickness));
}

// Exact comparison serves here because onButtonFromHeader copies the doubles unchanged. Typing
// 0.50 where the reference is 0.5 also counts as the same.
void NSPixelSpacing::enableButton()
{
    // A value that is not a number compares unequal, so it enables the button.
    const bool bSame = dPixelSpacingX == dOrgPixelSpacingX && dPixelSpacingY == dOrgPixelSpacingY &&
                       dSliceThickness == dOrgSliceThickness;
    buttonFromHeader->setEnabled(!bSame);
}

// Only the edited field is read; the other two members keep the values they hold, not their
// formatted text.
void NSPixelSpacing::onTextFieldPixelSpacingX()
{
    dPixelSpacingX = FieldNumber(textFieldPixelSpacingX);
    enableButton();
}

void NSPixelSpacing::onTextFieldPixelSpacingY()
{
    dPixelSpacingY = FieldNumber(textFieldPixelSpacingY);
    enableButton();
}

void NSPixelSpacing::onTextFieldSliceThickness()
{
    dSliceThickness = FieldNumber(textFieldSliceThickness);
    enableButton();
}

void NSPixelSpacing::onButtonFromHeader()
{
    // The members change first, because both calls below work from them.
    dPixelSpacingX = dOrgPixelSpacingX;
    dPixelSpacingY = dOrgPixelSpacingY;
    dSliceThickness = dOrgSliceThickness;
    showValues();
    enableButton();
}

void NSPixelSpacing::onButtonOK()
{
    // All three are read again, so the caller gets what the fields show, even for a field that was
    // not edited.
    dPixelSpacingX = FieldNumber(textFieldPixelSpacingX);
    dPixelSpacingY = FieldNumber(textFieldPixelSpacingY);
    dSliceThickness = FieldNumber(textFieldSliceThickness);
    closeWindow(CloseOK);
}

void NSPixelSpacing::onButtonHelp()
{
    HelpBook::Open("pixel_spacing_slice_thickness_setup");
}
