#pragma once

// The dialog that changes a remote DICOM node: filled with the values the caller gives before
// the window loads, with an echo test. OK keeps the accepted values in strAETitle,
// strIPAddress and nPort; the caller reads aeTitle, ipAddress and port after a run that
// answered 1.

#include "ui/dialogs/DicomNodeDialog.h"

#include <string>

class NSEditDicomSCP : public DicomNodeDialog
{
public:
    NSEditDicomSCP();

    // The node to edit; the fields show it when the window loads, so a later call does not
    // change them.
    void insertServer(const std::string& aeTitle, const std::string& ipAddress, long long port);

    void onButtonOK() override;

    std::string strAETitle;
    std::string strIPAddress;
    long long nPort = 0;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
