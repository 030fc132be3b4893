// JPEG 2000 pixel data. Placeholder until the codec lands: every entry reports failure.
#include "file/CDicomFile.h"

void CDicomFile::CreateImagesJPEG2000Lossless(uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImagesJPEG2000Lossy(uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImageJPEG2000Lossless(uint32_t, uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImageJPEG2000Lossy(uint32_t, uint32_t, uint32_t, int8_t) {}
bool CDicomFile::DecompressJPEG2000() { return false; }
bool CDicomFile::DecompressJPEG2000Frame(uint32_t, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    nSize = 0;
    return false;
}
CDicomTag7FE0* CDicomFile::CompressJPEG2000(CDicomFile*, std::vector<MCImage*>&, uint8_t) { return nullptr; }
bool CDicomFile::InsertJPEG2000Frame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
bool CDicomFile::InsertJPEG2000LosslessFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
