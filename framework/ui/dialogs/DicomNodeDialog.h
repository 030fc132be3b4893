#pragma once

// What the two node entry dialogs share: three fields (AE title, address, port), OK and Echo
// enabled only while the node is complete, and a C-ECHO of what the fields hold. The values
// are handed on as typed; only completeness is checked.

#include "PlatformWindowController.h"

#include <string>

class QLineEdit;
class QPushButton;

class DicomNodeDialog : public PlatformWindowController
{
public:
    // What the fields hold now (the caller reads them after a run that answered 1).
    std::string aeTitle() const;
    std::string ipAddress() const;
    long long port() const;

    // True when the title and address are not empty and the port's 32-bit value is not 0.
    bool isComplete() const;

    // A text change in one of the fields: OK and Echo follow completeness.
    void controlTextDidChange();
    // Echoes the node the fields name and reports the outcome; the dialog stays open.
    void onButtonEcho();

    // The integer a port field's text reads as: leading blanks, an optional sign and the
    // leading digits; text without digits reads as 0.
    static long long IntegerValue(const QString& text);

    QLineEdit* textAETitle = nullptr;
    QLineEdit* textIPAddress = nullptr;
    QLineEdit* textPort = nullptr;
    QPushButton* buttonOK = nullptr;
    QPushButton* buttonEcho = nullptr;

protected:
    // bEchoAtStart: whether Echo is enabled before the first edit.
    DicomNodeDialog(std::string layoutName, const char* title, bool bEchoAtStart);

    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    const char* m_szTitle;
    bool m_bEchoAtStart;
};
