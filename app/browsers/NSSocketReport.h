#pragma once

// The log window of one association: the log text the engine keeps for it (a failure whose
// reason the log does not tell ends with its result and reason), with refresh, copy to the
// clipboard and a button that interrupts the association while it is still active. Modal,
// built anew for each opening. Main thread only.

#include "PlatformWindowController.h"

#include "core/CStringA.h"

class MCServiceData;
class QPlainTextEdit;

class NSSocketReport : public PlatformWindowController
{
public:
    NSSocketReport();
    ~NSSocketReport() override;

    // Runs the log window of the record's association modally; nothing without a record.
    static void RunForRecord(const MCServiceData* record);

    void buttonRefresh();
    void buttonCopyToClipBoard();
    void buttonKillConnection();
    void onButtonOK() override;

    // Set by the opener before the window loads; the result is the record's, with the reason
    // of a failure (NetworkResultText), and is taken again at each refresh.
    unsigned int serviceID = 0;
    CStringA serviceResult;
    QPlainTextEdit* textView = nullptr;
    QPushButton* buttonKill = nullptr;
    QPushButton* buttonRefreshLog = nullptr;
    QPushButton* buttonCopy = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    void enableKillButton();
};
