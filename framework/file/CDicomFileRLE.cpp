// RLE pixel data. Placeholder until the codec lands: every entry reports failure.
#include "file/CDicomFile.h"

void CDicomFile::CreateImagesRLE(uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImageRLE(uint32_t, uint32_t, uint32_t, int8_t) {}
bool CDicomFile::DecompressRLE() { return false; }
bool CDicomFile::DecompressRLEFrame(uint32_t, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    nSize = 0;
    return false;
}
CDicomTag7FE0* CDicomFile::CompressRLE(CDicomFile*, std::vector<MCImage*>&) { return nullptr; }
bool CDicomFile::InsertRLEFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
