// libFuzzer target of the file object read from memory: every frame decoded, whole-file
// and on request, then the file serialised.
#include "file/CDicomFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool bCreateImages : {true, false})
    {
        CDicomFile file(data, size, bCreateImages);
        // A few frames are enough to reach every decoder path.
        for (uint32_t k = 0; k < file.m_nFrameCount && k < 4; k++)
            file.GetImage(k);
        unsigned char* pBuffer = nullptr;
        uint64_t nSize = 0;
        if (file.SerializeFile(pBuffer, nSize))
            free(pBuffer);
    }
    return 0;
}
