#include "ui/dialogs/NSInsertDicomSCP.h"

// The fields start empty, so Echo waits for the first edit like OK.
NSInsertDicomSCP::NSInsertDicomSCP() : DicomNodeDialog("NSInsertDicomSCP", "Insert DICOM Node", false) {}
