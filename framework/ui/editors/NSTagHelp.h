#pragma once

// Shows a longer explanation in its own titled window with a single OK. runModal gives 1 no
// matter how the user closes it.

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
