#pragma once

// The dialog that enters a new remote DICOM node: AE title, address and port, with an echo
// test. The caller reads aeTitle, ipAddress and port after a run that answered 1.

#include "ui/dialogs/DicomNodeDialog.h"

class NSInsertDicomSCP : public DicomNodeDialog
{
public:
    NSInsertDicomSCP();
};
