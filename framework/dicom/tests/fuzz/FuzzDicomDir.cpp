// libFuzzer target of the DICOMDIR reader: the input read as a data set and turned into a
// patient, study and series tree, which is then copied.
#include "dicom/CDicomHeader.h"
#include "file/CDicomDir.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    CDicomHeader header;
    if (!header.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())))
        return 0;
    CDicomDir tree;
    // The referenced files do not exist: only the records are read.
    if (tree.CreateFromDICOMDIR(CStringA("/nonexistent-file-set/"), &header))
    {
        CDicomDir copy(tree);
        CDicomDir sub;
        if (tree.GetPatientCount() != 0)
            sub.CreateSubDir(&tree, 0, 0, 0);
    }
    return 0;
}
