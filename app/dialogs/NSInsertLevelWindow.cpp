#include "dialogs/NSInsertLevelWindow.h"

#include "dialogs/OptionDialogButtons.h"

#include <QDialog>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

NSInsertLevelWindow::NSInsertLevelWindow() : PlatformWindowController("NSInsertLevelWindow") {}

void NSInsertLevelWindow::buildWindow(QDialog& dialog)
{
    dialog.setWindowTitle("Level-Window");
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    textFieldTitle = new QLineEdit(&dialog);
    textFieldLevel = new QLineEdit(&dialog);
    textFieldWindow = new QLineEdit(&dialog);
    textFieldLevel->setValidator(new QIntValidator(textFieldLevel));
    textFieldWindow->setValidator(new QIntValidator(textFieldWindow));
    form->addRow("Title:", textFieldTitle);
    form->addRow("Level:", textFieldLevel);
    form->addRow("Window:", textFieldWindow);
    layout->addLayout(form);
    for (QLineEdit* field : {textFieldTitle, textFieldLevel, textFieldWindow})
        QObject::connect(field, &QLineEdit::textChanged, &dialog, [this] { enableButtonOK(); });
    AddOptionButtons(*this, dialog, *layout, nullptr);
}

void NSInsertLevelWindow::windowDidLoad()
{
    setCloseCode(CloseCancel);
    textFieldTitle->setText(QString::fromStdString(title));
    textFieldLevel->setText(QString::number(level));
    textFieldWindow->setText(QString::number(nWindow));
    enableButtonOK();
}

void NSInsertLevelWindow::enableButtonOK()
{
    if (okButton() != nullptr)
        okButton()->setEnabled(!textFieldTitle->text().isEmpty() && !textFieldLevel->text().isEmpty() &&
                               !textFieldWindow->text().isEmpty());
}

void NSInsertLevelWindow::onButtonOK()
{
    if (!okButton()->isEnabled())
        return;
    title = textFieldTitle->text().toStdString();
    level = textFieldLevel->text().toLongLong();
    nWindow = textFieldWindow->text().toLongLong();
    closeWindow(CloseOK);
}
