#pragma once

#include "core/Portability.h"

// The DICOM file object. For now only its file mutex, which the toolkit statics create
// at load (dicom/CDicom.cpp) and close at exit.
class CDicomFile
{
public:
    static HANDLE m_hDicomFileMutex;
};
