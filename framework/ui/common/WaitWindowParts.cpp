/*
 * Supplies the shared widgets and the Cancel action of the wait windows. AddWaitMessageField comes
 * first, because it creates the layout that AddWaitCancelRow appends to.
 */
#include "ui/common/WaitWindowParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QVBoxLayout* AddWaitMessageField(QDialog& window, QLabel*& messageField)
{
    window.setWindowTitle(QStringLiteral(" "));
    auto* layout = new QVBoxLayout(&window);
    messageField = new QLabel(&window);
    messageField->setMinimumWidth(360);
    layout->addWidget(messageField);
    return layout;
}

QPushButton* AddWaitCancelRow(QDialog& window, QVBoxLayout& layout)
{
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // Cancel.
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    layout.addLayout(row);
    return cancel;
}

void PressWaitCancel(bool& canceled, QPushButton* button)
{
    canceled = true;
    if (button)
        button->setEnabled(false);
}
