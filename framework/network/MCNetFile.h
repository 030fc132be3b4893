#pragma once

// One file of a C-STORE job. Copies share the file object, and destroying an entry does not
// delete it: the job that sends the list deletes the file objects when it has ended.

#include "core/CStringA.h"

class CDicomFile;

struct MCNetFile
{
    CStringA strSOPClassUID;
    CStringA strSOPInstanceUID;
    CStringA strTransferSyntaxUID;
    CStringA strFilePath;
    CDicomFile* pDicomFile = nullptr; // none: the job reads the file from its path
};
