#pragma once

// A longer help text in a window of its own, with a title and one OK button. The run always
// ends with 1, however the window is closed.

#include "PlatformWindowController.h"

#include <QString>

class QPlainTextEdit;

class NSTagHelp : public PlatformWindowController
{
public:
    NSTagHelp();

    void setTitle(const QString& title) { strTitle = title; }
    void setHelp(const QString& help) { strHelp = help; }

    QPlainTextEdit* textViewHelp = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    QString strTitle;
    QString strHelp;
};
