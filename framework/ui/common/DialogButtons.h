#pragma once

// The button row at the foot of the framework's dialogs and editors: the dialog's own buttons
// (added by the caller to the box it gets back), then Cancel and OK as the controller's standard
// buttons.

#include "PlatformWindowController.h"

#include <QBoxLayout>
#include <QDialogButtonBox>

// Adds the row to the layout; withCancel false leaves OK alone. okButton, when given, receives
// the OK button (owned by the row).
inline QDialogButtonBox* AddDialogButtons(PlatformWindowController& controller, QDialog& window, QBoxLayout& layout,
                                          bool withCancel = true, QPushButton** okButton = nullptr)
{
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* cancel = withCancel ? buttons->addButton("Cancel", QDialogButtonBox::RejectRole) : nullptr;
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout.addWidget(buttons);
    controller.setStandardButtons(ok, cancel);
    if (okButton != nullptr)
        *okButton = ok;
    return buttons;
}

// An extra button of the row that Return does not press.
inline QPushButton* AddRowButton(QDialogButtonBox& buttons, const char* title, QDialogButtonBox::ButtonRole role)
{
    QPushButton* button = buttons.addButton(title, role);
    button->setAutoDefault(false);
    return button;
}
