#pragma once

// The About box: the notices of the libraries the program is built on, the legal notice line
// in the interface language, a button to the product's web site, and OK.

#include "PlatformWindowController.h"

#include <string>

class QLabel;
class QPlainTextEdit;

class NSAboutPanel : public PlatformWindowController
{
public:
    NSAboutPanel();

    // The notices text, CR LF line ends.
    static std::string NoticesText();
    // The copyright caption as the layout gives it, before translation.
    static const char* const kCopyrightCaption;

    void onButtonURL();

    QPlainTextEdit* textFieldLibraries = nullptr;
    QLabel* textFieldCopyright = nullptr;
    QPushButton* buttonURL = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
